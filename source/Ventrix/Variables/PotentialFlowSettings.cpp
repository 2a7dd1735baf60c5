#include "Ventrix/Variables/PotentialFlowSettings.h"

#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void PotentialFlowSettings::describe(const SettingsText& text)
{
    text.flag("Use Potential Flow Solver", enabled);
    if (!enabled)
        return;
    text.flag("Use Region Solvers", useRegionSolvers);
    text.flag("Reorder Solution Region Cell Indices", reorderCells, "Reorder Solution");
    text.flag("Use Double Precision", doublePrecision, "Use Double");
    text.linearSolverName(linearSolverName, "Linear", LinearSolverNames::conjugateResidual);
    if (text.flag("Use Coarse Region Solvers", useCoarseRegionSolvers, "Use Coarse"))
        text.value("Coarse Cell Threshold=", "Error reading potential solver coarse cell threshold!\n",
                   coarseCellThreshold);
    text.flag("Only Velocity Initialization", velocityOnly, "Only Velocity");
    limits.describe(text, "flow potential");
}

} // namespace Ventrix
