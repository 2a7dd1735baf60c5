#pragma once

#include "CFDGeometry/Vector.h"

#include <array>
#include <vector>

namespace Ventrix {

class ComputationalGrid;

/// A grid's cells, without the dummy ones, as hexahedra over shared points.
struct HexahedralMesh {
    explicit HexahedralMesh(const ComputationalGrid& grid);
    /// Of just those cells, in their order.
    HexahedralMesh(const ComputationalGrid& grid, std::vector<int> gridCells);

    std::vector<CFDGeometry::Point> points;  ///< in the order of their first use
    std::vector<std::array<int, 8>> corners; ///< in VTK's order
    std::vector<int> cells;                  ///< the grid's number of each
};

} // namespace Ventrix
