#include "HPCClient/EmbeddedQueue.h"

#include "Foundation/FileSystem/Environment.h"
#include "ServiceLayer/PeerIdentity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>

namespace HPCServices {

namespace {

constexpr int startTimeMs = 30000;

/// A loopback port that nothing listens on now.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("No free port on 127.0.0.1 for the solver of this computer: " +
                                 probe.errorString().toStdString());
    return probe.serverPort();
}

} // namespace

EmbeddedQueue::EmbeddedQueue()
{
    if (!folder_.isValid())
        throw std::runtime_error("Cannot make a folder for the solver of this computer: " +
                                 folder_.errorString().toStdString());
    // Another program may take the port between the probe and the start: a second port is tried then.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (startOn(freePort()))
            return;
    throw std::runtime_error("The solver of this computer did not start: " + log().toStdString());
}

bool EmbeddedQueue::startOn(int port)
{
    const QString root = folder_.path();
    for (const char* sub : {"config/Orvix/Services", "data", "run"})
        QDir().mkpath(root + "/" + sub);
    // A runtime folder that others may read is not taken: Qt would fall back to one of its own.
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // It answers this account alone, on the one address that the client uses.
    QFile settings(root + "/config/Orvix/Services/QuorvaneSolverQueue.ini");
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        settings.write(QString("Port=%1\nListenAddresses=127.0.0.1\nOwnAccountOnly=true\n").arg(port).toUtf8()) < 0 ||
        !settings.flush())
        throw std::runtime_error("Cannot write " + settings.fileName().toStdString());
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_DATA_HOME", root + "/data");
    environment.insert("XDG_RUNTIME_DIR", root + "/run");
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(root + "/service.log");
    process_.start(QString::fromStdString(FileSystem::getApplicationDirectory()) + "/QuorvaneSolverQueue",
                   QStringList());
    if (!process_.waitForStarted(startTimeMs))
        throw std::runtime_error("The solver of this computer cannot be started: " +
                                 process_.errorString().toStdString());

    const QDeadlineTimer deadline(startTimeMs);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (socket.waitForConnected(1000)) {
            // Another account may have taken the port first, and our service then fails to listen: only a listener
            // of this account is ours. The kernel names the listener's account once the service has taken the
            // connection from its backlog.
            PeerIdentity listener = PeerIdentity::ofLocalPeer(socket);
            for (const QDeadlineTimer accepted(2000); !listener.isKnown() && !accepted.hasExpired();) {
                QThread::msleep(10);
                listener = PeerIdentity::ofLocalPeer(socket);
            }
            socket.disconnectFromHost();
            if (listener.isKnown() && listener.uid == ::geteuid()) {
                port_ = port;
                return true;
            }
        }
        QThread::msleep(100);
    }
    if (process_.state() == QProcess::Running) {
        process_.kill();
        process_.waitForFinished(5000);
        throw std::runtime_error("The solver of this computer did not listen in time: " + log().toStdString());
    }
    process_.waitForFinished(5000);
    return false;
}

void EmbeddedQueue::Child::setupChildProcess()
{
    // In the child, before the service starts: it is sent SIGTERM when the client ends, and ends at once when the
    // client has gone already.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent_)
        ::_exit(1);
}

EmbeddedQueue::~EmbeddedQueue()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(startTimeMs)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

ConnectionId EmbeddedQueue::connectionId() const
{
    ConnectionId id;
    id.host = "127.0.0.1";
    id.port = port_;
    id.type = ConnectionType::EmbeddedLocal;
    return id;
}

QString EmbeddedQueue::log() const
{
    QFile file(folder_.path() + "/service.log");
    if (!file.open(QIODevice::ReadOnly))
        return "it said nothing";
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    return text.isEmpty() ? QString("it said nothing") : text.right(2000);
}

} // namespace HPCServices
