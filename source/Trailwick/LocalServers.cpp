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
