#pragma once

#include "RayTracing/RayTracerGeometry.h"
#include "Ventrix/Radiation/ViewFactorCalculator.h"

#include <span>

namespace Ventrix {

class FaceRegion;
class ModelContext;
struct ObjectField;

/// Triangulates the regions of a scene, adds the mirror images, and writes the result to "radoutline.mobj".
///
/// A region takes its triangles from the first of these that has any: the stored outline, when the settings ask for it
/// and nearly all of the region faces the air; the true surface of its object; its grid faces. With the first two, its
/// surface takes their area and normal. The regions without a surface get the emissivity 0.
RayTracing::RayTracerGeometry prepareRadiationGeometry(ModelContext& project, const HeatRadiationSettings& settings,
                                                       const RadiationScene& scene, RadiationSurfaces& surfaces,
                                                       RadiationProgress& progress);

/// The edge length that a region's true surface is remeshed to: an eighth of the distance from the centre of its
/// outline to the outline's first corner, or of half the diagonal of the box around its faces when it faces every way
/// and so has no outline.
double remeshingEdgeLength(const FaceRegion& region);

/// The triangles of an object's polygons, one surface each, tagged with the region that the polygon faces and that owns
/// the face it lies over. Polygons over faces of no region are left out; one of fewer than three corners is reported.
RayTracing::RayTracerGeometry shareOutAmong(std::span<const FaceRegion* const> regions, const ObjectField& field);

} // namespace Ventrix
