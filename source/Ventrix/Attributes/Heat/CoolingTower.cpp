#include "Ventrix/Attributes/Heat/CoolingTower.h"

#include "Foundation/Maths/Psychrometry.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

using namespace Psychrometry;

namespace {

constexpr double tolerance = 0.001; // K

struct MoistAir {
    double moisture = 0;
    double enthalpy = 0;
};

MoistAir saturatedAir(double temperature, double density)
{
    const double moisture = saturationHumidity(temperature, temperature, density);
    return {moisture, enthalpy(temperature, humidityRatio(moisture))};
}

struct TowerTop {
    double water = 0; ///< °C
    MoistAir air;
};

/// Follows the air up the tower from water that leaves at `coldWater`. It ends early where the water reaches `stop`.
TowerTop integrateCoolingTower(const TowerInlets& inlets, double coefficient, double coldWater, double stop)
{
    // Steps of half a transfer unit at most. Long before the last of so many, the air is in balance with the water.
    constexpr double minSteps = 50;
    constexpr double maxSteps = 100000;
    const double transferUnits = std::min(coefficient / inlets.airFlow, maxSteps / 2);
    const int steps = static_cast<int>(std::max(2 * transferUnits, minSteps));
    const double share = transferUnits / steps;
    const double risePerEnthalpy = inlets.airFlow / (specificHeatOfWater * inlets.waterFlow);

    TowerTop top{coldWater, {inlets.airMoisture, enthalpy(inlets.airTemperature, humidityRatio(inlets.airMoisture))}};
    for (int step = 0; step < steps; ++step) {
        const MoistAir film = saturatedAir(top.water, inlets.airDensity);
        const double rise = (film.enthalpy - top.air.enthalpy) * share * risePerEnthalpy;
        const bool stops = top.water + rise > stop;
        const double part = stops ? (stop - top.water) / rise : 1;
        top.water += part * rise;
        top.air.enthalpy += part * share * (film.enthalpy - top.air.enthalpy);
        top.air.moisture += part * share * (film.moisture - top.air.moisture);
        if (stops)
            break;
    }
    return top;
}

TowerOutlets outletsOf(double coldWater, const MoistAir& air)
{
    return {coldWater, temperatureOfEnthalpy(air.enthalpy, humidityRatio(air.moisture)), air.moisture};
}

} // namespace

double merkelNumber(double hotWater, double coldWater, double wetBulb, double waterToAir, double airDensity)
{
    if (hotWater <= coldWater || coldWater <= wetBulb)
        return 0;
    constexpr int steps = 100;
    const double step = (hotWater - coldWater) / steps;
    const double inletEnthalpy = saturatedAir(wetBulb, airDensity).enthalpy;
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        const double rise = (i + 0.5) * step;
        const double airEnthalpy = inletEnthalpy + rise * specificHeatOfWater * waterToAir;
        const double drivingForce = saturatedAir(coldWater + rise, airDensity).enthalpy - airEnthalpy;
        if (!(drivingForce > 0))
            return 0;
        sum += step / drivingForce;
    }
    return specificHeatOfWater * sum;
}

TowerOutlets solveCoolingTower(const TowerInlets& inlets, double coefficient)
{
    const double hotWater = inlets.hotWater;
    const double wetBulb = wetBulbTemperature(inlets.airMoisture, inlets.airTemperature, inlets.airDensity);
    // Without air, water or transfer, or with hot water no warmer than the wet bulb, the tower cools nothing and the
    // streams pass as they came: the scaling of the coefficient and the steps of the integration divide by both flows,
    // and a run that stops its fans or its water would otherwise hand the air a temperature that is not a number.
    if (!(inlets.airFlow > 0 && inlets.waterFlow > 0 && coefficient > 0 && hotWater - wetBulb > tolerance))
        return {hotWater, inlets.airTemperature, inlets.airMoisture};

    constexpr int maxBisections = 100;
    double low = wetBulb;
    double high = hotWater;
    for (int i = 0; i < maxBisections; ++i) {
        // A trial that is too warm would run on until the water boils: a kelvin too many says as much.
        const double coldWater = (low + high) / 2;
        const TowerTop top = integrateCoolingTower(inlets, coefficient, coldWater, hotWater + 1);
        if (std::abs(top.water - hotWater) <= tolerance)
            return outletsOf(coldWater, top.air);
        (top.water > hotWater ? high : low) = coldWater;
    }
    // The tower is larger than its water needs.
    return outletsOf(wetBulb, integrateCoolingTower(inlets, coefficient, wetBulb, hotWater).air);
}

} // namespace Ventrix
