#include "HPCClient/QueueConnection.h"

#include "Foundation/Progress/ToolProgressBase.h"
#include "HPCClient/QueueKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>

#include <algorithm>
#include <array>

#include <unistd.h>

namespace HPCServices {

namespace {

constexpr std::array<std::pair<const char*, ConnectionType>, 7> typeNames{{
    {"QuorvaneSolverQueue", ConnectionType::QuorvaneSolverQueue},
    {"SolverServer", ConnectionType::SolverServer},
    {"IntegratedSolver", ConnectionType::IntegratedSolver},
    {"EmbeddedLocal", ConnectionType::EmbeddedLocal},
    {"Rescale", ConnectionType::Rescale},
    {"HPCPack", ConnectionType::HPCPack},
    {"LSF", ConnectionType::LSF},
}};

/// Every kind of project: room, cabinet, equipment and reduced room.
constexpr int allProjectFlags = 1 | 2 | 8 | 32;
/// The tick of the progress requests: no job is asked more often.
constexpr int progressPollMs = 100;
constexpr int progressPiece = 4 << 20;

/// The text of the first element of that name in entity XML; empty when there is none.
QString xmlField(const std::string& xml, const QString& tag)
{
    const QRegularExpression pattern("<" + tag + ">([^<]*)</" + tag + ">");
    const QRegularExpressionMatch found = pattern.match(QString::fromStdString(xml));
    if (!found.hasMatch())
        return {};
    QString text = found.captured(1);
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    return text.replace("&amp;", "&");
}

/// Runs the loop until `done` holds or the time is out; true when it holds.
template <class Condition>
bool waitUntil(QObject* source, const char* signal, int timeoutMs, Condition done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection wake = QObject::connect(source, signal, &loop, SLOT(quit()), Qt::DirectConnection);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(50);
    if (timeoutMs >= 0)
        deadline.start(timeoutMs);
    // A loop that cannot run (the program quits: it returns at once, and no timer fires any more) ends the wait.
    while (!done() && (timeoutMs < 0 || deadline.isActive()))
        if (loop.exec() < 0)
            break;
    QObject::disconnect(wake);
    return done();
}

} // namespace

ConnectionType connectionTypeFromQString(const QString& name)
{
    for (const auto& [text, type] : typeNames)
        if (name == text)
            return type;
    return ConnectionType::Unknown;
}

QString toQString(ConnectionType type)
{
    for (const auto& [text, each] : typeNames)
        if (each == type)
            return text;
    return {};
}

QString ConnectionId::name(bool withType) const
{
    if (!withType)
        return host;
    const QString server = port == defaultQueuePort ? host : host + ":" + QString::number(port);
    return server + " [" + toQString(type) + "]";
}

bool ConnectionId::setServer(const QString& server)
{
    const int colon = server.lastIndexOf(':');
    const QString newHost = colon < 0 ? server : server.left(colon);
    int newPort = defaultQueuePort;
    if (colon >= 0) {
        bool ok = false;
        newPort = server.mid(colon + 1).toInt(&ok);
        if (!ok || newPort < 1 || newPort > 65535)
            return false;
    }
    if (newHost.isEmpty() || newHost.contains(' '))
        return false;
    host = newHost;
    port = newPort;
    return true;
}

std::optional<ConnectionId> ConnectionId::fromString(const QString& text)
{
    static const QRegularExpression form(R"(^\s*(\S+)\s*\[([^\]]+)\]\s*$)");
    const QRegularExpressionMatch found = form.match(text);
    if (!found.hasMatch())
        return std::nullopt;
    ConnectionId id;
    id.type = connectionTypeFromQString(found.captured(2));
    if (id.type == ConnectionType::Unknown || !id.setServer(found.captured(1)))
        return std::nullopt;
    return id;
}

QueueConnection::QueueConnection(ConnectionId id, QObject* parent) : QObject(parent), id_(std::move(id))
{
    progressTimer_.setInterval(progressPollMs);
    connect(&progressTimer_, &QTimer::timeout, this, &QueueConnection::pollProgress);
}

QueueConnection::~QueueConnection() = default;

bool QueueConnection::isConnectedToServer() const
{
    return state_ == ConnectionState::Connected && client_ && client_->isConnected();
}

void QueueConnection::setState(ConnectionState state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state);
}

bool QueueConnection::knowsAccount() const
{
    return client_ && client_->knowsAccount();
}

