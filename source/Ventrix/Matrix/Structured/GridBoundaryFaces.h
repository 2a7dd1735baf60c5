#pragma once

#include <span>

namespace Ventrix {

class CompositeRegion;
class StructuredGrid;

/// Replaces the object's `gridBoundaryFaces` by one region for each side of the domain that its owned cells touch.
/// They are held apart from the members, where the copies, the surface heat and the moving geometry look for them.
/// No step of the set-up asks for them: the solver input already holds an object's faces on the domain's sides among
/// its face regions, as the generator cuts them, so a solve keeps the list empty, and this stays for callers that build
/// an object's regions from its cells alone.
void createBoundaryFaceRegions(StructuredGrid& grid, CompositeRegion& object, std::span<const int> cells);

} // namespace Ventrix
