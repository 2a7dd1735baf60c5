#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

/// A check that the ranks of a run can reach each other, which `Ventrix -mpiTest` makes under `mpiexec`.
namespace Ventrix::Mpi {

/// The solver's argument for the check, in place of an input file. No input file has this name: the runner always
/// gives its folder too.
inline constexpr std::string_view selfTestArgument = "-mpiTest";

/// The first two lines of the report, each followed by a number: the ranks, and the sum over them.
inline constexpr std::string_view selfTestRanksLabel = "MPI Test Ranks : ";
inline constexpr std::string_view selfTestSumLabel = "MPI Test Sum : ";

/// The sum when each of `ranks` ranks adds its rank plus one.
constexpr std::int64_t selfTestSum(std::int64_t ranks)
{
    return ranks * (ranks + 1) / 2;
}

/// Collective: each rank adds its rank plus one, then all meet at a barrier. The root writes the number of ranks, the
/// sum with the one expected, and the library's version lines. True on every rank when the sum is right, which it is
/// only if each rank took part once.
bool selfTest(std::ostream& report);

} // namespace Ventrix::Mpi
