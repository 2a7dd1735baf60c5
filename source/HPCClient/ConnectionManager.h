#pragma once

#include "HPCClient/QueueConnection.h"

#include <QObject>

#include <vector>

namespace HPCServices {

/// The queue connections of a program, one a queue, made on first use and owned here.
class ConnectionManager : public QObject {
    Q_OBJECT
public:
    explicit ConnectionManager(QObject* parent = nullptr);
    ~ConnectionManager() override;

    QueueConnection* getConnection(const ConnectionId& id);
    const std::vector<QueueConnection*>& connections() const { return connections_; }
    /// Connects each connection that is not connected; with `autoReconnect` each reconnects after a loss.
    void connectAllConnections(bool autoReconnect);

    /// False when KV_ORVIX_HPC_NO_AUTO_CONNECT is set, whatever its value; read once a process.
    static bool autoConnectAllowed();

signals:
    void connectionAdded(HPCServices::QueueConnection* connection);

private:
    std::vector<QueueConnection*> connections_;
};

} // namespace HPCServices
