#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

#include <sys/types.h>

class QTcpSocket;

/// Whom a client lets hold the port of a server of this computer. While a server is down, any account may listen on
/// its port: before a client sends anything to a server of this computer (its hello, a model, an archive, a key, a
/// password or a session), the socket at the other end must belong to an account that the server may run as. A
/// connection to another computer is left to that server's certificate or key.
namespace LocalListener {

/// The accounts that may hold the port of one server.
struct Accounts {
    QString serverName; ///< the server's program, as its settings file and the refusal name it
    std::vector<uid_t> uids;
    /// Why the server's settings file was not read (`ServiceSettings::refusal`), which a refusal tells too.
    QString settingsRefusal;

    bool contains(uid_t uid) const;
    /// "root, alice", for the refusal.
    QString names() const;
};

/// This account, root, and the account that the server's settings name as its own (`ServiceAccount`, in the file as
/// this user reads it; the gateway's unit runs it as "GatewayServer" unless they say otherwise). With
/// `ownAccountOnly`, this account alone: a private server of this user's program.
Accounts mayRunAs(const QString& serverName, bool ownAccountOnly = false);

/// What the kernel tells of the other end of a connection.
struct Finding {
    enum class Kind {
        Remote,  ///< another computer
        Pending, ///< a socket of this computer that no process holds yet: a listener has not taken it from its backlog
        Allowed, ///< held by one of the accounts
        Refused  ///< held by another account, or by no account that can be told
    };
    Kind kind = Kind::Pending;
    /// For `Refused`: names the address, the port and the account that holds it.
    QString refusal;
};

/// The other end of the connected `socket`.
Finding examine(const QTcpSocket& socket, const Accounts& accounts);
/// Every connection that this process holds, established, to `port` at an address of this computer: `Remote` when
/// there is none, `Refused` when one is refused, `Pending` while one is pending.
Finding examineConnectionsTo(quint16 port, const Accounts& accounts);
/// Waits, blocking, while `examineConnectionsTo` is pending, at most `timeoutMs`: the refusal, or nothing when every
/// such connection is allowed or there is none.
std::optional<QString> refusalOfConnectionsTo(quint16 port, const Accounts& accounts, int timeoutMs);
/// Connects to `host`:`port` as a client would, sends nothing, and tells what holds the port: the refusal, or nothing
/// when it is held by one of the accounts, lies on another computer or cannot be reached (the client's own request
/// then fails as it would). Runs the event loop while it waits.
std::optional<QString> probe(const QString& host, quint16 port, const Accounts& accounts, int timeoutMs);
/// The refusal when a local listener has not taken the connection within `timeoutMs`: nothing tells its account.
QString untold(const QString& where, const Accounts& accounts, int timeoutMs);

} // namespace LocalListener
