#pragma once

namespace Ventrix {

/// What enters a counter-flow cooling tower. Temperatures are in °C and flows in kg/s.
struct TowerInlets {
    double hotWater = 0;
    double waterFlow = 0;
    double airTemperature = 0;
    double airMoisture = 0; ///< kg per kg of moist air
    double airFlow = 0;
    double airDensity = 0; ///< kg/m³
};

struct TowerOutlets {
    double coldWater = 0;
    double airTemperature = 0;
    double airMoisture = 0;
};

/// Merkel's integral of c dT / (h_saturated - h_air) from the cold to the hot water; 0 when no tower could do it.
/// `waterToAir` is the ratio of the mass flows.
double merkelNumber(double hotWater, double coldWater, double wetBulb, double waterToAir, double airDensity);

/// `coefficient` is the Merkel number times the water flow, kg/s.
TowerOutlets solveCoolingTower(const TowerInlets& inlets, double coefficient);

} // namespace Ventrix
