#include "ServiceLayer/PrivateData.h"

#include <QDir>

#include <atomic>
#include <filesystem>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace PrivateData {

namespace {

std::atomic<mode_t> started{static_cast<mode_t>(-1)};

bool hasAccessList(const std::filesystem::path& path)
{
    return ::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

bool keepPathToOwner(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || !(info.st_mode & 077) || hasAccessList(path))
        return true;
    return ::chmod(path.c_str(), info.st_mode & 07700) == 0;
}

} // namespace

void keepNewFilesPrivate()
{
    const mode_t before = ::umask(077);
    mode_t expected = static_cast<mode_t>(-1);
    started.compare_exchange_strong(expected, before);
}

mode_t startedUmask()
{
    if (const mode_t before = started.load(); before != static_cast<mode_t>(-1))
        return before;
    const mode_t now = ::umask(022); // there is no reading it but by setting it
    ::umask(now);
    return now;
}

bool makePrivate(const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const std::filesystem::path top(folder.toStdString());
    keepPathToOwner(top);
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(
             top, std::filesystem::directory_options::skip_permission_denied, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
        keepPathToOwner(entry->path());
    return true;
}

bool keepToOwner(const QString& file)
{
    return keepPathToOwner(std::filesystem::path(file.toStdString()));
}

} // namespace PrivateData
