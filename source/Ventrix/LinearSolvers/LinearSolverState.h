#pragma once

#include "Ventrix/LinearSolvers/SolverTimes.h"

#include <string>

namespace Ventrix {

/// When an iteration of a TSolver stops.
struct StopCriteria {
    int maxIterations = 0;
    double relativeReduction = 0; ///< at this fraction of the first residual
    double absoluteTolerance = 0; ///< when above 0, also at this residual ("CR" and "AMG" only)
};

/// Residuals are L1 norms over all ranks.
struct SolveStatistics {
    int iterations = 0; ///< of the last solve; for multigrid, the sweeps on the finest level
    int totalIterations = 0;
    double initialResidual = 0;
    double finalResidual = 0;

    void addIterations(int count)
    {
        iterations = count;
        totalIterations += count;
    }
};

/// The part of a TLinearSolver that does not depend on its precision.
struct LinearSolverState {
    std::string name;
    StopCriteria criteria;
    SolveStatistics statistics;
    SolverTimes times; ///< summed over all solves
};

} // namespace Ventrix
