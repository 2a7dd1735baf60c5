#include "Ventrix/Radiation/ThermalComfortSettings.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

namespace {

void describeControl(Record r, std::string_view heading, IterationLimits& limits)
{
    r.heading(heading);
    r = r.indented(6);
    r.keyed("Termination Criterion=", "termination criterion!", limits.terminationCriterion);
    r.keyed("Max Number Of Iterations=", "max number of iterations!", limits.maxIterations);
    r.keyed("Inner Iteration Residual Reduction=", "inner iteration residual reduction!",
            limits.innerTerminationCriterion);
    r.keyed("Max Number Of Inner Iterations=", "max number of inner iterations!", limits.maxInnerIterations);
}

} // namespace

void ThermalComfortSettings::describe(const SettingsText& text)
{
    if (!text.onOff("Thermal Comfort", active) || !active ||
        !text.optionalValue("Metabolic Rate=", "Error reading metabolic rate!\n", metabolicRate))
        return;
    text.value("External Work=", "Error reading external work!\n", externalWork);
    text.value("Clothing Thermal Resistance=", "Error reading clothing thermal resistance!\n",
               clothingThermalResistance);
    text.value("Air Water Vapour Pressure=", "Error reading air water vapour pressure!\n", airWaterVapourPressure);
    text.value("Above Floor Level=", "Error reading above floor level!\n", aboveFloorLevel);

    text.optionalValue("Show Auxiliary Variables=", "Error reading show auxiliary variable control!\n",
                       onOff(showAuxiliaryVariables), "Show");
    text.optionalValue("Ignore Solar Radiation=", "Error reading ignore solar radiation!\n",
                       onOff(ignoreSolarRadiation), "Ignore Solar");
    // The message keeps its old words, "ignore solar intesity", by which users know it from earlier versions.
    text.optionalValue("Solar Intensity factor=", "Error reading ignore solar intesity factor!\n", solarIntensityFactor,
                       "Solar Intensity");
    if (text.optionalValue("Solve For Radiosity Temperature=", "Error reading solve for radiosity temperature!\n",
                           onOff(solveForRadiosityTemperature), "Solve For") &&
        solveForRadiosityTemperature && text.comesNext("Gap Iteration")) {
        describeControl(text.record(), "Gap Iteration Control", gapControl);
        describeControl(text.record(), "Radiosity Iteration Control", radiosityControl);
    }
}

} // namespace Ventrix
