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
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Support {
namespace {

// Below the system's ephemeral ports (32768 and up) and above every port the suite's servers listen on by default.
constexpr int firstPort = 27000;
constexpr int lastPort = 32700;

/// Whether a server could bind `port` now; a socket address family the machine lacks does not count against it.
bool bindable(int family, int type, int port)
{
    const int handle = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return errno == EAFNOSUPPORT;
    const int yes = 1;
    // As the servers do: a connection of an earlier run waiting out its close does not hold the port.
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

std::filesystem::path lockFolder()
{
    return std::filesystem::temp_directory_path() / "ventrix-test-ports";
}

} // namespace

std::string portLockFile(int port)
{
    return (lockFolder() / std::to_string(port)).string();
}

int reservedPort(PortKind kind)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::filesystem::create_directories(lockFolder());
    chmod(lockFolder().c_str(), 01777);
    const int count = lastPort - firstPort;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int start = static_cast<int>(
        (static_cast<unsigned long long>(now) ^ (static_cast<unsigned long long>(getpid()) * 2654435761ULL)) % count);
    for (int step = 0; step < count; ++step) {
        const int port = firstPort + (start + step) % count;
        const int handle = open(portLockFile(port).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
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
        // Held open, and so locked, until the program ends.
        return port;
    }
    throw std::runtime_error("No loopback port is free in " + std::to_string(firstPort) + "-" +
                             std::to_string(lastPort));
}

} // namespace Support
