#pragma once

#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/BndrySource.h"

namespace Ventrix {

/// Calls `visit(position, cell, massFlow)` for each face of a fixed flow or an opening through which air enters, kg/s.
/// Outflow needs no term: in correction form it leaves with the cell's own value.
template <class Visit>
void forEachInflowFace(const FaceRegion& region, const BndrySource& source, Visit&& visit)
{
    const bool ownedOnly = source.kind == RegionAttributeType::FixPressure;
    for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
        if (region.faceFlows[i] > 0 && (!ownedOnly || region.ownsFace(i)))
            visit(i, region.cells[i], region.faceFlows[i]);
}

/// False for an opening whose entering air takes the scalars of the cell that it enters.
inline bool bringsScalars(const FaceRegion& region, const BndrySource& source)
{
    const auto* opening = source.kind == RegionAttributeType::FixPressure ? region.attribute<FixPressure>() : nullptr;
    return !opening || opening->inflowType != FixPressure::InflowType::NormalOnly;
}

} // namespace Ventrix
