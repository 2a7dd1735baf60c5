#include "Ventrix/Variables/InletTurbulenceProfile.h"

#include <cmath>

namespace Ventrix {
namespace {

constexpr double cMuToThreeQuarters = 0.1643;
constexpr double defaultEnergyShare = 0.001; ///< of the speed squared
constexpr double defaultLengthScaleCoefficient = 0.1;
constexpr double windKappa = 0.435;

} // namespace

TurbulenceValues inletTurbulenceValues(const InletTurbulence& inlet, double speed, double area, double density,
                                       double cMu)
{
    const auto withLengthScale = [=](double k, double coefficient) {
        return TurbulenceValues{k, k * std::sqrt(k) * cMuToThreeQuarters / (coefficient * std::sqrt(area))};
    };
    const double fluctuation = inlet.intensity * speed;
    const double k = 1.5 * fluctuation * fluctuation;
    switch (inlet.specification) {
    case InletTurbulence::Specification::IntensityAndViscosity:
        return {k, density * cMu * k * k / inlet.turbulentViscosity};
    case InletTurbulence::Specification::IntensityAndLengthScale:
        return withLengthScale(k, inlet.lengthScaleCoefficient);
    default: return withLengthScale(defaultEnergyShare * speed * speed, defaultLengthScaleCoefficient);
    }
}

TurbulenceValues LogarithmicWind::turbulenceAt(double height, double vonKarmanConstant, double viscosityConstant) const
{
    const double frictionVelocity =
        vonKarmanConstant * referenceSpeed / std::log((referenceHeight + roughnessLength) / roughnessLength);
    const double stress = frictionVelocity * frictionVelocity;
    return {stress / std::sqrt(viscosityConstant),
            stress * frictionVelocity / (windKappa * (height + roughnessLength))};
}

} // namespace Ventrix
