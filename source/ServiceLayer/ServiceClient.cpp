#include "ServiceLayer/ServiceClient.h"

#include "ServiceLayer/LocalListener.h"
#include "ServiceLayer/PeerKeys.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace {
constexpr std::size_t keptMessages = 1000;
/// How often the kernel is asked whether a listener of this computer has taken the connection.
constexpr int listenerCheckMs = 10;
} // namespace

ServiceClient::ServiceClient(ClientHello hello, QObject* parent) : QObject(parent), hello_(std::move(hello)) {}

ServiceClient::~ServiceClient()
{
    delete connection_;
}

bool ServiceClient::connectToServer(const QString& host, int port, int timeoutMs)
{
    delete connection_;
    inbox_.clear();
    auto* socket = new QTcpSocket;
    connection_ = new ServiceConnection(socket, ServiceConnection::Role::ClientSide, this);
    connection_->setPeerKey(peerKey_);
    remote_ = false;
    timedOut_ = false;
    lastError_.clear();
    connect(connection_, &ServiceConnection::messageSignal, this, [this](const ServiceMessage& message) {
        if (message.getId() == "Error:")
            lastError_ = message.getData();
        inbox_.push_back(message);
        if (inbox_.size() > keptMessages)
            inbox_.pop_front();
        emit messageReceived(message);
    });
    connect(connection_, &ServiceConnection::disconnectedSignal, this, &ServiceClient::disconnected);

    // Nothing, not even the hello, goes to a listener of this computer before its account is known to be one that
    // the server may run as.
    const LocalListener::Accounts accounts = LocalListener::mayRunAs(serverName_, ownAccountOnly_);
    QString refusal;
    bool judged = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer check;
    check.setInterval(listenerCheckMs);
    bool expired = false;
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    connect(connection_, &ServiceConnection::greetedSignal, &loop, &QEventLoop::quit);
    connect(connection_, &ServiceConnection::disconnectedSignal, &loop, &QEventLoop::quit);
    connect(socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    const auto examineListener = [&] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        const LocalListener::Finding found = LocalListener::examine(*socket, accounts);
        if (found.kind == LocalListener::Finding::Kind::Pending)
            return;
        check.stop();
        judged = true;
        if (found.kind == LocalListener::Finding::Kind::Refused) {
            refusal = found.refusal;
            loop.quit();
            return;
        }
        // Another computer: any account there may hold the port while the server is down. A client with a key for it
        // sends nothing of its account's until the server has proved that it holds that key.
        remote_ = found.kind == LocalListener::Finding::Kind::Remote;
        if (remote_ && PeerKeys::parse(peerKey_))
            connection_->requireServerProof();
        connection_->sendHello(hello_);
    };
    connect(&check, &QTimer::timeout, this, examineListener);
    connect(socket, &QTcpSocket::connected, &check, [&] {
        check.start();
        examineListener();
    });
    deadline.start(timeoutMs);
    socket->connectToHost(host, static_cast<quint16>(port));
    loop.exec();
    check.stop();
    timedOut_ = expired && !connection_->hasGreeted();
    if (!judged && socket->state() == QAbstractSocket::ConnectedState)
        refusal = LocalListener::untold(socket->peerAddress().toString() + ':' + QString::number(port), accounts,
                                         timeoutMs);
    const QString server = host + ':' + QString::number(port);
    if (!connection_->distrust().isEmpty())
        refusal = "The server at " + server + ' ' + connection_->distrust() + ": nothing more was sent to it";
    else if (refusal.isEmpty() && connection_->awaitsServerProof() &&
             socket->state() == QAbstractSocket::ConnectedState)
        refusal = "The server at " + server + " did not prove within " + QString::number(timeoutMs) +
                  " ms that it holds the key that this account keeps for it: nothing more was sent to it";
    if (!refusal.isEmpty()) {
        lastError_ = refusal;
        socket->abort();
        emit connectionError(refusal);
        return false;
    }

    if (connection_->hasGreeted() && socket->state() == QAbstractSocket::ConnectedState) {
        // Later failures of this connection; an orderly close by the server is no error.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, server](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                emit connectionError(server + ": " + socket->errorString());
        });
        return true;
    }
    if (socket->error() != QAbstractSocket::UnknownSocketError)
        emit connectionError(server + ": " + socket->errorString());
    else if (socket->state() == QAbstractSocket::UnconnectedState)
        emit connectionError(server + ": the server closed the connection before it greeted");
    else if (socket->state() == QAbstractSocket::ConnectedState)
        emit connectionError(server + ": no greeting from the server within " + QString::number(timeoutMs) + " ms");
    else
        // Nothing answered the connection: a computer that drops it, or a listener whose backlog is full.
        emit connectionError(server + ": no answer to the connection within " + QString::number(timeoutMs) + " ms");
    return false;
}

bool ServiceClient::isConnected() const
{
    return connection_ && connection_->hasGreeted() &&
           connection_->socket()->state() == QAbstractSocket::ConnectedState;
}

void ServiceClient::disconnectFromServer()
{
    if (connection_)
        connection_->slot_disconnect();
}

void ServiceClient::sendMessage(const ServiceMessage& message)
{
    if (connection_)
        connection_->sendMessage(message);
}

std::optional<ServiceMessage> ServiceClient::take(const std::string& name)
{
    for (auto at = inbox_.begin(); at != inbox_.end(); ++at)
        if (at->getId() == name || at->getId() == "Error:") {
            ServiceMessage message = std::move(*at);
            inbox_.erase(at);
            return message;
        }
    return std::nullopt;
}

std::optional<ServiceMessage> ServiceClient::waitForResponse(const std::string& name, int count, int timeout)
{
    if (std::optional<ServiceMessage> message = take(name))
        return message;
    if (!isConnected())
        return std::nullopt;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &ServiceClient::messageReceived, &loop, [&](const ServiceMessage& message) {
        if (message.getId() == name || message.getId() == "Error:")
            loop.quit();
    });
    connect(this, &ServiceClient::disconnected, &loop, &QEventLoop::quit);
    deadline.start(std::max(1, count) * std::max(1, timeout));
    loop.exec();
    return take(name);
}

bool ServiceClient::waitForFile(const QString& remoteFile, int timeoutMs)
{
    if (!connection_)
        return false;
    bool done = false;
    bool received = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(connection_, &ServiceConnection::fileReceiveFinished, &loop, [&](const QString& remote) {
        if (remote == remoteFile) {
            done = received = true;
            loop.quit();
        }
    });
    connect(connection_, &ServiceConnection::fileReceiveError, &loop, [&](const QString& remote) {
        if (remote == remoteFile) {
            done = true;
            loop.quit();
        }
    });
    connect(this, &ServiceClient::disconnected, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    if (!done)
        loop.exec();
    return received;
}
