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
    : ServiceInstanceAbstract(type, address),
      id_{address.host, address.port, HPCServices::ConnectionType::QuorvaneSolverQueue},
      connection_(connections.getConnection(id_))
{
    connect(connection_, &HPCServices::QueueConnection::stateChanged, this,
            &ServiceInstanceAbstract::stateChanged);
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
