#include "CFDGeometry/LevelGrid.h"

#include "CFDGeometry/CellStatus.h"

#include <algorithm>
#include <stdexcept>

namespace CFDGeometry {

LevelGrid::LevelGrid() = default;
LevelGrid::LevelGrid(LevelGrid&&) noexcept = default;
LevelGrid& LevelGrid::operator=(LevelGrid&&) noexcept = default;
LevelGrid::~LevelGrid() = default;

LevelGrid::LevelGrid(NodeCoordinates nodes) : coordinates_(std::move(nodes))
{
    for (int axis = 0; axis < 3; ++axis) {
        if (coordinates_[axis].empty())
            throw std::runtime_error("Empty coordinate vector(s) in LevelGrid construction");
        setAxisCellCount(axis, static_cast<int>(coordinates_[axis].size()) - 1);
    }
}

LevelGrid::LevelGrid(const LevelGrid& other)
    : leafCells(other.leafCells ? other.leafCells->clone() : nullptr),
      refinedCells(other.refinedCells ? other.refinedCells->clone() : nullptr), cellPositions(other.cellPositions),
      cellCount_(other.cellCount_), coordinates_(other.coordinates_), finerNodeIndex_(other.finerNodeIndex_),
      coarserIntervalIndex_(other.coarserIntervalIndex_)
{
}

void LevelGrid::setAxisCellCount(int axis, int count)
{
    cellCount_[axis] = count;
    coordinates_[axis].resize(count + 1);
    finerNodeIndex_[axis].assign(count + 1, -1);
    coarserIntervalIndex_[axis].assign(count, -1);
}

CellNumber LevelGrid::neighbourCell(CellNumber cell, int axis, int side) const
{
    CellIndices at = cellIndices(cell);
    at[axis] += 2 * side - 1;
    return at[axis] < 0 || at[axis] >= cellCount_[axis] ? -1 : cellNumber(at);
}

CellNumber LevelGrid::parentOf(CellNumber fineCell) const
{
    if (!finer_)
        return -1;
    CellIndices at = finer_->cellIndices(fineCell);
    for (int axis = 0; axis < 3; ++axis) {
        at[axis] = finer_->coarserIntervalIndex_[axis][at[axis]];
        if (at[axis] < 0)
            return -1;
    }
    return cellNumber(at);
}

CellRange LevelGrid::childRange(CellNumber cell) const
{
    CellRange range;
    if (!finer_)
        return range;
    const CellIndices at = cellIndices(cell);
    for (int axis = 0; axis < 3; ++axis) {
        range.first[axis] = finerNodeIndex_[axis][at[axis]];
        range.last[axis] = finerNodeIndex_[axis][at[axis] + 1] - 1;
    }
    return range;
}

float LevelGrid::coarseningRatio() const
{
    float halved = 1;
    for (int count : cellCount_)
        halved *= static_cast<float>((count + 1) / 2);
    return static_cast<float>(totalCellCount()) / halved - 0.1f;
}

Box LevelGrid::bounds() const
{
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
        if (!coordinates_[axis].empty()) {
            box.min[axis] = coordinates_[axis].front();
            box.max[axis] = coordinates_[axis].back();
        }
    }
    return box;
}

std::array<Point, 4> LevelGrid::facePolygon(double value, int axis, const CellIndices& at) const
{
    Box face = cellBox(at);
    face.min[axis] = face.max[axis] = value;
    std::array<Point, 4> corners{face.min, face.min, face.max, face.min};
    corners[1][firstTangent(axis)] = face.max[firstTangent(axis)];
    corners[3][secondTangent(axis)] = face.max[secondTangent(axis)];
    return corners;
}

std::array<Point, 4> LevelGrid::cellFaceCorners(int axis, int side, const CellIndices& at) const
{
    return facePolygon(coordinates_[axis][at[axis] + side], axis, at);
}

int LevelGrid::intervalOf(int axis, double coordinate) const
{
    const std::vector<double>& nodes = coordinates_[axis];
    const auto nodesUpTo = std::upper_bound(nodes.begin(), nodes.end() - 1, coordinate) - nodes.begin();
    return std::max(static_cast<int>(nodesUpTo) - 1, 0);
}

