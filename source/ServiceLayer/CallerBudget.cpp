#include "ServiceLayer/CallerBudget.h"

#include "ServiceLayer/PeerIdentity.h"
#include "ServiceLayer/ServiceSettings.h"

#include <algorithm>

void CallerBudget::setBounds(qint64 whole, qint64 each)
{
    whole_ = whole;
    each_ = std::min(each, whole);
}

qint64 CallerBudget::unprovedShare() const
{
    return std::max(whole_ / 2, std::min(each_, whole_));
}

bool CallerBudget::take(const QString& caller, qint64 amount)
{
    if (amount <= 0)
        return true;
    const auto found = heldBy_.find(caller);
    const qint64 own = found == heldBy_.end() ? 0 : found->second;
    const bool unproved = isUnproved(caller);
    if (held_ + amount > whole_ || own + amount > each_ || (unproved && heldUnproved_ + amount > unprovedShare()))
        return false;
    held_ += amount;
    if (unproved)
        heldUnproved_ += amount;
    heldBy_[caller] = own + amount;
    return true;
}

bool CallerBudget::move(const QString& from, const QString& to, qint64 amount)
{
    if (from == to || amount <= 0 || heldBy(from) < amount)
        return false;
    const bool fromUnproved = isUnproved(from);
    const bool toUnproved = isUnproved(to);
    const qint64 unproved = heldUnproved_ - (fromUnproved ? amount : 0);
    if (heldBy(to) + amount > each_ || (toUnproved && unproved + amount > unprovedShare()))
        return false;
    give(from, amount);
    held_ += amount;
    if (toUnproved)
        heldUnproved_ += amount;
    heldBy_[to] += amount;
    return true;
}

void CallerBudget::give(const QString& caller, qint64 amount)
{
    if (amount <= 0)
        return;
    held_ -= amount;
    if (isUnproved(caller))
        heldUnproved_ -= amount;
    if (const auto found = heldBy_.find(caller); found != heldBy_.end() && (found->second -= amount) <= 0)
        heldBy_.erase(found);
}

qint64 CallerBudget::heldBy(const QString& caller) const
{
    const auto found = heldBy_.find(caller);
    return found == heldBy_.end() ? 0 : found->second;
}

QString CallerBudget::makesRoomFor(const QString& caller) const
{
    const qint64 own = heldBy(caller);
    if (!isUnproved(caller) || own + 1 > each_ || heldUnproved_ + 1 <= unprovedShare())
        return {};
    QString most;
    qint64 mostHeld = 0;
    for (const auto& [holder, amount] : heldBy_)
        if (isUnproved(holder) && amount > mostHeld) {
            most = holder;
            mostHeld = amount;
        }
    return mostHeld > own + 1 ? most : QString();
}

bool CallerBudget::isUnproved(const QString& caller)
{
    return caller.startsWith(QLatin1String("network "));
}

QString CallerBudget::networkOf(const QHostAddress& address)
{
    const QHostAddress plain = PeerAddress::plain(address);
    if (plain.protocol() == QAbstractSocket::IPv4Protocol)
        return QHostAddress(plain.toIPv4Address() & 0xffffff00u).toString() + QStringLiteral("/24");
    Q_IPV6ADDR bytes = plain.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8{0});
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

QString CallerBudget::callerOf(const PeerIdentity& identity, const QHostAddress& address)
{
    return identity.isKnown() ? QStringLiteral("account %1").arg(identity.uid)
                              : QStringLiteral("network %1").arg(networkOf(address));
}
