#include "Foundation/FileSystem/File.h"

#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace FileSystem {

namespace fs = std::filesystem;

namespace {

std::optional<mode_t> modeOf(const std::string& path)
{
    struct stat status;
    return stat(toNativePath(path).c_str(), &status) == 0 ? std::optional(status.st_mode) : std::nullopt;
}

bool isAllowed(const std::string& path, int access)
{
    return faccessat(AT_FDCWD, toNativePath(path).c_str(), access, AT_EACCESS) == 0;
}

FileTimestamp toTimestamp(const statx_timestamp& time)
{
    return {time.tv_sec, time.tv_nsec};
}

timespec toTimespec(const std::optional<FileTimestamp>& time)
{
    return time ? timespec{time->seconds, time->nanoseconds} : timespec{0, UTIME_OMIT};
}

} // namespace

bool File::exists(const std::string& path)
{
    return modeOf(path).has_value();
}

bool File::isDirectory(const std::string& path)
{
    return !Path::isDotOrDotDot(path) && Directory::exists(path);
}

bool File::isReadOnly(const std::string& path)
{
    return (modeOf(path).value_or(0) & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool File::isLink(const std::string& path)
{
    std::error_code error;
    return fs::is_symlink(Path::stripTrailingSlash(toNativePath(path)), error);
}

bool File::canRead(const std::string& path)
{
    return isAllowed(path, R_OK);
}

bool File::canWrite(const std::string& path)
{
    return isAllowed(path, W_OK) && !isReadOnly(path);
}

bool File::create(const std::string& path, bool failIfExists)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    const int file = open(toNativePath(path).c_str(), flags, DEFFILEMODE);
    return file >= 0 && close(file) == 0;
}

bool File::remove(const std::string& path)
{
    return path.empty() || unlink(toNativePath(path).c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

bool File::rename(const std::string& source, const std::string& destination)
{
    const std::string from = toNativePath(source);
    const std::string to = toNativePath(destination);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int error = errno;
    if (exists(to) || isLink(to))
        return false;
    if (error == EXDEV)
        return copyFile(from, to, {.copyTimes = true}) && remove(from);
    return (error == EINVAL || error == ENOSYS) && replace(from, to); // network file systems lack the flag
}

bool File::replace(const std::string& source, const std::string& destination)
{
    return std::rename(toNativePath(source).c_str(), toNativePath(destination).c_str()) == 0;
}

namespace {

bool syncEntry(const std::string& path, int flags)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (file < 0)
        return false;
    // Some file systems cannot flush a folder, and have no need to.
    const bool synced = fsync(file) == 0 || errno == EINVAL || errno == ENOTSUP;
    return close(file) == 0 && synced;
}

} // namespace

bool File::sync(const std::string& path)
{
    return syncEntry(toNativePath(path), 0);
}

bool File::syncFolderOf(const std::string& path)
{
    const std::string folder = Path::stripLastToken(toNativePath(path));
    return syncEntry(folder.empty() ? "." : folder, O_DIRECTORY);
}

namespace {

/// The library's copy ends short on a full disk without the system's reason: a write of what is missing gives it.
int whyCutShort(const std::string& source, const std::string& copy)
{
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int into = ::open(copy.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    int error = EIO;
    if (from < 0 || into < 0)
        error = errno;
    else if (struct stat written {}; ::fstat(into, &written) == 0 && ::lseek(from, written.st_size, SEEK_SET) >= 0) {
        char buffer[1 << 16];
        // A write that the disk takes in part is followed by one that it refuses.
        for (ssize_t got = 0; error == EIO && (got = ::read(from, buffer, sizeof buffer)) > 0;)
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(into, buffer + done, static_cast<std::size_t>(got - done));
                if (put <= 0) {
                    error = put < 0 ? errno : EIO;
                    break;
                }
                done += put;
            }
    }
    for (const int file : {from, into})
        if (file >= 0)
            ::close(file);
    return error;
}

} // namespace

bool File::copyFile(const std::string& source, const std::string& destination, CopyOptions options)
{
    // errno says why a copy failed, whatever the cleaning up after it does.
    const auto fail = [](int error) {
        errno = error;
        return false;
    };
    const std::optional<FileData> original = getData(source);
    if (!original || destination.empty() || Path::compare(source, destination))
        return fail(original ? EINVAL : errno);
    Directory::create(Path::stripLastToken(toNativePath(destination)));

    AsideFile copy(destination);
    if (copy.path().empty())
        return fail(errno ? errno : EIO);
    std::error_code error;
    if (options.compareLinkTargets && isLink(source)) {
        remove(copy.path());
        fs::create_symlink(getFinalPath(source), copy.path(), error);
        return error ? fail(error.value()) : replace(copy.path(), destination) || fail(errno);
    }

    fs::copy_file(toNativePath(source), copy.path(), fs::copy_options::overwrite_existing, error);
    // The library calls a copy that ends short an input or output error.
    if (error)
        return fail(error.value() == EIO ? whyCutShort(toNativePath(source), copy.path()) : error.value());
    if (fs::file_size(copy.path(), error) != original->size)
        return fail(error ? error.value() : whyCutShort(toNativePath(source), copy.path()));
    fs::permissions(copy.path(), fs::perms::owner_write, fs::perm_options::add, error);
    if (options.copyTimes)
        setTimes(copy.path(), original->modified, original->accessed);
    return copy.commit() || fail(errno);
}

std::optional<FileData> File::getData(const std::string& path)
{
    struct statx status;
    if (statx(AT_FDCWD, toNativePath(path).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0 ||
        S_ISDIR(status.stx_mode))
        return std::nullopt;
    return FileData{.size = status.stx_size,
                    .modified = toTimestamp(status.stx_mtime),
                    .created = status.stx_mask & STATX_BTIME ? toTimestamp(status.stx_btime) : FileTimestamp(),
                    .accessed = toTimestamp(status.stx_atime)};
}

bool File::setTimes(const std::string& path, std::optional<FileTimestamp> modified,
                    std::optional<FileTimestamp> accessed)
{
    const timespec times[] = {toTimespec(accessed), toTimespec(modified)};
    return (modified || accessed) && utimensat(AT_FDCWD, toNativePath(path).c_str(), times, 0) == 0;
}

bool File::setReadWritePermissions(const std::string& path)
{
    const std::optional<mode_t> mode = modeOf(path);
    if (!mode)
        return false;
    const mode_t access = S_ISDIR(*mode) ? S_IRWXU | S_IRWXG : S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
    return chmod(toNativePath(path).c_str(), (*mode & ALLPERMS) | access) == 0;
}

std::string File::getFinalPath(const std::string& path)
{
    std::error_code error;
    return fs::canonical(toNativePath(path), error).string();
}

void CFileCloser::operator()(std::FILE* file) const
{
    if (file != stdout && file != stderr)
        std::fclose(file);
}

CFile openCFile(const std::string& path, const std::string& mode)
{
    return CFile(std::fopen(toNativePath(path).c_str(), (mode + 'e').c_str())); // "e": children do not inherit it
}

void configureDefaultFilePermissions()
{
    const mode_t mask = umask(0);
    umask(mask & ~static_cast<mode_t>(S_IRWXU | S_IRWXG));
}

} // namespace FileSystem
