#pragma once

#include "Ventrix/Attributes/Flow/InletTurbulence.h"

namespace Ventrix {

struct TurbulenceValues {
    double kineticEnergy = 0; ///< m²/s²
    double dissipation = 0;   ///< m²/s³
};

/// k and epsilon of air that enters at `speed` (m/s) through an inlet of that area (m²), with that density (kg/m³).
TurbulenceValues inletTurbulenceValues(const InletTurbulence& inlet, double speed, double area, double density,
                                       double cMu = 0.09);

/// The neutral atmospheric boundary layer, u(y) = (u*/kappa) ln((y + z0)/z0).
struct LogarithmicWind {
    double referenceSpeed = 0;  ///< m/s
    double referenceHeight = 0; ///< m
    double roughnessLength = 0; ///< z0, m

    /// k and epsilon at a height (m), in equilibrium with a model that has these constants.
    TurbulenceValues turbulenceAt(double height, double vonKarmanConstant, double viscosityConstant) const;
};

} // namespace Ventrix
