#pragma once

#include <span>

namespace Ventrix {

class CompositeRegion;
class StructuredGrid;

/// Replaces the object's `gridBoundaryFaces` by one region for each side of the domain that its owned cells touch.
void createBoundaryFaceRegions(StructuredGrid& grid, CompositeRegion& object, std::span<const int> cells);

} // namespace Ventrix
