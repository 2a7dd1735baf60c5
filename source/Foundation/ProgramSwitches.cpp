#include "Foundation/ProgramSwitches.h"

#include "Foundation/FileSystem/Environment.h"

const ProgramSwitches& ProgramSwitches::instance()
{
    using FileSystem::hasEnvironmentVariable;
    static const ProgramSwitches switches{
        .reportFaults = hasEnvironmentVariable("KV_ORVIX_REPORT_STRUCTURED_EXCEPTIONS"),
        .plainSolverInput = hasEnvironmentVariable("KV_ORVIXCFDJOB_NOENCRYPT"),
        .solverOutputToLog = hasEnvironmentVariable("KV_ORVIX_USE_STDOUT_IN_LOG"),
        .useSolverProgressFile = !hasEnvironmentVariable("KV_ORVIX_USE_NOVENTRIXPROGRESSFILE"),
        .showSolverInformational = hasEnvironmentVariable("KV_ORVIX_SHOW_SOLVER_INFORMATIONAL"),
        .showSolverDebug = hasEnvironmentVariable("KV_ORVIX_SHOW_SOLVER_DEBUG")};
    return switches;
}

namespace {

[[maybe_unused]] const ProgramSwitches& readBeforeMain = ProgramSwitches::instance();

} // namespace
