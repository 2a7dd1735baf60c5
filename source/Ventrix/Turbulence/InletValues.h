#pragma once

#include <span>

namespace Ventrix {

class Region;
struct InletTurbulence;

/// Gives each region's environment the turbulence model's inlet settings and, where it has a velocity, the "KE" and
/// "EP" that follow from them. `viscosityConstant` is the model's C_mu.
void setInletTurbulenceValues(std::span<Region* const> regions, const InletTurbulence& inlet, double viscosityConstant);

} // namespace Ventrix
