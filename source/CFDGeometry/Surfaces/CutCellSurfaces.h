#pragma once

#include "CFDGeometry/LevelGridCntrl.h"
#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"

namespace CFDGeometry {

struct CutCellOptions {
    /// Corners of neighbouring cells are merged within this fraction of the smallest cell's diagonal.
    double joinFactor = 0.001;
    /// Joins the coplanar pieces within each cell.
    bool mergeCoplanarFaces = false;
    /// Cuts by the grid's leaf cells, which needs the levels' cell sets and positions, and tags each piece with its
    /// cell. Otherwise it cuts by the finest level, and tags with that level's cell numbers.
    bool useLeafCells = false;
};

/// Cuts a surface into its pieces inside the cells of a hierarchy, and joins them into
/// `output`. False, with `output` untouched, when no cell holds a piece.
bool buildCutCellSurfaces(const LevelGridCntrl& levels, const TriangularMeshSurface& surface, MeshSurface& output,
                          const CutCellOptions& options = {});

} // namespace CFDGeometry
