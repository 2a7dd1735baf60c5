#include "Ventrix/Decomposition/EmulatorSettings.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void EmulatorSettings::describe(const SettingsText& text)
{
    text.onOff("Parallel Solver Emulator", on);
    if (!on)
        return;
    text.value("Precision=", "Error reading solver precision!\n", zeroOrOne(doublePrecision));
    text.value("Number Of Partitions=", "Error reading number of partitions!\n", numberOfPartitions);
    text.value("Coupling Level=", "Error reading coupling level!\n", couplingLevel);
}

} // namespace Ventrix
