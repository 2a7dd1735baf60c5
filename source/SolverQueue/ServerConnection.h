#pragma once

#include "ServiceLayer/ServiceServer.h"

namespace SolverManager {

/// The queue's end of a client connection: it keeps the client's project flags ("setProjectFlags").
class ServerConnection : public ServerSideConnection {
    Q_OBJECT
public:
    ServerConnection(QTcpSocket* socket, ServiceServer* server) : ServerSideConnection(socket, server) {}

    int getProjectFlags() const { return projectFlags_; }

protected:
    void handleMessage(const ServiceMessage& message) override;

private:
    int projectFlags_ = 0;
};

} // namespace SolverManager
