#pragma once

#include <string>

namespace FileSystem {

/// A new file beside `destination` that takes its place on `commit`, and is removed otherwise.
class AsideFile {
public:
    explicit AsideFile(const std::string& destination);
    ~AsideFile();
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    /// Where to write; empty when no file could be made there.
    const std::string& path() const { return path_; }

    /// The new file keeps the permissions of the one that it replaces. It is on the disk before it takes the old one's
    /// place, and the folder after.
    [[nodiscard]] bool commit();

private:
    std::string destination_;
    std::string path_;
};

} // namespace FileSystem
