#pragma once

#include "Ventrix/Radiation/RadiationSurface.h"

#include <iosfwd>
#include <memory>

namespace Ventrix {

class RadiationProgress;
class SolverProfiler;
struct HeatRadiationSettings;

/// Turns view factors F into absorption (Gebhart) factors B: B(i, j) = F(i, j) e(j) + sum F(i, k) (1 - e(k)) B(k, j).
class IAbsorptionFactorCalculator {
public:
    virtual ~IAbsorptionFactorCalculator() = default;

    /// The lines of the report on how the last calculation was made.
    virtual void writeProfile(std::ostream& out) const = 0;
    /// Keeps the factors above the pruning factor, and adds its times to `statistics`. Throws when the equations have
    /// no solution. After a cancel the factors are incomplete.
    virtual void calculate(RadiationSurfaces& surfaces, RadiationProgress& progress, SolverProfiler& statistics) = 0;
};

/// `freeDeviceBytes` is 0 unless there is a GPU that may be used.
std::unique_ptr<IAbsorptionFactorCalculator> createAbsorptionFactorCalculator(const HeatRadiationSettings& settings,
                                                                              std::size_t surfaceCount,
                                                                              double freeDeviceBytes = 0);

} // namespace Ventrix
