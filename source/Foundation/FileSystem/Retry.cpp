#include "Foundation/FileSystem/Retry.h"

#include <atomic>
#include <cerrno>
#include <thread>

namespace FileSystem {

namespace {

std::atomic<double> delayScale = 1;

/// What waiting does not mend: a missing folder, a refused access, a name that is too long. Such a failure ends the
/// attempts at once, where the same ten tries 200 ms apart would only make a batch of progress or a cancel wait.
bool isPermanent(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EISDIR || error == EACCES || error == EPERM ||
           error == EROFS || error == ENAMETOOLONG;
}

} // namespace

bool retry(int attempts, std::chrono::milliseconds delay, const std::function<bool()>& attempt)
{
    for (int done = 1;; ++done) {
        errno = 0;
        if (attempt())
            return true;
        if (done >= attempts || isPermanent(errno))
            return false;
        std::this_thread::sleep_for(delay * delayScale.load());
    }
}

double setRetryDelayScale(double scale)
{
    return delayScale.exchange(scale);
}

} // namespace FileSystem
