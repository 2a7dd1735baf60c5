#include "CFDGenerator/GridCutter.h"

#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Grid/StructuredGrid.h"

#include <algorithm>

namespace CFDGenerator {

namespace {

using CFDGeometry::LevelGrid;

/// m. Coordinates that should be equal differ by their rounding; a centre this near a plane lies above it.
constexpr double rounding = 1e-9;

bool isAbove(const Point& point, int axis, double position)
{
    return point[axis] > position - rounding;
}

bool holdsAlong(const Box& box, int axis, const Point& point)
{
    return isAbove(point, axis, box.min[axis]) && !isAbove(point, axis, box.max[axis]);
}

bool holdsAcross(const Box& box, int axis, const Point& point)
{
    return holdsAlong(box, CFDGeometry::firstTangent(axis), point) &&
           holdsAlong(box, CFDGeometry::secondTangent(axis), point);
}

/// Null for the other kind.
const Ventrix::StructuredGrid* asStructured(const Ventrix::ComputationalGrid& grid)
{
    return grid.kind() == Ventrix::GridKind::Structured ? static_cast<const Ventrix::StructuredGrid*>(&grid) : nullptr;
}

const Ventrix::MultiLevelGrid& asMultiLevel(const Ventrix::ComputationalGrid& grid)
{
    return static_cast<const Ventrix::MultiLevelGrid&>(grid);
}

} // namespace

GridCutter::GridCutter(const Ventrix::ComputationalGrid& anyGrid) : grid_(anyGrid), marks_(anyGrid.cellCount())
{
    if (asStructured(grid_))
        return;
    const Ventrix::MultiLevelGrid& grid = asMultiLevel(grid_);
    cellsByLevel_.resize(grid.levelGridCntrl().levelCount());
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        cellsByLevel_[grid.cellLevel(cell)].push_back({grid.cellTable().cellNumber[cell], cell});
    for (auto& cells : cellsByLevel_)
        std::ranges::sort(cells);

    for (int face = 0; face < grid.faceCount(); ++face)
        if (const auto [low, high] = grid.faceCells(face); low < 0 || high < 0)
            outerFaces_.push_back({std::max(low, high), Ventrix::sideIndex(grid.faceDirection(face), high < 0), face});
    std::ranges::sort(outerFaces_);
}

/// Visits the cells that the box touches, level by level and row by row.
template <class Visit>
void GridCutter::forEachCellNear(const Box& box, Visit visit) const
{
    if (const auto* structured = asStructured(grid_)) {
        const Vector margin{2 * rounding, 2 * rounding, 2 * rounding};
        return structured->cellRangeOfBox({box.min - margin, box.max + margin})
            .forEach([&](const CFDGeometry::CellIndices& at) { visit(structured->cellIndex(at)); });
    }
    for (const LevelGrid& level : asMultiLevel(grid_).levelGridCntrl().levels()) {
        const auto& cells = cellsByLevel_[level.levelIndex()];
        if (cells.empty())
            continue;
        CFDGeometry::CellIndices first, last;
        for (int axis = 0; axis < 3; ++axis) {
            first[axis] = level.intervalOf(axis, box.min[axis] - 2 * rounding);
            last[axis] = level.intervalOf(axis, box.max[axis] + 2 * rounding);
        }
        for (int k = first[2]; k <= last[2]; ++k)
            for (int j = first[1]; j <= last[1]; ++j) {
                const CFDGeometry::CellNumber end = level.cellNumber({last[0], j, k});
                auto next = std::ranges::lower_bound(cells, level.cellNumber({first[0], j, k}), {},
                                                     &LevelGrid::CellPosition::number);
                for (; next != cells.end() && next->number <= end; ++next)
                    visit(next->cell);
            }
    }
}

/// Calls `visit(face, neighbour)`.
template <class Visit>
void GridCutter::forEachNeighbour(int cell, Visit visit) const
{
    const auto* structured = asStructured(grid_);
    if (!structured)
        return asMultiLevel(grid_).graph().forEachNeighbour(cell, visit);
    const CFDGeometry::CellIndices at = structured->cellIndices(cell);
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {Ventrix::lowSide, Ventrix::highSide})
            if (!structured->isOnDomainBoundary(axis, side, at[axis]))
                visit(structured->faceIndex(at, axis, side), structured->neighbourOf(cell, axis, side));
}

