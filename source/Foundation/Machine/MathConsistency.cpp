#include "Foundation/Machine/MathConsistency.h"

#include <string_view>

#ifdef __x86_64__
#ifdef __clang__
#define _Bool bool // the header is written in C, whose name GCC's C++ knows too
#endif
#include <sys/platform/x86.h>
#undef _Bool
#endif

bool isFusedMultiplyAddEnabled()
{
#ifdef __x86_64__
    return CPU_FEATURE_ACTIVE(FMA);
#else
    return true;
#endif
}

std::optional<std::string> tunablesWithoutFusedMultiplyAdd(const std::string& tunables)
{
    // At the end, where it wins over any earlier setting of the same tunable.
    constexpr std::string_view setting = "glibc.cpu.hwcaps=-FMA,-FMA4";
    if (tunables.ends_with(setting))
        return std::nullopt;
    return (tunables.empty() ? std::string() : tunables + ':').append(setting);
}
