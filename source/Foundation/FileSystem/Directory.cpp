#include "Foundation/FileSystem/Directory.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"

#include <fnmatch.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

namespace FileSystem {

namespace fs = std::filesystem;

namespace {

constexpr int removalAttempts = 5;
constexpr std::chrono::milliseconds removalDelay(100);

/// Nothing when the directory cannot be read.
std::optional<std::vector<std::string>> readNames(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(toNativePath(directory), error); !error && entry != fs::directory_iterator();
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    return error ? std::nullopt : std::optional(std::move(names));
}

bool isReachable(const std::string& name)
{
    return name.find('\\') == std::string::npos;
}

bool isRealDirectory(const std::string& path)
{
    return Directory::exists(path) && !File::isLink(path);
}

/// Whether `path` is `folder` or lies below it, whatever links lead there.
bool isWithin(const std::string& path, const std::string& folder)
{
    std::error_code error;
    const std::string resolved = fs::weakly_canonical(toNativePath(path), error).string();
    return Path::join(resolved, "").starts_with(Path::join(File::getFinalPath(folder), ""));
}

bool copyEntry(const std::string& source, const std::string& destination)
{
    if (!File::isLink(source))
        return File::copyFile(source, destination);
    std::error_code error;
    File::remove(destination);
    fs::copy_symlink(toNativePath(source), toNativePath(destination), error);
    return !error;
}

bool moveEntry(const std::string& source, const std::string& destination)
{
    return File::replace(source, destination) || (copyEntry(source, destination) && File::remove(source));
}

using Transfer = bool (*)(const std::string& source, const std::string& destination);

/// Passes every entry of `source` to one of the two functions, and goes on after a failure.
bool transferEntries(const std::string& source, const std::string& destination, Transfer directory, Transfer other)
{
    const auto names = readNames(source);
    if (!names || isWithin(destination, source) || !Directory::create(destination))
        return false;
    bool transferredAll = true;
    for (const std::string& name : *names) {
        const std::string from = Path::join(source, name);
        transferredAll &=
            isReachable(name) && (isRealDirectory(from) ? directory : other)(from, Path::join(destination, name));
    }
    return transferredAll;
}

} // namespace

bool Directory::exists(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(toNativePath(path), error);
}

bool Directory::canRead(const std::string& path)
{
    return File::canRead(path);
}

bool Directory::canWrite(const std::string& path)
{
    return File::canWrite(path);
}

bool Directory::create(const std::string& path, bool failIfExists)
{
    if (path.empty())
        return !failIfExists;
    // A folder that was moved away under a run is not made again at its old path.
    if (FolderGuard::isGonePath(path))
        return false;
    std::error_code error;
    const bool created = fs::create_directories(Path::stripTrailingSlash(toNativePath(path)), error);
    return created || (!failIfExists && exists(path));
}

bool Directory::remove(const std::string& path, bool recursive)
{
    if (!exists(path))
        return false;
    // With a separator at its end, a link would be followed.
    const fs::path native = Path::stripTrailingSlash(toNativePath(path));
    return retry(removalAttempts, removalDelay, [&] {
        std::error_code error;
        if (recursive)
            fs::remove_all(native, error);
        else
            fs::remove(native, error);
        errno = error.value();
        return !error;
    });
}

bool Directory::removeFilesWithPrefix(const std::string& path, const std::string& prefix)
{
    if (prefix.empty() || !exists(path))
        return true;
    bool removedAll = true;
    for (const std::string& name : DirectoryListing(path)) {
        const std::string file = Path::join(path, name);
        if (name.starts_with(prefix) && !exists(file))
            removedAll &= File::remove(file);
    }
    return removedAll;
}

bool Directory::copyDirectory(const std::string& source, const std::string& destination)
{
    return transferEntries(source, destination, copyDirectory, copyEntry);
}

bool Directory::moveDirectory(const std::string& source, const std::string& destination)
{
    return transferEntries(source, destination, moveDirectory, moveEntry) && remove(source);
}

bool Directory::setReadWritePermissions(const std::string& path, bool recursive)
{
    if (!recursive)
        return File::setReadWritePermissions(path);
    const auto grant = [](const std::string& entry) { return File::setReadWritePermissions(entry); };
    const auto isNoLink = [&](const std::string& entry) { return entry == path || !File::isLink(entry); };
    return File::exists(path) && fileCrawler(path, {.onFile = grant, .onDirectoryEnter = grant, .filter = isNoLink});
}

DirectoryListing::DirectoryListing(const std::string& path)
{
    const bool whole = Directory::exists(path);
    const std::string pattern = Path::getLastToken(path);
    directory_ = whole ? Path::stripTrailingSlash(path) : Path::stripLastToken(path);
    if (!whole && pattern.find('*') == std::string::npos) {
        if (File::exists(path))
            entries_.insert(pattern);
        return;
    }

    auto names = readNames(directory_.empty() ? "." : directory_);
    if (!names)
        return;
    names->insert(names->end(), {".", ".."});
    std::string escaped; // only "*" and "?" are special
    for (const char c : pattern)
        escaped += c == '[' ? "\\[" : std::string(1, c);
    for (std::string& name : *names)
        if (isReachable(name) && (whole || fnmatch(escaped.c_str(), name.c_str(), 0) == 0))
            entries_.insert(std::move(name));
}

std::set<std::string> DirectoryListing::children() const
{
    std::set<std::string> names = entries_;
    names.erase(".");
    names.erase("..");
    return names;
}

} // namespace FileSystem
