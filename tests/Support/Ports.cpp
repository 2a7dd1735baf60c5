#include "Support/Ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace Support {
namespace {

// Below the system's ephemeral ports (32768 and up by default) and above every port the suite's servers listen on by
// default.
constexpr int firstPort = 27000;
constexpr int lastPort = 32700;

// One folder for the whole machine, whatever TMPDIR a test program runs with, so that every program sees every lock.
constexpr const char* lockFolder = "/tmp/ventrix-test-ports";

/// The ports the system hands out to outgoing connections; a port among them could be taken by any client's socket
/// between the check and the server's bind.
std::pair<int, int> ephemeralPorts()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;
    int high = 60999;
    range >> low >> high;
    return {low, high};
}

/// Whether a server could bind `port` now; a socket address family the machine lacks does not count against it.
bool bindable(int family, int type, int port)
{
    const int handle = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return errno == EAFNOSUPPORT;
    const int yes = 1;
    // As the servers do: a connection of an earlier run waiting out its close does not hold a TCP port. For UDP the
    // option would let the check share a port with any socket that set it too, so it is left off.
    if (type == SOCK_STREAM)
        setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bool bound = false;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bound = bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    } else {
        setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        bound = bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EADDRNOTAVAIL;
    }
    close(handle);
    return bound;
}

/// The folder of the lock files, open to the programs of every user (who may not remove each other's files). One that
/// is not a plain folder is refused rather than followed.
void makeLockFolder()
{
    if (mkdir(lockFolder, 0777) == 0) {
        chmod(lockFolder, 01777);
        return;
    }
    struct stat folder {};
    if (errno != EEXIST || lstat(lockFolder, &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw std::runtime_error(std::string("The port lock folder ") + lockFolder + " is not a folder");
}

/// The lock file of `port` opened for reading, which is all a lock needs, so that a file that another user's program
/// made serves this one too; made, readable by all, when it does not exist. -1 when it cannot be opened.
int openLockFile(int port)
{
    const std::string path = portLockFile(port);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int existing = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (existing >= 0 || errno != ENOENT)
            return existing;
        const int made = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (made >= 0) {
            fchmod(made, 0644);
            return made;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

std::string portLockFile(int port)
{
    return std::string(lockFolder) + "/" + std::to_string(port);
}

int reservedPort(PortKind kind)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    makeLockFolder();
    const auto [firstEphemeral, lastEphemeral] = ephemeralPorts();
    const int count = lastPort - firstPort + 1;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int start = static_cast<int>(
        (static_cast<unsigned long long>(now) ^ (static_cast<unsigned long long>(getpid()) * 2654435761ULL)) % count);
    // Should the system hand out all of the range to outgoing connections, a checked and locked port still serves.
    for (int step = 0; step < 2 * count; ++step) {
        const int port = firstPort + (start + step) % count;
        if (step < count && port >= firstEphemeral && port <= lastEphemeral)
            continue;
        const int handle = openLockFile(port);
        if (handle < 0)
            continue;
        if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
            close(handle);
            continue;
        }
        const bool free = kind == PortKind::Tcp
                              ? bindable(AF_INET, SOCK_STREAM, port) && bindable(AF_INET6, SOCK_STREAM, port)
                              : bindable(AF_INET, SOCK_DGRAM, port);
        if (!free) {
            close(handle);
            continue;
        }
        // Held open, and so locked, until the program ends. Programs it starts do not inherit it (close-on-exec); a
        // child forked without a new program shares the one lock.
        return port;
    }
    throw std::runtime_error("No loopback port is free in " + std::to_string(firstPort) + "-" +
                             std::to_string(lastPort));
}

} // namespace Support
