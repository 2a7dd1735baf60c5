#pragma once

#include "HPCCore/Queue.h"
#include "HPCCore/Resources.h"
#include "ServiceLayer/Authorization.h"
#include "ServiceLayer/ServiceConnection.h"
#include "ServiceLayer/ServiceLog.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace EntityModel {
class DataFactory;
class Entity;
class NameBatch;
using EntityPtr = std::unique_ptr<Entity>;
} // namespace EntityModel

namespace SolverManager {

class DataManager;
class Server;
class ServerConnection;
class SolverJob;
class SolverQueue;

/// Where the queue service keeps its files, below `$XDG_DATA_HOME/Orvix`.
namespace ServerPaths {
std::string dataRoot();
/// This release's state file; with `newest`, the newest release's that has one (this one's when none has).
std::string getSolverServerDataFile(bool newest);
std::string getSolverServerJobProgressCache();
std::string getSolverServerRunFolder();
std::string defaultStoreFolder();
} // namespace ServerPaths

/// The hub of the queue service: it answers the clients' messages, adds, steers and removes jobs, follows the files
/// that come and go, tells every client what changes, starts jobs when cores are granted and keeps the queue's state.
class Manager : public QObject, public Log::LogObject, public HPCServices::BasicQueue::QueueCanJobRunChecker {
    Q_OBJECT
public:
    explicit Manager(QObject* parent = nullptr);
    ~Manager() override;

    /// Registers the messages, reads the definitions and the saved state, and starts saving every 5 s.
    void initialise(const std::string& storeFolder);

    SolverQueue* queue() const { return queue_; }
    DataManager* dataManager() const { return data_.get(); }
    const EntityModel::DataFactory& dataFactory() const { return *factory_; }

    /// The requests that the dispatch answers, and who may make them (`Authorization`): the server goes by the
    /// table before a request reaches the dispatch.
    std::vector<std::string> handledRequests() const;
    Authorization::Table authorizationTable() const;
    /// The owner of the job that a request names: by its id in the text ("id|…" for a progress cache), or in the
    /// job's XML for "modifyJob".
    std::optional<QString> ownerOfNamed(const ServiceMessage& request) const;

    void addConnection(ServiceConnection* connection);
    /// "updateRunningJobs" to the connection alone, when it may know it: at its greeting, and again once a peer of
    /// another computer has proved its account.
    void tellRunningJobs(ServiceConnection* connection);
    bool isQueueAdmin(const ServiceConnection* connection) const;
    bool isQueueAdmin(const PeerIdentity& identity) const;
    bool isOwner(const SolverJob* job, const ServiceConnection* connection) const;
    /// Why the caller's new job is not taken: its account keeps the most jobs that one account may
    /// (`MaxJobsPerAccount` of the settings, 200), or the queue the most that it keeps (`MaxJobs`, 2000). Empty when
    /// it is taken. A job is kept, whatever its state, until it is removed.
    QString jobBoundRefusal(const ServiceConnection* connection) const;
    /// A positive whole number of the service's settings, or `otherwise`.
    int bound(const char* key, int otherwise) const;

    bool canJobRun(HPCServices::BasicQueue::QueueJob* job) override;
    bool updateResourceStatus(const HPCServices::Resources::ResourcesStatus& status);
    bool hasResourceStatus() const { return status_.has_value(); }

    /// Whether a client may upload `remoteFile` of `size` bytes now: only the archive that a copied job awaits, from
    /// its owner, within what the store keeps for the owner's account and for all (`storeBoundRefusal`).
    bool acceptsIncomingFile(ServiceConnection* connection, const QString& remoteFile, qint64 size,
                             QString& reason) const;

    void setServerPort(int port);
    void setFileReceiveLocation(const std::string& location);
    void setFileTransferPortRange(int first, int last);
    const std::string& fileReceiveLocation() const { return receiveLocation_; }

    /// The report that the status ends with; the folder of the store only `withStore`, for those who may read the
    /// server's diagnostics, which name it too.
    void queueReportHtml(std::string& out, bool withStore = true) const;
    /// Whether the row of `request` lets the connection make it; for a request that names a thing, `owner` is the
    /// account that owns it.
    bool mayRequest(const ServiceConnection& connection, const std::string& request,
                    const std::optional<QString>& owner = std::nullopt) const;

