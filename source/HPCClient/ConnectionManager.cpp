#include "HPCClient/ConnectionManager.h"

#include <QtGlobal>

namespace HPCServices {

ConnectionManager::ConnectionManager(QObject* parent) : QObject(parent) {}

ConnectionManager::~ConnectionManager() = default;

QueueConnection* ConnectionManager::getConnection(const ConnectionId& id)
{
    for (QueueConnection* connection : connections_)
        if (connection->connectionId() == id)
            return connection;
    auto* connection = new QueueConnection(id, this);
    connections_.push_back(connection);
    emit connectionAdded(connection);
    return connection;
}

void ConnectionManager::connectAllConnections(bool autoReconnect)
{
    for (QueueConnection* connection : connections_) {
        connection->setAutoReconnect(autoReconnect);
        if (!connection->isConnectedToServer() && connection->state() != ConnectionState::Connecting)
            connection->connectToServer();
    }
}

bool ConnectionManager::autoConnectAllowed()
{
    static const bool allowed = !qEnvironmentVariableIsSet("KV_ORVIX_HPC_NO_AUTO_CONNECT");
    return allowed;
}

} // namespace HPCServices
