#include "Foundation/FileSystem/MachineInfo.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Numbers.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace FileSystem::MachineInfo {

namespace {

std::optional<unsigned> countOverride(const std::string& variable)
{
    return Utilities::parseLeadingNumber<unsigned>(getEnvironmentVariable(variable));
}

/// The paths of the kernel's devices of one kind, such as "cpu0" and "cpu1".
std::vector<std::string> devices(const std::string& kind)
{
    const std::string folder = "/sys/devices/system/" + kind;
    std::vector<std::string> paths;
    for (const std::string& name : DirectoryListing(folder))
        if (name.starts_with(kind) && Utilities::parseNumber<unsigned>(name.substr(kind.size())))
            paths.push_back(Path::join(folder, name));
    return paths;
}

unsigned countCores()
{
    std::set<std::string> cores; // the threads of one core list the same siblings
    for (const std::string& processor : devices("cpu")) {
        Kvifstream file(processor + "/topology/thread_siblings_list");
        if (std::string siblings; CustomStreams::getlineWithoutCR(file, siblings))
            cores.insert(siblings);
    }
    return static_cast<unsigned>(cores.size());
}

} // namespace

unsigned numberOfProcessors()
{
    static const auto given = countOverride("KV_ORVIX_MACHINE_CORES");
    if (given)
        return *given;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : std::thread::hardware_concurrency();
}

unsigned numberOfPhysicalProcessors()
{
    static const auto given = countOverride("KV_ORVIX_MACHINE_PHYSCORES");
    if (given)
        return *given;
    const unsigned cores = countCores();
    return cores > 0 ? cores : numberOfProcessors();
}

unsigned numberOfSockets()
{
    static const auto given = countOverride("KV_ORVIX_MACHINE_SOCKETS");
    return given ? *given : static_cast<unsigned>(devices("node").size());
}

std::uint64_t getTotalPhysicalMemory()
{
    return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::string computername()
{
    utsname system;
    return uname(&system) == 0 ? system.nodename : getEnvironmentVariable("HOSTNAME");
}

std::string username()
{
    passwd entry;
    passwd* found = nullptr;
    std::array<char, 16384> storage;
    getpwuid_r(geteuid(), &entry, storage.data(), storage.size(), &found);
    return found ? found->pw_name : getEnvironmentVariable("USER");
}

} // namespace FileSystem::MachineInfo