bool QueueConnection::connectToServer()
{
    if (isConnectedToServer())
        return true;
    setState(ConnectionState::Connecting);
    // The old client may still be delivering its last signals.
    if (client_)
        client_.release()->deleteLater();
    // The queue's log and its lock holders name the program: Helmstead, Rovarozez or the scheduler.
    const QString program = QCoreApplication::applicationName();
    client_ = std::make_unique<ServiceClient>(ClientHello::ofThisProcess(program.isEmpty() ? "Rovarozez" : program));
    client_->setPeerKey(QueueKeys::find(id_)); // asked for only by a queue on another computer
    // The embedded queue is a child of this account's program: a listener of another account on its port, after
    // that child has gone, is someone else's. A shared queue of this computer runs as this account, root or the
    // service account of its settings.
    client_->setServerName("QuorvaneSolverQueue", id_.type == ConnectionType::EmbeddedLocal);
    const int timeout = static_cast<int>(connectTime.count());
    if (!client_->connectToServer(id_.host, id_.port, timeout)) {
        lastError_ = !client_->lastError().isEmpty() ? client_->lastError()
                     : client_->connection() && client_->connection()->socket()
                         ? client_->connection()->socket()->errorString()
                         : QString("No answer");
        if (lastError_.isEmpty() || lastError_ == "Unknown error")
            lastError_ = "No answer from " + id_.name();
        if (const QString why = QueueKeys::distrust(); !why.isEmpty())
            lastError_ += ". The queues' keys of this account are not read: " + why;
        setState(ConnectionState::Failed);
        return false;
    }
    connect(client_.get(), &ServiceClient::messageReceived, this, &QueueConnection::onMessage);
    connect(client_.get(), &ServiceClient::disconnected, this, &QueueConnection::onLost);
    client_->sendMessage(ServiceMessage::integer("setProjectFlags", allProjectFlags));
    setState(ConnectionState::Connected);
    if (!jobs_.empty())
        progressTimer_.start();
    return true;
}

void QueueConnection::reconnect()
{
    if (isConnectedToServer() || state_ == ConnectionState::Connecting)
        return;
    if (!connectToServer())
        return;
    std::vector<QString> watched;
    for (const auto& [jobId, job] : jobs_)
        watched.push_back(jobId);
    for (const QString& jobId : watched) {
        const std::string xml = findJob(jobId);
        auto found = jobs_.find(jobId);
        if (found == jobs_.end())
            continue;
        Watched& job = found->second;
        if (xml.empty() || xmlField(xml, "JobId") != jobId) {
            job.state = JobState::Failed;
        } else {
            job.state = jobStateFromString(xmlField(xml, "State"));
            bool ok = false;
            const int code = xmlField(xml, "ExitCode").toInt(&ok);
            if (ok)
                job.exitCode = code;
        }
        job.requested = false;
        emit jobChanged(jobId);
    }
}

bool QueueConnection::waitForConnected(std::chrono::milliseconds time)
{
    return waitUntil(this, SIGNAL(stateChanged(HPCServices::ConnectionState)), static_cast<int>(time.count()),
                     [&] { return isConnectedToServer() || state_ == ConnectionState::Failed; }) &&
           isConnectedToServer();
}

void QueueConnection::onLost()
{
    emit updateRunningJobs(0);
    setState(ConnectionState::Lost);
    progressTimer_.stop();
    for (auto& [jobId, job] : jobs_)
        job.requested = false;
    if (autoReconnect_)
        QTimer::singleShot(1000, this, &QueueConnection::reconnect);
}

std::optional<JobSubmitResult> QueueConnection::submitJob(const std::string& optionsXml, bool modify, int timeoutMs)
{
    if (!isConnectedToServer())
        return std::nullopt;
    std::optional<ServiceMessage> answer;
    const std::string added = modify ? "JobModified" : "JobAdded";
    const std::string refused = modify ? "JobNotModified" : "JobNotAdded";
    const QMetaObject::Connection listen =
        connect(client_.get(), &ServiceClient::messageReceived, this, [&](const ServiceMessage& message) {
            if (!answer && (message.getId() == added || message.getId() == refused || message.getId() == "Error:"))
                answer = message;
        });
    client_->sendMessage(ServiceMessage::bytes(modify ? "modifyJob" : "addJob", {optionsXml}));
    waitUntil(client_.get(), SIGNAL(messageReceived(ServiceMessage)), timeoutMs,
              [&] { return answer.has_value() || !isConnectedToServer(); });
    disconnect(listen);
    if (!answer)
        return std::nullopt;
    JobSubmitResult result;
    if (answer->getId() != added) {
        // "<file>\n<version>\n<reason>"
        const QStringList lines = QString::fromStdString(answer->getStringData()).split('\n');
        result.reason = lines.size() >= 3 ? lines.mid(2).join('\n').trimmed() : lines.join('\n').trimmed();
        return result;
    }
    const std::string xml = answer->getStringData();
    result.jobId = xmlField(xml, "JobId");
    result.remoteFile = xmlField(xml, "Remote_File_Name");
    return result;
}

