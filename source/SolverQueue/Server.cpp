#include "SolverQueue/Server.h"

#include "SolverQueue/Manager.h"
#include "SolverQueue/ServerConnection.h"
#include "SolverQueue/SolverQueue.h"

#include <QTimer>

namespace SolverManager {

Server::Server(ServerType type, QObject* parent)
    : ServiceServer(QString::fromStdString(serverTypeServerName(type)), serverTypeDefaultPort(type), parent),
      type_(type), keys_(QString::fromStdString(ServerPaths::dataRoot() + "/SolverServer/RemoteKeys")),
      manager_(new Manager(this))
{
    setPeerKeys(&keys_);
    manager_->setParentLogObject(this);
    connect(manager_, &Manager::updateAllClientsStatus, this, &ServiceServer::slot_updateAllClientsStatus);
    connect(manager_, &Manager::reportServerError, this, &Server::slot_reportServerError);
    connect(manager_, &Manager::loadedFileReceiveLocation, this, &Server::slot_loadedFileReceiveLocation);
    connect(manager_, &Manager::loadedFileTransferPortRange, this, &Server::slot_loadedFileTransferPortRange);
    connect(manager_, &Manager::updateCanChangeReceiveLocationToClients, this,
            &ServiceServer::slot_updateCanChangeReceiveLocationToClients);
    connect(manager_, &Manager::requestResources, this, &Server::requestResources);
    connect(manager_, &Manager::releaseResources, this, &Server::releaseResources);
    setAuthorization(manager_->authorizationTable());
    // What the queue sends unasked goes to those who may read the same by a request: the queue's list shows every
    // job's state, and its status the running count.
    for (const char* notice : {"JobState", "JobReceiveState", "JobRemoved"})
        declareNotice(notice, "requestCurrentQueueData");
    declareNotice("updateRunningJobs", "GetStatus");
    declareNotice("ServerStatusChanged", "GetStatus");
    declareNotice("updateMaxCurrentJobs", "getMaxConcurrentJobs");
    declareNotice("A_isOK", "requestCurrentServerData");
    declareNotice("canChangeFileReceiveLocation", "setFileReceiveLocation");
    declareNotice("ServerError", "GetServerLog");
    for (const std::string& request : manager_->handledRequests())
        handle(request, [this](ServiceConnection* connection, const ServiceMessage& message) {
            manager_->slot_handleMessage(message, connection);
        });
    // Every account asks the status; the folder of the store goes to those who may read the diagnostics, which name
    // it too.
    handle("GetStatus", [this](ServiceConnection* connection, const ServiceMessage&) {
        std::string status;
        statusText(status, manager_->mayRequest(*connection, "GetServerDiagnostics"));
        connection->sendMessage(ServiceMessage::text("Status", QString::fromStdString(status)));
    });
    try {
        manager_->initialise(ServerPaths::defaultStoreFolder());
    } catch (...) {
        // The manager logs through this server as it goes, which it cannot once the server's bases are gone.
        delete manager_;
        manager_ = nullptr;
        throw;
    }
}

Server::~Server()
{
    // The Manager saves the state as it goes; it goes first, while the server that it reports to is whole.
    delete manager_;
    manager_ = nullptr;
}

bool Server::connectOnPort(int port)
{
    // The port that listens is recorded: a change that cannot be made leaves the old one listening, and recording the
    // port that failed would leave the service deaf at its next start. When nothing listens, the port asked for.
    const bool listening = ServiceServer::connectOnPort(port);
    manager_->setServerPort(getPortNumber());
    return listening;
}

void Server::getStatus(std::string& status)
{
    statusText(status, true);
}

void Server::statusText(std::string& status, bool withStore)
{
    ServiceServer::getStatus(status);
    manager_->queueReportHtml(status, withStore);
    emit requestResourcesRefresh();
}

void Server::setFileReceiveLocation(std::string location)
{
    if (!canChangeFileReceiveLocation(nullptr))
        return;
    ServiceServer::setFileReceiveLocation(location);
    manager_->setFileReceiveLocation(location);
    slot_updateAllClientsStatus();
}

std::string Server::getDefaultFileReceiveLocation()
{
    return ServerPaths::defaultStoreFolder();
}

void Server::setFileTransferPortRange(int start, int end)
{
    ServiceServer::setFileTransferPortRange(start, end);
    manager_->setFileTransferPortRange(start, end);
    slot_updateAllClientsStatus();
}

bool Server::canChangeFileReceiveLocation(QObject* requester)
{
    if (!manager_ || !manager_->queue() || !manager_->queue()->hasCopiedToServerJob())
        return ServiceServer::canChangeFileReceiveLocation(requester);
    if (qobject_cast<ServerConnection*>(requester))
        addToLog("Unable to change Solver Store location when there are still items in the queue",
                 Log::LogLevel::Error);
    return false;
}

bool Server::acceptsIncomingFile(ServiceConnection* connection, const QString& remoteFile, qint64 size, QString& reason)
{
    return manager_->acceptsIncomingFile(connection, remoteFile, size, reason);
}

ServiceConnection* Server::createConnection(QTcpSocket* socket)
{
    auto* connection = new ServerConnection(socket, this);
    connect(connection, &ServiceConnection::fileReceiveFinished, manager_, &Manager::slot_fileReceiveFinished);
    connect(connection, &ServiceConnection::fileReceiveStarted, manager_, &Manager::slot_fileReceiveStarted);
    connect(connection, &ServiceConnection::fileReceiveProgress, manager_, &Manager::slot_fileReceiveProgress);
    connect(connection, &ServiceConnection::fileReceiveError, manager_, &Manager::slot_fileReceiveError);
    connect(connection, &ServiceConnection::fileSendFinished, manager_, &Manager::slot_fileSendFinished);
    connect(connection, &ServiceConnection::fileSendError, manager_, &Manager::slot_fileSendError);
    connect(connection, &ServiceConnection::fileSendStarted, manager_, &Manager::slot_fileSendStarted);
    connect(connection, &ServiceConnection::fileSendProgress, manager_, &Manager::slot_fileSendProgress);
    return connection;
}

void Server::configureNewConnection(ServiceConnection* connection)
{
    // The Manager takes a connection once its hello has arrived, not when its socket is accepted: only then is its
    // account known, and that decides whether it may be told the number of running jobs.
    ServiceServer::configureNewConnection(connection);
    if (!connection->peerIdentity().isKnown())
        logAbout(*connection,
                 "Its user is not proved: " + connection->peerAddress().toString() + " is not on this computer",
                 Log::LogLevel::Informational);
    connect(connection, &ServiceConnection::identityProved, this, [this, connection] {
        logAbout(*connection,
                 QStringLiteral("Proved by its key: %1 from %2")
                     .arg(Log::quotedName(connection->getUserAtMachine()), connection->peerAddress().toString()),
                 Log::LogLevel::Informational);
        manager_->tellRunningJobs(connection);
    });
    manager_->addConnection(connection);
}

bool Server::isAdministrator(const PeerIdentity& identity) const
{
    return manager_ && manager_->isQueueAdmin(identity);
}

std::optional<QString> Server::ownerOfNamed(const ServiceMessage& request) const
{
    return manager_ ? manager_->ownerOfNamed(request) : std::nullopt;
}

void Server::slot_deleteConnection(ServiceConnection* connection, bool deleteNow, bool sendNotification)
{
    SERVICE_TRACE(this, "slot_deleteConnection");
    if (manager_)
        manager_->slot_deleteConnection(connection);
    ServiceServer::slot_deleteConnection(connection, deleteNow, sendNotification);
}

void Server::slot_loadedFileReceiveLocation(std::string location)
{
    SERVICE_TRACE(this, "slot_loadedFileReceiveLocation");
    ServiceServer::setFileReceiveLocation(location.empty() ? getDefaultFileReceiveLocation() : location);
    slot_updateAllClientsStatus();
}

void Server::slot_loadedFileTransferPortRange(int start, int end)
{
    SERVICE_TRACE(this, "slot_loadedFileTransferPortRange");
    ServiceServer::setFileTransferPortRange(start, end);
}

void Server::slot_reportServerError(QString error)
{
    SERVICE_TRACE(this, "slot_reportServerError");
    sendServerError(error.toStdString());
}

void Server::slot_resourcesStatusUpdate(const HPCServices::Resources::ResourcesStatus& status)
{
    SERVICE_TRACE(this, "slot_resourcesStatusUpdate");
    if (manager_->updateResourceStatus(status))
        sendDataToViewers("A_isOK", "Yes");
}

void Server::slot_resourceLostStopRequest(QString errorMessage)
{
    SERVICE_TRACE(this, "slot_resourceLostStopRequest");
    QTimer::singleShot(1, manager_,
                       [manager = manager_, errorMessage] { manager->slot_resourceLostStopRequest(errorMessage); });
}

void Server::slot_resourcesReply(const HPCServices::Resources::Reply& reply)
{
    SERVICE_TRACE(this, "slot_resourcesReply");
    QTimer::singleShot(1, manager_, [manager = manager_, reply] { manager->slot_resourcesReply(reply); });
}

void Server::slot_resourceMessage(QString jobId, HPCServices::Resources::ProgressInfoList progressInfo)
{
    SERVICE_TRACE(this, "slot_resourceMessage");
    QTimer::singleShot(
        1, manager_, [manager = manager_, jobId, progressInfo] { manager->slot_resourceMessage(jobId, progressInfo); });
}

void Server::slot_resourceMessageAllJobs(HPCServices::Resources::ProgressInfoList progressInfo)
{
    SERVICE_TRACE(this, "slot_resourceMessageAllJobs");
    QTimer::singleShot(1, manager_,
                       [manager = manager_, progressInfo] { manager->slot_resourceMessageAllJobs(progressInfo); });
}

bool Server::isRelevantEnvironmentVariable(const std::string& name) const
{
    return name == "MSMPI_BIN" || name == "I_MPI_ROOT" || name == "MPI_ROOT";
}

} // namespace SolverManager
