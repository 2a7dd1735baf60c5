#pragma once

#include <compare>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace FileSystem {

/// A moment since 1970-01-01 00:00 UTC. The default means "no time".
struct FileTimestamp {
    std::int64_t seconds = std::numeric_limits<std::int64_t>::min();
    std::int64_t nanoseconds = 0;

    auto operator<=>(const FileTimestamp&) const = default;
};

struct FileData {
    std::uint64_t size = 0; ///< bytes
    FileTimestamp modified;
    FileTimestamp created; ///< "no time" where the file system does not keep it
    FileTimestamp accessed;
};

struct CopyOptions {
    bool copyTimes = false;
    /// A source that is a link counts as copied only when the destination is a link to the same place.
    bool compareLinkTargets = false;
};

/// Operations on one file. They report failure by their result, and never throw for it.
namespace File {

/// True for a directory too.
bool exists(const std::string& path);
/// False for a path that ends in "." or "..".
bool isDirectory(const std::string& path);
/// True for a missing file too.
bool isReadOnly(const std::string& path);
/// Whether the path itself is a symbolic link.
bool isLink(const std::string& path);
bool canRead(const std::string& path);
bool canWrite(const std::string& path);

/// Makes an empty file, or empties an existing one unless `failIfExists`.
bool create(const std::string& path, bool failIfExists = false);
/// True when the file is gone, also when it never was there.
bool remove(const std::string& path);
/// Fails when the destination exists.
bool rename(const std::string& source, const std::string& destination);
/// Puts `source` in the place of `destination` in one step, so that a reader finds either the old file or the new.
bool replace(const std::string& source, const std::string& destination);
/// Has the system put the file's contents on the disk, so that after a power cut a rename of it is not found without
/// them. False when it could not.
bool sync(const std::string& path);
/// The same for the folder that holds the path, which makes a rename or a removal in it last.
bool syncFolderOf(const std::string& path);
/// Makes the destination's folder if need be. The copy is writable, and a failed one leaves the destination as it was,
/// with errno saying why it failed: the copy is written beside it and put in its place only when whole, since a copy
/// over it that a full disk cut short would lose the old file and leave half of the new one.
bool copyFile(const std::string& source, const std::string& destination, CopyOptions options = {});

/// Nothing for a missing file or a directory.
std::optional<FileData> getData(const std::string& path);
/// False when neither time is given.
bool setTimes(const std::string& path, std::optional<FileTimestamp> modified, std::optional<FileTimestamp> accessed);
/// Lets the owner and the group read and write.
bool setReadWritePermissions(const std::string& path);
/// The path with every link resolved; empty when it leads nowhere.
std::string getFinalPath(const std::string& path);

} // namespace File

/// Closes a C stream, unless it is standard output or standard error.
struct CFileCloser {
    void operator()(std::FILE* file) const;
};
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

/// Empty when the file cannot be opened.
CFile openCFile(const std::string& path, const std::string& mode);

/// Lets the group write the files that this process makes, so that colleagues can work on each other's stores.
void configureDefaultFilePermissions();

} // namespace FileSystem
