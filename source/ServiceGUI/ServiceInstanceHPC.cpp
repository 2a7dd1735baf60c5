#include "ServiceGUI/ServiceInstanceHPC.h"

namespace ServiceGUI {

namespace {

QPointer<HPCServices::ConnectionManager>& manager()
{
    static QPointer<HPCServices::ConnectionManager> current;
    return current;
}

} // namespace

ServiceInstanceHPC::ServiceInstanceHPC(ServiceTypeWidget* type, const Address& address,
                                       HPCServices::ConnectionManager& connections)
    : ServiceInstanceAbstract(type, address), manager_(&connections),
      id_{address.host, address.port, HPCServices::ConnectionType::QuorvaneSolverQueue}
{
    bind();
}

void ServiceInstanceHPC::bind()
{
    if (connection_)
        disconnect(connection_, nullptr, this, nullptr);
    connection_ = manager_ ? manager_->getConnection(id_) : nullptr;
    if (connection_)
        connect(connection_, &HPCServices::QueueConnection::stateChanged, this,
                &ServiceInstanceAbstract::stateChanged);
}

void ServiceInstanceHPC::addressChanged()
{
    const HPCServices::ConnectionId changed{hostName(), port(), HPCServices::ConnectionType::QuorvaneSolverQueue};
    if (changed == id_)
        return;
    const bool wasConnecting = connection_ && connection_->state() != HPCServices::ConnectionState::None;
    id_ = changed;
    bind();
    // The queue that the row now names is reached as the one it named was.
    if (connection_ && wasConnecting && HPCServices::ConnectionManager::autoConnectAllowed() &&
        !connection_->isConnectedToServer()) {
        connection_->setAutoReconnect(true);
        connection_->connectToServer();
    }
}

bool ServiceInstanceHPC::isReady() const
{
    return connection_ && connection_->isConnectedToServer();
}

void ServiceInstanceHPC::setConnectionManager(HPCServices::ConnectionManager* connections)
{
    manager() = connections;
}

HPCServices::ConnectionManager* ServiceInstanceHPC::connectionManager()
{
    return manager();
}

} // namespace ServiceGUI
