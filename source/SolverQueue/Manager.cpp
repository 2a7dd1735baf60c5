#include "SolverQueue/Manager.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/NameBatch.h"
#include "Foundation/BuildBanner.h"
#include "Foundation/Machine/MachineDetails.h"
#include "HPCCore/CoreRegistry.h"
#include "HPCServices/SolveArchive.h"
#include "ServiceLayer/PrivateData.h"
#include "ServiceLayer/ServiceSettings.h"
#include "SolverQueue/DataManager.h"
#include "SolverQueue/JobFiles.h"
#include "SolverQueue/Server.h"
#include "SolverQueue/ServerConnection.h"
#include "SolverQueue/ServerTypes.h"
#include "SolverQueue/SolverJob.h"
#include "SolverQueue/SolverQueue.h"
#include "SolverQueue/TextSplit.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <unordered_set>

#include <sys/statvfs.h>
#include <unistd.h>

namespace SolverManager {

using HPCServices::JobReceiveState;
using HPCServices::JobState;
using Log::LogLevel;

namespace {

constexpr std::uint64_t largestChunk = 10737418240ull;
const EntityModel::TypeRef optionsType("Job Submit Options");
const EntityModel::TypeRef detailsType("SolverServerDetails");
const char* const stateFileName = "SolverServerState.xml";

std::uint64_t totalPhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

QString lastToken(const QString& path)
{
    QString normal = path;
    normal.replace('\\', '/');
    return normal.mid(normal.lastIndexOf('/') + 1);
}

QString stripLastToken(const QString& path)
{
    const int at = static_cast<int>(path.lastIndexOf('/'));
    return at < 0 ? QString() : path.left(at);
}

int widthOf(qint64 size)
{
    return size >= 1 ? static_cast<int>(std::ceil(std::log10(static_cast<double>(size)))) + 1 : 1;
}

/// The text of the one "JobId" element that the document element of job XML holds, found without building the
/// document, so that the owner of the job that a large "modifyJob" names is known at once. None when it is not plainly
/// there: no such element or more than one, a reference or markup in its text, XML that ends too soon. The loader,
/// which reads the XML later, finds the same job or none.
std::optional<std::string> plainJobId(std::string_view xml)
{
    constexpr auto npos = std::string_view::npos;
    std::optional<std::string> found;
    int depth = 0;
    // Megabytes of elements are walked on the queue's thread: each tag is told by plain comparisons of its characters,
    // and only markup that begins "<!" or "<?" is compared as a whole.
    const auto endsName = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; };
    for (std::size_t at = xml.find('<'); at != npos; at = xml.find('<', at)) {
        const char second = at + 1 < xml.size() ? xml[at + 1] : '\0';
        if (second == '!' || second == '?') {
            const std::string_view rest = xml.substr(at);
            if (!rest.starts_with("<!--") && !rest.starts_with("<![CDATA[") && second != '?')
                return std::nullopt; // a document type, which the loader refuses
            const std::string_view close = second == '?' ? "?>" : rest.starts_with("<!--") ? "-->" : "]]>";
            const std::size_t to = xml.find(close, at + 2);
            if (to == npos)
                return std::nullopt;
            at = to + close.size();
            continue;
        }
        const bool closing = second == '/';
        std::size_t end = at + (closing ? 2 : 1);
        std::size_t nameEnd = end;
        while (nameEnd < xml.size() && !endsName(xml[nameEnd]))
            ++nameEnd;
        if (nameEnd == xml.size())
            return std::nullopt;
        const std::string_view name = xml.substr(end, nameEnd - end);
        for (char quote = 0; end < xml.size(); ++end) {
            const char c = xml[end];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (end >= xml.size())
            return std::nullopt;
        const bool empty = !closing && xml[end - 1] == '/';
        if (closing && --depth < 0)
            return std::nullopt;
        if (!closing && depth == 1 && name == "JobId") {
            if (found)
                return std::nullopt;
            const std::size_t textEnd = empty ? end + 1 : xml.find('<', end + 1);
            if (textEnd == npos || (!empty && !xml.substr(textEnd).starts_with("</JobId>")))
                return std::nullopt;
            const std::string_view text = empty ? std::string_view() : xml.substr(end + 1, textEnd - end - 1);
            if (text.find('&') != npos)
                return std::nullopt;
            found = std::string(text);
        }
        if (!closing && !empty)
            ++depth;
        at = end + 1;
    }
    return found;
}

std::vector<std::string> fieldsOf(const ServiceMessage& message)
{
    const std::string data = message.getStringData();
    if (data.empty() || message.format() == ServiceMessageFormat::Integer)
        return {};
    return splitByDelimiter(data, "\n");
}

} // namespace

std::string ServerPaths::dataRoot()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return (base + "/Orvix").toStdString();
}

std::string ServerPaths::getSolverServerDataFile(bool newest)
{
    const std::string own = dataRoot() + "/SolverServer/" + versionTag + "/" + stateFileName;
    if (!newest)
        return own;
    QDir folder(QString::fromStdString(dataRoot() + "/SolverServer"));
    const QStringList tags = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& tag : tags)
        if (QFileInfo(folder.filePath(tag) + "/" + stateFileName).isFile())
            return (folder.filePath(tag) + "/" + stateFileName).toStdString();
    return own;
}

std::string ServerPaths::getSolverServerJobProgressCache()
{
    return dataRoot() + "/SolverServer/" + versionTag + "/ProgressCache";
}

std::string ServerPaths::getSolverServerRunFolder()
{
    return dataRoot() + "/SolverServer/" + versionTag + "/Runs";
}

std::string ServerPaths::defaultStoreFolder()
{
    // With this platform's separators: turned into backslashes the path would name one file of the data folder.
    return dataRoot() + "/SolverServerFiles";
}

Manager::Manager(QObject* parent) : QObject(parent)
{
    const MachineDetails& machine = MachineDetails::instance();
    logicalCores_ = machine.numberOfCores;
    physicalCores_ = machine.numberOfPhysicalCores >= 1 ? machine.numberOfPhysicalCores : logicalCores_;
    sockets_ = machine.numberOfSockets;
    totalMemory_ = totalPhysicalMemory();
    registerHandlers();
}

Manager::~Manager()
{
    slot_saveSolverServerState();
    if (queue_)
        queue_->detachCanJobRunChecker(this);
}

void Manager::initialise(const std::string& storeFolder)
{
    static const std::pair<const char*, int> requests[] = {
        {"addJob", 1},
        {"findJob", 0},
        {"submitJob", 0},
        {"configureJob", 0},
        {"modifyJob", 1},
        {"lockJob", 0},
        {"breakJobLock", 0},
        {"unlockJob", 0},
        {"Q_isJobLocked", 0},
        {"Q_isJobLockedByMe", 0},
        {"Q_lockInfo", 0},
        {"requestServerData", 1},
        {"Q_hasJob", 1},
        {"Q_isAdmin", 0},
        {"Q_issueRemoteKey", 0},
        {"stopJob", 0},
        {"killJob", 0},
        {"removeJob", 0},
        {"retreiveJob", 0},
        {"Q_JobResultSize", 0},
        {"Q_DoesCaseExist", 1},
        {"Q_canAccessLocalFolder", 1},
        {"setProjectFlags", 2},
        {"addToJobLog", 1},
        {"setMaxConcurrentJobs", 2},
        {"getMaxConcurrentJobs", 2},
        {"updateCanChangeRemoteFileReceiveLocation", 2},
        {"requestProgressCache", 0},
        {"ClearQueue", 0},
        {"ClearMyJobsFromQueue", 0},
    };
    for (const auto& [name, format] : requests)
        ServiceMessageFactory::registerMessage(name, format);
    buildDataFactory();
    initialiseServerData(storeFolder);
    if (!saveTimer_) {
        saveTimer_ = new QTimer(this);
        saveTimer_->setInterval(10000);
        connect(saveTimer_, &QTimer::timeout, this, &Manager::slot_saveSolverServerState);
    }
    // One at a time, as the queue's thread read them before: what waits is held in its connection's frame budget.
    parsers_.setMaxThreadCount(1);
    saveTimer_->stop();
    saveTimer_->setInterval(5000);
    saveTimer_->start();
}

void Manager::buildDataFactory()
{
    factory_ = std::make_unique<EntityModel::DataFactory>(
        std::vector<std::string>{EntityModel::dataDefinitionFilePath("SolverServer/config/SolverServerDataDefinition"),
                                 EntityModel::dataDefinitionFilePath("HPCServices/config/HPCServicesDataDefinition")});
}

void Manager::initialiseServerData(const std::string& defaultStoreFolder)
{
    // The program's name: the release label of the service names ("2023.1 HF1") means nothing to its reader.
    const QString title = QString::fromStdString(serverTypeServerName(ServerType::QueueService));
    addToLog("Loading " + title + " State", LogLevel::Informational);
    data_ = std::make_unique<DataManager>(*factory_);
    data_->progressCacheFolder = ServerPaths::getSolverServerJobProgressCache();
    data_->runFolder = ServerPaths::getSolverServerRunFolder();
    makeDataPrivate(QString::fromStdString(ServerPaths::dataRoot() + "/SolverServer"));

    addToLog("Initializing Server Data", LogLevel::Informational);
    const std::string own = ServerPaths::getSolverServerDataFile(false);
    const std::string newest = ServerPaths::getSolverServerDataFile(true);
    std::string error;
    // A release that has no state of its own yet starts from the newest earlier one's, where reading its own empty
    // file would start it with no queue, no limit and no store of the earlier one; a release with its own keeps it.
    const bool takeOver = newest != own && !QFileInfo::exists(QString::fromStdString(own));
    const std::string source = takeOver ? newest : own;
    const bool loaded = data_->initialise(source, error);
    if (!loaded) {
        addToLog(QString::fromStdString(error), LogLevel::Error);
        QString backup = QString::fromStdString(source) + ".fail";
        for (int n = 0; QFileInfo::exists(backup); ++n)
            backup = QString::fromStdString(source) + ".fail_" + QString::number(n);
        // The damaged state is the only copy of the queue: it is never overwritten before it is kept.
        if (!QFile::copy(QString::fromStdString(source), backup))
            throw std::runtime_error("The damaged state " + source + " cannot be kept as " + backup.toStdString() +
                                     "; it is left as it is and the service stops");
        addToLog("Old data file saved as : " + backup, LogLevel::Informational);
    }
    if (takeOver) {
        const QString from = QFileInfo(QString::fromStdString(newest)).path();
        const QString tag = QFileInfo(from).fileName();
        addToLog(QStringLiteral("Updating %1 settings from %2 (Version %3).").arg(title, from, tag),
                 LogLevel::Informational);
        if (tag.startsWith(QString(versionTag).left(6))) {
            // The caches are copied, not moved: the earlier update's files stay whole for its own service, which
            // may still be installed beside this one.
            QDir().mkpath(QString::fromStdString(data_->progressCacheFolder));
            QDir cache(from + "/ProgressCache");
            for (const QString& name : cache.entryList(QDir::Files))
                QFile::copy(cache.filePath(name), QString::fromStdString(data_->progressCacheFolder) + "/" + name);
        } else {
            data_->setFileReceiveLocation(defaultStoreFolder);
        }
    }
    // From here on the state is this release's file.
    data_->setDataFile(own);
    const auto saveQuietly = [this] {
        try {
            data_->save();
        } catch (const std::exception& failure) {
            addToLog(QString("Cannot save the state: ") + failure.what(), LogLevel::Error);
        }
    };
    if (takeOver || !loaded)
        saveQuietly();

    std::string location = data_->getFileReceiveLocation();
    // A local folder stays as it is: there are no mapped drives to turn into network paths here. A store not set yet
    // is named below, where it is set.
    if (!location.empty())
        addToLog("Solver Store Folder: " + QString::fromStdString(location), LogLevel::Informational);
    if (!location.empty() && !QFileInfo(QString::fromStdString(location)).isDir()) {
        addToLog(QStringLiteral("unable to access %1. Reseting %2 store to %3.")
                     .arg(QString::fromStdString(location), title, QString::fromStdString(defaultStoreFolder)),
                 LogLevel::Error);
        location = defaultStoreFolder;
        data_->setFileReceiveLocation(location);
        saveQuietly();
    } else if (location.empty()) {
        // A first start sets its store as it should: no warning.
        addToLog(QStringLiteral("Initializing %1 store to %2.").arg(title, QString::fromStdString(defaultStoreFolder)),
                 LogLevel::Informational);
        location = defaultStoreFolder;
        data_->setFileReceiveLocation(location);
        saveQuietly();
    }
    makeDataPrivate(QString::fromStdString(location));
    const QFileInfo store(QString::fromStdString(location));
    if (!store.isReadable() || !store.isWritable()) {
        QFile::setPermissions(store.filePath(),
                              store.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!QFileInfo(store.filePath()).isReadable() || !QFileInfo(store.filePath()).isWritable())
            addToLog(QStringLiteral("Unable read or write to %1.").arg(store.filePath()), LogLevel::Error);
    }
    receiveLocation_ = location;
    portRange_ = data_->getTransferPortRange();

    if (const int asked = Switches::progressFormat(); asked != static_cast<int>(cacheFormat()))
        addToLog(QStringLiteral("Progress caches cannot be read back in format %1: they are kept in format %2.")
                     .arg(asked)
                     .arg(static_cast<int>(cacheFormat())),
                 LogLevel::Warning);
    progressCacheFolder_ = QString::fromStdString(data_->progressCacheFolder);
    QDir().mkpath(progressCacheFolder_);

    addToLog("Loaded Configuration:", LogLevel::Informational);
    addToLog(QStringLiteral("Maximum Concurrent Jobs %1").arg(data_->getMaxConcurrentJobs()), LogLevel::Informational);
    addToLog(QStringLiteral("Transfer Port Range %1-%2").arg(portRange_.first).arg(portRange_.second),
             LogLevel::Informational);
    addToLog(QStringLiteral("File Receive location %1").arg(QString::fromStdString(location)), LogLevel::Informational);

    queue_ = new SolverQueue(data_->getNextJobId(), this);
    queue_->setParentLogObject(this);
    queue_->attachCanJobRunChecker(this);
    queue_->setMaxConcurrentJobs(data_->getMaxConcurrentJobs());
    connect(queue_, &SolverQueue::onJobStateChanged, this, &Manager::slot_onJobStateChanged, Qt::DirectConnection);
    connect(queue_, &SolverQueue::onJobReceiveStateChanged, this, &Manager::slot_onJobReceiveStateChanged,
            Qt::DirectConnection);
    connect(queue_, &SolverQueue::requestResources, this, &Manager::requestResources);
    connect(queue_, &SolverQueue::releaseResources, this, &Manager::releaseResources);

    emit loadedFileTransferPortRange(portRange_.first, portRange_.second);
    emit loadedFileReceiveLocation(location);
    loadQueue();

    if (!startTimer_) {
        startTimer_ = new QTimer(this);
        startTimer_->setSingleShot(true);
        connect(startTimer_, &QTimer::timeout, this, &Manager::slot_startAvailableJobs);
    }
    startTimer_->stop();
    startTimer_->setInterval(5000);
    startTimer_->start();
    if (!queue_->hasCopiedToServerJob())
        emit updateCanChangeReceiveLocationToClients();
}