std::optional<QString> QueueConnection::uploadFile(const QString& localFile, const QString& remoteFile, int timeoutMs)
{
    if (!isConnectedToServer())
        return QString("Not connected");
    ServiceConnection* connection = client_->connection();
    std::optional<QString> error;
    bool done = false;
    QObject context;
    connect(connection, &ServiceConnection::fileSendFinished, &context, [&](const QString& remote) {
        if (remote == remoteFile)
            done = true;
    });
    connect(connection, &ServiceConnection::fileSendError, &context, [&](const QString& remote, const QString& why) {
        if (remote == remoteFile) {
            error = why;
            done = true;
        }
    });
    if (!connection->sendFileInThread(localFile, remoteFile))
        return "Cannot send " + localFile;
    if (!waitUntil(client_.get(), SIGNAL(messageReceived(ServiceMessage)), timeoutMs,
                   [&] { return done || !isConnectedToServer(); }))
        return error.value_or(done ? QString() : QString("The upload of %1 did not end").arg(localFile));
    return error;
}

std::optional<QString> QueueConnection::retrieveJob(const QString& jobId, const QString& localFile, int timeoutMs)
{
    if (!isConnectedToServer())
        return QString("Not connected");
    const QString remote = remoteFileOf(jobId);
    if (remote.isEmpty())
        return "Job " + jobId + " is no longer in the queue " + id_.name() +
               ": a Remove from outside this run took it away, your own (such as Helmstead's Remove of the job) or one "
               "of the queue's administrators'";
    const QString folder =
        QFileInfo(localFile).absolutePath() + "/." + QFileInfo(localFile).completeBaseName() + ".retrieve";
    QDir(folder).removeRecursively();
    ServiceConnection* connection = client_->connection();
    connection->setFileReceiveLocation(folder);
    const auto cleanUp = qScopeGuard([&] {
        if (client_ && client_->connection())
            client_->connection()->setFileReceiveLocation({});
        QDir(folder).removeRecursively();
    });
    // The file may start in the same read as the answer: listen before asking.
    bool arrived = false;
    std::optional<QString> failed;
    QObject context;
    connect(connection, &ServiceConnection::fileReceiveFinished, &context, [&](const QString& name) {
        if (name == remote)
            arrived = true;
    });
    connect(connection, &ServiceConnection::fileReceiveError, &context, [&](const QString& name, const QString& why) {
        if (name == remote)
            failed = why;
    });
    client_->discardReceived();
    client_->sendMessage(ServiceMessage::text("retreiveJob", jobId));
    const std::optional<ServiceMessage> accepted = client_->waitForResponse("retreiveRequestResult", 10, 1000);
    if (!accepted || accepted->getId() != "retreiveRequestResult")
        return QString("No answer to the retrieval of job %1").arg(jobId);
    if (accepted->getIntData() != 1)
        return QString("The server cannot send the results of job %1").arg(jobId);
    waitUntil(client_.get(), SIGNAL(messageReceived(ServiceMessage)), timeoutMs,
              [&] { return arrived || failed || !isConnectedToServer(); });
    if (!arrived)
        return QString("The results of job %1 did not arrive: %2")
            .arg(jobId, failed.value_or("the connection was lost"));
    QString relative = remote;
    while (relative.startsWith('/'))
        relative.remove(0, 1);
    const QString received = QDir::cleanPath(folder + "/" + relative);
    QFile::remove(localFile);
    if (!QFile::rename(received, localFile))
        return "Cannot move the results to " + localFile;
    return std::nullopt;
}

QString QueueConnection::remoteFileOf(const QString& jobId)
{
    const std::string xml = findJob(jobId);
    return xmlField(xml, "JobId") == jobId ? xmlField(xml, "Remote_File_Name") : QString();
}

