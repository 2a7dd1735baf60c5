#include "Foundation/FileSystem/OwnFiles.h"

#include "Foundation/FileSystem/Environment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileSystem::OwnFiles {

namespace {

std::string accountName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

/// Whether the group is this account's own: its primary group, which lists no other account among its members.
bool isOwnGroup(gid_t group)
{
    const passwd* self = ::getpwuid(::geteuid());
    if (!self || self->pw_gid != group)
        return false;
    const std::string name = self->pw_name;
    const struct group* entry = ::getgrgid(group);
    if (!entry)
        return false;
    for (char** member = entry->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return true;
}

std::string groupName(gid_t group)
{
    const struct group* entry = ::getgrgid(group);
    return entry ? entry->gr_name : std::to_string(group);
}

/// Why the file or folder may be changed by another account; empty when it may not.
std::string distrustOf(const std::filesystem::path& path, const struct stat& status)
{
    const std::string what = (S_ISDIR(status.st_mode) ? "the folder " : "the file ") + path.string();
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return what + " belongs to the account " + accountName(status.st_uid) + ", who may change it";
    // A folder that every account may write into, but whose sticky bit keeps each to its own entries (/tmp), lets no
    // one replace what it holds.
    const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX);
    if ((status.st_mode & S_IWOTH) && !sticky)
        return fmt::format("{} may be changed by every account of this computer (chmod o-w {})", what, path.string());
    // With an access list, the group's bits are the most that any account or group that it names may do.
    const bool listed = ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
    if ((status.st_mode & S_IWGRP) && !sticky && (listed || !isOwnGroup(status.st_gid)))
        return fmt::format("{} may be changed by the members of the group {}{} (chmod g-w {})", what,
                           groupName(status.st_gid), listed ? " or the accounts of its access list" : "",
                           path.string());
    return {};
}

/// Why what the path leads to through its links may be changed by another account: beyond the first link met on its
/// way from the root, each folder that the way passes (those that hold further links among them) and the file at its
/// end, since another account that may change one could put another file in its place. Without a link, nothing: the
/// path's own folders are asked by `distrust`. A part that is not there ends the way.
std::string distrustBeyondLinks(const std::filesystem::path& path)
{
    constexpr int mostLinks = 40; // as the kernel's own bound
    std::vector<std::filesystem::path> rest(path.begin(), path.end());
    std::reverse(rest.begin(), rest.end());
    std::filesystem::path at = path.root_path();
    rest.pop_back(); // the root
    int links = 0;
    while (!rest.empty()) {
        const std::filesystem::path part = rest.back();
        rest.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        const std::filesystem::path next = at / part;
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0)
            return {};
        if (S_ISLNK(status.st_mode)) {
            if (++links > mostLinks)
                return "the file " + path.string() + " leads through more than 40 links";
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(next, error);
            if (error)
                return {};
            // The target's parts come next, before what followed the link; an absolute one starts again at the root.
            const std::filesystem::path relative = target.relative_path();
            const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
            rest.insert(rest.end(), parts.rbegin(), parts.rend());
            if (target.is_absolute())
                at = target.root_path();
            continue;
        }
        if (links > 0)
            if (std::string why = distrustOf(next, status); !why.empty())
                return why + " (the way of the link " + path.string() + ')';
        at = next;
    }
    return {};
}

} // namespace

std::string makeFolder(const std::string& folder)
{
    const std::filesystem::path whole = std::filesystem::absolute(folder).lexically_normal();
    std::filesystem::path step;
    for (const std::filesystem::path& part : whole) {
        step /= part;
        if (part.empty() || step == step.root_path())
            continue;
        // mkdir's mode is narrowed by the umask, never widened: 0700 or less.
        if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST)
            return "Cannot make the folder " + step.string() + ": " + std::strerror(errno);
    }
    struct stat status {};
    if (::stat(whole.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return "Cannot make the folder " + whole.string() + ": " + (errno ? std::strerror(errno) : "a file is there");
    return {};
}

std::string distrust(const std::string& file, bool evenIfMissing)
{
    const std::filesystem::path path = std::filesystem::absolute(file).lexically_normal();
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (std::string why = distrustOf(path, status); !why.empty())
            return why;
    } else if (!evenIfMissing) {
        return {};
    }
    // A link, of the file or of a folder on its way, is followed by the read: what it leads to, and the folders that
    // hold that, are asked too, where a link that this account owns passed whatever folder its file lay in.
    if (std::string why = distrustBeyondLinks(path); !why.empty())
        return why;
    // The folders from the file's up to the configuration folder: another account that may change one may put
    // another file in its place.
    const std::filesystem::path top = std::filesystem::absolute(getConfigurationFolder()).lexically_normal();
    const auto [end, ignored] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
    const bool inside = end == top.end();
    for (std::filesystem::path folder = path.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &status) == 0)
            if (std::string why = distrustOf(folder, status); !why.empty())
                return why;
        if (!inside || folder == top || folder == folder.root_path())
            return {};
    }
}

} // namespace FileSystem::OwnFiles
