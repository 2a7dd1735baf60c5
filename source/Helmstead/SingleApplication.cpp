#include "Helmstead/SingleApplication.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <utility>

namespace SharedTools {

namespace {

constexpr char acknowledgement = '\x06';
constexpr quint32 longestMessage = 64 * 1024;

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        // Without XDG_RUNTIME_DIR, Qt's place lies in the shared temporary folder, where any other account may have
        // made a folder of that name first; Qt then gives none, and the lock and the socket would have no place (the
        // program would end at once, taking itself for a second start). The user's own cache folder, closed to the
        // others, takes its place.
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Orvix/runtime";
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return folder;
    }
    QDir().mkpath(folder);
    return folder;
}

/// The socket is the user's alone; this also refuses a peer of another user that reaches it some other way.
bool isSameUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), id_(id), lock_(std::make_unique<QLockFile>(runtimeFolder() + '/' + id + ".lock"))
{
    // Held locks are refreshed by nobody: only a dead holder makes one stale, never its age.
    lock_->setStaleLockTime(0);
}

QtSingleApplication::~QtSingleApplication()
{
    if (server_)
        server_->close();
    lock_->unlock();
}

QString QtSingleApplication::serverName() const
{
    return runtimeFolder() + '/' + id_ + ".socket";
}

bool QtSingleApplication::becomeInstance()
{
    if (server_)
        return true;
    if (!lock_->tryLock(0))
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName()); // a killed instance's socket
    if (!server_->listen(serverName()))
        qWarning("Helmstead cannot listen on %s: %s", qPrintable(serverName()), qPrintable(server_->errorString()));
    connect(server_, &QLocalServer::newConnection, this, &QtSingleApplication::slot_newConnection);
    return true;
}

bool QtSingleApplication::isRunning()
{
    // Only looks: a start that asks must not keep the place from one that is starting at the same moment.
    if (server_)
        return false;
    qint64 holder = 0;
    QString host;
    QString program;
    if (!lock_->getLockInfo(&holder, &host, &program) || holder <= 0 || holder == getpid())
        return false;
    return ::kill(static_cast<pid_t>(holder), 0) == 0 || errno == EPERM;
}

bool QtSingleApplication::sendMessage(const QString& message, int timeoutMs)
{
    if (server_)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // An instance that has just taken the lock may not listen yet.
    for (;;) {
        socket.connectToServer(serverName());
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired() || !isRunning())
            return false;
        QThread::msleep(20);
    }
    const QByteArray text = message.toUtf8();
    QByteArray packet;
    QDataStream(&packet, QIODevice::WriteOnly) << static_cast<quint32>(text.size());
    socket.write(packet + text);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    return socket.read(1) == QByteArray(1, acknowledgement);
}

void QtSingleApplication::setActivationWindow(QWidget* window, bool activate)
{
    window_ = window;
    activate_ = activate;
}

void QtSingleApplication::slot_newConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < 4)
                return;
            quint32 size = 0;
            QDataStream(socket->peek(4)) >> size;
            if (size > longestMessage) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4 + static_cast<qint64>(size))
                return;
            socket->read(4);
            const QString message = QString::fromUtf8(socket->read(size));
            // Answered first: the message may end this process before it returns.
            socket->write(QByteArray(1, acknowledgement));
            socket->waitForBytesWritten(1000);
            socket->disconnectFromServer();
            handOn(message);
        });
    }
}

void QtSingleApplication::handOn(const QString& message)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&QtSingleApplication::messageReceived))) {
        kept_.append(message);
        return;
    }
    if (window_ && window_->isVisible()) {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->raise();
        if (activate_)
            window_->activateWindow();
    }
    emit messageReceived(message);
}

void QtSingleApplication::connectNotify(const QMetaMethod& signal)
{
    QApplication::connectNotify(signal);
    if (signal != QMetaMethod::fromSignal(&QtSingleApplication::messageReceived) || kept_.isEmpty())
        return;
    // Handed on from the event loop, once the connection that asked for them is whole.
    QTimer::singleShot(0, this, [this] {
        for (const QString& message : std::exchange(kept_, {}))
            handOn(message);
    });
}

} // namespace SharedTools
