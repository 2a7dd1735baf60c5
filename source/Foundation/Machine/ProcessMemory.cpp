#include "Foundation/Machine/ProcessMemory.h"

#include <fstream>
#include <unistd.h>

namespace FileSystem {

std::uint64_t workingSetSize()
{
    std::uint64_t totalPages = 0;
    std::uint64_t residentPages = 0;
    std::ifstream("/proc/self/statm") >> totalPages >> residentPages;
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace FileSystem
