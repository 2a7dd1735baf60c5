#pragma once

#include <filesystem>
#include <string>

namespace Support {

/// The emulator that runs a build on the base processor of x86-64 (Westmere, without AVX): Debian's qemu-user.
inline const std::filesystem::path baseProcessorEmulator = "/usr/bin/qemu-x86_64";

/// Why this run cannot compare the versions built for AVX with those for the base processor, or "" when it can.
inline std::string whyTheBaseProcessorCannotBeCompared()
{
#ifdef __SANITIZE_ADDRESS__
    return "The emulator cannot run the sanitizers' build, whose shadow memory it does not map.";
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? "" : "This processor has no AVX: the other tests ran the base versions.";
#endif
}

} // namespace Support
