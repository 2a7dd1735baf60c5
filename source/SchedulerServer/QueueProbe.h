#pragma once

#include "EntityModel/Entity.h"
#include "ServiceLayer/LocalListener.h"
#include "ServiceLayer/ServiceConnection.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace EntityModel {
class DataFactory;
}

namespace Scheduler {

/// Asks one solver queue for its machine ("requestCurrentServerData") without blocking the server. A queue that has
/// not answered within the time is silent: its entry gets the reason in `Error`. `done` is called once, then the
/// probe deletes itself. A queue of this computer is greeted only when the account that holds its port is one that
/// the queue may run as (`LocalListener`); another account's listener is sent nothing, and the entry names it.
class QueueProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int silenceMs = 10000;

    QueueProbe(EntityModel::Entity& queue, const EntityModel::DataFactory& factory, std::function<void()> done,
               QObject* parent = nullptr);

private:
    /// The hello, once the listener is known to be the queue's.
    void greetWhenAllowed(QTcpSocket* socket);
    void answered(const ServiceMessage& message);
    void finish(const QString& error);

    EntityModel::Entity& queue_;
    const EntityModel::DataFactory& factory_;
    std::function<void()> done_;
    ServiceConnection* connection_ = nullptr;
    LocalListener::Accounts accounts_;
    QTimer deadline_;
    bool finished_ = false;
};

} // namespace Scheduler