std::string QueueConnection::findJob(const QString& jobId, int timeoutMs)
{
    if (!isConnectedToServer())
        return {};
    std::optional<std::string> found;
    const QMetaObject::Connection listen =
        connect(client_.get(), &ServiceClient::messageReceived, this, [&](const ServiceMessage& message) {
            if (!found && message.getId() == "FoundJob") {
                const std::string xml = message.getStringData();
                if (xml.empty() || xmlField(xml, "JobId") == jobId)
                    found = xml;
            }
        });
    client_->sendMessage(ServiceMessage::text("findJob", jobId));
    waitUntil(client_.get(), SIGNAL(messageReceived(ServiceMessage)), timeoutMs,
              [&] { return found.has_value() || !isConnectedToServer(); });
    disconnect(listen);
    return found.value_or(std::string());
}

bool QueueConnection::removeJob(const QString& jobId, int timeoutMs)
{
    jobs_.erase(jobId);
    if (!isConnectedToServer())
        return false;
    bool removed = false;
    const QMetaObject::Connection listen =
        connect(client_.get(), &ServiceClient::messageReceived, this, [&](const ServiceMessage& message) {
            if (message.getId() == "JobRemoved" && message.getData() == jobId)
                removed = true;
        });
    client_->sendMessage(ServiceMessage::text("removeJob", jobId));
    waitUntil(client_.get(), SIGNAL(messageReceived(ServiceMessage)), timeoutMs,
              [&] { return removed || !isConnectedToServer(); });
    disconnect(listen);
    return removed;
}

void QueueConnection::stopJob(const QString& jobId)
{
    if (isConnectedToServer())
        client_->sendMessage(ServiceMessage::text("stopJob", jobId));
}

void QueueConnection::requestRemoveJob(const QString& jobId)
{
    jobs_.erase(jobId);
    if (isConnectedToServer())
        client_->sendMessage(ServiceMessage::text("removeJob", jobId));
}

void QueueConnection::requestQueueData()
{
    if (isConnectedToServer())
        client_->sendMessage(ServiceMessage::text("requestCurrentQueueData", {}));
}

void QueueConnection::submitManualJob(const QString& jobId)
{
    if (isConnectedToServer())
        client_->sendMessage(ServiceMessage::text("submitJob", jobId));
}

void QueueConnection::watchJob(const QString& jobId, Tools::ToolProgressEx* progress)
{
    jobs_[jobId].progress = progress;
    if (isConnectedToServer()) {
        const std::string xml = findJob(jobId);
        // The search waits in an event loop of its own, where the job may be let go: it is looked up again.
        const auto found = jobs_.find(jobId);
        if (found == jobs_.end())
            return;
        if (!xml.empty() && found->second.state == JobState::None)
            found->second.state = jobStateFromString(xmlField(xml, "State"));
        progressTimer_.start();
    }
}

void QueueConnection::watchJob(const QString& jobId, Tools::ToolProgressEx* progress, JobState known)
{
    Watched& job = jobs_[jobId];
    job.progress = progress;
    if (job.state == JobState::None)
        job.state = known;
    if (isConnectedToServer())
        progressTimer_.start();
}

void QueueConnection::followProgress(const QString& jobId, int intervalMs)
{
    if (const auto found = jobs_.find(jobId); found != jobs_.end())
        found->second.intervalMs = std::max(intervalMs, progressPollMs);
}

int QueueConnection::progressInterval(const QString& jobId) const
{
    const auto found = jobs_.find(jobId);
    return found == jobs_.end() ? 0 : found->second.intervalMs;
}

void QueueConnection::abandonJob(const QString& jobId)
{
    jobs_.erase(jobId);
    if (jobs_.empty())
        progressTimer_.stop();
}

JobState QueueConnection::jobState(const QString& jobId) const
{
    const auto found = jobs_.find(jobId);
    return found == jobs_.end() ? JobState::None : found->second.state;
}

bool QueueConnection::wasRemoved(const QString& jobId) const
{
    const auto found = jobs_.find(jobId);
    return found != jobs_.end() && found->second.removed;
}

int QueueConnection::jobExitCode(const QString& jobId) const
{
    const auto found = jobs_.find(jobId);
    return found == jobs_.end() ? -1 : found->second.exitCode;
}

bool QueueConnection::progressFinished(const QString& jobId) const
{
    const auto found = jobs_.find(jobId);
    return found != jobs_.end() && found->second.progressDone;
}

