#include "Ventrix/Turbulence/LogLaw.h"

#include "Ventrix/Parallel/MemoryTraffic.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

void LogLaw::solve(std::span<const float> reynolds, std::span<float> roots) const
{
    constexpr int newtonSteps = 5;
    // A block of faces at a time, and each step in three passes: the arguments, their logarithms, then the new roots.
    // The logarithms follow one another with nothing else live across the calls, and the other two passes take
    // several faces at a time; each face still goes through the same operations in the same order.
    constexpr std::size_t block = 256;
    float arguments[block], logarithms[block];
    const float e = constant, k = kappa; // held apart from the roots, which the loops write
    // Each step: the numbers and roots to the arguments, the arguments to their logarithms, and the numbers,
    // arguments and logarithms to the roots, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, roots.size(), newtonSteps * 10);
    for (std::size_t first = 0; first < roots.size(); first += block) {
        const std::size_t count = std::min(block, roots.size() - first);
        const float* const re = reynolds.data() + first;
        float* const root = roots.data() + first;
        for (int step = 0; step < newtonSteps; ++step) {
#pragma omp simd
            for (std::size_t i = 0; i < count; ++i)
                arguments[i] = e * re[i] * root[i] + 1.01f; // keeps the logarithm positive in still air
            for (std::size_t i = 0; i < count; ++i)
                logarithms[i] = std::log(arguments[i]);
#pragma omp simd
            for (std::size_t i = 0; i < count; ++i) {
                const float scaled = e * re[i], argument = arguments[i], logarithm = logarithms[i];
                root[i] -=
                    (root[i] * logarithm - k) * logarithm * argument / (k * scaled + logarithm * logarithm * argument);
            }
        }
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

} // namespace Ventrix
