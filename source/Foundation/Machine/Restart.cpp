#include "Foundation/Machine/Restart.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Machine/LargePages.h"
#include "Foundation/Machine/MathConsistency.h"

#include <unistd.h>

std::optional<std::string> tunablesForStart(const std::string& tunables, bool withoutFusedMultiplyAdd)
{
    std::optional<std::string> start = tunablesForLargePages(tunables);
    if (withoutFusedMultiplyAdd)
        if (std::optional<std::string> hidden = tunablesWithoutFusedMultiplyAdd(start.value_or(tunables)))
            start = std::move(hidden);
    return start;
}

void restartWithTunables(char** argv, bool withoutFusedMultiplyAdd)
{
    constexpr const char* variable = "GLIBC_TUNABLES";
    const std::optional<std::string> tunables = tunablesForStart(FileSystem::getEnvironmentVariable(variable),
                                                                 withoutFusedMultiplyAdd && isFusedMultiplyAddEnabled());
    if (tunables && FileSystem::setEnvironmentVariable(variable, *tunables))
        execv(FileSystem::getApplicationPath().c_str(), argv);
}
