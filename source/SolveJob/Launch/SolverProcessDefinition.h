#pragma once

#include "SolveJob/Launch/ProcessDefinition.h"

namespace Utilities::ProcessHelpers {

struct SolverLaunch {
    int processCount = 1;          ///< with 0 the solver is started without `mpiexec`
    std::string machineFile{};     ///< may be empty
    std::string executable{};      ///< empty: Ventrix
    std::string solverDirectory{}; ///< where a relative `executable` lies; empty: beside this program
};

/// The process that solves what the input file names: a site's script "ParallelSolve.bat" beside this program, or else
/// the solver under `mpiexec`. Throws when the solver, the machine file or MPI cannot be found.
ProcessDefinition createSolverProcessDefinition(const SolverLaunch& launch, const std::string& inputFile);

/// The solver under `mpiexec` with one of its checks in place of an input file: that of MPI
/// (`Ventrix/Parallel/MpiSelfTest.h`) or that of the computers (`Ventrix/Parallel/HostIdentity.h`). A site's script is
/// passed over, since it knows only solves. A `file` for the check to read follows the argument, passed as an input file
/// would be. Throws as above.
ProcessDefinition createSolverCheckDefinition(const SolverLaunch& launch, std::string_view argument,
                                              const std::string& file = {});

/// Whether a site's script starts the solves in place of `mpiexec`.
bool launchesThroughSiteScript();

} // namespace Utilities::ProcessHelpers
