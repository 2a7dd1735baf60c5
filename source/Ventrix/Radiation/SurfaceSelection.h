#pragma once

#include "Ventrix/Radiation/ViewFactorCalculator.h"

namespace Ventrix {

class RegionCntrl;

struct SurfaceSelection {
    RadiationSurfaces surfaces; ///< by ascending region, without factors
    RadiationScene scene;
};

/// Decides which face regions radiate, and which only cast shadows. It needs the whole model on one process.
SurfaceSelection buildRadiationSurfaces(const RegionCntrl& regions, const HeatRadiationSettings& settings);

} // namespace Ventrix
