#pragma once

#include <cstdint>

namespace FileSystem {

/// The bytes of this process that are resident in memory; 0 when the kernel does not say.
std::uint64_t workingSetSize();

/// What the memory of this computer allows a solve, in bytes.
struct MemoryRoom {
    std::uint64_t available = 0; ///< the system's free memory, or what is left of this control group's limit
    /// What this process may still take of its address space (`ulimit -v`); that of the system when it has no limit.
    std::uint64_t forThisProcess = 0;
    std::uint64_t processLimit = 0; ///< `ulimit -v`, or 0 when the process has none
    std::uint64_t processInUse = 0; ///< of that limit, when there is one
};
MemoryRoom memoryRoom();

} // namespace FileSystem
