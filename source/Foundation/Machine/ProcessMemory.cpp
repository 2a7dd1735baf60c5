#include "Foundation/Machine/ProcessMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace FileSystem {

namespace {

constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

/// The value of a line "name: 123 kB" of a file of /proc, in bytes.
std::uint64_t procValue(const char* file, const std::string& name)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ':'))
            return std::stoull(line.substr(name.size() + 1)) * 1024;
    return unknown;
}

std::uint64_t readNumber(const std::string& file)
{
    std::ifstream in(file);
    std::uint64_t value = 0;
    return in >> value ? value : unknown; // "max" has no number
}

/// What is left of the limit of the control group (version 2) that this process is in.
std::uint64_t controlGroupRoom()
{
    std::ifstream membership("/proc/self/cgroup");
    for (std::string line; std::getline(membership, line);) {
        if (!line.starts_with("0::"))
            continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const std::uint64_t limit = readNumber(folder + "/memory.max");
        const std::uint64_t used = readNumber(folder + "/memory.current");
        if (limit != unknown && used != unknown)
            return limit > used ? limit - used : 0;
    }
    return unknown;
}

} // namespace

std::uint64_t workingSetSize()
{
    std::uint64_t totalPages = 0;
    std::uint64_t residentPages = 0;
    std::ifstream("/proc/self/statm") >> totalPages >> residentPages;
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

MemoryRoom memoryRoom()
{
    std::uint64_t available = procValue("/proc/meminfo", "MemAvailable");
    if (available == unknown)
        available = static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    available = std::min(available, controlGroupRoom());

    MemoryRoom room{available, available};
    if (rlimit limit{}; getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t used = procValue("/proc/self/status", "VmSize");
        const std::uint64_t left = used == unknown || used > limit.rlim_cur ? 0 : limit.rlim_cur - used;
        room.forThisProcess = std::min(room.forThisProcess, left);
        room.processLimit = limit.rlim_cur;
        room.processInUse = used == unknown ? 0 : used;
    }
    return room;
}

} // namespace FileSystem
