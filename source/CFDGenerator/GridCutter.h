#pragma once

#include "CFDGenerator/Rectangle.h"
#include "CFDGeometry/LevelGrid.h"
#include "Foundation/BitSet.h"

#include <span>
#include <vector>

namespace Ventrix {
class ComputationalGrid;
}

namespace CFDGenerator {

/// A face of the grid, seen from one of its cells.
struct FaceSide {
    int face;
    int cell;
    auto operator<=>(const FaceSide&) const = default;
};

/// Finds the cells and faces that stand for boxes and rectangles, at a cost that follows their number.
///
/// A shape gets the cells whose centres it holds, and a plane the faces that part the centres on its two sides. So
/// shapes that touch never share a cell, and a rectangle on a box lies on that box's surface, wherever the grid lines
/// run. All lists come in ascending order.
class GridCutter {
public:
    explicit GridCutter(const Ventrix::ComputationalGrid& grid);

    std::vector<int> cellsIn(const Box& box) const;
    std::vector<int> cellsTouching(const Box& box) const;
    /// A rectangle that crosses a change of level off the grid lines is stepped there, and stays tight.
    std::vector<FaceSide> facesOn(const Rectangle& rectangle) const;
    /// The rectangle itself when it has faces. Else it is grown to hold the nearest of those that its plane has within
    /// the box.
    Rectangle widened(Rectangle rectangle, const Box& within) const;
    /// The faces around a set of cells, seen from the cells outside it.
    std::vector<FaceSide> surfaceOf(std::span<const int> cells) const;
    /// The same faces seen from their other cells; those on the edge of the grid have none, and are left out.
    std::vector<FaceSide> otherSideOf(std::span<const FaceSide> faces) const;

private:
    struct OuterFace {
        int cell;
        int sideIndex;
        int face;
        auto operator<=>(const OuterFace&) const = default;
    };

    template <class Visit>
    void forEachCellNear(const Box& box, Visit visit) const;
    template <class Visit>
    void forEachNeighbour(int cell, Visit visit) const;
    /// -1 when that side of the cell is not on the edge of the grid.
    int outerFace(int cell, int axis, int side) const;

    const Ventrix::ComputationalGrid& grid_;
    // These two serve the multi-level grid only.
    std::vector<std::vector<CFDGeometry::LevelGrid::CellPosition>> cellsByLevel_; ///< each ascending
    std::vector<OuterFace> outerFaces_;                                           ///< ascending
    mutable BitSet marks_;
};

} // namespace CFDGenerator
