#pragma once

#include "SolveJob/Launch/SolverProcessDefinition.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace CFDSolveJob {

/// A computer that ranks of a solve run on.
struct RankHost {
    std::string name;
    std::string addresses;
    std::vector<int> ranks;
    std::vector<int> blind; ///< those of its ranks that do not see the model's folder
};

/// How long the report may take: the launcher reaches every computer and each rank prints one line. A computer that
/// does not answer is given up by ssh once the kernel gives up connecting, which this allows for.
std::chrono::seconds hostCheckTimeLimit();

/// Starts the solver's report of its computers (`Ventrix -hostIdentity`) as the launch would start the solve, and
/// gives the computers in the order of their first ranks. Each rank reads a file with a new random token that this
/// writes in `folder`, the model's, for `requireSharedFolder`. Throws when the report cannot be made, naming the
/// computers of the machine file from which no rank reported: the solve could not start either. It ends early, giving
/// no computer, when `isCancelled` says so.
std::vector<RankHost> surveyHosts(const Utilities::ProcessHelpers::SolverLaunch& launch, const std::string& folder,
                                  std::chrono::milliseconds limit, const std::function<bool()>& isCancelled);

/// Throws, naming them, when two computers have one name: Open MPI would take them for one.
void requireDistinctNames(const std::vector<RankHost>& hosts);

/// Throws, naming them, when ranks do not see the model's `folder`: they would fail once the solve starts.
void requireSharedFolder(const std::vector<RankHost>& hosts, const std::string& folder);

/// A line for each computer: "hosta (10.77.0.1): ranks 0, 1".
std::string describe(const std::vector<RankHost>& hosts);

} // namespace CFDSolveJob
