#pragma once

#include "CFDGeometry/Box.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

namespace CFDGeometry {

class CellStatus;

using CellNumber = std::int64_t;
/// A cell's (i, j, k) within its level.
using CellIndices = std::array<int, 3>;
/// Ascending node positions along x, y and z, in m.
using NodeCoordinates = std::array<std::vector<double>, 3>;

/// A block of cells; `last` is included.
struct CellRange {
    CellIndices first{0, 0, 0};
    CellIndices last{-1, -1, -1};

    int count(int axis) const { return last[axis] - first[axis] + 1; }

    /// Calls `visit(indices)` for each cell, x fastest.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (int k = first[2]; k <= last[2]; ++k)
            for (int j = first[1]; j <= last[1]; ++j)
                for (int i = first[0]; i <= last[0]; ++i)
                    visit(CellIndices{i, j, k});
    }

    bool operator==(const CellRange&) const = default;
};

/// One level of a multi-level grid: a tensor-product grid whose nodes are also nodes of the next finer level. Its
/// *leaf* cells are cells of the computational grid; its *refined* cells are split into cells of the finer level.
/// Cell numbers are not checked.
class LevelGrid {
public:
    /// Where a leaf cell of this level stands among the cells of the computational grid.
    struct CellPosition {
        CellNumber number;
        int cell;
        auto operator<=>(const CellPosition&) const = default;
    };

    /// What `buildCellSets` needs to know to choose the kinds of set.
    struct CellSetSizes {
        bool countUnknown = true;
        int expectedLeaf = 0;
        int expectedRefined = 0;
    };

    LevelGrid();
    explicit LevelGrid(NodeCoordinates nodes);
    /// The copy is a level 0 with no finer or coarser level.
    LevelGrid(const LevelGrid& other);
    LevelGrid(LevelGrid&&) noexcept;
    LevelGrid& operator=(LevelGrid&&) noexcept;
    ~LevelGrid();

    /// 0 is the finest.
    int levelIndex() const { return levelIndex_; }
    const LevelGrid* finer() const { return finer_; }
    const LevelGrid* coarser() const { return coarser_; }

    int cellCount(int axis) const { return cellCount_[axis]; }
    /// nx ny nz, whether in use or not.
    CellNumber totalCellCount() const { return CellNumber{cellCount_[0]} * cellCount_[1] * cellCount_[2]; }
    CellRange allCells() const { return {{0, 0, 0}, {cellCount_[0] - 1, cellCount_[1] - 1, cellCount_[2] - 1}}; }
    const NodeCoordinates& coordinates() const { return coordinates_; }
    const std::vector<double>& coordinates(int axis) const { return coordinates_[axis]; }
    /// For each node, the same node on the finer level.
    std::span<const int> finerNodeIndex(int axis) const { return finerNodeIndex_[axis]; }
    /// For each interval, the interval of the coarser level that contains it, or -1.
    std::span<const int> coarserIntervalIndex(int axis) const { return coarserIntervalIndex_[axis]; }

    // Numbering

    CellNumber cellNumber(const CellIndices& at) const
    {
        return (CellNumber{at[2]} * cellCount_[1] + at[1]) * cellCount_[0] + at[0];
    }
    CellIndices cellIndices(CellNumber cell) const
    {
        const CellNumber row = cell / cellCount_[0];
        return {static_cast<int>(cell % cellCount_[0]), static_cast<int>(row % cellCount_[1]),
                static_cast<int>(row / cellCount_[1])};
    }
    /// -1 beyond the edge of the level.
    CellNumber neighbourCell(CellNumber cell, int axis, int side) const;
    /// The cell of this level that contains a cell of the finer level; -1 when there is none.
    CellNumber parentOf(CellNumber fineCell) const;
    /// The cells of the finer level inside a cell; none on level 0.
    CellRange childRange(CellNumber cell) const;
    /// Just under the factor by which halving every axis reduces the number of cells: 7.9 for even counts.
    float coarseningRatio() const;

    // Geometry. Side 0 is a cell's low side, 1 its high side.

    Box bounds() const;
    Box cellBox(const CellIndices& at) const
    {
        const auto& [x, y, z] = coordinates_;
        return {{x[at[0]], y[at[1]], z[at[2]]}, {x[at[0] + 1], y[at[1] + 1], z[at[2] + 1]}};
    }
    Box cellBox(CellNumber cell) const { return cellBox(cellIndices(cell)); }
    Box faceCorners(CellNumber cell, int axis, int side) const { return cellBox(cell).face(axis, side); }
    Point faceCentre(CellNumber cell, int axis, int side) const { return faceCorners(cell, axis, side).centre(); }
    /// The cell's cross-section in the plane `axis` = `value`, anticlockwise about the axis from its lowest corner.
    std::array<Point, 4> facePolygon(double value, int axis, const CellIndices& at) const;
    std::array<Point, 4> cellFaceCorners(int axis, int side, const CellIndices& at) const;
    /// The interval that holds `coordinate`: the upper one at a node, the nearest one outside the level.
    int intervalOf(int axis, double coordinate) const;
    /// The cells that a box touches by more than `tolerance`, a fraction of the cell's width. Never empty.
    CellRange cellRangeOfBox(const Box& box, double tolerance) const;

    /// Moves the nodes, and with `propagate` those of all coarser levels. Ignored unless the lengths stay the same.
    void setCoordinates(const NodeCoordinates& nodes, bool propagate);
    void propagateCoordinatesToCoarser();
    /// Moves each node by `fraction` of its smaller interval into the larger one, and the end nodes outwards, so that
    /// surfaces no longer lie in grid planes.
    void shiftNodes(double fraction, bool propagate);

    // Cell data: needed while the grid is numbered and connected, and released afterwards.

    std::unique_ptr<CellStatus> leafCells;
    std::unique_ptr<CellStatus> refinedCells;
    /// Ascending by cell number.
    std::vector<CellPosition> cellPositions;

    /// Replaces both sets by empty ones.
    void buildCellSets(bool firstLevel, CellSetSizes sizes);
    void releaseCellData();
    void clearCellPositions();
    /// The cell of the computational grid that `cellPositions` gives for a cell of this level, or -1.
    int findCellPosition(CellNumber cell) const;
    /// For each of the ascending `cells`, the sorted positions of its neighbours among them. Replaces `cellPositions`.
    void buildNeighbourLists(std::span<const int> cells, std::vector<std::vector<int>>& lists);

    /// Levels that own cell sets are equal only to themselves.
    bool equals(const LevelGrid& other) const;

    /// The level's block of the grid file. Versions 0 and 1 hold the cell sets too.
    void read(std::istream& stream, bool firstLevel, int version);
    void write(std::ostream& stream) const;

private:
    friend class LevelGridCntrl;

    void setAxisCellCount(int axis, int count);

    std::array<int, 3> cellCount_{};
    NodeCoordinates coordinates_;
    std::array<std::vector<int>, 3> finerNodeIndex_;
    std::array<std::vector<int>, 3> coarserIntervalIndex_;
    int levelIndex_ = 0;
    LevelGrid* finer_ = nullptr;
    LevelGrid* coarser_ = nullptr;
};

/// True when both levels have exactly the same nodes.
bool sameGeometry(const LevelGrid& a, const LevelGrid& b);

} // namespace CFDGeometry
