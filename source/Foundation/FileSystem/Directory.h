#pragma once

#include <functional>
#include <set>
#include <string>

namespace FileSystem {

/// Operations on one directory. They report failure by their result, and never throw for it.
namespace Directory {

bool exists(const std::string& path);
bool canRead(const std::string& path);
bool canWrite(const std::string& path);

/// Makes the directory and its missing parents.
bool create(const std::string& path, bool failIfExists = false);
/// True when the directory was there and is gone. Links are removed, never followed.
bool remove(const std::string& path, bool recursive = false);
/// Removes the files directly in `path` whose names begin with `prefix`; none for an empty prefix.
bool removeFilesWithPrefix(const std::string& path, const std::string& prefix);

/// Copies the tree into `destination`, over what is there. False when any entry failed. Links stay links.
bool copyDirectory(const std::string& source, const std::string& destination);
/// As `copyDirectory`. What could not be moved stays in the source.
bool moveDirectory(const std::string& source, const std::string& destination);

/// Lets the owner and the group read and write.
bool setReadWritePermissions(const std::string& path, bool recursive);

} // namespace Directory

/// The sorted names in a directory, "." and ".." among them; or those that match a last part with "*"; or the name
/// of a single file. Names with a backslash, which no path of the suite can reach, are left out.
class DirectoryListing {
public:
    using value_type = std::string;
    using const_iterator = std::set<std::string>::const_iterator;

    explicit DirectoryListing(const std::string& path);

    /// The directory that holds the names.
    const std::string& directory() const { return directory_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }
    /// The names without "." and "..".
    std::set<std::string> children() const;

private:
    std::string directory_;
    std::set<std::string> entries_;
};

/// What `fileCrawler` does with the paths that it finds. Every function may be left empty.
struct CrawlOptions {
    using Callback = std::function<bool(const std::string& path)>;

    Callback onFile;
    Callback onDirectoryEnter;
    Callback onDirectoryLeave;
    Callback filter; ///< a path that it refuses is skipped, with all below it
    bool recursive = true;
    bool allowWildcards = false; ///< the root's last part may be a pattern with "*"
};

/// Walks a tree depth first, in sorted order; a link below the root counts as a file. False when a callback returned
/// false, which does not stop the walk.
bool fileCrawler(const std::string& root, const CrawlOptions& options);

} // namespace FileSystem
