#include "Ventrix/Settings/GPUSolverSettings.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void GPUSolverSettings::describe(const SettingsText& text)
{
    text.flag("Store GPU Solver Data", storeGpuSolverData, "Store GPU");
    text.flag("Skip GPU Memory Check", skipGpuMemoryCheck, "Skip GPU");
    text.flag("Save AMGX Log File", saveAmgxLogFile, "Save AMGX");
    text.optionalValue("Minimum GPU Matrix Size=", "Error reading minimum GPU matrix size\n", minimumGpuMatrixSize,
                       "Minimum GPU");
}

} // namespace Ventrix
