#include "SolveJob/Launch/CoreClaims.h"

#include "Foundation/FileSystem/Environment.h"

#include <cerrno>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utilities::ProcessHelpers {
namespace {

/// A plain file of the folder, made if it is not there; -1 for anything else. Read access is all that a lock needs,
/// so another account's file serves as well, and it is opened as it is: in a shared folder the system refuses to
/// create what another account owns. A link in its place is never followed, nor a pipe waited on.
int openLockFile(const std::string& path)
{
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int file = open(path.c_str(), flags);
    if (file < 0 && errno == ENOENT)
        file = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (file < 0 && errno == EEXIST) // made by another runner meanwhile
        file = open(path.c_str(), flags);
    struct stat status {};
    if (file >= 0 && (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(file);
        return -1;
    }
    return file;
}

} // namespace

std::string CoreClaims::lockFolder()
{
    const std::string folder = FileSystem::getEnvironmentVariable("TMPDIR");
    return folder.empty() ? "/tmp" : folder;
}

std::string CoreClaims::lockFile(const std::string& folder, int core)
{
    return folder + "/Orvix-core-" + std::to_string(core) + ".lock";
}

std::shared_ptr<const CoreClaims> CoreClaims::claim(int count, const std::string& folder)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (count < 1 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < count)
        return nullptr;
    std::shared_ptr<CoreClaims> claims(new CoreClaims);
    for (int core = 0; core < CPU_SETSIZE && std::ssize(claims->cores_) < count; ++core) {
        if (!CPU_ISSET(core, &allowed))
            continue;
        // A file that cannot be opened, or is locked, leaves the core to whoever holds it.
        const int file = openLockFile(lockFile(folder, core));
        if (file < 0)
            continue;
        if (flock(file, LOCK_EX | LOCK_NB) != 0) {
            close(file);
            continue;
        }
        claims->cores_.push_back(core);
        claims->locks_.push_back(file);
    }
    return std::ssize(claims->cores_) == count ? claims : nullptr;
}

CoreClaims::~CoreClaims()
{
    for (const int file : locks_)
        close(file);
}

std::string CoreClaims::list() const
{
    std::string text;
    for (const int core : cores_)
        text += (text.empty() ? "" : ",") + std::to_string(core);
    return text;
}

} // namespace Utilities::ProcessHelpers
