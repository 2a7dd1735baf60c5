#include "Foundation/FileSystem/AsideFile.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "Foundation/FileSystem/Path.h"

#include <fmt/core.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <utility>

namespace FileSystem {

namespace {

constexpr std::string_view suffix = ".partial";
constexpr std::size_t tagLength = 16;
/// With the dot, the tag and the suffix, well within the longest name a file system allows.
constexpr std::size_t longestNamePart = 200;

/// ".<name of the destination>.<random tag>.partial", so that what a killed save leaves can be told to be that file's.
std::string prefixFor(const std::string& destination)
{
    return '.' + Path::getLastToken(destination).substr(0, longestNamePart) + '.';
}

bool isLeftover(const std::string& name, std::string_view prefix)
{
    if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
        name.size() != prefix.size() + tagLength + suffix.size())
        return false;
    const std::string_view tag = std::string_view(name).substr(prefix.size(), tagLength);
    return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool isPlainFile(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    return std::filesystem::is_regular_file(entry.symlink_status(error));
}

} // namespace

AsideFile::AsideFile(const std::string& destination) : destination_(toNativePath(destination))
{
    // A device or a directory must not be renamed over.
    struct stat status;
    if (destination_.empty() || (stat(destination_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)))
        return;
    if (FolderGuard::isGonePath(destination_))
        return;

    // Ranks on several machines may share the folder, so the process id would not make the name unique.
    std::uint64_t tag = 0;
    if (getrandom(&tag, sizeof tag, 0) != sizeof tag)
        return;
    std::string path = Path::join(Path::stripLastToken(destination_),
                                  prefixFor(destination_) + fmt::format("{:016x}", tag) + std::string(suffix));
    if (File::create(path, true))
        path_ = std::move(path);
}

AsideFile::~AsideFile()
{
    const int error = errno; // why the write failed, for whoever reports it
    File::remove(path_);
    errno = error;
}

std::string AsideFile::keepAside()
{
    if (path_.empty())
        return {};
    if (struct stat old; stat(destination_.c_str(), &old) == 0)
        chmod(path_.c_str(), (old.st_mode & ACCESSPERMS) | S_IWUSR);
    // Else a power cut could leave the rename without the contents: an empty file in place of the user's.
    if (!File::sync(path_))
        return {};
    return std::exchange(path_, {});
}

bool AsideFile::commit()
{
    if (path_.empty())
        return false;
    if (struct stat old; stat(destination_.c_str(), &old) == 0)
        chmod(path_.c_str(), (old.st_mode & ACCESSPERMS) | S_IWUSR);
    // Else a power cut could leave the rename without the contents: an empty file in place of the user's.
    if (!File::sync(path_) || !File::replace(path_, destination_))
        return false;
    path_.clear();
    File::syncFolderOf(destination_); // the new file is in place whether or not this lasts
    return true;
}

void AsideFile::removeLeftoversOf(const std::string& destination)
{
    const std::string target = toNativePath(destination);
    const std::string prefix = prefixFor(target);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Path::stripLastToken(target), error))
        if (isLeftover(entry.path().filename(), prefix) && isPlainFile(entry))
            File::remove(entry.path());
}

bool AsideFile::isAsideNameOf(const std::string& name, const std::string& destinationName)
{
    const auto isPlainName = [](const std::string& text) {
        return !text.empty() && text != "." && text != ".." &&
               text.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
    };
    return isPlainName(name) && isPlainName(destinationName) && isLeftover(name, prefixFor(destinationName));
}

void AsideFile::removeLeftoversIn(const std::string& folder)
{
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(toNativePath(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename();
        if (name.size() < 1 + tagLength + suffix.size() || name.front() != '.')
            continue;
        // Also those of before the names told whose they were: ".<tag>.partial".
        const std::size_t tagStart = name.size() - tagLength - suffix.size();
        if (name[tagStart - 1] == '.' && isLeftover(name, std::string_view(name).substr(0, tagStart)) &&
            isPlainFile(*entry))
            File::remove(entry->path());
    }
}

} // namespace FileSystem