void Manager::makeDataPrivate(const QString& folder)
{
    // The state, the caches and the copied archives are the queue's alone (and its users', through the queue).
    if (!PrivateData::makePrivate(folder))
        addToLog("Cannot make " + folder, LogLevel::Error);
}

void Manager::loadQueue()
{
    addToLog("Loading Queue", LogLevel::Informational);
    std::vector<HPCServices::BasicQueue::QueueJob*> jobs;
    std::set<QString> ids;
    std::set<QString> folders;
    for (EntityModel::Entity* record : data_->getJobs()) {
        SolverJob* job = nullptr;
        try {
            job = SolverJob::fromEntity(*record, data_.get(), nullptr);
        } catch (const std::exception& failure) {
            addToLog(QString("A saved job is skipped: ") + failure.what(), LogLevel::Warning);
        }
        if (!job)
            continue;
        ids.insert(job->getJobId());
        if (job->isCopyToServer()) {
            const QString folder = QFileInfo(QFileInfo(job->serverModelFile()).absolutePath()).canonicalFilePath();
            addToLog(folder, LogLevel::Informational);
            folders.insert(folder);
        }
        jobs.push_back(job);
    }
    queue_->setJobs(jobs);
    if (!Switches::cleanupOnRestart())
        return;
    addToLog("Finished Loading Queue", LogLevel::Informational);
    addToLog("Checking Progress Cache Files", LogLevel::Informational);
    QDir cache(progressCacheFolder_);
    for (const QFileInfo& file : cache.entryInfoList({"*.cfdprogress"}, QDir::Files)) {
        addToLog("Checking Progress Cache File : " + file.absoluteFilePath(), LogLevel::Informational);
        if (!ids.count(file.completeBaseName())) {
            addToLog("No current job uses : " + file.absoluteFilePath(), LogLevel::Informational);
            addToLog("Removing  Progress Cache : " + file.absoluteFilePath(), LogLevel::Informational);
            QFile::remove(file.absoluteFilePath());
        }
    }
    // Beside them, the folders in which shared models of other accounts were solved: one whose job is gone holds
    // nothing that anyone can still ask for (a job that is still there keeps its own).
    for (const QFileInfo& run : QDir(QString::fromStdString(data_->runFolder))
                                    .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden))
        if (!ids.count(run.fileName())) {
            addToLog("Removing Old Run Folder : " + run.absoluteFilePath(), LogLevel::Informational);
            if (run.isDir() && !run.isSymLink())
                QDir(run.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(run.absoluteFilePath());
        }
    addToLog("Finished Checking Progress Cache Files", LogLevel::Informational);
    addToLog("Checking File Receive Location", LogLevel::Informational);
    const QDir store(QString::fromStdString(receiveLocation_));
    // Links are passed over: removing through one would remove a folder outside the store.
    const auto subfolders = [](const QDir& dir) {
        return dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    };
    for (const QFileInfo& user : subfolders(store)) {
        addToLog("Checking Progress Cache User Folder : " + user.absoluteFilePath(), LogLevel::Informational);
        bool userKept = false;
        for (const QFileInfo& kase : subfolders(QDir(user.absoluteFilePath()))) {
            addToLog("Checking Progress Case Directory : " + kase.canonicalFilePath(), LogLevel::Informational);
            bool caseKept = false;
            for (const QFileInfo& version : subfolders(QDir(kase.absoluteFilePath()))) {
                if (folders.count(version.canonicalFilePath())) {
                    caseKept = true;
                    continue;
                }
                addToLog("No current job uses : " + version.absoluteFilePath(), LogLevel::Informational);
                addToLog("Removing Old Version Folder : " + version.absoluteFilePath(), LogLevel::Informational);
                QDir(version.absoluteFilePath()).removeRecursively();
            }
            if (!caseKept) {
                addToLog("Removing Old Case Folder: " + kase.absoluteFilePath(), LogLevel::Informational);
                QDir(kase.absoluteFilePath()).removeRecursively();
            }
            userKept = userKept || caseKept;
        }
        if (!userKept) {
            addToLog("Removing Old User Folder: " + user.absoluteFilePath(), LogLevel::Informational);
            QDir(user.absoluteFilePath()).removeRecursively();
        }
    }
    addToLog("Finished Checking File Receive Location", LogLevel::Informational);
}

bool Manager::isQueueAdmin(const ServiceConnection* connection) const
{
    return connection && isQueueAdmin(connection->peerIdentity());
}

bool Manager::isQueueAdmin(const PeerIdentity& identity) const
{
    // The peer's account decides, as the kernel gives it or a key proves it; what a client says of itself, and where
    // on this computer it comes from, prove nothing.
    if (!identity.isKnown())
        return false;
    // KV_ORVIXSOLVER_ALL_USERS_ADMIN makes every account an administrator, not a peer that proved none.
    if (Switches::allUsersAdmin())
        return true;
    const auto* server = qobject_cast<const ServiceServer*>(parent());
    return identity.uid == 0 || identity.uid == ::geteuid() ||
           (server && Accounts::isInGroup(identity.uid, server->settings().administratorGroup));
}

bool Manager::isOwner(const SolverJob* job, const ServiceConnection* connection) const
{
    // A job belongs to the account that added it, from whichever computer and program.
    return job && connection && connection->peerIdentity().isKnown() &&
           job->userName == connection->peerIdentity().account;
}

int Manager::bound(const char* key, int otherwise) const
{
    const auto* server = qobject_cast<const ServiceServer*>(parent());
    const QSettings settings(ServiceSettings::filePath(server ? server->serverName() : QString("QuorvaneSolverQueue")),
                             QSettings::IniFormat);
    bool ok = false;
    const int read = settings.value(key).toInt(&ok);
    return ok && read > 0 ? read : otherwise;
}

QString Manager::jobBoundRefusal(const ServiceConnection* connection) const
{
    const int most = bound("MaxJobs", 2000);
    const int mostOfOne = std::min(bound("MaxJobsPerAccount", 200), most);
    int all = 0, own = 0;
    queue_->forEachSolverJob([&](SolverJob* job) {
        ++all;
        own += job->userName == connection->getUser() ? 1 : 0;
    });
    if (own >= mostOfOne)
        return QStringLiteral("The account %1 keeps %2 jobs in the queue, the most that one account may "
                              "(MaxJobsPerAccount): remove some of its jobs first")
            .arg(connection->getUser())
            .arg(own);
    if (all >= most)
        return QStringLiteral("The queue keeps %1 jobs, the most that it may (MaxJobs): remove some of them first")
            .arg(all);
    return {};
}

void Manager::addConnection(ServiceConnection* connection)
{
    connections_.push_back(connection);
    tellRunningJobs(connection);
}

void Manager::tellRunningJobs(ServiceConnection* connection)
{
    const auto* server = qobject_cast<const ServiceServer*>(parent());
    if (server && server->mayReceive(*connection, "updateRunningJobs"))
        connection->sendMessage(ServiceMessage::integer("updateRunningJobs", queue_->numberOfJobsRunning()));
}

void Manager::slot_deleteConnection(ServiceConnection* connection)
{
    SERVICE_TRACE(this, "slot_deleteConnection");
    const auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (found != connections_.end())
        connections_.erase(found);
}

void Manager::slot_jobCompleted()
{
    scheduleStart(10);
}

void Manager::scheduleStart(int milliseconds)
{
    QTimer::singleShot(milliseconds, this, &Manager::slot_startAvailableJobs);
}

void Manager::slot_startAvailableJobs()
{
    SERVICE_TRACE(this, "slot_startAvailableJobs");
    if (QThread::currentThread() != thread()) {
        QTimer::singleShot(1, this, &Manager::slot_startAvailableJobs);
        return;
    }
    if (startTimer_)
        startTimer_->stop();
    try {
        queue_->slot_startNextJob();
    } catch (const std::exception& failure) {
        // Logged, not dropped without a word: the next attempt follows all the same, within 5 s.
        addToLog(QString("Starting jobs failed: ") + failure.what(), LogLevel::Error);
    }
    if (startTimer_)
        startTimer_->start();
}

bool Manager::canJobRun(HPCServices::BasicQueue::QueueJob* job)
{
    return qobject_cast<SolverJob*>(job) && status_ && status_->totalCores > 0;
}

bool Manager::updateResourceStatus(const HPCServices::Resources::ResourcesStatus& status)
{
    if (status_)
        return false; // a status carries only the cores, which do not change
    status_ = status;
    scheduleStart(1); // the jobs that waited for the cores need not wait for the next tick of the start timer
    return true;
}

