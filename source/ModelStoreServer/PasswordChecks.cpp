#include "ModelStoreServer/PasswordChecks.h"

#include "ModelStoreServer/StoreDatabase.h"

#include <algorithm>

namespace ModelStoreServer {

PasswordChecks::PasswordChecks(int threads) : threads_(std::max(1, threads))
{
    pool_.setMaxThreadCount(threads_);
}

PasswordChecks::~PasswordChecks()
{
    pool_.waitForDone();
}

void PasswordChecks::submit(Attempt attempt)
{
    ++pending_;
    count(attempt, 1);
    waiting_.push_back(std::move(attempt));
    dispatch();
}

void PasswordChecks::dispatch()
{
    while (running_ < threads_ && !waiting_.empty()) {
        auto next = waiting_.begin();
        int lightest = weight(*next);
        for (auto other = std::next(next); other != waiting_.end() && lightest > 0; ++other)
            if (const int weighs = weight(*other); weighs < lightest) {
                next = other;
                lightest = weighs;
            }
        Attempt attempt = std::move(*next);
        waiting_.erase(next);
        const QByteArray hash = attempt.prepare();
        if (hash.isEmpty()) {
            --pending_;
            count(attempt, -1);
            continue;
        }
        ++running_;
        pool_.start([this, hash, user = attempt.user, address = attempt.address, password = attempt.password,
                     finish = std::move(attempt.finish)] {
            const bool right = passwordMatches(hash, password);
            QMetaObject::invokeMethod(
                &context_,
                [this, user, address, finish, right] {
                    --running_;
                    --pending_;
                    count({user, address, {}, {}, {}, {}}, -1);
                    finish(right);
                    dispatch();
                },
                Qt::QueuedConnection);
        });
    }
}

int PasswordChecks::weight(const Attempt& attempt) const
{
    const auto others = [](const std::map<QString, int>& counts, const QString& key) {
        const auto found = counts.find(key);
        return found == counts.end() ? 0 : found->second - 1;
    };
    return attempt.failures() + others(perUser_, attempt.user) + others(perAddress_, attempt.address);
}

void PasswordChecks::count(const Attempt& attempt, int change)
{
    for (auto [counts, key] : {std::pair{&perUser_, attempt.user}, std::pair{&perAddress_, attempt.address}})
        if ((*counts)[key] += change; (*counts)[key] <= 0)
            counts->erase(key);
}

} // namespace ModelStoreServer
