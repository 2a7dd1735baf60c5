#include "SolverQueue/ServerControl.h"

#include "SolverQueue/Server.h"

#include <QTimer>

namespace SolverManager {

using HPCServices::Resources::ResourceManager;

ServerControl::ServerControl(ServerType type, QObject* parent) : QObject(parent), type_(type)
{
    serverTypeServerName(type); // throws for a type that is not served
    HPCServices::registerHPCCoreTypesForQT();
}

ServerControl::~ServerControl()
{
    try {
        if (thread_ && thread_->isRunning()) {
            thread_->quit();
            thread_->wait();
        }
    } catch (...) {
    }
}

Server* ServerControl::createServer()
{
    if (!resources_) {
        thread_ = new Utilities::NamedQThread(this);
        thread_->setObjectName("Resource Thread");
        holder_ = new QObject;
        resources_ = new ResourceManager(static_cast<int>(type_), HPCServices::Resources::CoreRegistry::ofThisProcess(),
                                         holder_);
        holder_->moveToThread(thread_);
        connect(thread_, &QThread::finished, holder_, &QObject::deleteLater);
        resources_->setParentLogObject(this);
        if (thread_->isRunning())
            QTimer::singleShot(1, resources_, &ResourceManager::initialize);
        else
            connect(thread_, &QThread::started, resources_, &ResourceManager::initialize);
    }
    auto* server = new Server(type_, this);
    server->setParentLogObject(this);
    connect(server, &Server::requestResources, resources_, &ResourceManager::slot_requestResources,
            Qt::QueuedConnection);
    connect(server, &Server::releaseResources, resources_, &ResourceManager::slot_releaseResources,
            Qt::QueuedConnection);
    connect(server, &Server::requestResourcesRefresh, resources_, &ResourceManager::slot_refresh, Qt::QueuedConnection);
    connect(resources_, &ResourceManager::resourceLostStopRequest, server, &Server::slot_resourceLostStopRequest,
            Qt::QueuedConnection);
    connect(resources_, &ResourceManager::resourcesReply, server, &Server::slot_resourcesReply, Qt::QueuedConnection);
    connect(resources_, &ResourceManager::resourceMessage, server, &Server::slot_resourceMessage, Qt::QueuedConnection);
    connect(resources_, &ResourceManager::resourceMessageAllJobs, server, &Server::slot_resourceMessageAllJobs,
            Qt::QueuedConnection);
    connect(resources_, &ResourceManager::statusUpdate, server, &Server::slot_resourcesStatusUpdate,
            Qt::QueuedConnection);
    QTimer::singleShot(0, resources_, &ResourceManager::slot_requestStatus);
    QTimer::singleShot(1, resources_, &ResourceManager::slot_refresh);
    QTimer::singleShot(1, resources_, &ResourceManager::slot_requestStatus);
    return server;
}

void ServerControl::startServerThreads()
{
    if (thread_ && !thread_->isRunning())
        thread_->start(QThread::InheritPriority);
}

} // namespace SolverManager