void Manager::slot_resourceLostStopRequest(const QString& errorMessage)
{
    SERVICE_TRACE(this, "slot_resourceLostStopRequest");
    QTimer::singleShot(1, queue_,
                       [queue = queue_, errorMessage] { queue->slot_resourceLostStopRequest(errorMessage); });
}

void Manager::slot_resourcesReply(const HPCServices::Resources::Reply& reply)
{
    SERVICE_TRACE(this, "slot_resourcesReply");
    QTimer::singleShot(1, queue_, [queue = queue_, reply] { queue->slot_resourcesReply(reply); });
}

void Manager::slot_resourceMessage(const QString& jobId, const HPCServices::Resources::ProgressInfoList& progressInfo)
{
    SERVICE_TRACE(this, "slot_resourceMessage");
    QTimer::singleShot(1, queue_,
                       [queue = queue_, jobId, progressInfo] { queue->slot_resourceMessage(jobId, progressInfo); });
}

void Manager::slot_resourceMessageAllJobs(const HPCServices::Resources::ProgressInfoList& progressInfo)
{
    SERVICE_TRACE(this, "slot_resourceMessageAllJobs");
    QTimer::singleShot(1, queue_, [queue = queue_, progressInfo] { queue->slot_resourceMessageAllJobs(progressInfo); });
}

void Manager::setServerPort(int port)
{
    if (port == serverPort_)
        return;
    serverPort_ = port;
    if (data_) {
        data_->setSolverServerPortNumber(port);
        try {
            data_->save();
        } catch (const std::exception&) {
        }
    }
}

void Manager::setFileReceiveLocation(const std::string& location)
{
    receiveLocation_ = location;
    if (data_)
        data_->setFileReceiveLocation(location);
}

void Manager::setFileTransferPortRange(int first, int last)
{
    portRange_ = {first, last};
}

// Messages.

void Manager::slot_handleMessage(const ServiceMessage& message, QObject* senderConnection)
{
    SERVICE_TRACE(this, "slot_handleMessage");
    auto* sender = qobject_cast<ServerConnection*>(senderConnection);
    if (!sender)
        return;
    ++requestDepth_;
    try {
        dispatch(message.getId(), message, sender);
    } catch (const std::exception& failure) {
        // A request that fails leaves the service serving the others.
        addToLog(QString("Request '%1' of %2 failed: %3")
                     .arg(QString::fromStdString(message.getId()), sender->getUserAtMachine(), failure.what()),
                 LogLevel::Error);
        sender->sendMessage(ServiceMessage::text("Error:", QString::fromUtf8(failure.what())));
    }
    // The replies wait in the socket's buffer until the event loop runs again: what they acknowledge is saved first.
    if (--requestDepth_ == 0 && saveWanted_)
        writeJobs();
}

Authorization::Table Manager::authorizationTable() const
{
    using namespace Authorization;
    // A refused request is answered as the request's own failure, in the form its callers wait for.
    const auto answer = [](const char* reply, bool asText) -> Refuse {
        return [reply, asText](ServiceConnection& connection, const ServiceMessage& request, const QString& why) {
            if (asText)
                connection.sendData(reply, "\n\n" + why + "\n", true, true);
            else
                connection.sendData(reply, request.getData(), false, false);
        };
    };
    const auto zero = [](const char* reply) -> Refuse {
        return [reply](ServiceConnection& connection, const ServiceMessage&, const QString&) {
            connection.sendData(reply, 0, false);
        };
    };
    const Refuse unchangedLimit = [this](ServiceConnection& connection, const ServiceMessage&, const QString&) {
        connection.sendData("setMaxConcurrentJobsFinished", data_ ? data_->getMaxConcurrentJobs() : 0, false);
    };
    constexpr std::uint32_t jobXml = 16u << 20;
    const Callers thisComputer = owner | administrator | localAccount;
    const Subject named = Subject::Named;
    const Subject server = Subject::Server;
    const std::uint32_t small = defaultLargestFrame;
    return {
        // Only a peer from another computer that proved nothing is refused a job of its own: it is told how.
        {"addJob", accounts, server, jobXml,
         [](ServiceConnection& connection, const ServiceMessage&, const QString& why) {
             connection.sendData("JobNotAdded",
                                 "\n\n" + why +
                                     ": a client on another computer adds jobs only with the key that the queue "
                                     "issued to its account (QuorvaneSolverQueue issue-key)\n",
                                 true, true);
         }},
        {"modifyJob", administration, named, jobXml, answer("JobNotModified", true)},
        {"submitJob", administration, named, small, answer("JobNotSubmitted", false)},
        {"configureJob", administration, named, small, answer("JobNotConfigured", false)},
        {"lockJob", administration, named, small, zero("lockJobResult")},
        {"breakJobLock", administration, named, small, zero("breakLockResult")},
        {"unlockJob", administration, named, small, zero("unlockJobResult")},
        {"stopJob", administration, named},
        {"killJob", administration, named},
        {"removeJob", administration, named},
        {"retreiveJob", administration, named, small, zero("retreiveRequestResult")},
        {"Q_JobResultSize", administration, named},
        {"requestProgressCache", administration, named},
        {"findJob", administration, named},
        {"Q_isJobLocked", accounts},
        {"Q_isJobLockedByMe", accounts},
        {"Q_lockInfo", accounts},
        {"Q_canAccessLocalFolder", accounts},
        {"Q_hasJob", accounts},
        {"Q_issueRemoteKey", thisComputer},
        {"Q_isAdmin", everyone},
        {"requestCurrentQueueData", accounts},
        {"requestCurrentServerData", accounts},
        {"getMaxConcurrentJobs", everyone},
        {"setMaxConcurrentJobs", administration, server, small, unchangedLimit},
        {"ClearQueue", administration},
        {"ClearMyJobsFromQueue", accounts},
    };
}

std::optional<QString> Manager::ownerOfNamed(const ServiceMessage& request) const
{
    const bool large = request.dataSize() > std::size_t{FrameBudget::smallFrame};
    QString id = large ? QString() : request.getData();
    if (request.getId() == "modifyJob" && large) {
        // Megabytes of XML take the loader seconds, and this is asked on the queue's thread before the request is
        // let through: its job is found by a scan, which its handler checks against what the loader reads.
        const std::optional<std::string> named = plainJobId(request.getStringData());
        if (!named)
            return std::nullopt;
        id = QString::fromStdString(*named);
    } else if (request.getId() == "modifyJob") {
        // The job's id is all that is wanted of it: nothing that its XML names is kept.
        EntityModel::NameBatch names;
        try {
            const EntityModel::NameBatch::Scope scope(names);
            const EntityModel::EntityPtr entity =
                std::move(EntityModel::EntityLoader(*factory_).parseModel(request.getStringData(), "job").root);
            const EntityModel::Attribute* attribute =
                entity ? entity->findAttribute(EntityModel::AttributePath("JobId")) : nullptr;
            id = attribute && attribute->isSet() ? QString::fromStdString(attribute->toString()) : QString();
        } catch (const std::exception&) {
            names.release({});
            return std::nullopt;
        }
        names.release({});
    } else if (request.getId() == "requestProgressCache") {
        id = id.section('|', 0, 0);
    }
    const SolverJob* job = queue_ ? queue_->getSolverJob(id) : nullptr;
    if (!job)
        return std::nullopt;
    return job->userName;
}

