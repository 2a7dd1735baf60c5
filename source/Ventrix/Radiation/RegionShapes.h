#pragma once

#include "Ventrix/Radiation/ViewFactorCalculator.h"

namespace Ventrix {

class FaceRegion;

/// Whether face `i` of the region borders the air, and no other region has claimed it.
bool isExposedFace(const FaceRegion& region, int i);

/// The exposed faces of a region, or all faces of a buried one, joined into few rectangles. Holes stay open and folds
/// stay folded, so the shape has just the area through which the region exchanges heat.
RadiationScene::Shape shapeOf(const FaceRegion& region);

/// The rectangle of one face, which looks at the region's cell, or away from it on an outside surface.
FaceGeometry polygonOfFace(const FaceRegion& region, int i);

} // namespace Ventrix
