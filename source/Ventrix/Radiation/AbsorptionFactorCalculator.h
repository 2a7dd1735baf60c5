#pragma once

#include "Ventrix/Radiation/RadiationSurface.h"

#include <memory>
#include <string_view>

namespace Ventrix {

class RadiationProgress;
class SolverProfiler;
struct HeatRadiationSettings;

/// Turns view factors F into absorption (Gebhart) factors B: B(i, j) = F(i, j) e(j) + sum F(i, k) (1 - e(k)) B(k, j).
class IAbsorptionFactorCalculator {
public:
    virtual ~IAbsorptionFactorCalculator() = default;

    /// "Dense" or "Sparse".
    virtual std::string_view matrixType() const = 0;
    /// Keeps the factors above the pruning factor, and adds its times to `statistics`. Throws when the equations have
    /// no solution. After a cancel the factors are incomplete.
    virtual void calculate(RadiationSurfaces& surfaces, RadiationProgress& progress,
                           SolverProfiler& statistics) const = 0;
};

std::unique_ptr<IAbsorptionFactorCalculator> createAbsorptionFactorCalculator(const HeatRadiationSettings& settings,
                                                                              std::size_t surfaceCount);

} // namespace Ventrix
