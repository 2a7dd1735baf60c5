#pragma once

#include "SolveJob/Launch/ProcessDefinition.h"

#include <string_view>

namespace Utilities::ProcessHelpers {

enum class MPIVendor { OpenMPI, Microsoft, Intel };

/// By what follows the last "_" of the program's name: "msmpi" or "impi". Any other runs under Open MPI, where on
/// Windows it would run under Microsoft MPI: that product does not exist on this platform, whose own MPI is Open MPI,
/// and so the plain solver, named after neither, is started by the launcher that is there.
MPIVendor mpiVendorOf(std::string_view program);

/// The `mpiexec` that starts `processCount` copies of a program; a count of 0 is left to it. The words of
/// KV_ORVIX_MPI_ARGS are added to its options, and replace those of the same meaning. Throws when the vendor's
/// installation cannot be used.
ProcessDefinition createMPIProcessDefinition(const ProcessDefinition& program, int processCount,
                                             const std::string& machineFile);

/// At every space. Double quotes hold spaces together, and a caret takes the next character as it is.
std::vector<std::string> splitCommandLine(std::string_view text);

} // namespace Utilities::ProcessHelpers
