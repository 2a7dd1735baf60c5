#pragma once

#include <string>

namespace Ventrix {

/// Keeps a file out of the way of a clean-up: moves it aside, to "_" and its name, and back at the end of the scope.
/// When a new file has taken its place by then, both stay.
class ScopedFileBackup {
public:
    /// Does nothing when there is no such file. Throws when it cannot be moved, as the clean-up would delete it.
    explicit ScopedFileBackup(std::string path);
    ~ScopedFileBackup();
    ScopedFileBackup(const ScopedFileBackup&) = delete;
    ScopedFileBackup& operator=(const ScopedFileBackup&) = delete;

private:
    std::string path_;
    std::string backupPath_;
};

} // namespace Ventrix
