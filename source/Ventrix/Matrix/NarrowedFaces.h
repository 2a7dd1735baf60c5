#pragma once

#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Regions/RegionCntrl.h"

namespace Ventrix {

/// Calls `visit(region, resistance)` for the resistances inside the model that narrow their faces to their open area.
template <class Visit>
void forEachNarrowingResistance(const RegionCntrl& regions, Visit&& visit)
{
    for (const FaceRegion* region : regions.faceResistanceRegions) {
        const FaceResistance& resistance = *region->attribute<FaceResistance>(FaceResistance::listType);
        if (resistance.useOpenArea && !resistance.isNeutral() && !region->has(RegionAttributeType::Environment))
            visit(*region, resistance);
    }
}

} // namespace Ventrix
