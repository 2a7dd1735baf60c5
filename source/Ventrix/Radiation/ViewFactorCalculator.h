#pragma once

#include "CFDGeometry/Shapes/Triangle.h"
#include "Ventrix/Grid/FaceGeometry.h"
#include "Ventrix/Radiation/RadiationSurface.h"

#include <iosfwd>
#include <map>
#include <memory>

namespace RayTracing {
class RayTracerGeometry;
}

namespace Ventrix {

class RadiationProgress;
struct HeatRadiationSettings;

/// All that radiates or casts a shadow.
struct RadiationScene {
    /// The flat pieces of one face region.
    struct Shape {
        std::vector<FaceGeometry> patches;
        bool buried = false; ///< it touches no air
        int otherSide = -1;  ///< the region of the other side of the same faces, when the region is a thin object's side
    };

    std::map<int, Shape> shapes; ///< by region index
    std::vector<CFDGeometry::Plane> symmetryPlanes;
    /// The same in triangles, with the mirror images; null where the settings need none.
    const RayTracing::RayTracerGeometry* geometry = nullptr;
};

/// Finds, for each surface, the share of its radiation that arrives at each other.
class ViewFactorCalculator {
public:
    /// The one that the settings choose. They must outlive it.
    static std::unique_ptr<ViewFactorCalculator> create(const HeatRadiationSettings& settings);
    virtual ~ViewFactorCalculator() = default;

    /// Fills the view factors of all surfaces. After a cancel, which `progress` then tells, they are incomplete.
    virtual void calculate(RadiationSurfaces& surfaces, const RadiationScene& scene, RadiationProgress& progress) = 0;
    /// Its lines of the report on the surfaces.
    virtual void writeInfo(std::ostream&) const {}
};

/// Where the two factors of a pair break reciprocity by more than 5 %, the smaller is found again from the larger;
/// where they agree within it, both take the mean of their exchange areas. No factor is left above 0.9999.
void adjustViewFactors(RadiationSurfaces& surfaces);
/// Drops the surfaces that see nothing, and renumbers the keys of the others.
void removeUnseenSurfaces(RadiationSurfaces& surfaces);

/// The view factors of the Simplified level, by region: from one hemisphere at the centre of each surface (of each of
/// its planes when it is not flat), towards the regions whose middle lies before that point and which face it. What a
/// point sees shares out all that it gives. A surface that sees nothing gets no factors.
void viewFromCentres(RadiationSurfaces& surfaces, const RadiationScene& scene, const HeatRadiationSettings& settings,
                     RadiationProgress& progress);

} // namespace Ventrix
