#include "Trailwick/LocalServers.h"

#include "Gateway/GatewayMessages.h"
#include "HPCClient/QueueConnection.h"
#include "ModelStore/ModelStoreRestClient.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "ServiceLayer/ServiceSettings.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

namespace Trailwick::LocalServers {

namespace {
// LibraryService's own, which lives in that server's library.
constexpr int libraryServicePort = 24771;
} // namespace

const std::vector<Server>& servers()
{
    static const std::vector<Server> table{
        {"QuorvaneSolverQueue", "QuorvaneSolverQueue", HPCServices::ConnectionId::defaultQueuePort, false},
        {"ModelStoreServer", "ModelStoreServer", ModelServer::defaultStorePort, true},
        {"GatewayServer", "GatewayServer", Gateway::Message::defaultPort, false},
        {"SchedulerServer", "SchedulerServer", Scheduler::defaultPort, false},
        {"Library Service", "LibraryService", libraryServicePort, false}};
    return table;
}

int portOf(const Server& server)
{
    const int port = ServiceSettings::read(QString::fromStdString(server.name)).port;
    return port > 0 ? port : server.defaultPort;
}

bool portTakesConnections(const std::string& host, int port, int waitMs)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    const bool connected = socket.waitForConnected(waitMs);
    socket.abort();
    return connected;
}

std::vector<bool> portsTakingConnections(const std::string& host, const std::vector<int>& ports, int waitMs)
{
    std::vector<bool> taking(ports.size(), false);
    std::vector<bool> decided(ports.size(), false);
    std::size_t pending = ports.size();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QEventLoop loop;
    const auto decide = [&](std::size_t index, bool connected) {
        if (decided[index])
            return;
        decided[index] = true;
        taking[index] = connected;
        if (--pending == 0)
            loop.quit();
    };
    for (std::size_t index = 0; index < ports.size(); ++index) {
        auto& socket = sockets.emplace_back(std::make_unique<QTcpSocket>());
        socket->setProxy(QNetworkProxy::NoProxy);
        QObject::connect(socket.get(), &QTcpSocket::connected, &loop, [&decide, index] { decide(index, true); });
        QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &loop,
                         [&decide, index] { decide(index, false); });
        socket->connectToHost(QString::fromStdString(host), static_cast<quint16>(ports[index]));
    }
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    if (pending > 0)
        loop.exec();
    for (const auto& socket : sockets) {
        socket->disconnect(&loop);
        socket->abort();
    }
    return taking;
}

bool hostIsKnown(const std::string& host, std::string& why, int waitMs)
{
    QEventLoop loop;
    QHostInfo found;
    bool answered = false;
    const int lookup = QHostInfo::lookupHost(QString::fromStdString(host), &loop, [&](const QHostInfo& info) {
        found = info;
        answered = true;
        loop.quit();
    });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    if (!answered)
        loop.exec();
    if (!answered) {
        QHostInfo::abortHostLookup(lookup);
        why = "no name server answered within " + std::to_string(waitMs / 1000) + " s";
        return false;
    }
    if (found.error() != QHostInfo::NoError || found.addresses().isEmpty()) {
        why = found.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace Trailwick::LocalServers
