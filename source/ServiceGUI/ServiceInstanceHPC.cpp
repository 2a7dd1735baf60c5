#include "ServiceGUI/ServiceInstanceHPC.h"

#include <QTimer>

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
    : ServiceInstanceAbstract(type, address),
      manager_(&connections), id_{address.host, address.port, HPCServices::ConnectionType::QuorvaneSolverQueue}
{
    bind();
    if (HPCServices::ConnectionManager::autoConnectAllowed())
        setProbeInterval(probeIntervalMs);
}

void ServiceInstanceHPC::bind()
{
    if (connection_)
        disconnect(connection_, nullptr, this, nullptr);
    connection_ = manager_ ? manager_->getConnection(id_) : nullptr;
    if (connection_)
        connect(connection_, &HPCServices::QueueConnection::stateChanged, this, &ServiceInstanceAbstract::stateChanged);
}

void ServiceInstanceHPC::addressChanged()
{
    const HPCServices::ConnectionId changed{hostName(), port(), HPCServices::ConnectionType::QuorvaneSolverQueue};
    if (changed == id_)
        return;
    id_ = changed;
    bind();
}

void ServiceInstanceHPC::probed(bool reached)
{
    if (!reached || !connection_ || connection_->isConnectedToServer() ||
        connection_->state() == HPCServices::ConnectionState::Connecting)
        return;
    // The greeting waits for the queue's answer: it runs after the probe's own signal has returned.
    QTimer::singleShot(0, this, [this] {
        if (!connection_ || connection_->isConnectedToServer() ||
            connection_->state() == HPCServices::ConnectionState::Connecting)
            return;
        connection_->setAutoReconnect(true);
        connection_->connectToServer();
    });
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
