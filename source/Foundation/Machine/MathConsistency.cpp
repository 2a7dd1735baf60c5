#include "Foundation/Machine/MathConsistency.h"

#include "Foundation/FileSystem/Environment.h"

#include <string_view>
#include <unistd.h>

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

void restartWithoutFusedMultiplyAdd(char** argv)
{
    constexpr const char* variable = "GLIBC_TUNABLES";
    constexpr std::string_view setting = "glibc.cpu.hwcaps=-FMA,-FMA4";

    std::string tunables = FileSystem::getEnvironmentVariable(variable);
    if (!isFusedMultiplyAddEnabled() || tunables.ends_with(setting))
        return;
    tunables.append(tunables.empty() ? "" : ":").append(setting);
    if (FileSystem::setEnvironmentVariable(variable, tunables))
        execv(FileSystem::getApplicationPath().c_str(), argv);
}
