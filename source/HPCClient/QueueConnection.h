#pragma once

#include "Foundation/CFDProgress/ProgressReader.h"
#include "HPCCore/JobState.h"
#include "ServiceLayer/ServiceClient.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace Tools {
class ToolProgressEx;
}

namespace HPCServices {

/// The kinds of queue that a client may know. Only the suite's own queue service is served here.
enum class ConnectionType {
    Unknown = 0,
    EmbeddedLocal = -1,
    IntegratedSolver = 11,
    SolverServer = 21,
    QuorvaneSolverQueue = 22,
    Rescale = 101,
    HPCPack = 201,
    LSF = 301,
};

/// `Unknown` for a name that is none of the kinds.
ConnectionType connectionTypeFromQString(const QString& name);
QString toQString(ConnectionType type);

/// Where a queue is: "<server> [<type name>]", the server "host" or "host:port".
struct ConnectionId {
    static constexpr int defaultQueuePort = 26692;

    QString host;
    int port = defaultQueuePort;
    ConnectionType type = ConnectionType::QuorvaneSolverQueue;

    /// The host alone, or the server with its type.
    QString name(bool withType = true) const;
    QString toString() const { return name(true); }
    /// Nothing for a text that is not of that form, or names an unknown type or a bad port.
    static std::optional<ConnectionId> fromString(const QString& text);
    /// "host" or "host:port"; false when the port is not a number from 1 to 65535.
    bool setServer(const QString& server);
    bool operator==(const ConnectionId&) const = default;
};

enum class ConnectionState { None = 0, Connecting = 1, Connected = 4, Lost = 5, Failed = 6 };

/// What "addJob" gave: the id and the archive's name on the server, or the server's reason.
struct JobSubmitResult {
    QString jobId;
    QString remoteFile;
    QString reason;
};

/// A connection to a queue service: its state, the jobs that it watches and their progress. After a reconnection it
/// asks after each watched job, and one that the server no longer knows ends failed.
class QueueConnection : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds connectTime{10000};

    explicit QueueConnection(ConnectionId id, QObject* parent = nullptr);
    ~QueueConnection() override;

    const ConnectionId& connectionId() const { return id_; }
    ConnectionType connectionType() const { return id_.type; }
    ConnectionState state() const { return state_; }
    bool isConnectedToServer() const;
    /// Whether the queue knows this account (`ServiceClient::knowsAccount`).
    bool knowsAccount() const;

    /// Connects and greets, then announces every project kind; ends connected or failed within `connectTime`.
    bool connectToServer();
    /// After a loss: connects again and asks after the watched jobs.
    void reconnect();
    bool waitForConnected(std::chrono::milliseconds time);
    /// Reconnects by itself whenever the connection is lost.
    void setAutoReconnect(bool on) { autoReconnect_ = on; }
    /// The last failure to connect.
    const QString& lastError() const { return lastError_; }

    /// Sends "addJob" or "modifyJob" with a "Job Submit Options" entity in XML; nothing when no answer came.
    std::optional<JobSubmitResult> submitJob(const std::string& optionsXml, bool modify, int timeoutMs = 30000);
    /// Uploads a job's archive under the name that the server gave; the error when it failed.
    std::optional<QString> uploadFile(const QString& localFile, const QString& remoteFile, int timeoutMs);
    /// Brings a copied job's archive back to `localFile`; the error when it failed.
    std::optional<QString> retrieveJob(const QString& jobId, const QString& localFile, int timeoutMs);
    /// True once the server says that the job is gone.
    bool removeJob(const QString& jobId, int timeoutMs = 30000);
    void stopJob(const QString& jobId);
    /// Asks for the removal without waiting; the queue's "JobRemoved" follows.
    void requestRemoveJob(const QString& jobId);
    /// Asks for every job of the queue; `queueDataReceived` brings them.
    void requestQueueData();
    void submitManualJob(const QString& jobId);
    /// The job's options entity as the server keeps it; empty when it does not know the job.
    std::string findJob(const QString& jobId, int timeoutMs = 10000);
    /// The name under which the server keeps the job's model; empty when it does not know the job.
    QString remoteFileOf(const QString& jobId);

    /// Follows the job's states and, when given a receiver, its progress: asked for once a second, since a job that
    /// waits in the queue has none, until `followProgress` says how often.
    void watchJob(const QString& jobId, Tools::ToolProgressEx* progress);
    /// As `watchJob`, for a job whose state the caller has just read in the queue's list: nothing is asked first, so
    /// that a handler of this connection's messages does not wait for an answer that can only come after it returns.
    void watchJob(const QString& jobId, Tools::ToolProgressEx* progress, JobState known);
    /// The job runs: its progress is asked for every `intervalMs` from now on, each time once the last answer is in.
    void followProgress(const QString& jobId, int intervalMs);
    /// How often the job's progress is asked for, in ms; 0 when the job is not watched.
    int progressInterval(const QString& jobId) const;
    /// Forgets the job here; it stays in the queue.
    void abandonJob(const QString& jobId);
    bool knowsJob(const QString& jobId) const { return jobs_.count(jobId) != 0; }
    JobState jobState(const QString& jobId) const;
    int jobExitCode(const QString& jobId) const;
    /// The queue said that the job is gone: a client of its owner's account, or an administrator, removed it.
    bool wasRemoved(const QString& jobId) const;
    /// The job has ended and its progress has been read to its end.
    bool progressFinished(const QString& jobId) const;

signals:
    void stateChanged(HPCServices::ConnectionState state);
    void jobChanged(const QString& jobId);
    /// The queue's count of running jobs, as it tells all its clients; 0 once the connection is lost.
    void updateRunningJobs(int count);
    /// The queue's jobs, one "SolverJobSummary" entity of XML each.
    void queueDataReceived(const QStringList& jobs);
    /// A job of the queue changed its state or went, whether watched here or not.
    void queueChanged();
    /// The state that the queue tells all its clients a job of its took, by the state's name.
    void jobStateReported(const QString& jobId, const QString& state);

private:
    struct Watched {
        JobState state = JobState::None;
        int exitCode = -1;
        Tools::ToolProgressEx* progress = nullptr;
        CFDProgress::ProgressReader reader;
        int intervalMs = 1000;
        QElapsedTimer asked; ///< since the last request
        std::uint64_t read = 0;
        std::uint64_t total = 0;
        bool requested = false;
        bool progressDone = false;
        bool stopSent = false;
        bool removed = false;
    };

    void setState(ConnectionState state);
    void onMessage(const ServiceMessage& message);
    /// The fields of a "JobState" message: job, state, time, exit code.
    void onJobState(const QStringList& fields);
    void onProgressCache(const std::string& data);
    void onLost();
    void pollProgress();
    void checkProgressDone(Watched& job);

    ConnectionId id_;
    ConnectionState state_ = ConnectionState::None;
    std::unique_ptr<ServiceClient> client_;
    bool autoReconnect_ = true;
    QString lastError_;
    std::map<QString, Watched> jobs_;
    QTimer progressTimer_;
};

} // namespace HPCServices
