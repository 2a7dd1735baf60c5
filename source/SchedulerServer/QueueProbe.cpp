#include "SchedulerServer/QueueProbe.h"

#include "EntityModel/EntityLoader.h"

#include <QTcpSocket>

namespace Scheduler {

namespace {
/// How often the kernel is asked whether a queue of this computer has taken the connection.
constexpr int listenerCheckMs = 10;
} // namespace

QueueProbe::QueueProbe(EntityModel::Entity& queue, const EntityModel::DataFactory& factory, std::function<void()> done,
                       QObject* parent)
    : QObject(parent), queue_(queue), factory_(factory), done_(std::move(done)),
      accounts_(LocalListener::mayRunAs("QuorvaneSolverQueue"))
{
    auto* socket = new QTcpSocket;
    connection_ = new ServiceConnection(socket, ServiceConnection::Role::ClientSide, this);
    connect(socket, &QTcpSocket::connected, this, [this, socket] { greetWhenAllowed(socket); });
    connect(connection_, &ServiceConnection::greetedSignal, this,
            [this] { connection_->sendMessage(ServiceMessage("requestCurrentServerData")); });
    connect(connection_, &ServiceConnection::messageSignal, this, &QueueProbe::answered);
    connect(connection_, &ServiceConnection::disconnectedSignal, this,
            [this] { finish("The queue closed the connection"); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { finish(socket->errorString()); });
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer); // a coarse one may end the wait 5 % early
    connect(&deadline_, &QTimer::timeout, this,
            [this] { finish(QString("The queue did not answer within %1 s").arg(silenceMs / 1000)); });
    deadline_.start(silenceMs);

    const QString host = QString::fromStdString(queue.text("Host"));
    const auto port = queue["Port"].isDefined() ? queue.integer("Port") : 0;
    socket->connectToHost(host, static_cast<quint16>(port));
}

void QueueProbe::greetWhenAllowed(QTcpSocket* socket)
{
    if (finished_ || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const LocalListener::Finding found = LocalListener::examine(*socket, accounts_);
    switch (found.kind) {
    case LocalListener::Finding::Kind::Pending:
        // Not yet taken from the listener's backlog: no account to tell until it is, or the time is out.
        QTimer::singleShot(listenerCheckMs, this, [this, socket] { greetWhenAllowed(socket); });
        return;
    case LocalListener::Finding::Kind::Refused:
        finish(found.refusal);
        return;
    case LocalListener::Finding::Kind::Remote:
    case LocalListener::Finding::Kind::Allowed:
        connection_->sendHello(ClientHello::ofThisProcess("SchedulerServer"));
        return;
    }
}

void QueueProbe::answered(const ServiceMessage& message)
{
    if (message.getId() == "Error:") {
        finish("The queue refused: " + message.getData());
        return;
    }
    if (message.getId() != "CurrentServerData")
        return;
    // The queue's details are entity XML of its own definitions; only the core count is taken.
    try {
        if (!message.items().empty()) {
            const EntityModel::EntityPtr details =
                EntityModel::EntityLoader(factory_).parseModel(message.items().front(), "CurrentServerData").root;
            if (const EntityModel::Attribute* cores =
                    details->findAttribute(EntityModel::AttributePath("Number Of Cores"));
                cores && cores->isDefined() && cores->intVal() > 0)
                queue_.setValue("CurrentServerData.Number Of Cores", std::to_string(cores->intVal()));
        }
    } catch (const std::exception& failure) {
        finish(QString("The queue's details cannot be read: ") + failure.what());
        return;
    }
    finish({});
}

void QueueProbe::finish(const QString& error)
{
    if (finished_)
        return;
    finished_ = true;
    deadline_.stop();
    queue_.setValue("Error", error.toStdString());
    connection_->disconnect(this);
    done_();
    deleteLater();
}

} // namespace Scheduler
