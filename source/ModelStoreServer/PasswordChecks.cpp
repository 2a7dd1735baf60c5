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
    waiting_.push_back(std::move(attempt));
    dispatch();
}

void PasswordChecks::dispatch()
{
    while (running_ < threads_ && !waiting_.empty()) {
        auto next = waiting_.begin();
        int fewest = next->failures();
        for (auto other = std::next(next); other != waiting_.end() && fewest > 0; ++other)
            if (const int failures = other->failures(); failures < fewest) {
                next = other;
                fewest = failures;
            }
        Attempt attempt = std::move(*next);
        waiting_.erase(next);
        const QByteArray hash = attempt.prepare();
        if (hash.isEmpty()) {
            --pending_;
            continue;
        }
        ++running_;
        pool_.start([this, hash, password = attempt.password, finish = std::move(attempt.finish)] {
            const bool right = passwordMatches(hash, password);
            QMetaObject::invokeMethod(
                &context_,
                [this, finish, right] {
                    --running_;
                    --pending_;
                    finish(right);
                    dispatch();
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace ModelStoreServer
