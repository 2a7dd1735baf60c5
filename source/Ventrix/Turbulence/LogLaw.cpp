#include "Ventrix/Turbulence/LogLaw.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

void LogLaw::solve(std::span<const float> reynolds, std::span<float> roots) const
{
    constexpr int newtonSteps = 5;
    // Step by step over all faces, so that the processor need not wait for one logarithm to start the next.
    for (int step = 0; step < newtonSteps; ++step)
        for (std::size_t i = 0; i < roots.size(); ++i) {
            const float scaled = constant * reynolds[i];
            const float argument = scaled * roots[i] + 1.01f; // keeps the logarithm positive in still air
            const float logarithm = std::log(argument);
            roots[i] -= (roots[i] * logarithm - kappa) * logarithm * argument /
                        (kappa * scaled + logarithm * logarithm * argument);
        }
}

float LogLaw::frictionAtSwitch() const
{
    const float root = kappa / std::log(constant * yPlusSwitch);
    return root * root;
}

float LogLaw::fullyRoughFriction(float distance, float roughness) const
{
    const float root = kappa / std::log((distance + roughness) / roughness);
    return root * root;
}

float roughnessDivisor(float roughnessReynolds, float roughnessConstant)
{
    // Cebeci and Bradshaw's fit to Nikuradse's sand grains
    constexpr double smoothBelow = 2.25, fullyRoughFrom = 90;
    const double re = roughnessReynolds;
    if (re < smoothBelow)
        return 1;
    if (re >= fullyRoughFrom)
        return roughnessConstant * roughnessReynolds + 1;
    const double base = roughnessConstant * re + (re - smoothBelow) / (fullyRoughFrom - smoothBelow);
    return base > 0 ? static_cast<float>(std::pow(base, std::sin(0.4258 * (std::log(re) - 0.811)))) : 1;
}

float sublayerResistance(float prandtlRatio)
{
    return 9 * (prandtlRatio - 1) / std::sqrt(std::sqrt(prandtlRatio));
}

float thermalWallStanton(float friction, float reynolds, float prandtl, float turbulentPrandtl, float resistance)
{
    const float layers = std::max(0.1f, 1 + resistance * std::sqrt(friction));
    return std::max(friction / (turbulentPrandtl * layers), 1 / (reynolds * prandtl));
}

} // namespace Ventrix
