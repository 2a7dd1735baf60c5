#pragma once

#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Regions/VolumeRegion.h"

namespace Ventrix {

/// Calls `visit(cell, water)` for each owned cell of a region with a spray; the water, kg/s, is shared out by volume.
/// Collective.
template <class Visit>
void forEachSprayedCell(const VolumeRegion& region, Visit&& visit)
{
    const Spray& spray = *region.attribute<Spray>();
    const double waterPerVolume = spray.massFlow * spray.flowMultiplier() / region.volume;
    for (const int cell : region.cells)
        if (!region.grid->isHaloCell(cell))
            visit(cell, waterPerVolume * region.grid->cellVolume(cell));
}

} // namespace Ventrix
