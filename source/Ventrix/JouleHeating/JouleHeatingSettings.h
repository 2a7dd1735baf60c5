#pragma once

#include "Ventrix/LinearSolvers/AMGXCntrl.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Settings/IterationLimits.h"

#include <string>

namespace Ventrix {

class SettingsText;

/// The heat that electric currents release, and the solve of their potential.
struct JouleHeatingSettings {
    bool enabled = false;
    bool solveForElectricPotential = true; ///< false: only prescribed current densities
    bool useLocalSolution = true;
    bool allowSolutionToContinue = false;
    bool useGradientReconstruction = false;
    bool useRegionSolvers = false;
    bool useMPI = false; ///< shares the regions out among the processes
    bool correctCurrentOnlyRegionBoundaries = false;
    std::string linearSolverName = LinearSolverNames::conjugateResidual;
    int solutionInterval = 1; ///< temperature solves between two updates
    IterationLimits limits{.maxIterations = 100};
    AMGXCntrl amgx;
    bool saveRegionGeometries = false;

    bool usesGpuSolver() const;
    void describe(const SettingsText& text);
};

} // namespace Ventrix
