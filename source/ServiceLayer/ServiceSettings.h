#pragma once

#include "EntityModel/ServerList.h"
#include "ServiceLayer/ServiceLog.h"

#include <QHostAddress>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

/// A server's settings: `$XDG_CONFIG_HOME/Orvix/Services/<name>.ini`, read at start and again on SIGHUP.
///
///     Port=26692
///     ListenAddresses=127.0.0.1, ::1        the addresses that it listens on; loopback when absent
///     LogLevel=37                           Error 3, Warning 5, Informational 37, Debug_L5 69
///     AdministratorAddresses=10.0.0.5, 192.168.1.0/24   peers that may configure it besides this machine
///     AdministratorGroup=queueadmins        the group whose members administer what belongs to accounts (the jobs)
///     ServiceAccount=quorvane               the account that the server runs as when it is not the user's own: the
///                                           clients of this computer that read this file talk to a listener on its
///                                           port only when it is of this account, of their own or of root
///     OwnAccountOnly=true                   answers the server's own account alone: a private server of one user's
///                                           program, which every other peer, of this computer or another, is refused
///     MaxConnections=2048                   connections at once, greeted or not, and of one caller (an account, or
///     MaxConnectionsPerCaller=256           the network of a remote peer that proved none: `CallerBudget`); both at
///                                           most what the process's descriptor limit leaves beside its files. The
///                                           older name of the second, MaxConnectionsPerAddress, is read too
///     HelloTimeout=10                       seconds in which a peer's hello must arrive whole
///     FrameTimeout=60                       seconds in which a frame must arrive whole from its first byte, and one
///                                           more for every 64 KiB that it announces
///     FrameBudget=24                        MiB that the frames under way of all connections hold at once, and
///     CallerFrameBudget=17                  those of one caller's (room for one frame of the largest request, 16
///                                           MiB), beside the first 4 KiB of each; a frame that does not fit closes
///                                           its connection
///     SendBudget=32                         MiB that all connections hold unsent at once, because their peers do not
///     CallerSendBudget=17                   take it, and those of one caller (room for one answer of 16 MiB); beyond
///                                           either the connections whose peers have taken nothing for longest are
///                                           closed: the caller's own, or those of the caller that holds most; the
///                                           remote peers that proved no account hold half of SendBudget together
/// A greeted connection that sends nothing stays open (clients keep them for hours); TCP keep-alive finds a peer that
/// has gone. A file that another account owns or may change, or that lies in a folder that another account may change,
/// is not read (`FileSystem::OwnFiles::distrust`): the server and its clients take the defaults, and say why.
struct ConnectionLimits {
    int maxConnections = 2048;
    int maxConnectionsPerCaller = 256;
    int helloTimeoutMs = 10'000;
    int frameTimeoutMs = 60'000;
    int frameBudgetMiB = 24;
    int callerFrameBudgetMiB = 17;
    int sendBudgetMiB = 32;
    int callerSendBudgetMiB = 17;
    /// Bytes a second that a large frame is given beyond `frameTimeoutMs`.
    static constexpr int frameMinimumRate = 64 * 1024;
};

struct ServiceSettings {
    int port = 0; ///< 0: the server's default
    std::vector<QHostAddress> listenAddresses;
    Log::LogLevel logLevel = Log::LogLevel::Informational;
    std::vector<std::pair<QHostAddress, int>> administratorSubnets;
    QString administratorGroup;
    QString serviceAccount;
    bool ownAccountOnly = false;
    ConnectionLimits limits;
    /// Why the file was not read, naming it; empty when it was, or is not there.
    QString refusal;

    static QString filePath(const QString& serverName);
    /// Whether this computer serves the program: it lies beside the running program, or its settings file is here.
    /// A user who keeps no list of a kind's servers is given this computer's own, at the port of those settings.
    static bool isServedHere(const QString& serverName);
    /// The model store of this user's programs: the first of the user's store list; with no list kept, this
    /// computer's own store when it serves one, over HTTPS at the port of its settings. None when the list that is
    /// kept names no store, or when none is kept and this computer serves no store.
    static std::optional<EntityModel::ListedServer> usersModelStore();
    /// What the file says; defaults where it is silent or wrong (each wrong value is named in `problems`).
    static ServiceSettings read(const QString& serverName, QStringList* problems = nullptr);
};

/// Who a peer is, from its address alone: what a client says of itself proves nothing.
namespace PeerAddress {

/// The address itself: an IPv4 peer of a dual-stack socket ("::ffff:a.b.c.d") as IPv4.
QHostAddress plain(const QHostAddress& peer);
/// Loopback, or one of this machine's own addresses.
bool isLocal(const QHostAddress& peer);
bool isAdministrator(const QHostAddress& peer, const std::vector<std::pair<QHostAddress, int>>& subnets);

} // namespace PeerAddress