void Manager::registerHandlers()
{
    for (const char* each : {"addJob", "modifyJob"})
        on(each, [this](const Request& request) {
            [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
            std::string xml = message.getStringData();
            if (xml.size() <= static_cast<std::size_t>(FrameBudget::smallFrame)) {
                ParsedJob parsed = parseJob(*factory_, xml);
                finishJobRequest(name, sender, std::move(parsed));
                return;
            }
            // Entity XML of megabytes takes the loader seconds: it is read on a thread of its own while the queue
            // serves the other connections, and this connection's next request waits for its answer.
            sender->hold();
            const QPointer<ServerConnection> connection(sender);
            // One loader for all: each caller's work waits behind what the others have given it before, not behind
            // all that one caller has given it.
            const QString caller = sender->shareKey();
            const int priority = -parsing_[caller]++;
            parsers_.start(
                [this, connection, caller, name = name, xml = std::move(xml),
                 factory = static_cast<const EntityModel::DataFactory*>(factory_.get())]() mutable {
                auto parsed = std::make_shared<ParsedJob>(parseJob(*factory, xml));
                xml = {};
                QMetaObject::invokeMethod(
                    this,
                    [this, connection, caller, name, parsed] {
                        if (const auto found = parsing_.find(caller); found != parsing_.end() && --found->second <= 0)
                            parsing_.erase(found);
                        if (!connection) {
                            parsed->entity.reset();
                            releaseNames(*parsed->names);
                            return;
                        }
                        const auto next = qScopeGuard([&connection] {
                            if (connection)
                                connection->release();
                        });
                        // What the request makes the queue log is its caller's, as when it is answered at once.
                        const Log::LinesAbout about = connection->server()->linesAbout(*connection);
                        ++requestDepth_;
                        finishJobRequest(name, connection, std::move(*parsed));
                        if (--requestDepth_ == 0 && saveWanted_)
                            writeJobs();
                    },
                    Qt::QueuedConnection);
                },
                priority);
        });
    on("submitJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        submitJob(text, sender);
    });
    on("configureJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        configureJob(text, sender);
    });
    on("lockJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        lockJob(text, sender);
    });
    on("breakJobLock", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        breakJobLock(text, sender);
    });
    on("unlockJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        unlockJob(text, sender);
    });
    on("Q_isJobLocked", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        sender->sendData("A_isJobLocked", job && job->getLockOwner() ? 1 : 0, false);
    });
    on("Q_isJobLockedByMe", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        sender->sendData("A_isJobLockedByMe", job && job->getLockOwner() == sender ? 1 : 0, false);
    });
    on("Q_lockInfo", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        // Who holds the lock, from which program and computer, is told to those who may read the job whole, as its
        // record's submitting machine is; to the others a locked job is answered as a free one is.
        if (!job) {
            sender->sendData("A_LockInfo", QString(), false, true);
        } else if (ServiceConnection* holder = job->getLockOwner(); holder && mayReadWhole(*job, *sender)) {
            sender->sendData("A_lockInfo",
                             holder->getApplication() + "\n" + holder->getMachineName() + "\n" + holder->getUser(),
                             false, true);
        } else {
            sender->sendData("A_lockInfo", QString(), false, true);
        }
    });
    on("findJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        sendJobEntity(text, "FoundJob", sender);
    });
    on("requestProgressCache", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        const QStringList parts = text.split('|');
        if (parts.size() != 3)
            return;
        bool firstOk = false;
        const std::uint64_t first = parts[1].toULongLong(&firstOk);
        bool maximumOk = parts[2] == "-1";
        const std::uint64_t maximum = maximumOk ? largestChunk : parts[2].toULongLong(&maximumOk);
        if (firstOk && maximumOk)
            sendProgressCache(sender, parts[0], first, maximum);
    });
    on("Q_canAccessLocalFolder", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        if (fields.empty())
            return;
        int answer = 1;
        if (fields.size() >= 4 && fields[3] == "0") {
            // The solve's store beside the model: its folder, and that of the version, as the requester may use them.
            const std::optional<JobFiles::Account> account =
                sender->peerIdentity().isKnown() ? JobFiles::accountOf(sender->peerIdentity().uid) : std::nullopt;
            // Whether a folder is there is told only by what the requester may search: one that it may not look
            // into is answered 0 whether the name is in it or not.
            const auto usable = [&account](const QString& folder) {
                if (!account || !AccountFiles::searchRefusal(*account, folder).isEmpty())
                    return false;
                const QFileInfo info(folder);
                return !info.exists() || JobFiles::refusal(*account, folder, R_OK | W_OK | X_OK).isEmpty();
            };
            const QString model = QString::fromStdString(fields[0]);
            const QString store = QFileInfo(model).path() + "/" + QFileInfo(model).completeBaseName();
            if (!usable(fields[2].empty() ? store : store + "/" + QString::fromStdString(fields[2])))
                answer = 0;
            else if (!fields[2].empty() && !usable(store))
                answer = 0;
        }
        sender->sendData("A_canAccessLocalFolder", answer, false);
    });
    on("Q_hasJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        if (fields.size() < 4) {
            sender->sendData("A_hasJob", QString("-1"), false, true);
            return;
        }
        const QString model = QString::fromStdString(fields[0]);
        const QString version = QString::fromStdString(fields[2]);
        const bool serverCopy = fields[3] != "0";
        const QString key = "/" + sender->getUserAtMachine() + "/" + lastToken(model) + "/" + version;
        QString reply;
        // Only the jobs whose whole record the sender may read: which model another account's job solves is no
        // more told by a guess of its path than by the queue's list.
        queue_->forEachSolverJob([&](SolverJob* each) {
            if (!mayReadWhole(*each, *sender))
                return;
            const bool matches =
                (serverCopy && each->isCopyToServer() && stripLastToken(each->getRemoteFileName()) == key) ||
                (each->getOriginalFileName() == model && each->getVersionFolder() == version);
            if (matches)
                reply += each->getJobId() + ":" + each->userName + "@" + each->machineName + "\n";
        });
        sender->sendData("A_hasJob", reply.isEmpty() ? QString("-1") : reply, false, true);
    });
    on("Q_issueRemoteKey", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        // Only a peer of this computer, whom the kernel names, gets a key for its account.
        const auto* server = qobject_cast<const Server*>(parent());
        if (!server || sender->peerIdentity().source != PeerIdentity::Source::Kernel) {
            sender->sendMessage(ServiceMessage::text("Error:", "A key is issued only to a client on this computer"));
            return;
        }
        const QString key = server->remoteKeys().issue(sender->peerIdentity().account);
        addToLog("Issued a key for peers on other computers to " + sender->peerIdentity().account,
                 LogLevel::Informational);
        sender->sendData("A_issueRemoteKey", key, false, true);
    });
    on("Q_isAdmin", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        sender->sendMessage(ServiceMessage::integer("A_isAdmin", isQueueAdmin(sender) ? 1 : 0), 2);
    });
    for (const char* each : {"stopJob", "killJob"})
        on(each, [this](const Request& request) {
            [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
            const bool stop = name == "stopJob";
            addToLog(text,
                     QString(stop ? "Request To Stop Job by %1" : "Request To Kill Job by %1")
                         .arg(sender->getUserAtMachine()),
                     LogLevel::Informational);
            if (stop)
                queue_->stopJob(text, {});
            else
                queue_->killJob(text, {});
        });
    on("removeJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        if (!job)
            return;
        job->removalRequested = true;
        if (HPCServices::inGroup(job->getState(), HPCServices::JobStateMask::running))
            job->kill({});
        else
            removeJob(job, false);
    });
    on("retreiveJob", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        retreiveJob(text, sender);
    });
    on("Q_JobResultSize", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        if (!job)
            return;
        const QFileInfo model(job->serverModelFile());
        sender->sendMessage(
            ServiceMessage::bytes("A_JobResultSize",
                                  {(job->getJobId() + "\n" + QString::number(model.size())).toStdString()}),
            2);
    });
    on("requestCurrentQueueData", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        sendCurrentQueueData(sender);
    });
    on("requestCurrentServerData", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        sendCurrentServerData(sender);
    });
    on("setMaxConcurrentJobs", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        const int requested = static_cast<int>(message.getIntData());
        // The queue takes the limit as it was kept, not as it was asked: a negative one is not kept, and the queue
        // would otherwise run by a limit that the next start no longer knows. Jobs that a higher limit lets run start
        // at once (below), not when the next running job ends.
        data_->setMaxConcurrentJobs(requested);
        queue_->setMaxConcurrentJobs(data_->getMaxConcurrentJobs());
        sender->sendData("setMaxConcurrentJobsFinished", data_->getMaxConcurrentJobs(), false);
        broadcastIntMessage("updateMaxCurrentJobs", data_->getMaxConcurrentJobs(), {sender});
        addToLog(QStringLiteral("Maximum Concurrent Jobs Changed to %1 by %2")
                     .arg(requested)
                     .arg(sender->getUserAtMachine()),
                 LogLevel::Informational);
        try {
            data_->save();
        } catch (const std::exception&) {
        }
        scheduleStart(1);
    });
    on("getMaxConcurrentJobs", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        sender->sendMessage(ServiceMessage::integer("updateMaxCurrentJobs", data_->getMaxConcurrentJobs()), 2);
    });
    on("ClearQueue", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        addToLog("Clearing all jobs by " + sender->getUserAtMachine(), LogLevel::Informational);
        clearJobs([](SolverJob*) { return true; });
        addToLog("Finished Clearing all jobs by " + sender->getUserAtMachine(), LogLevel::Informational);
    });
    on("ClearMyJobsFromQueue", [this](const Request& request) {
        [[maybe_unused]] const auto& [name, message, sender, fields, text, job] = request;
        addToLog("Clearing jobs for " + sender->getUserAtMachine(), LogLevel::Informational);
        clearJobs([&](SolverJob* each) { return isOwner(each, sender); });
        addToLog("Finished Clearing jobs for " + sender->getUserAtMachine(), LogLevel::Informational);
    });
}

Manager::ParsedJob Manager::parseJob(const EntityModel::DataFactory& factory, const std::string& xml)
{
    ParsedJob parsed;
    parsed.names = std::make_shared<EntityModel::NameBatch>();
    try {
        const EntityModel::NameBatch::Scope names(*parsed.names);
        if (!xml.empty())
            parsed.entity = std::move(EntityModel::EntityLoader(factory).parseModel(xml, "job").root);
    } catch (const std::exception& failure) {
        parsed.failure = Log::FailureData::exceptionMessage(failure);
    }
    return parsed;
}

void Manager::finishJobRequest(const std::string& name, ServerConnection* sender, ParsedJob parsed)
{
    const bool adding = name == "addJob";
    try {
        if (parsed.failure)
            throw std::runtime_error(parsed.failure->toStdString());
        // The job that the loader read is the one whose owner let the request through, or the caller administers.
        if (const EntityModel::Attribute* attribute =
                !adding && parsed.entity ? parsed.entity->findAttribute(EntityModel::AttributePath("JobId")) : nullptr;
            attribute && attribute->isSet()) {
            const SolverJob* named = queue_->getSolverJob(QString::fromStdString(attribute->toString()));
            if (named && !isOwner(named, sender) && !isQueueAdmin(sender))
                throw std::runtime_error("Refused: \"modifyJob\" names a job of another account");
        }
        if (adding)
            addJob(std::move(parsed.entity), sender);
        else
            modifyJob(std::move(parsed.entity), sender);
    } catch (const std::exception& failure) {
        const QString why = Log::FailureData::exceptionMessage(failure);
        sender->sendData(adding ? "JobNotAdded" : "JobNotModified", "\n\n" + why + "\n", true, true);
        addToLog(QString(adding ? "Failed to add job ('" : "Failed to modify job ('") + sender->getUserAtMachine() +
                     "') '" + QString::fromStdString(name) + "' : " + why,
                 LogLevel::Error);
    }
    // A job that was refused once it was made goes later (`QueueBase::removeJob`): its names go after it.
    parsed.entity.reset();
    QMetaObject::invokeMethod(
        this,
        [this, names = std::move(parsed.names)] {
            if (names)
                releaseNames(*names);
        },
        Qt::QueuedConnection);
}

namespace {

/// The names of the attributes of `attribute` and of all below it, the entities that it owns too.
void collectTypes(const EntityModel::Attribute& attribute, std::unordered_set<EntityModel::TypeRef>& types)
{
    types.insert(attribute.getType());
    if (const EntityModel::CompositeAttribute* group = attribute.getComposite())
        for (const auto& member : group->attributes())
            collectTypes(*member, types);
    if (const EntityModel::EntityLink* link = attribute.getLink(); link && link->isOwning())
        for (const EntityModel::Entity* entity : link->getEntities())
            collectTypes(*entity, types);
}

} // namespace

void Manager::releaseNames(EntityModel::NameBatch& names) const
{
    // A job that was added or modified holds names of its own (the attributes that its client added): those stay.
    // The queue's jobs are looked through only when the request brought names that the table did not know.
    if (names.size() == 0)
        return;
    std::unordered_set<EntityModel::TypeRef> used;
    if (queue_)
        queue_->findFirst([&](const SolverJob* job) {
            collectTypes(job->options(), used);
            return false;
        });
    names.release(used);
}

void Manager::dispatch(const std::string& name, const ServiceMessage& message, ServerConnection* sender)
{
    const auto handler = handlers_.find(name);
    if (handler == handlers_.end())
        return;
    // Job XML of megabytes goes whole to its handler, which reads it apart: it is neither split nor made a text here,
    // on the queue's thread.
    if ((name == "addJob" || name == "modifyJob") && message.dataSize() > std::size_t{FrameBudget::smallFrame}) {
        handler->second(Request{name, message, sender, {}, QString(), nullptr});
        return;
    }
    const QString text = message.getData();
    handler->second(Request{name, message, sender, fieldsOf(message), text, queue_->getSolverJob(text)});
}

std::vector<std::string> Manager::handledRequests() const
{
    std::vector<std::string> names;
    for (const auto& [name, handler] : handlers_)
        names.push_back(name);
    return names;
}

void Manager::on(const std::string& name, std::function<void(const Request&)> handler)
{
    handlers_[name] = std::move(handler);
}

void Manager::clearJobs(const std::function<bool(SolverJob*)>& which)
{
    queue_->forEachSolverJob([&](SolverJob* job) {
        if (!which(job))
            return;
        job->removalRequested = true;
        if (HPCServices::inGroup(job->getState(), HPCServices::JobStateMask::running))
            job->kill({});
        else
            removeJob(job, false);
    });
}

// Job commands.

QString Manager::serverCopyFolder(const ServiceConnection* connection, const QString& originalFile,
                                  const QString& versionFolder) const
{
    if (!connection)
        return {};
    // Each part becomes a folder that is written and later removed recursively: only plain names will do.
    const QString user = connection->getUserAtMachine();
    const QString model = lastToken(originalFile);
    if (!ServicePath::isPlainComponent(connection->getUser()) ||
        !ServicePath::isPlainComponent(connection->getMachineName()) || !ServicePath::isPlainComponent(user) ||
        !ServicePath::isPlainComponent(model) || !ServicePath::isPlainComponent(versionFolder))
        return {};
    return "/" + user + "/" + model + "/" + versionFolder;
}

bool Manager::isInStore(const QString& path) const
{
    const QString store = QDir::cleanPath(QFileInfo(QString::fromStdString(receiveLocation_)).absoluteFilePath());
    const QString inside = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return !receiveLocation_.empty() && inside.startsWith(store + "/") && !inside.contains("/../");
}

void Manager::rejectJob(ServerConnection* connection, const QString& file, const QString& version, const QString& text)
{
    connection->sendData("JobNotAdded", file + "\n" + version + "\n" + text, true, true);
}