CellRange LevelGrid::cellRangeOfBox(const Box& box, double tolerance) const
{
    CellRange range;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double>& nodes = coordinates_[axis];
        const auto slack = [&](int i) { return tolerance * (nodes[i + 1] - nodes[i]); };
        int first = cellCount_[axis] - 1;
        while (first > 0 && box.min[axis] < nodes[first] - slack(first))
            --first;
        int last = 0;
        while (last < cellCount_[axis] - 1 && box.max[axis] > nodes[last + 1] + slack(last))
            ++last;
        range.first[axis] = first;
        range.last[axis] = std::max(first, last);
    }
    return range;
}

void LevelGrid::setCoordinates(const NodeCoordinates& nodes, bool propagate)
{
    for (int axis = 0; axis < 3; ++axis)
        if (nodes[axis].size() != coordinates_[axis].size())
            return;
    coordinates_ = nodes;
    if (propagate)
        propagateCoordinatesToCoarser();
}

void LevelGrid::propagateCoordinatesToCoarser()
{
    if (!coarser_)
        return;
    for (int axis = 0; axis < 3; ++axis)
        std::ranges::transform(coarser_->finerNodeIndex_[axis], coarser_->coordinates_[axis].begin(),
                               [&](int node) { return coordinates_[axis][node]; });
    coarser_->propagateCoordinatesToCoarser();
}

void LevelGrid::shiftNodes(double fraction, bool propagate)
{
    NodeCoordinates shifted = coordinates_;
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double>& nodes = coordinates_[axis];
        const int last = cellCount_[axis];
        if (last == 0)
            continue;
        shifted[axis][0] -= fraction * (nodes[1] - nodes[0]);
        shifted[axis][last] += fraction * (nodes[last] - nodes[last - 1]);
        for (int node = 1; node < last; ++node) {
            const double below = nodes[node] - nodes[node - 1];
            const double above = nodes[node + 1] - nodes[node];
            shifted[axis][node] += fraction * (above > below ? below : -above);
        }
    }
    setCoordinates(shifted, propagate);
}

void LevelGrid::buildCellSets(bool firstLevel, CellSetSizes sizes)
{
    CellStatus::Use use{.firstLevel = firstLevel, .countUnknown = sizes.countUnknown};
    leafCells = CellStatus::create(use, totalCellCount(), sizes.expectedLeaf);
    use.forRefinedCells = true;
    refinedCells = CellStatus::create(use, totalCellCount(), sizes.expectedRefined);
}

void LevelGrid::releaseCellData()
{
    leafCells.reset();
    refinedCells.reset();
}

void LevelGrid::clearCellPositions()
{
    cellPositions = std::vector<CellPosition>();
}

int LevelGrid::findCellPosition(CellNumber cell) const
{
    const auto found = std::ranges::lower_bound(cellPositions, cell, {}, &CellPosition::number);
    return found != cellPositions.end() && found->number == cell ? found->cell : -1;
}

void LevelGrid::buildNeighbourLists(std::span<const int> cells, std::vector<std::vector<int>>& lists)
{
    if (cells.empty())
        return;
    cellPositions.clear();
    for (int position = 0; position < std::ssize(cells); ++position)
        cellPositions.push_back({cells[position], position});

    lists.resize(cells.size());
    for (std::size_t position = 0; position < cells.size(); ++position) {
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
                if (const int neighbour = findCellPosition(neighbourCell(cells[position], axis, side)); neighbour >= 0)
                    lists[position].push_back(neighbour);
        std::ranges::sort(lists[position]);
    }
}

bool LevelGrid::equals(const LevelGrid& other) const
{
    return sameGeometry(*this, other) && levelIndex_ == other.levelIndex_ && leafCells == other.leafCells &&
           refinedCells == other.refinedCells && cellPositions == other.cellPositions;
}

bool sameGeometry(const LevelGrid& a, const LevelGrid& b)
{
    return a.coordinates() == b.coordinates();
}

} // namespace CFDGeometry
