#pragma once

#include "HPCClient/ConnectionManager.h"
#include "ServiceGUI/ServiceInstance.h"

#include <QPointer>

namespace ServiceGUI {

/// A solver queue of the user's queue list: its connection is the program's connection manager's, and it is ready
/// while that is connected. Unless automatic connections are turned off, its port is probed, and the connection made
/// as soon as the queue answers: a row added or edited connects at once, and a queue started later is found.
class ServiceInstanceHPC : public ServiceInstanceAbstract {
    Q_OBJECT

public:
    ServiceInstanceHPC(ServiceTypeWidget* type, const Address& address, HPCServices::ConnectionManager& manager);

    bool isReady() const override;
    HPCServices::ConnectionId getConnectionId() const { return id_; }
    /// Null once the manager is gone.
    HPCServices::QueueConnection* getConnection() const { return connection_; }

    /// The manager whose connections the queue rows use; without one no queue kind is offered.
    static void setConnectionManager(HPCServices::ConnectionManager* manager);
    static HPCServices::ConnectionManager* connectionManager();

protected:
    /// An edited row uses the connection to the queue that it now names.
    void addressChanged() override;
    /// A queue that answers is connected to, and reconnected to after a loss.
    void probed(bool reached) override;

private:
    static constexpr int probeIntervalMs = 2000;
    void bind();

    QPointer<HPCServices::ConnectionManager> manager_;
    HPCServices::ConnectionId id_;
    QPointer<HPCServices::QueueConnection> connection_;
};

} // namespace ServiceGUI