void Manager::addJob(EntityModel::EntityPtr entity, ServerConnection* connection)
{
    addToLog("Start of Submitting New Job...", LogLevel::Informational);
    if (!entity) {
        addToLog("Empty Entity received...", LogLevel::Informational);
        connection->sendData("JobNotAdded", QString("Empty Entity received..."), true, true);
        return;
    }
    if (!entity->is(optionsType)) {
        addToLog("Invalid Entity Type to Create Job...", LogLevel::Informational);
        connection->sendData("JobNotAdded", QString("Invalid Entity Type to Create Job..."), true, true);
        return;
    }
    const EntityModel::Attribute* idAttribute = entity->findAttribute(EntityModel::AttributePath("JobId"));
    const QString oldId = idAttribute && idAttribute->isSet() ? QString::fromStdString(idAttribute->toString()) : "";
    if (!oldId.isEmpty()) {
        addToLog(oldId, "Trying to Continue Job...", LogLevel::Informational);
        SolverJob* old = queue_->getSolverJob(oldId);
        auto probe = std::make_unique<SolverJob>(entity->copy(), data_.get());
        if (!old || old->getOriginalFileName() != probe->getOriginalFileName() ||
            old->getRemoteFileName() != probe->getRemoteFileName() ||
            old->getVersionName() != probe->getVersionName() || old->getVersionFolder() != probe->getVersionFolder() ||
            // A job still under way is not continued: removing it would take its files from its own run.
            isActive(old->getState()))
            throw std::runtime_error("Failed to add job");
        // The continued job goes, and its files pass to the new one: its owner's or an administrator's to ask.
        if (!isOwner(old, connection) && !isQueueAdmin(connection))
            throw std::runtime_error("Only the job's owner or an administrator of the queue may continue it");
        if (const QString why = probe->refusalFor(connection->peerIdentity().uid); !why.isEmpty()) {
            addToLog(old->getJobId(), "Refused: " + why, LogLevel::Error);
            throw std::runtime_error(why.toStdString());
        }
        entity->setValue(EntityModel::AttributePath("JobId"), "");
        auto* job = new SolverJob(std::move(entity), data_.get());
        job->setReceiveState(old->getReceiveState());
        queue_->addSolverJob(job);
        data_->setNextJobId(queue_->getNextInternalJobId());
        job->userName = connection->getUser();
        job->machineName = connection->getMachineName();
        job->operatingSystem = connection->getClientOS();
        if (job->isManualSubmit()) {
            queue_->configureJob(job);
        } else if (queue_->submitJob(job)) {
            scheduleStart(1);
        }
        // The old job goes only once the saved state holds the new one in its place: on a full disk the continue
        // was acknowledged and the old job removed, and a kill of the queue then brought back the old job alone.
        // Refused, the new job goes again (its id stays used) and the old one is as it was.
        if (const std::string failure = writeJobs(old); !failure.empty()) {
            // Its state went to every client as it was added: they are told that it is gone, as for any removal.
            const QString refused = job->getJobId();
            queue_->removeJob(job);
            broadcastTextMessage("JobRemoved", refused);
            addToLog(old->getJobId(), "Refused: the state that would keep the continued job cannot be saved",
                     LogLevel::Error);
            throw std::runtime_error("The queue cannot keep the job, as its state cannot be saved: " + failure +
                                     " Nothing of the request is kept: job " + old->getJobId().toStdString() +
                                     " is as it was; send it again once the queue's disk has room.");
        }
        addToLog(old->getJobId(), "Job Continued As " + job->getJobId(), LogLevel::Informational);
        addToLog(job->getJobId(), "Job Continued From " + old->getJobId(), LogLevel::Informational);
        addToLog(job->getJobId(),
                 QStringLiteral("Priority %1 (%2)")
                     .arg(SolverJob::priorityLabel(job->getPriority()))
                     .arg(job->getPriority()),
                 LogLevel::Informational);
        if (job->isManualSubmit())
            addToLog(job->getJobId(), "Manual Submission Required", LogLevel::Informational);
        removeJob(old, true);
        sendJobEntity(job->getJobId(), "JobAdded", connection);
        return;
    }

    // What one account, and all, may keep is counted before the job takes an id.
    if (const QString why = jobBoundRefusal(connection); !why.isEmpty())
        throw std::runtime_error(why.toStdString());
    const bool hadCopied = queue_->hasCopiedToServerJob();
    addToLog("Creating new Job...", LogLevel::Informational);
    auto* job = new SolverJob(std::move(entity), data_.get());
    queue_->addSolverJob(job);
    saveJobs(); // the id is used, whatever happens next
    // Until the checks pass, a refusal takes the job out again; its id stays used. Its state went to every client as
    // it was added, so they are told that it is gone, as for any removal: they went on listing a job that the queue
    // did not hold.
    bool keep = false;
    const auto guard = std::unique_ptr<void, std::function<void(void*)>>(reinterpret_cast<void*>(1), [&](void*) {
        if (keep)
            return;
        const QString id = job->getJobId();
        queue_->removeJob(job);
        broadcastTextMessage("JobRemoved", id);
    });
    addToLog(job->getJobId(), "New Job", LogLevel::Informational);
    addToLog(
        job->getJobId(),
        QStringLiteral("Priority %1 (%2)").arg(SolverJob::priorityLabel(job->getPriority())).arg(job->getPriority()),
        LogLevel::Informational);
    if (job->getRemoteFileName().isEmpty()) {
        addToLog(job->getJobId(), "Filename missing", LogLevel::Error);
        throw std::runtime_error("Filename missing");
    }
    const QString original = job->getOriginalFileName();
    const QString version = job->getVersionName();
    const QString versionFolder = job->getVersionFolder();
    if (job->isCopyToServer()) {
        const QString folder = serverCopyFolder(connection, original, versionFolder);
        const QString archive = lastToken(job->getRemoteFileName());
        if (folder.isEmpty() || !ServicePath::isPlainComponent(archive)) {
            rejectJob(connection, original, version,
                      "The user, machine, model, archive and version folder must each be a plain name.");
            addToLog(job->getJobId(), "Refused a path that is not made of plain names", LogLevel::Error);
            return;
        }
        job->setRemoteFileName(folder + "/" + archive);
        if (SolverJob* other = queue_->findFirst([&](const SolverJob* each) {
                return each != job && each->isCopyToServer() && stripLastToken(each->getRemoteFileName()) == folder;
            })) {
            rejectJob(connection, original, version,
                      QStringLiteral("A Solver job resulting in the same path on the server. See Job %1.")
                          .arg(other->getJobId()));
            addToLog(job->getJobId(),
                     QStringLiteral("Solver job with same path on the server already exists. See Job %1")
                         .arg(other->getJobId()),
                     LogLevel::Error);
            return;
        }
    }
    // Another account's job on the same model and version counts where the requester may look on the way to the
    // model, as the store that both would write beside it is then in its reach; elsewhere the refusal would tell it
    // which model another account's job solves, which the queue's list does not show.
    const std::optional<JobFiles::Account> requester =
        connection->peerIdentity().isKnown() && connection->peerIdentity().uid != ::geteuid()
            ? JobFiles::accountOf(connection->peerIdentity().uid)
            : std::nullopt;
    const bool mayLook = !requester || AccountFiles::searchRefusal(*requester, original).isEmpty();
    if (SolverJob* other = queue_->findFirst([&](const SolverJob* each) {
            return each != job && each->getOriginalFileName() == original && each->getVersionFolder() == versionFolder &&
                   (mayLook || mayReadWhole(*each, *connection));
        })) {
        rejectJob(
            connection, original, version,
            QStringLiteral("A Solver job with the same fileName and versionFolder already exists (%2). See Job %1.")
                .arg(other->getJobId(), original));
        addToLog(job->getJobId(),
                 QStringLiteral("Solver job with same filename and version folder already exists. See Job %1")
                     .arg(other->getJobId()),
                 LogLevel::Error);
        return;
    }
    const QString cannotAccess =
        " please ensure that the Solver Server is running as a user that has permissions to read the file location or "
        "submit the job through Solve in Queue. Service logon can be changed in Helmstead or through Windows "
        "Services. ";
    // Whether a file is there is told only to a requester that may look: another account that may not search the
    // folders on its way is told so, whether the file is there or not.
    if (const std::optional<JobFiles::Account> account =
            connection->peerIdentity().isKnown() && connection->peerIdentity().uid != ::geteuid()
                ? JobFiles::accountOf(connection->peerIdentity().uid)
                : std::nullopt;
        account && !job->isCopyToServer())
        for (const QString& path : {job->getRemoteFileName(), job->getInitializeFromFile()})
            if (const QString why = path.isEmpty() ? QString() : AccountFiles::searchRefusal(*account, path);
                !why.isEmpty()) {
                rejectJob(connection, path, version, why);
                addToLog(job->getJobId(), "Refused: " + why, LogLevel::Error);
                return;
            }
    if (!job->isCopyToServer() && !QFileInfo(job->getRemoteFileName()).isFile()) {
        rejectJob(connection, job->getRemoteFileName(), version,
                  "Solver Server cannot access the file," + cannotAccess + job->getRemoteFileName());
        addToLog(job->getJobId(), "Solver Server cannot access the file - " + job->getRemoteFileName(),
                 LogLevel::Error);
        return;
    }
    // Nestrel starts from the solution folder of an earlier solve, so the path may be a folder as well as a file.
    if (!job->isCopyToServer() && !job->getInitializeFromFile().isEmpty() &&
        !QFileInfo::exists(job->getInitializeFromFile())) {
        rejectJob(connection, job->getInitializeFromFile(), version,
                  "Solver Server cannot access the initialization path," + cannotAccess + job->getInitializeFromFile());
        addToLog(job->getJobId(),
                 "Solver Server cannot access the initialization path - " + job->getInitializeFromFile(),
                 LogLevel::Error);
        return;
    }
    // The queue's account may read what the requester may not: the job names only what the requester may use.
    if (const QString why = job->refusalFor(connection->peerIdentity().uid); !why.isEmpty()) {
        rejectJob(connection, job->getRemoteFileName(), version, why);
        addToLog(job->getJobId(), "Refused: " + why, LogLevel::Error);
        return;
    }
    keep = true;
    if (!hadCopied && job->isCopyToServer())
        emit updateCanChangeReceiveLocationToClients();
    job->userName = connection->getUser();
    job->machineName = connection->getMachineName();
    job->operatingSystem = connection->getClientOS();
    if (job->isCopyToServer()) {
        job->showMessage(LogLevel::Message, "Waiting to receive model file...");
        addToLog(job->getJobId(), QStringLiteral("Waiting to receive model file (%1)...").arg(job->getRemoteFileName()),
                 LogLevel::Informational);
    }
    if (job->isManualSubmit()) {
        queue_->configureJob(job);
        addToLog(job->getJobId(), "Required Manual Submission", LogLevel::Informational);
    } else if (queue_->submitJob(job) && !job->isCopyToServer()) {
        scheduleStart(1);
    }
    // Taken only once the saved state holds it: one taken on a full disk was lost at a kill of the queue, though
    // acknowledged, and its id given to another job after the restart. Refused, it goes (`guard`), its id used.
    if (const std::string failure = writeJobs(); !failure.empty()) {
        keep = false;
        addToLog(job->getJobId(), "Refused: the state that would keep the job cannot be saved", LogLevel::Error);
        throw std::runtime_error("The queue cannot keep the job, as its state cannot be saved: " + failure +
                                 " Nothing of the job is kept: send it again once the queue's disk has room.");
    }
    sendJobEntity(job->getJobId(), "JobAdded", connection);
}

