#include "Foundation/Machine/Restart.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Machine/LargePages.h"
#include "Foundation/Machine/MathConsistency.h"

#include <sys/resource.h>
#include <unistd.h>

std::optional<std::string> tunablesForStart(const std::string& tunables, bool withoutFusedMultiplyAdd)
{
    std::optional<std::string> start = tunablesForLargePages(tunables);
    if (withoutFusedMultiplyAdd)
        if (std::optional<std::string> hidden = tunablesWithoutFusedMultiplyAdd(start.value_or(tunables)))
            start = std::move(hidden);
    return start;
}

namespace {

/// Under a limit of the address space (ulimit -v) the heap's padding is room that the limit may not have: the
/// allocator then fails with memory to spare, first of all in the start-up of a library that aborts for it.
bool hasAddressSpaceLimit()
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

} // namespace

void restartWithTunables(char** argv, bool withoutFusedMultiplyAdd)
{
    constexpr const char* variable = "GLIBC_TUNABLES";
    const std::string now = FileSystem::getEnvironmentVariable(variable);
    const bool hidesFusedMultiplyAdd = withoutFusedMultiplyAdd && isFusedMultiplyAddEnabled();
    const std::optional<std::string> tunables = !hasAddressSpaceLimit() ? tunablesForStart(now, hidesFusedMultiplyAdd)
                                                : hidesFusedMultiplyAdd ? tunablesWithoutFusedMultiplyAdd(now)
                                                                        : std::nullopt;
    if (tunables && FileSystem::setEnvironmentVariable(variable, *tunables))
        execv(FileSystem::getApplicationPath().c_str(), argv);
}
