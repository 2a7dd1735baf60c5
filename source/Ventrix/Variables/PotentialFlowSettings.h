#pragma once

#include "Ventrix/Settings/IterationLimits.h"

#include <string>

namespace Ventrix {

class SettingsText;

/// The potential flow that gives a solve its first velocities.
struct PotentialFlowSettings {
    bool enabled = false;
    bool useRegionSolvers = false; ///< one system for each flow region, in place of the whole field
    bool reorderCells = false;
    bool doublePrecision = false;
    std::string linearSolverName;
    bool useCoarseRegionSolvers = false;
    int coarseCellThreshold = 50000; ///< regions with more cells start from a coarse system
    bool velocityOnly = false;
    IterationLimits limits{.maxIterations = 1000};

    void describe(const SettingsText& text);
};

} // namespace Ventrix
