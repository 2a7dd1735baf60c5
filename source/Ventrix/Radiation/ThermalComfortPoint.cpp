// The numbers are those of the standard's formulas.

#include "Ventrix/Radiation/ThermalComfortPoint.h"

#include "Ventrix/Regions/RadiantExchange.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

void ThermalComfortPoint::findClothingTemperature()
{
    constexpr int maximumSteps = 10;
    constexpr double tolerance = 0.001, resistancePerClo = 0.155, bodyEmission = 3.96e-8;
    const double resistance = resistancePerClo * clothingThermalResistance;
    const double skin = 308.7 - 0.028 * (metabolicRate - externalWork);
    const double forced = 12.1 * std::sqrt(airSpeed);
    const auto radiation =
        RadiantExchange{1, fourthPower(meanRadiantTemperature)} * (bodyEmission * clothingAreaFactor);

    double& clothing = clothingSurfaceTemperature = airTemperature;
    const auto updateLosses = [&] {
        const double excess = clothing - airTemperature;
        convectiveCoefficient = std::max(forced, 2.38 * std::sqrt(std::sqrt(std::max(excess, 0.0))));
        convectionLoss = clothingAreaFactor * convectiveCoefficient * excess;
        radiationLoss = -radiation.gain(clothing);
    };
    updateLosses();
    for (int i = 0; i < maximumSteps; ++i) {
        const double convectionSlope =
            clothingAreaFactor * convectiveCoefficient * (convectiveCoefficient > forced ? 1.25 : 1);
        const double step = (skin - clothing - resistance * (radiationLoss + convectionLoss)) /
                            (1 + resistance * (radiation.slope(clothing) + convectionSlope));
        clothing += step;
        updateLosses();
        if (std::abs(step) < tolerance * clothing)
            break;
    }
}

double ThermalComfortPoint::draughtRating() const
{
    constexpr double stillAir = 0.05, skinTemperature = 307, percent = 100; // 307 K, as in the respiration loss
    if (airSpeed <= stillAir || airTemperature >= skinTemperature)
        return 0;
    // The formula takes the turbulence intensity in percent.
    return std::min(percent, (skinTemperature - airTemperature) * std::pow(airSpeed - stillAir, 0.62) *
                                 (0.3693 * airSpeed * percent * turbulenceIntensity + 3.14));
}

void ThermalComfortPoint::evaluate()
{
    constexpr double restingRate = 58.15;
    const double clo = clothingThermalResistance, net = metabolicRate - externalWork;
    clothingAreaFactor = clo < 0.5 ? 1 + 0.2 * clo : 1.05 + 0.1 * clo;
    findClothingTemperature();
    skinLoss = 3.05e-3 * (5733 - 6.99 * net - airWaterVapourPressure) + 0.42 * std::max(net - restingRate, 0.0);
    respirationLoss = metabolicRate * (1.7e-5 * (5867 - airWaterVapourPressure) + 0.0014 * (307 - airTemperature));

    const double load = net - skinLoss - respirationLoss - radiationLoss - convectionLoss;
    pmv = (0.303 * std::exp(-0.036 * metabolicRate) + 0.028) * load;
    ppd = 100 - 95 * std::exp(-(0.03353 * fourthPower(pmv) + 0.2179 * pmv * pmv));
    draughtRisk = draughtRating();
}

} // namespace Ventrix
