#include "ServiceLayer/CallerBudget.h"

#include "ServiceLayer/PeerIdentity.h"
#include "ServiceLayer/ServiceSettings.h"

#include <algorithm>

void CallerBudget::setBounds(qint64 whole, qint64 each)
{
    whole_ = whole;
    each_ = std::min(each, whole);
}

bool CallerBudget::take(const QString& caller, qint64 amount)
{
    if (amount <= 0)
        return true;
    const auto found = heldBy_.find(caller);
    const qint64 own = found == heldBy_.end() ? 0 : found->second;
    if (held_ + amount > whole_ || own + amount > each_)
        return false;
    held_ += amount;
    heldBy_[caller] = own + amount;
    return true;
}

void CallerBudget::give(const QString& caller, qint64 amount)
{
    if (amount <= 0)
        return;
    held_ -= amount;
    if (const auto found = heldBy_.find(caller); found != heldBy_.end() && (found->second -= amount) <= 0)
        heldBy_.erase(found);
}

qint64 CallerBudget::heldBy(const QString& caller) const
{
    const auto found = heldBy_.find(caller);
    return found == heldBy_.end() ? 0 : found->second;
}

QString CallerBudget::callerOf(const PeerIdentity& identity, const QHostAddress& address)
{
    return identity.isKnown() ? QStringLiteral("account %1").arg(identity.uid)
                              : QStringLiteral("address %1").arg(PeerAddress::plain(address).toString());
}
