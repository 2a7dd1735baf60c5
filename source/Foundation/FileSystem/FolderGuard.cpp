#include "Foundation/FileSystem/FolderGuard.h"

#include "Foundation/FileSystem/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

namespace FileSystem {

namespace {

std::mutex guardsMutex;
std::vector<const FolderGuard*> guards;

/// Whether `path` is `folder`, or lies in it.
bool liesIn(const std::string& path, const std::string& folder)
{
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

namespace {

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path native = Path::stripTrailingSlash(toNativePath(path));
    const std::filesystem::path absolute = std::filesystem::absolute(native, error);
    return error ? native.string() : absolute.lexically_normal().string();
}

} // namespace

FolderGuard::FolderGuard(std::string path) : path_(absolutePath(path))
{
    descriptor_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::scoped_lock lock(guardsMutex);
    guards.push_back(this);
}

FolderGuard::~FolderGuard()
{
    {
        const std::scoped_lock lock(guardsMutex);
        std::erase(guards, this);
    }
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::string FolderGuard::whatBecameOf() const
{
    // What cannot be asked is taken for what was: a run is stopped only for a folder that is known to have gone.
    struct stat held {}, now {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &held) != 0)
        return {};
    if (held.st_nlink == 0)
        return "The folder " + path_ + " was deleted";
    if (::stat(path_.c_str(), &now) == 0) {
        if (now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return {};
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return {}; // a share that does not answer for a moment has not lost the folder
    }
    const std::optional<std::string> place = wherever();
    if (!place)
        return "The folder " + path_ + " was moved";
    if (place->empty())
        return "The folder " + path_ + " was deleted";
    return *place == path_ ? std::string() : "The folder " + path_ + " was moved to " + *place;
}

std::string FolderGuard::whereNow() const
{
    return wherever().value_or(std::string());
}

std::optional<std::string> FolderGuard::wherever() const
{
    struct stat held {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &held) != 0)
        return std::nullopt;
    if (held.st_nlink == 0)
        return std::string();
    // The system keeps track of where the folder went.
    std::array<char, 4096> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor_);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0)
        return std::nullopt;
    const std::string place(target.data(), static_cast<std::size_t>(length));
    return place.ends_with(" (deleted)") ? std::string() : place;
}

bool FolderGuard::removeEntry(const std::string& name, bool (*belongs)(const std::string& firstLine)) const
{
    return removeEntryOf(descriptor_, name, belongs);
}

bool removeEntryOf(int folder, const std::string& name, bool (*belongs)(const std::string& firstLine))
{
    if (folder < 0)
        return false;
    const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return false;
    std::array<char, 256> start{};
    const ssize_t length = ::read(file, start.data(), start.size() - 1);
    ::close(file);
    const std::string text = length > 0 ? std::string(start.data(), static_cast<std::size_t>(length)) : "";
    return belongs(text.substr(0, text.find('\n'))) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

std::string FolderGuard::anyGone()
{
    const std::scoped_lock lock(guardsMutex);
    for (const FolderGuard* guard : guards)
        if (std::string gone = guard->whatBecameOf(); !gone.empty())
            return gone;
    return {};
}

bool FolderGuard::isGonePath(const std::string& path)
{
    const std::scoped_lock lock(guardsMutex);
    if (guards.empty())
        return false;
    const std::string native = absolutePath(path);
    return std::ranges::any_of(
        guards, [&](const FolderGuard* guard) { return liesIn(native, guard->path_) && !guard->whatBecameOf().empty(); });
}

} // namespace FileSystem
