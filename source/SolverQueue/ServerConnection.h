#pragma once

#include "ServiceLayer/ServiceServer.h"

namespace SolverManager {

/// The queue's end of a client connection: it keeps the client's project flags ("setProjectFlags"). Whether it may
/// administer the queue is asked of the Manager (`Manager::isQueueAdmin` with the connection), which holds the rule
/// and its settings; the connection keeps no copy of them.
class ServerConnection : public ServerSideConnection {
    Q_OBJECT
public:
    ServerConnection(QTcpSocket* socket, ServiceServer* server) : ServerSideConnection(socket, server) {}

    int getProjectFlags() const { return projectFlags_; }

protected:
    void handleMessage(const ServiceMessage& message) override;
    // A reported error reaches the client as an "Error:" message from the server side's connection
    // (ServerSideConnection::reportError), which every server's connections share: the queue's adds nothing to it.

private:
    int projectFlags_ = 0;
};

} // namespace SolverManager
