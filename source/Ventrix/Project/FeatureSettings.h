#pragma once

#include "Ventrix/Analysis/EffectivenessCntrl.h"
#include "Ventrix/Analysis/ExergyLossSettings.h"
#include "Ventrix/Attributes/Heat/ThermalResistorNetworkCntrl.h"
#include "Ventrix/Decomposition/DecompositionSettings.h"
#include "Ventrix/Decomposition/EmulatorSettings.h"
#include "Ventrix/Export/DataConverter.h"
#include "Ventrix/HybridCells/HybridCellSettings.h"
#include "Ventrix/JouleHeating/JouleHeatingSettings.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/SolarRadiationSettings.h"
#include "Ventrix/Radiation/ThermalComfortSettings.h"
#include "Ventrix/Settings/CheckPointSettings.h"
#include "Ventrix/Settings/GPUSolverSettings.h"
#include "Ventrix/Variables/PotentialFlowSettings.h"
#include "Ventrix/Variables/VariableFieldInitialiser.h"

namespace Ventrix {

/// The blocks of the project file that belong to the optional models and outputs. Heat radiation and the
/// effectiveness indices are on in a new project; all else is off.
struct FeatureSettings {
    CheckPointSettings checkPoints;
    EffectivenessCntrl effectiveness;
    ThermalComfortSettings thermalComfort;
    SolarRadiationSettings solarRadiation;
    HeatRadiationSettings heatRadiation;
    JouleHeatingSettings jouleHeating;
    ExergyLossSettings exergyLoss;
    bool wallDistance = false;
    VariableFieldInitialiser fieldInitialiser;
    HybridCellSettings hybridCells;
    GPUSolverSettings gpu;
    PotentialFlowSettings potentialFlow;
    ThermalResistorNetworkCntrl resistorNetworks;
    EmulatorSettings emulator;
    DataConverterList converters;
    DecompositionSettings decomposition;
};

} // namespace Ventrix
