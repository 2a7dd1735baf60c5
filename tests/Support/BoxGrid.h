#pragma once

#include "CFDGeometry/LevelGridBuilder.h"
#include "Ventrix/Grid/MultiLevelGrid.h"

namespace Support {

/// A box from the origin to `size` (m). Along each axis every cell is `growth` times as wide as the one before.
inline CFDGeometry::NodeCoordinates boxNodes(std::array<int, 3> cells, CFDGeometry::Vector size = {1, 1, 1},
                                             CFDGeometry::Vector growth = {1, 1, 1})
{
    CFDGeometry::NodeCoordinates nodes;
    for (int axis = 0; axis < 3; ++axis)
        nodes[axis] = CFDGeometry::gradedNodes(0, size[axis], cells[axis], growth[axis]);
    return nodes;
}

/// A grid of one level, set up: cell (i, j, k) has the index (k ny + j) nx + i.
inline Ventrix::MultiLevelGrid boxGrid(std::array<int, 3> cells, CFDGeometry::Vector size = {1, 1, 1},
                                       CFDGeometry::Vector growth = {1, 1, 1})
{
    return Ventrix::MultiLevelGrid(CFDGeometry::buildSingleLevelGrid(boxNodes(cells, size, growth)));
}

/// The grid of `nodes` with the cells that overlap `patch` halved `levels` times along every axis, set up.
inline Ventrix::MultiLevelGrid patchGrid(const CFDGeometry::NodeCoordinates& nodes, const CFDGeometry::Box& patch,
                                         int levels = 1)
{
    return Ventrix::MultiLevelGrid(
        CFDGeometry::buildRefinedGrid(CFDGeometry::bisectNodes(nodes, levels), levels,
                                      [&](const CFDGeometry::Box& cell, int) { return cell.overlaps(patch); }));
}

} // namespace Support
