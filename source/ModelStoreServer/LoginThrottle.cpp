#include "ModelStoreServer/LoginThrottle.h"

#include <algorithm>

namespace ModelStoreServer {

using std::chrono::milliseconds;

milliseconds LoginThrottle::waitFor(const QString& user, const QString& address, Clock::time_point now) const
{
    return std::max({waitOf(pairs_, pairOf(user, address), now), waitOf(users_, user, now),
                     waitOf(addresses_, address, now)});
}

milliseconds LoginThrottle::waitOf(const Records& records, const QString& key, Clock::time_point now) const
{
    const auto record = records.byKey.find(key);
    if (record == records.byKey.end() || record->second.until <= now ||
        now - record->second.last > settings_.forgetAfter)
        return milliseconds(0);
    return std::chrono::ceil<milliseconds>(record->second.until - now);
}

int LoginThrottle::failures(const QString& user, const QString& address, Clock::time_point now) const
{
    return countOf(pairs_, pairOf(user, address), now) + countOf(addresses_, address, now);
}

int LoginThrottle::countOf(const Records& records, const QString& key, Clock::time_point now) const
{
    const auto record = records.byKey.find(key);
    return record == records.byKey.end() || now - record->second.last > settings_.forgetAfter ? 0
                                                                                              : record->second.count;
}

void LoginThrottle::succeeded(const QString& user, const QString& address)
{
    pairs_.byKey.erase(pairOf(user, address));
    users_.byKey.erase(user);
}

void LoginThrottle::failed(const QString& user, const QString& address, Clock::time_point now)
{
    count(pairs_, pairOf(user, address), settings_.freeFailuresPerUser, now);
    count(users_, user, settings_.freeFailuresPerUserInAll, now);
    count(addresses_, address, settings_.freeFailuresPerAddress, now);
}

void LoginThrottle::count(Records& records, const QString& key, int free, Clock::time_point now)
{
    // Forgotten failures go, so that names tried once do not pile up.
    if (records.byKey.size() >= records.pruneAt) {
        std::erase_if(records.byKey, [&](const auto& record) {
            return now - record.second.last > settings_.forgetAfter && record.second.until <= now;
        });
        records.pruneAt = std::max<std::size_t>(1024, 2 * records.byKey.size());
    }
    Failures& failures = records.byKey[key];
    if (now - failures.last > settings_.forgetAfter)
        failures.count = 0;
    ++failures.count;
    failures.last = now;
    if (failures.count >= free) {
        const int doublings = std::min(failures.count - free, 20);
        failures.until = now + std::min<milliseconds>(settings_.firstWait * (1 << doublings), settings_.longestWait);
    }
}

} // namespace ModelStoreServer
