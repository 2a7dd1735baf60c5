#include "Ventrix/Parallel/HostIdentity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Ventrix::Mpi {
namespace {

constexpr char separator = '\t';

/// Open MPI's, then that of the launchers that follow the process management interface.
int launcherRank()
{
    for (const char* variable : {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK"})
        if (const char* value = std::getenv(variable)) {
            int rank = -1;
            const std::string_view text(value);
            if (std::from_chars(text.data(), text.data() + text.size(), rank).ec == std::errc{})
                return rank;
        }
    return -1;
}

std::string hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "Unknown";
    const std::string whole(name);
    return whole.substr(0, whole.find('.'));
}

/// A new one at each start of the kernel, and one for each network namespace (a container) on it.
std::string computer()
{
    std::string boot;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
    std::error_code error;
    return boot + ' ' + std::filesystem::read_symlink("/proc/self/ns/net", error).string();
}

std::string addresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string joined;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        char text[INET_ADDRSTRLEN] = {};
        if (ntohl(address.s_addr) >> 24 == IN_LOOPBACKNET || !inet_ntop(AF_INET, &address, text, sizeof text))
            continue;
        joined += (joined.empty() ? "" : ", ") + std::string(text);
    }
    freeifaddrs(list);
    return joined;
}

/// Its first line, kept short and without the separator: it is read back as one field.
std::string firstLineOf(const std::string& file)
{
    constexpr std::size_t most = 256;
    std::string line;
    if (!file.empty())
        std::getline(std::ifstream(file), line);
    line = line.substr(0, most);
    std::erase_if(line, [](char c) { return c == separator || c == '\r'; });
    return line;
}

} // namespace

HostIdentity ownHostIdentity(const std::string& file)
{
    return {launcherRank(), hostName(), computer(), addresses(), firstLineOf(file)};
}

std::string toLine(const HostIdentity& identity)
{
    return std::string(hostIdentityLabel) + std::to_string(identity.rank) + separator + identity.name + separator +
           identity.computer + separator + identity.addresses + separator + identity.seen;
}

std::optional<HostIdentity> parseHostIdentity(std::string_view line)
{
    if (!line.starts_with(hostIdentityLabel))
        return std::nullopt;
    line.remove_prefix(hostIdentityLabel.size());
    std::string_view fields[5];
    for (std::string_view& field : fields) {
        const std::size_t end = line.find(separator);
        field = line.substr(0, end);
        line = end == line.npos ? std::string_view() : line.substr(end + 1);
    }
    HostIdentity identity{-1, std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                          std::string(fields[4])};
    if (std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), identity.rank).ec != std::errc{} ||
        identity.name.empty() || identity.computer.empty())
        return std::nullopt;
    return identity;
}

} // namespace Ventrix::Mpi