int GridCutter::outerFace(int cell, int axis, int side) const
{
    if (const auto* structured = asStructured(grid_)) {
        const int face = structured->faceOfCell(cell, axis, side);
        return structured->isBoundaryFace(face) ? face : -1;
    }
    const OuterFace wanted{cell, Ventrix::sideIndex(axis, side), -1};
    const auto found = std::ranges::lower_bound(outerFaces_, wanted);
    return found != outerFaces_.end() && found->cell == cell && found->sideIndex == wanted.sideIndex ? found->face : -1;
}

std::vector<int> GridCutter::cellsIn(const Box& box) const
{
    std::vector<int> cells;
    forEachCellNear(box, [&](int cell) {
        if (const Point centre = grid_.cellCentre(cell); holdsAlong(box, 0, centre) && holdsAcross(box, 0, centre))
            cells.push_back(cell);
    });
    std::ranges::sort(cells);
    return cells;
}

std::vector<int> GridCutter::cellsTouching(const Box& box) const
{
    std::vector<int> cells;
    forEachCellNear(box, [&](int cell) { cells.push_back(cell); });
    std::ranges::sort(cells);
    return cells;
}

std::vector<FaceSide> GridCutter::facesOn(const Rectangle& rectangle) const
{
    const int axis = rectangle.axis;
    const double position = rectangle.position();
    const auto isFaced = [&](int cell) {
        return isAbove(grid_.cellCentre(cell), axis, position) == (rectangle.facing > 0);
    };
    std::vector<FaceSide> faces;
    const auto add = [&](int face, int cell) {
        if (face >= 0 && holdsAcross(rectangle.bounds, axis, grid_.faceCentre(face)))
            faces.push_back({face, cell});
    };

    // Of two neighbours on opposite sides of the plane, at least one touches it.
    forEachCellNear(rectangle.bounds, [&](int cell) {
        const bool faced = isFaced(cell);
        forEachNeighbour(cell, [&](int face, int neighbour) {
            if (isFaced(neighbour) != faced)
                add(face, faced ? cell : neighbour);
        });
        const Box bounds = grid_.cellBounds(cell);
        if (faced && position > bounds.min[axis] - 2 * rounding && position < bounds.max[axis] + 2 * rounding)
            add(outerFace(cell, axis, rectangle.facing > 0 ? Ventrix::lowSide : Ventrix::highSide), cell);
    });
    std::ranges::sort(faces);
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

Rectangle GridCutter::widened(Rectangle rectangle, const Box& within) const
{
    if (!facesOn(rectangle).empty())
        return rectangle;
    Rectangle whole = rectangle;
    whole.bounds = within;
    whole.bounds.min[whole.axis] = whole.bounds.max[whole.axis] = rectangle.position();
    const std::vector<FaceSide> faces = facesOn(whole);
    const auto distance = [&](const FaceSide& at) {
        const Point centre = whole.bounds.clamp(grid_.faceCentre(at.face));
        return vectorLength(rectangle.bounds.clamp(centre) - centre);
    };
    if (const auto nearest = std::ranges::min_element(faces, {}, distance); nearest != faces.end()) {
        const Vector step{2 * rounding, 2 * rounding, 2 * rounding};
        rectangle.bounds.expand(whole.bounds.clamp(grid_.faceCentre(nearest->face) - step));
        rectangle.bounds.expand(whole.bounds.clamp(grid_.faceCentre(nearest->face) + step));
    }
    return rectangle;
}

std::vector<FaceSide> GridCutter::surfaceOf(std::span<const int> cells) const
{
    std::vector<FaceSide> faces;
    for (const int cell : cells)
        marks_.set(cell);
    for (const int cell : cells)
        forEachNeighbour(cell, [&](int face, int neighbour) {
            if (!marks_[neighbour])
                faces.push_back({face, neighbour});
        });
    for (const int cell : cells)
        marks_.reset(cell);
    std::ranges::sort(faces);
    return faces;
}

std::vector<FaceSide> GridCutter::otherSideOf(std::span<const FaceSide> faces) const
{
    std::vector<FaceSide> others;
    for (const auto [face, cell] : faces)
        if (const int other = grid_.neighbourAcrossFace(face, cell); other >= 0)
            others.push_back({face, other});
    return others;
}

} // namespace CFDGenerator
