#include "Foundation/CFDProgress/OStreamContainer.h"

#include <cerrno>
#include <thread>

namespace CFDProgress {
namespace {

constexpr int openTries = 10;

bool waitingCannotHelp(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EISDIR || error == EACCES || error == EPERM ||
           error == EROFS;
}

} // namespace

std::ostream* FileOStreamContainer::open()
{
    for (int attempt = 1;; ++attempt) {
        file_.open(path_, std::ios::binary | mode_);
        if (file_.good()) {
            mode_ = std::ios::app;
            return &file_;
        }
        if (attempt == openTries || waitingCannotHelp(errno))
            return nullptr;
        std::this_thread::sleep_for(retryDelay_);
    }
}

} // namespace CFDProgress