    // The job commands; each answers the connection.
    void addJob(EntityModel::EntityPtr entity, ServerConnection* connection);
    void modifyJob(EntityModel::EntityPtr entity, ServerConnection* connection);
    void configureJob(const QString& jobId, ServerConnection* connection);
    void submitJob(const QString& jobId, ServerConnection* connection);
    void lockJob(const QString& jobId, ServerConnection* connection);
    void breakJobLock(const QString& jobId, ServerConnection* connection);
    void unlockJob(const QString& jobId, ServerConnection* connection);
    void removeJob(SolverJob* job, bool keepData);

    void sendProgressCache(ServiceConnection* connection, const QString& jobId, std::uint64_t first,
                           std::uint64_t maximum);
    void sendCurrentQueueData(ServerConnection* connection);
    void sendCurrentServerData(ServiceConnection* connection);
    void saveJobs();
    /// Empty when the state is saved; else why it is not, which the log has too. `leaving`: a job left out of it,
    /// which goes once the state without it is saved.
    std::string writeJobs(const SolverJob* leaving = nullptr);

public slots:
    void slot_startAvailableJobs();
    virtual void slot_deleteConnection(ServiceConnection* connection);
    void slot_jobCompleted();
    void slot_handleMessage(const ServiceMessage& message, QObject* senderConnection);
    void slot_fileReceiveFinished(const QString& remoteFile);
    void slot_fileReceiveStarted(const QString& remoteFile, const QString& localFile, qlonglong size);
    void slot_fileReceiveProgress(const QString& remoteFile, qlonglong bytes);
    void slot_fileReceiveError(const QString& remoteFile, const QString& error);
    void slot_fileSendFinished(const QString& remoteFile);
    void slot_fileSendStarted(const QString& remoteFile, const QString& localFile, qlonglong size);
    void slot_fileSendProgress(const QString& remoteFile, qlonglong bytes);
    void slot_fileSendError(const QString& remoteFile, const QString& error);
    bool retreiveJob(const QString& jobId, ServerConnection* sender);
    void slot_resourceLostStopRequest(const QString& errorMessage);
    void slot_resourcesReply(const HPCServices::Resources::Reply& reply);
    void slot_resourceMessage(const QString& jobId, const HPCServices::Resources::ProgressInfoList& progressInfo);
    void slot_resourceMessageAllJobs(const HPCServices::Resources::ProgressInfoList& progressInfo);
    void slot_saveSolverServerState();

signals:
    void updateAllClientsStatus();
    void loadedFileReceiveLocation(std::string location);
    void loadedFileTransferPortRange(int start, int end);
    void updateCanChangeReceiveLocationToClients();
    void reportServerError(QString error);
    void requestResources(const HPCServices::Resources::Request& request);
    void releaseResources(const QString& jobId);

private slots:
    void slot_onJobStateChanged(const QString& jobId, HPCServices::JobState newState, HPCServices::JobState oldState,
                                const QDateTime& time);
    void slot_onJobReceiveStateChanged(const QString& jobId, HPCServices::JobReceiveState newState,
                                       HPCServices::JobReceiveState oldState, const QDateTime& time);

private:
    /// A transfer that belongs to a job, by the job's id: a removed job's entries go with it.
    struct Tracker {
        QString jobId;
        int width = 1;
        qint64 bytes = 0;
        qint64 total = 0;
        int lastTenth = -1;
    };

