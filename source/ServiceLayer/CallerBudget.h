#pragma once

#include <QHostAddress>
#include <QString>

#include <map>

struct PeerIdentity;

/// What a server's callers hold of one of its resources (connections, bytes of frames or bodies under way), all
/// together and each, so that one caller at its own bound leaves room for the others.
///
/// A caller is an account: of this computer, as the kernel names a local peer's, or one that a remote peer proved with
/// its key. Only a remote peer that proved none is its address: every local account may bind any address of
/// 127.0.0.0/8, so a local address tells no caller from another.
class CallerBudget {
public:
    CallerBudget(qint64 whole, qint64 each) : whole_(whole), each_(each) {}

    /// The bounds: `each` is at most `whole`.
    void setBounds(qint64 whole, qint64 each);
    qint64 whole() const { return whole_; }
    qint64 each() const { return each_; }

    /// Whether `amount` more fits, in all and for the caller; when it does, it is counted.
    bool take(const QString& caller, qint64 amount);
    /// Gives back what `take` counted.
    void give(const QString& caller, qint64 amount);
    /// Whether the whole budget is held, whoever holds it.
    bool isFull() const { return held_ >= whole_; }
    qint64 held() const { return held_; }
    qint64 heldBy(const QString& caller) const;

    /// The caller of a peer: "account <uid>" for a known identity, "address <address>" for one that proved none.
    static QString callerOf(const PeerIdentity& identity, const QHostAddress& address);

private:
    qint64 whole_;
    qint64 each_;
    qint64 held_ = 0;
    std::map<QString, qint64> heldBy_;
};
