#pragma once

#include <optional>
#include <string>

namespace FileSystem {

/// Holds a folder by its identity for as long as it lives, so that a run can tell that the folder it works in was
/// renamed or deleted under it, and never makes it again at the path that it had: once a guarded folder has left its
/// path, `Directory::create` makes nothing in it or at it, and no file is begun there through `AsideFile`.
class FolderGuard {
public:
    /// A folder that cannot be opened is not watched.
    explicit FolderGuard(std::string path);
    ~FolderGuard();
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

    const std::string& path() const { return path_; }
    /// Empty while the folder is at its path; otherwise "The folder … was moved to …" or "The folder … was deleted".
    std::string whatBecameOf() const;
    /// Where the folder is now; empty when it was deleted, or when the system does not say.
    std::string whereNow() const;
    /// Removes a file of the folder, wherever the folder is now, when `belongs` says of its first line that it may.
    bool removeEntry(const std::string& name, bool (*belongs)(const std::string& firstLine)) const;

    /// Of the guards of the process, that of the first one whose folder has left its path. From any thread.
    static std::string anyGone();
    /// Whether the path lies in, or is, a guarded folder that has left it.
    static bool isGonePath(const std::string& path);

private:
    /// Nothing when the system does not say; empty when the folder was deleted.
    std::optional<std::string> wherever() const;

    std::string path_;
    int descriptor_ = -1;
};

/// Removes a file of the folder that `folder` (a descriptor of it) holds, wherever the folder is now, when `belongs`
/// says of its first line that it may.
bool removeEntryOf(int folder, const std::string& name, bool (*belongs)(const std::string& firstLine));

} // namespace FileSystem