void Manager::modifyJob(EntityModel::EntityPtr entity, ServerConnection* connection)
{
    if (!entity)
        return;
    if (!entity->is(optionsType)) {
        addToLog("Invalid Entity Type to Modify Job...", LogLevel::Error);
        throw std::runtime_error("Invalid Entity Type to Modify Job...");
    }
    const EntityModel::Attribute* idAttribute = entity->findAttribute(EntityModel::AttributePath("JobId"));
    const QString id = idAttribute && idAttribute->isSet() ? QString::fromStdString(idAttribute->toString()) : "";
    if (id.isEmpty()) {
        addToLog("Invalid Job Id...", LogLevel::Error);
        throw std::runtime_error("Invalid job Id");
    }
    addToLog(id, "Modifying Job...", LogLevel::Informational);
    SolverJob* job = queue_->getSolverJob(id);
    const SolverJob probe(entity->copy(), data_.get());
    if (!job || job->getOriginalFileName() != probe.getOriginalFileName() ||
        job->getRemoteFileName() != probe.getRemoteFileName() || job->getVersionName() != probe.getVersionName() ||
        job->getVersionFolder() != probe.getVersionFolder() || job->getState() != JobState::Added) {
        addToLog(id, "Failed to Modifying Job", LogLevel::Error);
        throw std::runtime_error("Failed to modify job");
    }
    if (const std::optional<uid_t> owner = Accounts::uidOf(job->userName); !owner) {
        throw std::runtime_error("The job's account is not known on this computer");
    } else if (const QString why = probe.refusalFor(*owner); !why.isEmpty()) {
        addToLog(id, "Refused: " + why, LogLevel::Error);
        throw std::runtime_error(why.toStdString());
    }
    const int oldPriority = job->getPriority();
    EntityModel::EntityPtr before = job->options().copy();
    if (!job->modifyOptions(std::move(entity))) {
        addToLog(id, "Failed to Modifying Job", LogLevel::Error);
        throw std::runtime_error("Failed to modify job");
    }
    const int newPriority = job->getPriority();
    if (newPriority != oldPriority)
        addToLog(id,
                 QStringLiteral("Priority %1 from %2 (%3) to %4 (%5)")
                     .arg(newPriority > oldPriority ? "increased" : "decreased", SolverJob::priorityLabel(oldPriority))
                     .arg(oldPriority)
                     .arg(SolverJob::priorityLabel(newPriority))
                     .arg(newPriority),
                 LogLevel::Informational);
    if (job->isManualSubmit()) {
        queue_->configureJob(job);
        addToLog(id, "Manual Submission Required", LogLevel::Informational);
    } else if (queue_->submitJob(job)) {
        scheduleStart(1);
    }
    // Answered only once the saved state holds the change: on a full disk it was acknowledged and a kill of the
    // queue then lost it. Refused, the job is as it was: its options back, and not submitted.
    if (const std::string failure = writeJobs(); !failure.empty()) {
        queue_->configureJob(job);
        job->restoreOptions(std::move(before));
        addToLog(id, "Refused: the state that would keep the change cannot be saved", LogLevel::Error);
        throw std::runtime_error("The queue cannot keep the change, as its state cannot be saved: " + failure +
                                 " Nothing of the change is kept: job " + id.toStdString() +
                                 " is as it was; send it again once the queue's disk has room.");
    }
    sendJobEntity(id, "JobModified", connection);
    addToLog(id, "Finished Modifying Job", LogLevel::Informational);
}

void Manager::configureJob(const QString& jobId, ServerConnection* connection)
{
    SolverJob* job = queue_->getSolverJob(jobId);
    if (job)
        addToLog(jobId, "Request to configure Job", LogLevel::Informational);
    if (job && queue_->configureJob(job)) {
        addToLog(jobId, "Configuring Job", LogLevel::Informational);
        connection->sendData("JobConfigured", jobId, false, false);
    } else {
        addToLog(jobId, "Unable to configure Job", LogLevel::Error);
        connection->sendData("JobNotConfigured", jobId, false, false);
    }
}

void Manager::submitJob(const QString& jobId, ServerConnection* connection)
{
    SolverJob* job = queue_->getSolverJob(jobId);
    if (job)
        addToLog(jobId, "Request to submit Job", LogLevel::Informational);
    if (job && queue_->submitJob(job)) {
        addToLog(jobId, "Submitted Job", LogLevel::Informational);
        connection->sendData("JobSubmitted", jobId, false, false);
        scheduleStart(1); // a submitted job need not wait for the next tick of the start timer
    } else {
        addToLog(jobId, "Unable to submit Job", LogLevel::Error);
        connection->sendData("JobNotSubmitted", jobId, false, false);
    }
}

void Manager::lockJob(const QString& jobId, ServerConnection* connection)
{
    SolverJob* job = queue_->getSolverJob(jobId);
    if (!job) {
        connection->sendData("lockJobResult", 0, false);
        return;
    }
    addToLog(jobId, "Attempting to lock by " + connection->getUserAtMachine(), LogLevel::Informational);
    if (job->lock(connection)) {
        addToLog(jobId, "Locked by " + connection->getUserAtMachine(), LogLevel::Informational);
        connection->sendData("lockJobResult", 1, false);
    } else if (const ServiceConnection* holder = job->getLockOwner()) {
        addToLog(jobId, "Already locked by " + holder->getUserAtMachine(), LogLevel::Error);
        connection->sendData("lockJobResult", 0, false);
    } else {
        addToLog(jobId, "Failed to lock by " + connection->getUserAtMachine(), LogLevel::Error);
        connection->sendData("lockJobResult", 0, false);
    }
}

void Manager::unlockJob(const QString& jobId, ServerConnection* connection)
{
    SolverJob* job = queue_->getSolverJob(jobId);
    if (!job) {
        connection->sendData("unlockJobResult", 0, false);
        return;
    }
    addToLog(jobId, "Attempting to unlock by " + connection->getUserAtMachine(), LogLevel::Informational);
    if (job->unlock(connection)) {
        addToLog(jobId, "Unlocked by " + connection->getUserAtMachine(), LogLevel::Informational);
        connection->sendData("unlockJobResult", 1, false);
    } else {
        addToLog(jobId, "Failed to unlock by " + connection->getUserAtMachine(), LogLevel::Error);
        connection->sendData("unlockJobResult", 0, false);
    }
}

void Manager::breakJobLock(const QString& jobId, ServerConnection* connection)
{
    SolverJob* job = queue_->getSolverJob(jobId);
    if (!job) {
        connection->sendData("breakLockResult", 0, false);
        return;
    }
    addToLog(jobId, "Attempting to break lock " + connection->getUserAtMachine(), LogLevel::Warning);
    // Only the job's owner and the administrators come this far: the server's table refuses everyone else
    // ("breakLockResult" 0, and the refusal logged) before the request is dispatched. A broken lock is released, so
    // that the owner's next "lockJob" takes the job.
    job->breakLock();
    addToLog(jobId, "Breaking Lock by " + connection->getUserAtMachine(), LogLevel::Warning);
    connection->sendData("breakLockResult", 1, false);
}

void Manager::removeJob(SolverJob* job, bool keepData)
{
    if (!job)
        return;
    const QString id = job->getJobId();
    if (job->isCopyToServer() && !keepData) {
        // Removed recursively, so the folders are checked again: plain names, inside the store.
        const QString remote = job->getRemoteFileName();
        const QString model = job->serverModelFile();
        if (ServicePath::isPlainRelative(remote) && remote.count('/') == 4 && isInStore(model)) {
            QFile::remove(model);
            const QFileInfo info(model);
            QDir(info.path() + "/" + info.completeBaseName()).removeRecursively();
            QDir(info.path()).removeRecursively();
        } else {
            addToLog(id, "The files of the job are not in the store and are left alone: " + model, LogLevel::Warning);
        }
    }
    if (job->solvesACopy() && !job->getJobId().isEmpty())
        QDir(job->runFolder()).removeRecursively(); // what a run whose results could not go back left
    const QString cache = job->progressCacheFile();
    for (auto* trackers : {&receives_, &sends_})
        std::erase_if(*trackers, [&](const auto& entry) { return entry.second.jobId == id; });
    storedOfEnded_.erase(id);
    queue_->removeJob(job);
    if (!cache.isEmpty())
        QFile::remove(cache);
    saveJobs();
    addToLog(id, QStringLiteral("Removed %1").arg(keepData ? "Data Preserved" : ""), LogLevel::Informational);
    if (!keepData && !queue_->hasCopiedToServerJob())
        emit updateCanChangeReceiveLocationToClients();
    broadcastTextMessage("JobRemoved", id);
}

// What clients are told.

void Manager::broadcast(const ServiceMessage& message, const std::set<ServiceConnection*>& excluded)
{
    // Through the server, which sends each notice only to those whom its row allows.
    if (auto* server = qobject_cast<ServiceServer*>(parent()))
        server->notify(message, excluded);
}

void Manager::broadcastIntMessage(const std::string& name, std::int64_t value,
                                  const std::set<ServiceConnection*>& excluded)
{
    broadcast(ServiceMessage::integer(name, value), excluded);
}

void Manager::broadcastTextMessage(const std::string& name, const QString& text,
                                   const std::set<ServiceConnection*>& excluded)
{
    broadcast(ServiceMessage::text(name, text), excluded);
}

EntityModel::EntityPtr Manager::jobEntityForConnection(const QString& jobId, const ServiceConnection* connection) const
{
    const SolverJob* job = queue_->getSolverJob(jobId);
    if (!job)
        return nullptr;
    EntityModel::EntityPtr entity = job->toEntity(*factory_);
    if (entity)
        entity->setValue(EntityModel::AttributePath("Connected User Is Owner"),
                         isOwner(job, connection) ? "true" : "false");
    return entity;
}

void Manager::sendJobEntity(const QString& jobId, const std::string& name, ServiceConnection* connection)
{
    const EntityModel::EntityPtr entity = jobEntityForConnection(jobId, connection);
    connection->sendEntity(entity.get(), *factory_, name, name == "JobModified", false);
}

void Manager::slot_onJobStateChanged(const QString& jobId, JobState newState, JobState /*oldState*/,
                                     const QDateTime& time)
{
    SERVICE_TRACE(this, "slot_onJobStateChanged");
    storedOfEnded_.erase(jobId);
    saveJobs();
    addToLog(jobId,
             QStringLiteral("State Changed : %1 (%2)")
                 .arg(HPCServices::toQString(newState))
                 .arg(static_cast<quint32>(newState)),
             LogLevel::Informational, time);
    if (HPCServices::inGroup(newState, HPCServices::JobStateMask::starting | HPCServices::JobStateMask::ended))
        broadcastIntMessage("updateRunningJobs", queue_->numberOfJobsRunning());
    SolverJob* job = queue_->getSolverJob(jobId);
    const QString stamp = time.toString(Qt::ISODateWithMs);
    if (HPCServices::isEnded(newState)) {
        if (job) {
            broadcastTextMessage("JobState", jobId + "|" + HPCServices::toQString(newState) + "|" + stamp + "|" +
                                                 QString::number(job->getExitCode()));
            // Removed once the queue has finished telling of the change: removing it inside its own signal would
            // delete the job while the queue still uses it.
            if (job->removalRequested)
                QTimer::singleShot(0, this, [this, jobId] { removeJob(queue_->getSolverJob(jobId), false); });
        }
        scheduleStart(1);
        return;
    }
    // Running lies outside the starting mask, yet it changes the count: a client is told of it as it starts.
    if (newState == JobState::Running)
        broadcastIntMessage("updateRunningJobs", queue_->numberOfJobsRunning());
    broadcastTextMessage("JobState", jobId + "|" + HPCServices::toQString(newState) + "|" + stamp + "|-1");
}

void Manager::slot_onJobReceiveStateChanged(const QString& jobId, JobReceiveState newState, JobReceiveState /*old*/,
                                            const QDateTime& time)
{
    SERVICE_TRACE(this, "slot_onJobReceiveStateChanged");
    saveJobs();
    addToLog(jobId,
             QStringLiteral("Receive State Changed : %1 (%2)")
                 .arg(HPCServices::toQString(newState))
                 .arg(static_cast<quint32>(newState)),
             LogLevel::Informational, time);
    broadcastTextMessage("JobReceiveState",
                         jobId + "|" + HPCServices::toQString(newState) + "|" + time.toString(Qt::ISODateWithMs));
}