void QueueConnection::onMessage(const ServiceMessage& message)
{
    if (message.getId() == "updateRunningJobs") {
        emit updateRunningJobs(static_cast<int>(message.getIntData()));
        return;
    }
    if (message.getId() == "CurrentQueueData") {
        QStringList jobs;
        for (const std::string& item : message.items())
            jobs << QString::fromStdString(item);
        emit queueDataReceived(jobs);
        return;
    }
    if (message.getId() == "JobState") {
        // "<job>|<state>|<time>|<exit code>"
        const QStringList fields = message.getData().split('|');
        if (fields.size() >= 2)
            emit jobStateReported(fields[0], fields[1]);
        emit queueChanged();
        onJobState(fields);
        return;
    }
    if (message.getId() == "JobRemoved" || message.getId() == "JobAdded")
        emit queueChanged();
    if (message.getId() == "ProgressCache" && !message.items().empty())
        onProgressCache(message.items().front());
    else if (message.getId() == "JobRemoved") {
        const auto found = jobs_.find(message.getData());
        if (found != jobs_.end()) {
            found->second.removed = true;
            if (!isEnded(found->second.state))
                found->second.state = JobState::Cancelled;
            // A job that is gone sends no more progress. An ended one is changed too: one that was running is
            // cancelled first and removed after, and its waiter learns only now that it was a removal.
            found->second.progressDone = true;
            emit jobChanged(found->first);
        }
    }
}

void QueueConnection::onJobState(const QStringList& fields)
{
    if (fields.size() < 2)
        return;
    const auto found = jobs_.find(fields[0]);
    if (found == jobs_.end())
        return;
    Watched& job = found->second;
    job.state = jobStateFromString(fields[1]);
    if (fields.size() >= 4) {
        bool ok = false;
        const int code = fields[3].toInt(&ok);
        if (ok && code != -1)
            job.exitCode = code;
    }
    checkProgressDone(job);
    emit jobChanged(found->first);
}

void QueueConnection::checkProgressDone(Watched& job)
{
    // Without a receiver there is nothing to read; with one, an empty answer after the end says it is all read.
    if (isEnded(job.state) && !job.progress)
        job.progressDone = true;
}

void QueueConnection::pollProgress()
{
    if (!isConnectedToServer())
        return;
    for (auto& [jobId, job] : jobs_) {
        if (!job.progress || job.progressDone)
            continue;
        if (job.progress->isCancelled() && !job.stopSent) {
            job.stopSent = true;
            stopJob(jobId);
        }
        if (job.requested || (job.asked.isValid() && job.asked.elapsed() < job.intervalMs))
            continue;
        job.requested = true;
        job.asked.start();
        client_->sendMessage(ServiceMessage::text(
            "requestProgressCache", QStringLiteral("%1|%2|%3").arg(jobId).arg(job.read).arg(progressPiece)));
    }
}

void QueueConnection::onProgressCache(const std::string& data)
{
    // "<job>|<first>|<length>|<total>|<state>" and then the bytes: the last `length` of the payload.
    std::array<std::size_t, 4> bars{};
    std::size_t at = 0;
    for (std::size_t& bar : bars) {
        bar = data.find('|', at);
        if (bar == std::string::npos)
            return;
        at = bar + 1;
    }
    const QString jobId = QString::fromStdString(data.substr(0, bars[0]));
    const auto found = jobs_.find(jobId);
    if (found == jobs_.end())
        return;
    Watched& job = found->second;
    job.requested = false;
    const auto number = [&](std::size_t from, std::size_t to) {
        return std::stoull(data.substr(from + 1, to - from - 1));
    };
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::uint64_t total = 0;
    try {
        first = number(bars[0], bars[1]);
        length = number(bars[1], bars[2]);
        total = number(bars[2], bars[3]);
    } catch (const std::exception&) {
        return;
    }
    if (first != job.read || length > data.size() - bars[3] - 1)
        return;
    const std::string_view bytes = std::string_view(data).substr(data.size() - length);
    job.read += length;
    job.total = total;
    if (job.progress && !bytes.empty()) {
        try {
            const std::vector<Tools::Progress::ProgressInfo> records = job.reader.feed(bytes);
            if (!records.empty())
                job.progress->handleProgress(records);
        } catch (const std::runtime_error& damaged) {
            job.progress->warning(std::string("The job's progress cannot be read: ") + damaged.what());
            job.read = job.total;
        }
    }
    if (isEnded(job.state) && length == 0 && job.read >= job.total && !job.progressDone) {
        job.progressDone = true;
        emit jobChanged(jobId);
    }
}

} // namespace HPCServices
