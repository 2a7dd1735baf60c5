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
    /// Puts the new file on the disk with the permissions of the one that it is to replace, and gives it up to one who
    /// renames it later (`SavedTogether`): it is not removed any more. Its path, or empty when it could not be kept.
    std::string keepAside();
    const std::string& destination() const { return destination_; }

    /// Removes what saves to `destination` that were killed left beside it. Only for one who holds the file: a save
    /// that still runs would lose its file.
    static void removeLeftoversOf(const std::string& destination);
    /// Removes every left-over file of a killed save anywhere in `folder`.
    static void removeLeftoversIn(const std::string& folder);
    /// Whether `name` is that of a file put aside for `destinationName`, in the same folder: neither names another
    /// folder.
    static bool isAsideNameOf(const std::string& name, const std::string& destinationName);

private:
    std::string destination_;
    std::string path_;
};

} // namespace FileSystem
