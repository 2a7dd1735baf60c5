#include "ServiceLayer/LocalListener.h"

#include "ServiceLayer/PeerIdentity.h"
#include "ServiceLayer/ServiceSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include <netinet/in.h>
#include <unistd.h>

namespace LocalListener {

namespace {

/// How often the kernel is asked whether a listener of this computer has taken a connection.
constexpr int listenerCheckMs = 10;

/// The account that a server's installed unit gives it when its settings name none.
QString installedAccountOf(const QString& serverName)
{
    // DynamicUser=yes: systemd names the account after the unit.
    return serverName == "GatewayServer" ? serverName : QString();
}

QString placeOf(const QHostAddress& address, quint16 port)
{
    const QHostAddress plain = PeerAddress::plain(address);
    const QString host =
        plain.protocol() == QAbstractSocket::IPv6Protocol ? '[' + plain.toString() + ']' : plain.toString();
    return host + ':' + QString::number(port);
}

QHostAddress addressOf(const sockaddr_storage& address)
{
    QHostAddress result;
    result.setAddress(reinterpret_cast<const sockaddr*>(&address));
    return result;
}

quint16 portOf(const sockaddr_storage& address)
{
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                                              : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

Finding judge(const KernelSocket& peer, const sockaddr_storage& peerAddress, const Accounts& accounts)
{
    switch (peer.state) {
    case KernelSocket::State::Held:
        if (accounts.contains(peer.uid))
            return {Finding::Kind::Allowed, {}};
        return {Finding::Kind::Refused,
                "The port " + placeOf(addressOf(peerAddress), portOf(peerAddress)) + " is held by the account " +
                    ::Accounts::nameOf(peer.uid) + ", not by one that " + accounts.serverName + " may run as here (" +
                    accounts.names() + "): nothing was sent to it" +
                    (accounts.settingsRefusal.isEmpty() ? QString() : ". " + accounts.settingsRefusal)};
    case KernelSocket::State::NotHeld: return {Finding::Kind::Pending, {}};
    case KernelSocket::State::Elsewhere:
    case KernelSocket::State::Unknown:
        // An address of this computer whose socket the kernel does not show cannot be told: it waits, and is
        // refused when the time is out.
        return {PeerAddress::isLocal(addressOf(peerAddress)) ? Finding::Kind::Pending : Finding::Kind::Remote, {}};
    }
    return {Finding::Kind::Pending, {}};
}

/// The inodes of the sockets that this process holds.
std::set<unsigned long> ownSocketInodes()
{
    std::set<unsigned long> inodes;
    const QDir descriptors("/proc/self/fd");
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const QByteArray path = descriptors.filePath(name).toLocal8Bit();
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        unsigned long inode = 0;
        if (length > 0 && (target[length] = '\0', std::sscanf(target, "socket:[%lu]", &inode) == 1))
            inodes.insert(inode);
    }
    return inodes;
}

/// An address of the kernel's socket table ("0100007F:1F90", IPv6 as four words), as a socket address.
bool parseTableAddress(const QByteArray& text, int family, sockaddr_storage& address)
{
    const int colon = text.indexOf(':');
    const int words = family == AF_INET ? 1 : 4;
    if (colon != 8 * words)
        return false;
    bool ok = false;
    const quint16 port = static_cast<quint16>(text.mid(colon + 1).toUInt(&ok, 16));
    if (!ok)
        return false;
    unsigned char bytes[16];
    for (int word = 0; word < words; ++word) {
        // Each word is the kernel's own, printed in this machine's byte order.
        const quint32 value = text.mid(8 * word, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + 4 * word, &value, 4);
    }
    address = {};
    if (family == AF_INET) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        std::memcpy(&v4.sin_addr, bytes, 4);
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        std::memcpy(&v6.sin6_addr, bytes, 16);
    }
    return true;
}

} // namespace

bool Accounts::contains(uid_t uid) const
{
    return std::ranges::find(uids, uid) != uids.end();
}

QString Accounts::names() const
{
    QStringList names;
    for (const uid_t uid : uids)
        names << ::Accounts::nameOf(uid);
    return names.join(", ");
}

