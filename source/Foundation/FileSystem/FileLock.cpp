#include "Foundation/FileSystem/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace FileSystem {

FileLock::FileLock(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        error_ = "Cannot open the lock file " + path + ": " + std::strerror(errno);
        return;
    }
    int locked = 0;
    do
        locked = ::flock(descriptor, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        error_ = "Cannot lock " + path + ": " + std::strerror(errno);
        ::close(descriptor);
        return;
    }
    descriptor_ = descriptor;
}

FileLock::~FileLock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_); // gives the lock back
}

} // namespace FileSystem
