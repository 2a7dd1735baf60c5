#pragma once

#include <QString>

#include <optional>

#include <sys/socket.h>
#include <sys/types.h>

class QTcpSocket;

/// Who the peer of a connection is, as this computer's kernel says or as a key that the server checked proves: never
/// what the peer's hello claims.
struct PeerIdentity {
    enum class Source {
        None,   ///< not known: a peer from another computer that has proved nothing
        Kernel, ///< the owner of the peer's socket on this computer
        Key     ///< a peer from another computer that answered the server's challenge with the account's key
    };

    Source source = Source::None;
    uid_t uid = static_cast<uid_t>(-1);
    QString account;

    bool isKnown() const { return source != Source::None; }

    /// The owner of the other end of `socket`, when that end is a TCP socket of this computer (in this network
    /// namespace): the kernel's socket table is asked for the connection's address pair, reversed. Unknown when that
    /// socket is no longer held by a process (the peer closed it): its entry then names no one.
    static PeerIdentity ofLocalPeer(const QTcpSocket& socket);
    /// The account of `uid`, from its password entry, or the number when it has none.
    static PeerIdentity ofAccount(uid_t uid, Source source);
};

/// The socket at the other end of a TCP connection, as this computer's kernel knows it (in this network namespace).
struct KernelSocket {
    enum class State {
        Unknown,   ///< the kernel could not be asked
        Elsewhere, ///< no socket of this computer: the other end is on another one
        NotHeld,   ///< a socket of this computer that no process holds: not yet taken from a listener's backlog, or
                   ///< closed by its process
        Held       ///< a socket that a process of `uid` holds
    };
    State state = State::Unknown;
    uid_t uid = static_cast<uid_t>(-1);

    /// The socket whose own end is `peer` and whose other end is `ours`, by the kernel's exact look-up.
    static KernelSocket find(const sockaddr_storage& ours, const sockaddr_storage& peer);
    /// The other end of the connected socket `descriptor`.
    static KernelSocket peerOf(int descriptor);
};

/// The accounts and groups of this computer.
namespace Accounts {

/// The name of the account, or the number when it has none.
QString nameOf(uid_t uid);
std::optional<uid_t> uidOf(const QString& account);
/// Whether the account is in the group, as its primary group or a member.
bool isInGroup(uid_t uid, const QString& group);

} // namespace Accounts
