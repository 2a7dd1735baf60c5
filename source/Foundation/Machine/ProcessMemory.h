#pragma once

#include <cstdint>

namespace FileSystem {

/// The bytes of this process that are resident in memory; 0 when the kernel does not say.
std::uint64_t workingSetSize();

} // namespace FileSystem
