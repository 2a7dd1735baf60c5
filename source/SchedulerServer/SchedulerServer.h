#pragma once

#include "EntityModel/DataFactory.h"
#include "ServiceLayer/ServiceServer.h"

#include <QPointer>
#include <QProcess>

#include <deque>
#include <memory>

class QTemporaryDir;

namespace Scheduler {

class QueueProbe;

/// The scheduler server: it keeps one Scheduler entity (its tasks, inventory templates and queues) and runs tasks,
/// one at a time, as runs of Rovarozez. The messages are those of `SchedulerMessages.h`; every change is saved, and
/// then "TaskList" goes to every client that may ask for it. A request that names an unknown entity, one of another type, or entity XML
/// that does not load changes nothing: it is logged and answered with the current "TaskList".
///
/// The state is `$XDG_DATA_HOME/Orvix/SchedulerServer/Scheduler.xml`, written aside and renamed. A run's command file,
/// which holds the store's token, lies in a folder of `$XDG_RUNTIME_DIR` that only the user may open, and is removed
/// with it after the run; its log stays in `Runs/<number>/` beside the state.
///
/// The tasks are its account's (they hold that account's store token): only that account and the administrators of
/// the solver queue on this computer (its `AdministratorGroup`, beside this server's own) drive it.
class SchedulerServer : public ServiceServer {
    Q_OBJECT
public:
    explicit SchedulerServer(QObject* parent = nullptr);
    ~SchedulerServer() override;

    /// Loads the state. A state that does not load is kept as ".fail" and a fresh one is begun; false only when
    /// neither can be done.
    bool initialise(QString& error);
    /// Stops a run as Ctrl-C would, records it as failed and saves.
    void shutDown();

    QString stateFile() const;
    /// `ModelStoreDownloadFolder` of the settings file, read at each run.
    QString downloadFolder() const;

    void getStatus(std::string& status) override;
    bool isAdministrator(const PeerIdentity& identity) const override;

    /// Who may ask what, beside the base's rows.
    static Authorization::Table authorizationTable();

private:
    using EntityList = std::vector<EntityModel::EntityPtr>;

    bool saveFresh(QString& error);

    /// The entities of the XML, or nothing, with the reason logged.
    std::optional<EntityList> parseEntities(const std::string& xml, const char* request);
    QByteArray taskListXml() const;
    void sendTaskList(ServiceConnection* connection) const;
    /// Saves, then tells every client; a save that fails is reported to the asker.
    void changed(ServiceConnection* asker);
    void refuse(ServiceConnection* asker, const std::string& request, const QString& reason);

    void addEntity(ServiceConnection* asker, const ServiceMessage& message, EntityModel::TypeRef type,
                   EntityModel::TypeRef list);
    void modifyEntities(ServiceConnection* asker, const ServiceMessage& message);
    void moveEntity(ServiceConnection* asker, const ServiceMessage& message);
    void deleteEntities(ServiceConnection* asker, const ServiceMessage& message);
    void duplicateTasks(ServiceConnection* asker, const ServiceMessage& message);
    void runTasks(ServiceConnection* asker, const ServiceMessage& message);
    void sendQueueList(ServiceConnection* asker);

    EntityModel::Entity* findTask(const std::string& id) const;
    void setLastRun(const std::string& taskId, const QString& text);
    /// Back to the state as last saved; false when there is none.
    bool undoUnsaved();
    void startNextRun();
    void runFinished(int exitCode, QProcess::ExitStatus status);
    /// The command file's JSON, or the reason why the task cannot run.
    std::optional<QByteArray> commandsFor(const EntityModel::Entity& task, QString& error) const;

    EntityModel::DataFactory factory_;
    EntityModel::EntityPtr root_;
    /// The state as last saved whole, which a client's change that cannot be saved gives way to.
    std::string saved_;
    std::deque<std::string> pendingRuns_;
    std::string runningTask_;
    QProcess* run_ = nullptr;
    std::unique_ptr<QTemporaryDir> runFolder_;
    QString runLog_;
    bool stopping_ = false;
};

} // namespace Scheduler
