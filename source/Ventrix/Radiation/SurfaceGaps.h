#pragma once

namespace CFDGeometry {
struct MeshSurface;
}

namespace Ventrix {

class ComputationalGrid;

/// Stitches a surface whose faces are tagged with their cells (-1 for none). A vertex of an open edge is merged with
/// those within 1 % of its cell's widths, or else joins the open edge that it lies on. Collapsed faces are dropped.
void closeSurfaceGaps(CFDGeometry::MeshSurface& surface, const ComputationalGrid& grid);

} // namespace Ventrix
