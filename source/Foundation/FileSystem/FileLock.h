#pragma once

#include <string>

namespace FileSystem {

/// An exclusive lock that processes take on one file, through the kernel's `flock`: the holder may be another
/// process of the computer, and a process that ends, also by a crash, gives the lock back. The file is made when
/// missing and stays, so that every process locks the same file.
class FileLock {
public:
    /// Waits until the lock is taken, or fails.
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// False when the file could not be made or locked; `error` says why.
    bool isLocked() const { return descriptor_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int descriptor_ = -1;
    std::string error_;
};

} // namespace FileSystem
