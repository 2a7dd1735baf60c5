#pragma once

#include <vector>

namespace Ventrix {

class FixConcentration;
class Region;
class SolutionMatrix;

inline constexpr double latentHeatOfEvaporation = 2450000; ///< J/kg

/// A volume or a face from which water evaporates into the air. Continuity, energy and moisture all take their terms
/// from it, so that they agree on the amount.
class WettedSurface {
public:
    /// What one of the region's cells or faces gives off while the water supply does not limit it.
    struct Site {
        int cell;           ///< receives the vapour; never a halo cell
        double evaporation; ///< kg/s
        double conductance; ///< kg/s per unit of specific humidity below saturation
    };

    /// Empty unless the region's humidity source is of the evaporating kind. Collective.
    WettedSurface(const Region& region, const SolutionMatrix& matrix);

    /// Null for a region that is not wetted.
    FixConcentration* attribute = nullptr;
    std::vector<Site> sites;
    double unlimitedTotal = 0; ///< kg/s, over all processes
    double supplyShare = 1;    ///< the part of that which the water supply covers
};

/// The region's humidity source if it is of the evaporating kind, else null.
FixConcentration* evaporationOf(const Region& region);

} // namespace Ventrix
