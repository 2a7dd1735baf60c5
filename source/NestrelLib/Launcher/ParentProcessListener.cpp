#include "NestrelLib/Launcher/ParentProcessListener.h"

#include "NestrelLib/Waits.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>

namespace NestrelNS {

ParentProcessListener::ParentProcessListener() : parent_(getppid()) {}

void ParentProcessListener::start()
{
    thread_ = std::jthread([this, interval = scaledWait(std::chrono::seconds(1))](std::stop_token stopRequest) {
        // A shorter name than the object's: a thread's name here holds 15 characters, and a longer one is refused.
        pthread_setname_np(pthread_self(), "ParentListener");
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any alarm;
        // An orphan is adopted, and so gets another parent. A stop request wakes the wait at once, so the owner's
        // join never waits out the rest of a second and no thread is left to be killed.
        while (parent_ != 0 && getppid() == parent_) {
            if (alarm.wait_for(lock, stopRequest, interval, [&] { return stopRequest.stop_requested(); }))
                return;
        }
        exitStatus_ = parentGoneStatus;
    });
}

} // namespace NestrelNS
