// Finding cells and faces by a point or along a ray.

#include "Ventrix/Grid/MultiLevelGrid.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <ranges>

namespace Ventrix {

using CFDGeometry::CellIndices;
using CFDGeometry::CellRange;
using CFDGeometry::LevelGrid;

namespace {

CellIndices intervalsOf(const LevelGrid& level, const Point& point)
{
    return {level.intervalOf(0, point.x), level.intervalOf(1, point.y), level.intervalOf(2, point.z)};
}

/// The cells of a level whose closed boxes hold the point: up to eight when it lies on grid planes.
CellRange cellsTouching(const LevelGrid& level, const Point& point)
{
    if (!level.bounds().contains(point))
        return {};
    const CellIndices upper = intervalsOf(level, point);
    CellRange range{upper, upper};
    for (int axis = 0; axis < 3; ++axis)
        if (upper[axis] > 0 && point[axis] == level.coordinates(axis)[upper[axis]])
            --range.first[axis];
    return range;
}

} // namespace

int MultiLevelGrid::firstCellContaining(const Point& point) const
{
    const auto positionOf = [&](int cell) { return std::pair(cellLevel(cell), cellTable().cellNumber[cell]); };
    if (cellsByPosition_.empty()) {
        cellsByPosition_.resize(cellTable().cellCount());
        std::iota(cellsByPosition_.begin(), cellsByPosition_.end(), 0);
        std::ranges::stable_sort(cellsByPosition_, {}, positionOf);
    }

    int first = -1;
    for (const LevelGrid& level : levels_.levels()) {
        cellsTouching(level, point).forEach([&](const CellIndices& at) {
            const std::pair position(level.levelIndex(), level.cellNumber(at));
            const auto found = std::ranges::lower_bound(cellsByPosition_, position, {}, positionOf);
            if (found != cellsByPosition_.end() && positionOf(*found) == position && (first < 0 || *found < first))
                first = *found;
        });
    }
    return first;
}

int MultiLevelGrid::containingCell(const Point& point) const
{
    if (!levels_.hasCellPositions())
        return firstCellContaining(point);
    for (const LevelGrid& level : levels_.levels() | std::views::reverse)
        if (const int cell = level.findCellPosition(level.cellNumber(intervalsOf(level, point))); cell >= 0)
            return cell;
    return -1;
}

/// Looks at the 27 places around the point on every level; finds nothing once the levels have released their cells.
int MultiLevelGrid::nearestCell(const Point& point, CellSearch search) const
{
    if (!levels_.hasCellPositions())
        return -1;
    std::vector<int> candidates;
    for (const LevelGrid& level : levels_.levels() | std::views::reverse) {
        const CellIndices centre = intervalsOf(level, point);
        CellRange around;
        for (int axis = 0; axis < 3; ++axis) {
            around.first[axis] = std::max(centre[axis] - 1, 0);
            around.last[axis] = std::min(centre[axis] + 1, level.cellCount(axis) - 1);
        }
        around.forEach(
            [&](const CellIndices& at) { candidates.push_back(level.findCellPosition(level.cellNumber(at))); });
    }
    return nearestAcceptableCell(candidates, point, search);
}

CellHit MultiLevelGrid::locateCell(const Point& point, CellSearch search) const
{
    const int cell = containingCell(point);
    if (cell < 0)
        return {nearestCell(point, search), false};
    if (isAcceptable(cell, search))
        return {cell, true};
    std::vector<int> neighbours;
    cellNeighbours(cell, neighbours);
    return {nearestAcceptableCell(neighbours, point, search), false};
}

std::optional<float> MultiLevelGrid::interpolateAt(const Point& point, int, std::span<const float> field) const
{
    const int cell = findCell(point, {.includeDummy = true});
    return cell < 0 ? std::nullopt : std::optional(field[cell]);
}

int MultiLevelGrid::snapToFlowCell(Point& point) const
{
    const int cell = findCell(point, {.includeDummy = true});
    if (cell < 0 || isFlowCell(cell))
        return cell;

    int nearest = -1;
    Point snapped = point;
    double least = std::numeric_limits<double>::infinity();
    graph().forEachNeighbour(cell, [&](int face, int neighbour) {
        const int dir = faceDirection(face);
        const double plane = faceBounds(face).min[dir];
        const double away = faceSign(face, cell) * (point[dir] - plane);
        if (isFlowCell(neighbour) && away < least) {
            least = away;
            nearest = neighbour;
            snapped = point;
            snapped[dir] = plane;
        }
    });
    point = snapped;
    return nearest;
}

int MultiLevelGrid::nextCellAlongRay(int cell, const Point& from, const Vector& direction) const
{
    const Box bounds = cellBounds(cell);
    int exitAxis = -1;
    double exitAt = 1e20;
    for (int axis = 0; axis < 3; ++axis) {
        if (direction[axis] == 0)
            continue;
        const double plane = direction[axis] > 0 ? bounds.max[axis] : bounds.min[axis];
        if (const double at = (plane - from[axis]) / direction[axis]; at < exitAt) {
            exitAt = at;
            exitAxis = axis;
        }
    }
    if (exitAxis < 0 || exitAt < 0)
        return -1;

    const Point exit = from + exitAt * direction;
    const int side = direction[exitAxis] > 0 ? highSide : lowSide;
    for (int face : facesOnSide(cell, side))
        if (faceDirection(face) == exitAxis && faceBounds(face).containsAcross(exitAxis, exit))
            return faceCell(face, side);
    return -1;
}

FacesAroundPoint MultiLevelGrid::facesAroundPointBelow(int faceLimit, int cell, const Point& point) const
{
    const Point inside = cellBounds(cell).clamp(point);
    FacesAroundPoint around{{{-1, -1}, {-1, -1}, {-1, -1}}};
    for (int side : {lowSide, highSide}) {
        for (int face : facesOnSide(cell, side)) {
            const int dir = faceDirection(face);
            if (face >= faceLimit || around[dir][side] >= 0)
                continue;
            const int neighbour = faceCell(face, side);
            if (cellLevel(neighbour) >= cellLevel(cell) || cellBounds(neighbour).containsAcross(dir, inside))
                around[dir][side] = face;
        }
    }
    return around;
}

FacesAroundPoint MultiLevelGrid::facesAroundPoint(int cell, const Point& point) const
{
    return facesAroundPointBelow(connectivity().faceCount(), cell, point);
}

FacesAroundPoint MultiLevelGrid::facesAroundPointCopy(int cell, const Point& point) const
{
    return facesAroundPointBelow(connectivity().faceCount() - connectivity().trailingFaceCount, cell, point);
}

std::optional<float> MultiLevelGrid::sideValueAt(const Point& point, int axis, std::span<const float> upper,
                                                 std::span<const float> lower) const
{
    // A point on a face is taken from the cell nearer the origin.
    Point nudged = point;
    nudged[axis] *= 1 - std::numeric_limits<double>::epsilon();
    const int cell = findCell(nudged, {.includeDummy = true});
    if (cell < 0)
        return std::nullopt;
    return point[axis] > cellCentre(cell)[axis] ? upper[cell] : lower[cell];
}

std::optional<float> MultiLevelGrid::interpolateAtFaceSide(const Point& point, int axis, std::span<const float> upper,
                                                           std::span<const float> lower) const
{
    // A point on a face is taken from the cell further from the origin.
    Point nudged = point;
    nudged[axis] *= 1.0 + std::numeric_limits<float>::epsilon();
    const int cell = findCell(nudged, {.includeDummy = true});
    if (cell < 0)
        return std::nullopt;
    if (!isOpenCellSide(cell, axis, highSide))
        return lower[cell];
    if (!isOpenCellSide(cell, axis, lowSide))
        return upper[cell];
    // From the low face's value to the high face's: the slope (lower - upper) / width would reach the low face's
    // value only there and 2 * lower - upper at the high face, a value that neither face holds.
    const Box bounds = cellBounds(cell);
    return std::lerp(lower[cell], upper[cell],
                     static_cast<float>((point[axis] - bounds.min[axis]) / bounds.width(axis)));
}

} // namespace Ventrix
