#pragma once

#include "Ventrix/Settings/IterationLimits.h"

namespace Ventrix {

class SettingsText;

/// The occupant that the comfort indices are for, and the radiosity solves that give the radiant temperature.
struct ThermalComfortSettings {
    static constexpr IterationLimits defaultLimits{.maxIterations = 5, .innerTerminationCriterion = 1e-4f};

    bool active = false;
    float metabolicRate = 58.15f;        ///< W/m²
    float externalWork = 0;              ///< W/m²
    float clothingThermalResistance = 1; ///< clo
    float airWaterVapourPressure = 1400; ///< Pa
    float aboveFloorLevel = 1.8f;        ///< the height of the occupied zone, m
    bool showAuxiliaryVariables = false;
    bool ignoreSolarRadiation = false;
    float solarIntensityFactor = 0.25f;
    bool solveForRadiosityTemperature = true; ///< false: the radiant temperature is that of the air
    IterationLimits gapControl = defaultLimits;
    IterationLimits radiosityControl = defaultLimits;

    void describe(const SettingsText& text);
};

} // namespace Ventrix
