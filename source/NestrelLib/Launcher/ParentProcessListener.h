#pragma once

#include <sys/types.h>

#include <atomic>
#include <thread>

namespace NestrelNS {

/// Watches, on a thread of its own, the process that started this one. When that is gone only the watch ends: the
/// solve goes on, so that its results are not lost with the launcher.
class ParentProcessListener {
public:
    static constexpr int parentGoneStatus = 205;

    /// Notes the parent.
    ParentProcessListener();

    void start();
    /// Waits for the thread, as destruction does.
    void stop() { thread_ = {}; }
    /// `parentGoneStatus` once the watch has ended for that reason, and 0 otherwise.
    int exitStatus() const { return exitStatus_; }

private:
    const pid_t parent_;
    std::atomic<int> exitStatus_ = 0;
    std::jthread thread_;
};

} // namespace NestrelNS
