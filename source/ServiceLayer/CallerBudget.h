#pragma once

#include <QHostAddress>
#include <QString>

#include <map>

struct PeerIdentity;

/// What a server's callers hold of one of its resources (connections, bytes of frames or bodies under way), all
/// together and each, so that one caller at its own bound leaves room for the others.
///
/// A caller is an account: of this computer, as the kernel names a local peer's, or one that a remote peer proved with
/// its key. Only a remote peer that proved none is where it comes from, and that is its network, not its address: a
/// host may hold any number of addresses of its segment (every one of an IPv6 /64), so an IPv4 peer is counted by its
/// /24 and an IPv6 one by its /64 (`networkOf`). Every local account may bind any address of 127.0.0.0/8, so a local
/// address tells no caller from another; a local peer is its account.
///
/// All unproved callers together hold at most half the whole (`unprovedShare`): however many networks a stranger
/// speaks from, the other half stays for this computer's accounts and for peers that proved theirs.
class CallerBudget {
public:
    CallerBudget(qint64 whole, qint64 each) : whole_(whole), each_(each) {}

    /// The bounds: `each` is at most `whole`.
    void setBounds(qint64 whole, qint64 each);
    qint64 whole() const { return whole_; }
    qint64 each() const { return each_; }
    /// What all unproved callers may hold together: half the whole, and at least one caller's share where the whole
    /// is too small to halve.
    qint64 unprovedShare() const;

    /// Whether `amount` more fits, in all and for the caller (and, for an unproved one, in the unproved callers'
    /// share); when it does, it is counted.
    bool take(const QString& caller, qint64 amount);
    /// Counts for `to` what was counted for `from`, when it fits `to`'s bounds; false, and nothing moved, otherwise.
    bool move(const QString& from, const QString& to, qint64 amount);
    /// Gives back what `take` counted.
    void give(const QString& caller, qint64 amount);
    /// Whether the whole budget is held, whoever holds it.
    bool isFull() const { return held_ >= whole_; }
    qint64 held() const { return held_; }
    qint64 heldBy(const QString& caller) const;
    /// What the unproved callers hold together.
    qint64 heldUnproved() const { return heldUnproved_; }
    /// Whom a server closes a connection of to take one of the unproved `caller`'s, when the unproved callers' share is
    /// all that stops it: the unproved caller that holds most, when that holds more than one beyond what `caller` would
    /// hold with it (so that the shares even out, never swap). Empty when there is none, or another bound stops it.
    QString makesRoomFor(const QString& caller) const;

    /// The caller of a peer: "account <uid>" for a known identity, "network <network>/<bits>" for one that proved
    /// none.
    static QString callerOf(const PeerIdentity& identity, const QHostAddress& address);
    /// Whether the caller is a network: a peer that proved no account.
    static bool isUnproved(const QString& caller);
    /// The network of an address, as its caller is counted: "a.b.c.0/24" of IPv4, the first 64 bits of IPv6 "/64".
    static QString networkOf(const QHostAddress& address);

private:
    qint64 whole_;
    qint64 each_;
    qint64 held_ = 0;
    qint64 heldUnproved_ = 0;
    std::map<QString, qint64> heldBy_;
};
