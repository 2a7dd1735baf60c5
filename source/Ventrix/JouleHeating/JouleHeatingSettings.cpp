#include "Ventrix/JouleHeating/JouleHeatingSettings.h"

#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

bool JouleHeatingSettings::usesGpuSolver() const
{
    return linearSolverName == LinearSolverNames::distributedGpuMultigrid ||
           linearSolverName == LinearSolverNames::gpuMultigrid ||
           linearSolverName == LinearSolverNames::gpuMultigridDenseCoarse;
}

void JouleHeatingSettings::describe(const SettingsText& text)
{
    text.onOff("Joule Heating", enabled);
    if (!enabled)
        return;
    text.flag("Solve For Electric Potential", solveForElectricPotential, "Solve For Electric");
    if (!solveForElectricPotential)
        return;
    text.flag("Use Local Solution", useLocalSolution);
    text.flag("Allow Solution To Continue", allowSolutionToContinue);
    text.flag("Use Gradient Reconstruction", useGradientReconstruction, "Use Gradient");
    text.flag("Use Region Solvers", useRegionSolvers);
    text.flag("Use MPI", useMPI);
    text.flag("Correct Current Only Region Boundaries", correctCurrentOnlyRegionBoundaries, "Correct Current");
    text.linearSolverName(linearSolverName, "Linear Solver", "MR");
    text.optionalValue("Solution Interval=", "Error reading joule heating solution interval!\n", solutionInterval);
    limits.describe(text, "joule heating");
    if (usesGpuSolver())
        text.delegate([&](std::istream& in) { amgx.read(in); }, [&](std::ostream& out) { amgx.write(out); });
    text.flag("Save Region Geometries", saveRegionGeometries, "Save Region");
}

} // namespace Ventrix
