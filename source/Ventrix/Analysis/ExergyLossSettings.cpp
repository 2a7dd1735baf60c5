#include "Ventrix/Analysis/ExergyLossSettings.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void ExergyLossSettings::describe(const SettingsText& text)
{
    if (text.onOff("Exergy Loss Calculator", enabled) && enabled &&
        text.optionalValue("Reference Temperature=", "Error reading exergy ref. temperature!\n", referenceTemperature))
        text.value("Reference Pressure=", "Error reading exergy ref. pressure!\n", referencePressure);
}

} // namespace Ventrix
