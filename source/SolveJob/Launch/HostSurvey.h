#pragma once

#include "SolveJob/Launch/SolverProcessDefinition.h"

#include <functional>
#include <string>
#include <vector>

namespace CFDSolveJob {

/// A computer that ranks of a solve run on.
struct RankHost {
    std::string name;
    std::string addresses;
    std::vector<int> ranks;
};

/// Starts the solver's report of its computers (`Ventrix -hostIdentity`) as the launch would start the solve, and
/// gives the computers in the order of their first ranks. Throws when the report cannot be made: the solve could not
/// start either. It ends early when `isCancelled` says so.
std::vector<RankHost> surveyHosts(const Utilities::ProcessHelpers::SolverLaunch& launch,
                                  const std::function<bool()>& isCancelled);

/// Throws, naming them, when two computers have one name: Open MPI would take them for one.
void requireDistinctNames(const std::vector<RankHost>& hosts);

/// A line for each computer: "hosta (10.77.0.1): ranks 0, 1".
std::string describe(const std::vector<RankHost>& hosts);

} // namespace CFDSolveJob
