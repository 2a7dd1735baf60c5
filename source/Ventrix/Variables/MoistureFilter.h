#pragma once

#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/Humidity.h"

#include <cmath>

namespace Ventrix {

/// The region's humidity source if it is a filter, which catches fog; else null.
inline FixConcentration* moistureFilterOf(const Region& region)
{
    FixConcentration* source = region.FindFixConcentration(static_cast<int>(FixConcentration::Type::Humidity));
    return source && source->option == FixConcentration::Option::Filter ? source : nullptr;
}

struct FilterFace {
    int face;
    int upwind;
    int downwind;
    double caught; ///< kg/s
};

/// Calls `visit(FilterFace)` once for each inner face of a moisture filter, and not at all for any other region.
/// Continuity, energy and moisture all take their terms from it, so that they agree on the amount.
template <class Visit>
void forEachFilterFace(const FaceRegion& region, const Humidity& humidity, Visit&& visit)
{
    const FixConcentration* filter = moistureFilterOf(region);
    for (int i = 0; filter && i < region.size(); ++i) {
        const int face = region.faces[i];
        if (i > 0 && face == region.faces[i - 1])
            continue; // the region lies on both sides of this face
        if (const auto [upwind, downwind, flux] = humidity.solutionMatrix->GetFaceCellsAndFlux(face);
            upwind >= 0 && downwind >= 0)
            visit(FilterFace{face, upwind, downwind,
                             filter->filterEfficiency * std::abs(flux) * humidity.condensableMoistureOfCell(upwind)});
    }
}

} // namespace Ventrix