void Manager::sendProgressCache(ServiceConnection* connection, const QString& jobId, std::uint64_t first,
                                std::uint64_t maximum)
{
    const SolverJob* job = connection ? queue_->getSolverJob(jobId) : nullptr;
    if (!job)
        return;
    // One answer carries at most 16 MiB, well inside a frame; a client asks again from where it got to.
    constexpr std::uint64_t frameShare = 16u << 20;
    std::uint64_t limit = maximum == 0 || maximum >= largestChunk ? largestChunk : maximum;
    limit = std::min(limit, frameShare);
    const std::uint64_t total = job->progressCacheSize();
    const auto state = static_cast<quint32>(job->getState());
    // The header and the bytes go into the frame directly: a cache in memory is copied once, one on disk read once.
    if (first < total) {
        std::uint64_t length = std::min(limit, total - first);
        std::string read;
        std::string_view bytes;
        if (job->progressCacheInMemory()) {
            bytes = job->progressCacheView(first, length);
        } else {
            read = job->progressCacheChunk(first, length);
            bytes = read;
        }
        length = bytes.size();
        const std::string header =
            QStringLiteral("%1|%2|%3|%4|%5").arg(jobId).arg(first).arg(length).arg(total).arg(state).toStdString();
        connection->sendFrame(ServiceMessage::encodeJoinedByteString("ProgressCache", {header, bytes}));
    } else {
        const std::string header = QStringLiteral("%1|%2|0|%2|%3").arg(jobId).arg(total).arg(state).toStdString();
        connection->sendFrame(ServiceMessage::encodeJoinedByteString("ProgressCache", {header}));
    }
}

void Manager::sendCurrentQueueData(ServerConnection* connection)
{
    if (!connection)
        return;
    // The queue's list shows every job's id, name, owner, state and cores to every account; where another account's
    // job lies and what it was told (its model's path on that account's computer, the archive's, its start and its
    // options, a failure's text naming them) only its owner and the administrators see, as "findJob" shows them.
    std::vector<EntityModel::EntityPtr> entities;
    queue_->forEachSolverJob([&](SolverJob* job) {
        if ((job->getProjectFlags() & connection->getProjectFlags()) == 0)
            return;
        EntityModel::EntityPtr entity = jobEntityForConnection(job->getJobId(), connection);
        if (!entity)
            return;
        if (!mayReadWhole(*job, *connection))
            withholdWhereabouts(*entity);
        entities.push_back(std::move(entity));
    });
    std::vector<const EntityModel::Entity*> pointers;
    for (const EntityModel::EntityPtr& entity : entities)
        pointers.push_back(entity.get());
    connection->sendEntities(pointers, *factory_, "CurrentQueueData", false);
}

bool Manager::mayRequest(const ServiceConnection& connection, const std::string& request,
                         const std::optional<QString>& owner) const
{
    const auto* server = qobject_cast<const ServiceServer*>(parent());
    const Authorization::Row* row = server ? server->authorization().find(request) : nullptr;
    return row && (row->allowed & Authorization::bit(server->callerFor(connection, row, owner))) != 0;
}

bool Manager::mayReadWhole(const SolverJob& job, const ServiceConnection& connection) const
{
    return mayRequest(connection, "findJob", job.userName);
}

void Manager::withholdWhereabouts(EntityModel::Entity& record)
{
    for (const char* name : {"LastFatalErrorMessage", "Machine Name", "Operating System"})
        if (EntityModel::Attribute* attribute = record.findAttribute(EntityModel::AttributePath(name)))
            attribute->reset();
    const EntityModel::Attribute* link = record.findAttribute(EntityModel::AttributePath("Job Link"));
    EntityModel::Entity* options = link ? record.link(EntityModel::AttributePath("Job Link")).getEntity() : nullptr;
    if (!options)
        return;
    for (const char* name : {"Original File Name", "Remote File Name", "Version Name", "Version Folder",
                             "Initialize From File", "Solve Options", "Priority", "Job Hold Until", "Manual Submit"})
        if (EntityModel::Attribute* attribute = options->findAttribute(EntityModel::AttributePath(name)))
            attribute->reset();
}

void Manager::sendCurrentServerData(ServiceConnection* connection)
{
    if (!connection)
        return;
    if (!status_) {
        QTimer::singleShot(10, connection, [this, connection] { sendCurrentServerData(connection); });
        return;
    }
    EntityModel::EntityPtr entity = factory_->createNewEntity(detailsType);
    if (!entity) {
        connection->sendEntity(nullptr, *factory_, "CurrentServerData", true, false);
        return;
    }
    const auto set = [&](const char* name, const QString& value) {
        if (EntityModel::Attribute* attribute = entity->findAttribute(EntityModel::AttributePath(name)))
            attribute->setValue(value.toStdString());
    };
    if (auto* server = qobject_cast<Server*>(parent())) {
        set("Name", QString::fromStdString(MachineDetails::instance().computerName));
        set("Port", QString::number(server->getPortNumber()));
    }
    set("Status", "1");
    set("Version", QString::fromUtf8(releaseVersion.data(), releaseVersion.size()));
    set("FileVersion", QString::number(factory_->getVersion()));
    // What this service may use: the cores of its affinity, as `nproc` counts them.
    set("Number Of Cores", QString::number(HPCServices::Resources::CoreRegistry::ofThisProcess().total()));
    set("Number Of Physical Cores", QString::number(physicalCores_));
    set("Number Of Sockets", QString::number(sockets_));
    set("Number Of Nodes", "1");
    set("Max Number Of Solvers", QString::number(status_->totalCores));
    set("Total Memory", QString::number(static_cast<double>(totalMemory_) / 1024.0 / 1024.0 / 1024.0, 'f', 3));
    connection->sendEntity(entity.get(), *factory_, "CurrentServerData", true, false);
}

// Files.

bool Manager::acceptsIncomingFile(ServiceConnection* connection, const QString& remoteFile, qint64 size,
                                  QString& reason) const
{
    // Only the archive of a copied job that waits for it, from its owner: nothing else may take room in the store.
    const SolverJob* job = queue_->findJobByRemoteFile(remoteFile);
    const bool awaited = job && job->isCopyToServer() && isOwner(job, connection) &&
                         (job->getReceiveState() == JobReceiveState::Awaiting ||
                          (job->getReceiveState() == JobReceiveState::Receiving && !receives_.count(remoteFile)));
    if (!awaited || !ServicePath::isPlainRelative(remoteFile)) {
        reason = "No job awaits " + remoteFile;
        return false;
    }
    reason = storeBoundRefusal(*job, static_cast<std::uint64_t>(std::max<qint64>(size, 0)));
    return reason.isEmpty();
}

std::uint64_t Manager::storedBytes(const SolverJob& job) const
{
    // What its folder in the store holds: the archive, what the run unpacked from it and the results written beside
    // it. An archive on its way counts at its announced size, which is the most that the connection lets arrive.
    std::uint64_t bytes = 0;
    const QString model = job.serverModelFile();
    for (const auto& [remote, tracker] : receives_)
        if (tracker.jobId == job.getJobId())
            bytes += static_cast<std::uint64_t>(std::max<qint64>(tracker.total, 0));
    if (!isInStore(model))
        return bytes;
    // An ended job's folder no longer changes: it is walked once, not at every upload of its account, whose thousands
    // of result files would otherwise be counted again each time on the queue's thread.
    const bool ended = HPCServices::isEnded(job.getState()) && bytes == 0;
    if (const auto found = storedOfEnded_.find(job.getJobId()); ended && found != storedOfEnded_.end())
        return found->second;
    const QFileInfo folder(QFileInfo(model).path());
    if (folder.isDir() && !folder.isSymLink()) {
        // Links are not followed: what they lead to is not kept in the store for the job.
        QDirIterator each(folder.filePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                          QDirIterator::Subdirectories);
        while (each.hasNext()) {
            each.next();
            if (!each.fileName().endsWith(".partial"))
                bytes += static_cast<std::uint64_t>(std::max<qint64>(each.fileInfo().size(), 0));
        }
    }
    if (ended)
        storedOfEnded_[job.getJobId()] = bytes;
    return bytes;
}

QString Manager::storeBoundRefusal(const SolverJob& job, std::uint64_t size) const
{
    // The store is one disk that every account's copied models share: one account keeps at most its share of it
    // (`MaxStoreMiBPerAccount`, 65,536), counted over all its copied jobs from whichever computer, and no upload may
    // leave less of the disk free than the reserve (`StoreFreeSpaceReserveMiB`; when unset, 1,024 or a tenth of the
    // disk, whichever is less, so that a small disk of its own still takes models), with what the uploads under way
    // have still to send counted as sent.
    constexpr std::uint64_t mebibyte = 1u << 20;
    const std::uint64_t share = static_cast<std::uint64_t>(bound("MaxStoreMiBPerAccount", 65536)) * mebibyte;
    struct statvfs room {};
    if (::statvfs(receiveLocation_.c_str(), &room) != 0)
        return "Cannot find the free space of the queue's store";
    const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    const std::uint64_t disk = static_cast<std::uint64_t>(room.f_blocks) * room.f_frsize;
    const int reserveSet = bound("StoreFreeSpaceReserveMiB", 0);
    const std::uint64_t reserve =
        reserveSet > 0 ? static_cast<std::uint64_t>(reserveSet) * mebibyte : std::min(1024 * mebibyte, disk / 10);
    std::uint64_t kept = 0;
    queue_->forEachSolverJob([&](SolverJob* each) {
        if (each != &job && each->isCopyToServer() && each->userName == job.userName)
            kept += storedBytes(*each);
    });
    const auto inMiB = [](std::uint64_t bytes) {
        return QString::number(static_cast<double>(bytes) / mebibyte, 'f', 1);
    };
    if (size > share || kept > share - size)
        return QStringLiteral(
                   "The account %1 keeps %2 MiB of copied models in the queue's store, and %3 MiB more would "
                   "pass the %4 MiB that one account may keep there (MaxStoreMiBPerAccount): remove some of "
                   "its jobs first")
            .arg(job.userName, inMiB(kept), inMiB(size), inMiB(share));
    std::uint64_t coming = size;
    for (const auto& [remote, tracker] : receives_)
        coming += static_cast<std::uint64_t>(std::max<qint64>(tracker.total - tracker.bytes, 0));
    if (free < reserve || free - reserve < coming)
        return QStringLiteral("The queue's store keeps %1 MiB of its disk free (StoreFreeSpaceReserveMiB): %2 MiB are "
                              "free, and the uploads under way with this one need %3 MiB")
            .arg(inMiB(reserve), inMiB(free), inMiB(coming));
    return {};
}

QString Manager::logLine(bool receive, const QString& remoteFile, const QString& part) const
{
    return (receive ? QStringLiteral("Receive File %1 - %2") : QStringLiteral("Send File %1 - %2 "))
        .arg(remoteFile, part);
}

SolverJob* Manager::trackedJob(const std::map<QString, Tracker>& trackers, const QString& remoteFile) const
{
    const auto found = trackers.find(remoteFile);
    return found == trackers.end() ? nullptr : queue_->getSolverJob(found->second.jobId);
}

bool Manager::tenthReached(Tracker& tracker)
{
    if (tracker.total <= 0)
        return false;
    const double fraction =
        std::clamp(static_cast<double>(tracker.bytes) / static_cast<double>(tracker.total), 0.0, 1.0);
    const int tenth = static_cast<int>(std::floor(fraction * 10));
    if (tenth <= tracker.lastTenth)
        return false;
    tracker.lastTenth = tenth;
    return true;
}

void Manager::logProgress(bool receive, std::map<QString, Tracker>& trackers, const QString& remoteFile,
                          qlonglong bytes)
{
    const auto found = trackers.find(remoteFile);
    if (found == trackers.end())
        return;
    Tracker& tracker = found->second;
    tracker.bytes = bytes;
    if (tenthReached(tracker))
        addToLog(tracker.jobId,
                 logLine(receive, remoteFile,
                         QStringLiteral("Progress     : %1 B (%2 %)")
                             .arg(bytes, tracker.width)
                             .arg(tracker.lastTenth * 10.0, 3, 'g')),
                 LogLevel::Informational);
}

