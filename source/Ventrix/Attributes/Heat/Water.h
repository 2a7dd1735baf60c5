#pragma once

#include "Foundation/Maths/Psychrometry.h"

namespace Ventrix::Water {

inline constexpr double density = 1000; ///< kg/m³

/// J/kg that air at `airTemperature` gives up to warm and evaporate water sprayed at `waterTemperature`.
constexpr double evaporationHeat(double airTemperature, double waterTemperature)
{
    constexpr double latentHeatAtRoomTemperature = 2450000;
    return (airTemperature - waterTemperature) * Psychrometry::specificHeatOfWater + latentHeatAtRoomTemperature;
}

} // namespace Ventrix::Water