    /// The bytes that a copied job keeps in the store, its archive under way counted at its announced size.
    std::uint64_t storedBytes(const SolverJob& job) const;
    /// Why `size` bytes more for the job may not come into the store; empty when they may.
    QString storeBoundRefusal(const SolverJob& job, std::uint64_t size) const;
    void buildDataFactory();
    void initialiseServerData(const std::string& defaultStoreFolder);
    void loadQueue();
    /// A request as its handler sees it: the job is the one whose id is the text, if any.
    struct Request {
        const std::string& name;
        const ServiceMessage& message;
        ServerConnection* sender;
        std::vector<std::string> fields;
        const QString& text;
        SolverJob* job;
    };
    void registerHandlers();
    void on(const std::string& name, std::function<void(const Request&)> handler);
    /// The options entity of "addJob" or "modifyJob", or why its XML does not load. It reads no state of the
    /// Manager's, so it may run on a thread of its own.
    struct ParsedJob {
        EntityModel::EntityPtr entity;
        std::optional<QString> failure;
        /// The names that the request's XML brought into the entity model's table: those that no job holds once it
        /// is answered go with it (`releaseNames`).
        std::shared_ptr<EntityModel::NameBatch> names;
    };
    static ParsedJob parseJob(const EntityModel::DataFactory& factory, const std::string& xml);
    /// Adds or modifies the job, or answers why not.
    void finishJobRequest(const std::string& name, ServerConnection* sender, ParsedJob parsed);
    /// Frees the names of `names` that no job's options hold: a refused job's, however many it made up, are not
    /// kept. Nothing read with them may be left.
    void releaseNames(EntityModel::NameBatch& names) const;
    void makeDataPrivate(const QString& folder);
    void dispatch(const std::string& name, const ServiceMessage& message, ServerConnection* sender);
    void broadcast(const ServiceMessage& message, const std::set<ServiceConnection*>& excluded = {});
    void broadcastIntMessage(const std::string& name, std::int64_t value,
                             const std::set<ServiceConnection*>& excluded = {});
    void broadcastTextMessage(const std::string& name, const QString& text,
                              const std::set<ServiceConnection*>& excluded = {});
    /// Empties what tells where a job's files lie, how it runs and from which computer it came: its model's and
    /// archive's paths, its version's name and folder, its start, its options, priority and hold, whether it is
    /// submitted by hand, the submitting machine and its system, and the text of its failure.
    static void withholdWhereabouts(EntityModel::Entity& record);
    /// Whether the connection may read the whole of the job's record, as "findJob" gives it (its owner and the
    /// administrators): where its files lie, how it runs and who holds its lock.
    bool mayReadWhole(const SolverJob& job, const ServiceConnection& connection) const;
    EntityModel::EntityPtr jobEntityForConnection(const QString& jobId, const ServiceConnection* connection) const;
    void sendJobEntity(const QString& jobId, const std::string& name, ServiceConnection* connection);
    void rejectJob(ServerConnection* connection, const QString& file, const QString& version, const QString& text);
    void clearJobs(const std::function<bool(SolverJob*)>& which);
    void scheduleStart(int milliseconds);
    /// The folder of a job copied to the server, when all its parts are plain names; empty otherwise.
    QString serverCopyFolder(const ServiceConnection* connection, const QString& originalFile,
                             const QString& versionFolder) const;
    /// Whether `path` lies inside the receive location.
    bool isInStore(const QString& path) const;
    SolverJob* trackedJob(const std::map<QString, Tracker>& trackers, const QString& remoteFile) const;
    QString logLine(bool receive, const QString& remoteFile, const QString& part) const;
    static bool tenthReached(Tracker& tracker);
    /// Logs the transfer's bytes for its job at each tenth of its size; an untracked transfer is not logged.
    void logProgress(bool receive, std::map<QString, Tracker>& trackers, const QString& remoteFile, qlonglong bytes);

    QTimer* saveTimer_ = nullptr;
    QTimer* startTimer_ = nullptr;
    std::vector<ServiceConnection*> connections_;
    std::unique_ptr<EntityModel::DataFactory> factory_;
    SolverQueue* queue_ = nullptr;
    std::string receiveLocation_;
    std::pair<int, int> portRange_{1, 65535};
    std::unique_ptr<DataManager> data_;
    int serverPort_ = -1;
    std::map<std::string, std::function<void(const Request&)>> handlers_;
    std::map<QString, Tracker> receives_;
    std::map<QString, Tracker> sends_;
    /// What each ended copied job keeps in the store, by its id, as `storedBytes` last counted it.
    mutable std::map<QString, std::uint64_t> storedOfEnded_;
    std::optional<HPCServices::Resources::ResourcesStatus> status_;
    unsigned logicalCores_ = 0;
    unsigned physicalCores_ = 0;
    unsigned sockets_ = 0;
    std::uint64_t totalMemory_ = 0;
    QString progressCacheFolder_;
    int requestDepth_ = 0; ///< while a request is handled, its saves become one, written before its replies leave
    bool saveWanted_ = false;
    /// Where large entity XML is read (`parseJob`); it ends before the factory that it reads with.
    QThreadPool parsers_;
    /// The loader's work not yet done, by `ServiceConnection::shareKey`: a caller's next waits behind every other
    /// caller's first.
    std::map<QString, int> parsing_;
};

} // namespace SolverManager
