#pragma once

#include "CFDGeometry/Vector.h"
#include "RayTracing/FactorMap.h"

#include <vector>

namespace Ventrix {

using RayTracing::FactorMap;

/// A face region as one grey, diffuse surface.
struct RadiationSurface {
    int regionIndex = -1;
    CFDGeometry::Point centre;
    CFDGeometry::Vector normal; ///< a unit vector; zero for a surface that is not flat
    double area = 0;            ///< m²
    /// By the position of the other surface; at the Simplified level by the index of the other region.
    FactorMap viewFactors;
    /// The share of this surface's emission that the other absorbs in the end, after all reflections.
    FactorMap absorptionFactors;
    double emissivity = 1;
    /// Of the one hemisphere of an undivided surface: the seen fraction, the cells of the disc, the unseen fraction.
    std::vector<double> debugStatistics;
    double meanTemperature4 = 0;    ///< K⁴
    double emissionCoefficient = 0; ///< W/(m² K⁴), towards the other surfaces
    double absorbedRadiation = 0;   ///< W/m², from the other surfaces
    double areaFraction = 0;        ///< the share of the region's area that faces the air
    /// W that the sunlit faces of an object's surface take from the sky, which they radiate to, over all processes.
    double fromSky = 0;
};

using RadiationSurfaces = std::vector<RadiationSurface>;

} // namespace Ventrix