Accounts mayRunAs(const QString& serverName, bool ownAccountOnly)
{
    Accounts accounts{serverName.isEmpty() ? QString("the server") : serverName, {::geteuid()}};
    if (ownAccountOnly)
        return accounts;
    const auto add = [&](uid_t uid) {
        if (!accounts.contains(uid))
            accounts.uids.push_back(uid);
    };
    add(0);
    const ServiceSettings settings = serverName.isEmpty() ? ServiceSettings() : ServiceSettings::read(serverName);
    accounts.settingsRefusal = settings.refusal;
    QString service = settings.serviceAccount;
    if (service.isEmpty())
        service = installedAccountOf(serverName);
    if (const std::optional<uid_t> uid = ::Accounts::uidOf(service))
        add(*uid);
    return accounts;
}

Finding examine(const QTcpSocket& socket, const Accounts& accounts)
{
    const int descriptor = static_cast<int>(socket.socketDescriptor());
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (descriptor < 0 || ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {Finding::Kind::Pending, {}};
    return judge(KernelSocket::peerOf(descriptor), peer, accounts);
}

Finding examineConnectionsTo(quint16 port, const Accounts& accounts)
{
    const std::set<unsigned long> own = ownSocketInodes();
    Finding result{Finding::Kind::Remote, {}};
    for (const auto& [table, family] : {std::pair{"/proc/self/net/tcp", AF_INET}, {"/proc/self/net/tcp6", AF_INET6}}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
            const QList<QByteArray> fields = line.simplified().split(' ');
            sockaddr_storage ours{};
            sockaddr_storage peer{};
            if (fields.size() < 10 || fields[3] != "01" || !own.count(fields[9].toULong()) ||
                !parseTableAddress(fields[1], family, ours) || !parseTableAddress(fields[2], family, peer) ||
                portOf(peer) != port)
                continue;
            const Finding found = judge(KernelSocket::find(ours, peer), peer, accounts);
            if (found.kind == Finding::Kind::Refused)
                return found;
            if (found.kind == Finding::Kind::Pending || result.kind == Finding::Kind::Remote)
                result.kind = found.kind;
        }
    }
    return result;
}

std::optional<QString> refusalOfConnectionsTo(quint16 port, const Accounts& accounts, int timeoutMs)
{
    for (const QDeadlineTimer deadline(timeoutMs);; QThread::msleep(listenerCheckMs)) {
        const Finding found = examineConnectionsTo(port, accounts);
        if (found.kind == Finding::Kind::Refused)
            return found.refusal;
        if (found.kind != Finding::Kind::Pending)
            return std::nullopt;
        if (deadline.hasExpired())
            return untold("localhost:" + QString::number(port), accounts, timeoutMs);
    }
}

std::optional<QString> probe(const QString& host, quint16 port, const Accounts& accounts, int timeoutMs)
{
    QTcpSocket socket;
    std::optional<QString> refusal;
    bool judged = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer check;
    check.setInterval(listenerCheckMs);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    const auto examineListener = [&] {
        const Finding found = examine(socket, accounts);
        if (found.kind == Finding::Kind::Pending)
            return;
        judged = true;
        if (found.kind == Finding::Kind::Refused)
            refusal = found.refusal;
        loop.quit();
    };
    QObject::connect(&check, &QTimer::timeout, &loop, examineListener);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        check.start();
        examineListener();
    });
    deadline.start(timeoutMs);
    socket.connectToHost(host, port);
    if (!judged)
        loop.exec();
    if (!judged && socket.state() == QAbstractSocket::ConnectedState)
        refusal = untold(placeOf(socket.peerAddress(), port), accounts, timeoutMs);
    socket.abort();
    return refusal;
}

QString untold(const QString& where, const Accounts& accounts, int timeoutMs)
{
    return "The listener on the port " + where + " did not take the connection within " + QString::number(timeoutMs) +
           " ms (a server that does not answer, or whose backlog is full), so no account of this computer can be "
           "told for it (" + accounts.serverName + " may run as " + accounts.names() + "): nothing was sent to it";
}

} // namespace LocalListener
