#pragma once

#include <algorithm>
#include <cmath>
#include <span>

namespace Ventrix {

/// The logarithmic law of the wall, u+ = ln(E y+) / kappa.
///
/// Re is rho U y / mu of the cell beside the wall, and the friction coefficient is C = (u* / U)², so y+ = Re sqrt(C).
struct LogLaw {
    float constant = 9; ///< E
    float kappa = 0.435f;
    float yPlusSwitch = 11.225f; ///< where the viscous sublayer ends

    /// Solves the law for sqrt(C) of many faces by five Newton steps. `roots` holds the start values. On a rough wall
    /// each Reynolds number is first divided by its `roughnessDivisor`.
    void solve(std::span<const float> reynolds, std::span<float> roots) const;
    /// C at the end of the sublayer.
    float frictionAtSwitch() const;
    /// C at a distance from a fully rough wall; both lengths in m.
    float fullyRoughFriction(float distance, float roughness) const;
};

/// exp(kappa dB), by which roughness lowers E. `roughnessReynolds` is rho U ks / mu.
float roughnessDivisor(float roughnessReynolds, float roughnessConstant);

/// Jayatilleke's extra resistance of the sublayer to heat, from Pr / Pr_t.
float sublayerResistance(float prandtlRatio);

/// The Stanton number h / (rho U cp): by the law of the wall, but never less than by conduction. Inline, for the loop
/// over a wall's faces.
inline float thermalWallStanton(float friction, float reynolds, float prandtl, float turbulentPrandtl, float resistance)
{
    const float layers = std::max(0.1f, 1 + resistance * std::sqrt(friction));
    return std::max(friction / (turbulentPrandtl * layers), 1 / (reynolds * prandtl));
}

} // namespace Ventrix