void Manager::slot_fileReceiveStarted(const QString& remoteFile, const QString& localFile, qlonglong size)
{
    SERVICE_TRACE(this, "slot_fileReceiveStarted");
    const int width = widthOf(size);
    const QString line = logLine(
        true, remoteFile, QStringLiteral("Start - Size : %1 B -> Local File %2").arg(size, width).arg(localFile));
    SolverJob* job = queue_->findJobByRemoteFile(remoteFile);
    if (!job) {
        addToLog(line, LogLevel::Informational);
        return;
    }
    job->setReceiveState(JobReceiveState::Receiving);
    addToLog(job->getJobId(), line, LogLevel::Informational);
    receives_[remoteFile] = {job->getJobId(), width, 0, size, -1};
}

void Manager::slot_fileReceiveProgress(const QString& remoteFile, qlonglong bytes)
{
    SERVICE_TRACE(this, "slot_fileReceiveProgress");
    logProgress(true, receives_, remoteFile, bytes);
}

void Manager::slot_fileReceiveFinished(const QString& remoteFile)
{
    SERVICE_TRACE(this, "slot_fileReceiveFinished");
    const QString path = QString::fromStdString(receiveLocation_) + remoteFile;
    SolverJob* job = trackedJob(receives_, remoteFile);
    const QString line = logLine(true, remoteFile, "Finished");
    if (job)
        addToLog(job->getJobId(), line, LogLevel::Informational);
    else
        addToLog(line, LogLevel::Informational);
    receives_.erase(remoteFile);
    if (!job)
        job = queue_->findJobByRemoteFile(remoteFile);
    if (!job) {
        addToLog(logLine(true, remoteFile, "Unexpected File Received"), LogLevel::Warning);
        return;
    }
    if (!path.endsWith(".zip") || !job->isCopyToServer()) {
        addToLog(job->getJobId(), logLine(true, remoteFile, "Unexpected File Received"), LogLevel::Informational);
        return;
    }
    addToLog(job->getJobId(), logLine(true, remoteFile, "Zip File Received"), LogLevel::Informational);
    try {
        // Waited for 10 s, not without end: a lock that another process never lets go fails the job, where waiting
        // would stop the whole queue.
        QLockFile lock(path + "~");
        lock.setStaleLockTime(0);
        if (!lock.tryLock(10000))
            throw std::runtime_error("The archive is locked by another process");
        HPCServices::ExportedNestrelZipFile(path.toStdString()).check();
    } catch (const std::exception& failure) {
        job->setReceiveState(JobReceiveState::Received);
        job->fail(QString::fromUtf8(failure.what()));
        saveJobs();
        return;
    }
    job->showMessage(LogLevel::Message, QStringLiteral("Received model file: %1.").arg(lastToken(path)));
    job->setReceiveState(JobReceiveState::Received);
    saveJobs();
    scheduleStart(100);
}

void Manager::slot_fileReceiveError(const QString& remoteFile, const QString& error)
{
    SERVICE_TRACE(this, "slot_fileReceiveError");
    auto* connection = qobject_cast<ServerConnection*>(sender());
    if (!connection)
        return;
    const QString line =
        logLine(true, remoteFile, "Error : " + error) + " Connection : " + connection->getUserAtMachine();
    if (SolverJob* job = trackedJob(receives_, remoteFile)) {
        addToLog(job->getJobId(), line, LogLevel::Error);
        job->showMessage(LogLevel::Error, "Error Receiving file: " + error);
        receives_.erase(remoteFile); // no longer in progress: the client may send it again
        return;
    }
    addToLog(line, LogLevel::Error);
    emit reportServerError(line);
}

void Manager::slot_fileSendStarted(const QString& remoteFile, const QString& localFile, qlonglong size)
{
    SERVICE_TRACE(this, "slot_fileSendStarted");
    const int width = widthOf(size);
    const QString line = logLine(
        false, remoteFile, QStringLiteral("Start - Size : %1 B -> Local File %2").arg(size, width).arg(localFile));
    SolverJob* job = queue_->findJobByRemoteFile(remoteFile);
    if (!job) {
        addToLog(line, LogLevel::Informational);
        return;
    }
    addToLog(job->getJobId(), line, LogLevel::Informational);
    sends_[remoteFile] = {job->getJobId(), width, 0, size, -1};
}

void Manager::slot_fileSendProgress(const QString& remoteFile, qlonglong bytes)
{
    SERVICE_TRACE(this, "slot_fileSendProgress");
    logProgress(false, sends_, remoteFile, bytes);
}

void Manager::slot_fileSendFinished(const QString& remoteFile)
{
    SERVICE_TRACE(this, "slot_fileSendFinished");
    const QString path = QString::fromStdString(receiveLocation_) + remoteFile;
    const QString line = logLine(false, remoteFile, "Finished");
    SolverJob* job = trackedJob(sends_, remoteFile);
    if (!job) {
        addToLog(line, LogLevel::Informational);
        return;
    }
    job->showMessage(LogLevel::Informational, "Sent file: " + path);
    addToLog(job->getJobId(), line, LogLevel::Informational);
    sends_.erase(remoteFile);
}

void Manager::slot_fileSendError(const QString& remoteFile, const QString& error)
{
    SERVICE_TRACE(this, "slot_fileSendError");
    auto* connection = qobject_cast<ServerConnection*>(sender());
    if (!connection)
        return;
    const QString line =
        logLine(false, remoteFile, "Error : " + error) + " Connection : " + connection->getUserAtMachine();
    if (SolverJob* job = trackedJob(sends_, remoteFile)) {
        addToLog(job->getJobId(), line, LogLevel::Error);
        sends_.erase(remoteFile); // no longer in progress: a new retrieval starts its own
        return;
    }
    addToLog(line, LogLevel::Error);
    emit reportServerError(line);
}

bool Manager::retreiveJob(const QString& jobId, ServerConnection* sender)
{
    SERVICE_TRACE(this, "retreiveJob");
    SolverJob* job = queue_->getSolverJob(jobId);
    if (!job || isActive(job->getState()) || !job->isCopyToServer() ||
        !ServicePath::isPlainRelative(job->getRemoteFileName()) || !isInStore(job->serverModelFile()) ||
        !sender->sendFileInThread(job->serverModelFile(), job->getRemoteFileName())) {
        sender->sendData("retreiveRequestResult", 0, false);
        return false;
    }
    sender->sendData("retreiveRequestResult", 1, false);
    return true;
}

// State.

void Manager::saveJobs()
{
    if (requestDepth_ > 0)
        saveWanted_ = true;
    else
        writeJobs();
}

std::string Manager::writeJobs(const SolverJob* leaving)
{
    saveWanted_ = false;
    if (!data_ || !queue_)
        return {};
    std::vector<EntityModel::EntityPtr> records;
    queue_->forEachSolverJob([&](SolverJob* job) {
        if (EntityModel::EntityPtr record = job != leaving ? job->toEntity(*factory_) : nullptr)
            records.push_back(std::move(record));
    });
    data_->setJobs(std::move(records));
    data_->setNextJobId(queue_->getNextInternalJobId());
    // Logged, not swallowed: a state that cannot be written is missing at the next start, and the service goes on.
    try {
        data_->save();
    } catch (const std::exception& failure) {
        addToLog(QString("Cannot save the state: ") + failure.what(), LogLevel::Error);
        return failure.what();
    }
    return {};
}

void Manager::slot_saveSolverServerState()
{
    SERVICE_TRACE(this, "slot_saveSolverServerState");
    if (!data_)
        return;
    const bool active = saveTimer_ && saveTimer_->isActive();
    if (active)
        saveTimer_->stop();
    try {
        data_->setFileReceiveLocation(receiveLocation_);
        if (portRange_.first >= 0 && portRange_.second >= portRange_.first)
            data_->setTransferPortRange(portRange_.first, portRange_.second);
        if (serverPort_ >= 0)
            data_->setSolverServerPortNumber(serverPort_);
        writeJobs();
    } catch (const std::exception&) {
    }
    if (active)
        saveTimer_->start();
}

void Manager::queueReportHtml(std::string& out, bool withStore) const
{
    // Texts go in escaped: a job's name and owner are what a client sent, and would otherwise become markup (a script,
    // a link) in the page of whoever reads the status.
    const auto escape = [](const QString& text) { return text.toHtmlEscaped(); };
    // The release as every program states it, where the registered name would give its label.
    QString html = "<h1>" + escape("Quorvane Solver Queue " + QString::fromStdString(versionStatement())) + "</h1>\n";
    html += "<h2>Queue Info</h2>\n\n";
    html += QStringLiteral("Number of Jobs : %1\n<p>\n").arg(queue_->size());
    std::map<quint32, int> counts;
    queue_->forEachSolverJob([&](SolverJob* job) { ++counts[static_cast<quint32>(job->getState())]; });
    if (!counts.empty()) {
        html += "<h3>Job State Overview</h3>\n\n";
        for (const auto& [state, count] : counts)
            html += QStringLiteral("- <b>%1</b> : %2 job(s)<br>")
                        .arg(escape(HPCServices::toQString(static_cast<JobState>(state))))
                        .arg(count);
    }
    html += "<h2>File Store</h2>\n\n";
    // The report names the store's folder to every reader of the status; here only to those who may read the
    // diagnostics, which name it too: the folder tells where every account's jobs and models lie, and the others are
    // shown in its place to whom it is shown.
    html += "Store Location : " +
            (withStore ? escape(QString::fromStdString(receiveLocation_)) : QString("(shown to administrators)")) +
            "<p>\n";
    // Kept and reported for the clients that set it; no port of it is opened.
    html += QStringLiteral("File Transfer Port Range : %1-%2 (kept only: files travel on each client's own "
                           "connection)<p>\n")
                .arg(portRange_.first)
                .arg(portRange_.second);
    if (queue_->hasCopiedToServerJob())
        html += QStringLiteral("Copied to Server Jobs : %1\n<p>\n").arg(queue_->countCopiedToServerJobs());
    else
        html += "No Jobs Copied to Server\n<p>\n";
    if (queue_->size() > 0) {
        html += "<h3>Jobs</h3>";
        queue_->forEachSolverJob([&](SolverJob* job) {
            html += QStringLiteral("- %1  Job %2 from %4 with %5 cores.\n")
                        .arg(escape(job->getJobId()), escape(job->getName()), escape(job->userName))
                        .arg(job->getNumberOfCores());
        });
    }
    html += "<h2>Server</h2>";
    if (!status_)
        html += "This server is initializing\n";
    // Counted as solver processes, in words that a reader takes in, where the plural of the solver's name was read
    // as a fault.
    else if (status_->totalCores != 0)
        html += QStringLiteral("This server can run %1 solver %2 per job in parallel<br>\n")
                    .arg(status_->totalCores)
                    .arg(status_->totalCores == 1 ? "process" : "processes");
    else
        html += "This server can run <b>no</b> solver processes in parallel<br>\n";
    html += "<h3>Server Hardware Details</h3>";
    if (logicalCores_ > 0)
        html += QStringLiteral("Number of (Logical) Cores :  <b>%1</b> <br>\n").arg(logicalCores_);
    if (physicalCores_ > 0 && physicalCores_ != logicalCores_)
        html += QStringLiteral("Number of Physical Cores  :  <b>%1</b> <br>\n").arg(physicalCores_);
    if (sockets_ > 0)
        html += QStringLiteral("Number of Sockets         :  <b>%1</b> <br>\n").arg(sockets_);
    // The solves take the cores of the server's processor affinity (a cgroup, taskset), which the count of the
    // machine's cores, or the count that its settings give, need not match: a report that gives both says why.
    if (status_ && logicalCores_ > 0 && static_cast<unsigned>(status_->totalCores) != logicalCores_)
        html += QStringLiteral("Cores this Server May Use :  <b>%1</b> (its processor affinity, which the solves "
                               "take)<br>\n")
                    .arg(status_->totalCores);
    // In whole megabytes: the bytes' fraction of one is no figure of a machine's memory.
    html += QStringLiteral("Total Memory Available    :  <b>%1</b> MB<br>\n")
                .arg(std::llround(static_cast<double>(totalPhysicalMemory()) / 1024.0 / 1024.0));
    html += "<br>\n";
    out += html.toStdString();
}

} // namespace SolverManager
