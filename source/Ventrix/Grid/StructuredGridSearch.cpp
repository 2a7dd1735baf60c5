// Points, rays and sets of cells.

#include "CFDGeometry/TolerantPointMap.h"
#include "Ventrix/Grid/FloodFill.h"
#include "Ventrix/Grid/GraphBuilders.h"
#include "Ventrix/Grid/StructuredGradients.h"

#include <limits>

namespace Ventrix {

int StructuredGrid::cellIndexAlongAxis(int axis, double x) const
{
    const auto inner = std::span(nodes_[axis]).subspan(1, dimensions_[axis] - 1);
    return static_cast<int>(std::ranges::upper_bound(inner, x) - inner.begin());
}

CellIndices StructuredGrid::cellIndicesAt(const Point& point) const
{
    return {cellIndexAlongAxis(0, point.x), cellIndexAlongAxis(1, point.y), cellIndexAlongAxis(2, point.z)};
}

CellRange StructuredGrid::cellRangeOfBox(const Box& box) const
{
    CellRange range{cellIndicesAt(box.min), cellIndicesAt(box.max)};
    for (int axis = 0; axis < 3; ++axis) {
        const bool endsAtNode = box.max[axis] <= nodes_[axis][range.last[axis]];
        range.last[axis] = std::max(range.first[axis], range.last[axis] - endsAtNode);
    }
    return range;
}

NodeCoordinates StructuredGrid::nodesOfRange(const CellRange& range) const
{
    NodeCoordinates nodes;
    for (int axis = 0; axis < 3; ++axis)
        for (int node = range.first[axis]; node <= range.last[axis] + 1; ++node)
            nodes[axis].push_back(nodes_[axis][node]);
    return nodes;
}

CellHit StructuredGrid::locateCell(const Point& point, CellSearch search) const
{
    const CellIndices at = cellIndicesAt(point);
    if (isAcceptable(cellIndex(at), search))
        return {cellIndex(at), true};

    CellRange block;
    for (int axis = 0; axis < 3; ++axis) {
        block.first[axis] = std::max(at[axis] - 1, 0);
        block.last[axis] = std::min(at[axis] + 1, dimensions_[axis] - 1);
    }
    std::vector<int> around;
    block.forEach([&](const CellIndices& near) { around.push_back(cellIndex(near)); });
    return {nearestAcceptableCell(around, point, search), false};
}

std::optional<float> StructuredGrid::interpolateAt(const Point& point, int component,
                                                   std::span<const float> field) const
{
    if (!domainBounds().contains(point))
        return std::nullopt;
    return reconstructAt(*this, field, cellIndex(cellIndicesAt(point)), point, component);
}

int StructuredGrid::snapToFlowCell(Point& point) const
{
    const Point start = point;
    const CellIndices origin = cellIndicesAt(start);
    int found = cellIndex(origin);
    if (isFlowCell(found))
        return found;

    double nearest = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        for (const int step : {1, -1}) {
            CellIndices at = origin;
            while ((at[axis] += step) >= 0 && at[axis] < dimensions_[axis]) {
                const double plane = nodes_[axis][at[axis] + (step < 0)];
                if (step * (plane - start[axis]) > nearest)
                    break;
                if (isFlowCell(cellIndex(at))) {
                    nearest = step * (plane - start[axis]);
                    found = cellIndex(at);
                    point = start;
                    point[axis] = plane;
                    break;
                }
            }
        }
    }
    return found;
}

int StructuredGrid::nextCellAlongRay(int cell, const Point& from, const Vector& direction) const
{
    const Box bounds = cellBounds(cell);
    double soonest = std::numeric_limits<double>::infinity();
    int dir = -1;
    for (int axis = 0; axis < 3; ++axis) {
        if (direction[axis] == 0)
            continue;
        const double t = ((direction[axis] > 0 ? bounds.max : bounds.min)[axis] - from[axis]) / direction[axis];
        if (t < soonest) {
            soonest = t;
            dir = axis;
        }
    }
    if (dir < 0 || soonest < 0)
        return -1;
    const int side = direction[dir] > 0 ? highSide : lowSide;
    return isOnDomainBoundary(dir, side, cellIndices(cell)[dir]) ? -1 : neighbourOf(cell, dir, side);
}

FacesAroundPoint StructuredGrid::facesAroundPoint(int cell, const Point&) const
{
    FacesAroundPoint faces;
    for (int dir = 0; dir < 3; ++dir)
        for (const int side : {lowSide, highSide})
            faces[dir][side] = hasNeighbour(cell, dir, side) ? faceOfCell(cell, dir, side) : -1;
    return faces;
}

void StructuredGrid::labelFlowComponents(std::vector<int>& sizes, std::vector<int>& label) const
{
    labelComponents(*this, sizes, label);
}

void StructuredGrid::findIsolatedCells(int seedCell, std::vector<float>& reached)
{
    isolatedCells_ = unreachedCells(*this, seedCell, reached);
}

MGraph StructuredGrid::buildCellSetGraph(std::span<const int> cells) const
{
    std::vector<int> neighbours;
    return buildGraphOfCells(cells, [&](int cell, auto visit) {
        cellNeighbours(cell, neighbours);
        std::ranges::for_each(neighbours, visit);
    });
}

QuadSurface StructuredGrid::extractCellSetSurface(std::span<const int> cells) const
{
    constexpr int cornersOfSide[6][4] = {{0, 3, 7, 4}, {1, 5, 6, 2}, {0, 4, 5, 1},
                                         {3, 2, 6, 7}, {0, 1, 2, 3}, {4, 7, 6, 5}};
    const ListPositions inSet(cells);
    CFDGeometry::TolerantPointMap numbers(0);
    QuadSurface surface;
    for (const int cell : cells) {
        for (int side = 0; side < 6; ++side) {
            if (hasNeighbour(cell, side / 2, side % 2) && inSet[neighbourOf(cell, side / 2, side % 2)] >= 0)
                continue;
            auto& quad = surface.quads.emplace_back();
            for (int i = 0; i < 4; ++i)
                quad[i] = numbers.numberOf(cellCorner(cellIndices(cell), cornersOfSide[side][i]));
        }
    }
    surface.vertices = numbers.numberedPoints();
    return surface;
}

} // namespace Ventrix
