#pragma once

#include "RayTracing/RayTracerGeometry.h"
#include "Ventrix/Radiation/ViewFactorCalculator.h"

namespace Ventrix {

class ModelContext;

/// Triangulates the regions of a scene, adds the mirror images, and writes the result to "radoutline.mobj".
///
/// A region takes its triangles from the first of these that has any: the stored outline, when the settings ask for it
/// and nearly all of the region faces the air; the true surface of its object; its grid faces. With the first two, its
/// surface takes their area and normal. The regions without a surface get the emissivity 0.
RayTracing::RayTracerGeometry prepareRadiationGeometry(ModelContext& project, const HeatRadiationSettings& settings,
                                                       const RadiationScene& scene, RadiationSurfaces& surfaces,
                                                       RadiationProgress& progress);

} // namespace Ventrix
