#include "Ventrix/Grid/ComputationalGrid.h"

#include "Foundation/Maths/BoxCorners.h"
#include "Foundation/Streams/FileStreams.h"

#include <limits>

namespace Ventrix {

void ComputationalGrid::resetCellFlags()
{
    for (BitSet* flags : {&solidCells_, &hybridCells_, &dummyCells_, &haloCells_, &cellTags_})
        flags->assign(cellCount_);
}

void ComputationalGrid::computeCellGeometry()
{
    auto& [dx, dy, dz] = cellWidthValues_;
    for (std::vector<float>* values : {&dx, &dy, &dz, &cellVolumeValues_})
        values->resize(cellCount_);
    for (int cell = 0; cell < cellCount_; ++cell) {
        const Vector size = cellBounds(cell).size();
        dx[cell] = static_cast<float>(size.x);
        dy[cell] = static_cast<float>(size.y);
        dz[cell] = static_cast<float>(size.z);
        cellVolumeValues_[cell] = dy[cell] * dx[cell] * dz[cell];
    }
}

void ComputationalGrid::setCellsMarked(std::span<const int> cells, bool marked)
{
    if (cellMarks_.empty())
        clearCellMarks();
    for (int cell : cells)
        cellMarks_.set(cell, marked);
}

bool ComputationalGrid::bordersMarkedCell(int face, int cell) const
{
    if (isCellMarked(cell))
        return true;
    const int neighbour = neighbourAcrossFace(face, cell);
    return neighbour >= 0 && isCellMarked(neighbour);
}

void ComputationalGrid::setFacesFlagged(std::span<const int> faces, bool flagged)
{
    for (int face : faces)
        flaggedFaces_.set(face, flagged);
}

double ComputationalGrid::cellSizeAlong(int cell, const Vector& direction) const
{
    return cellBounds(cell).width(largestComponentAxis(direction));
}

AreaAndWidths ComputationalGrid::areaAndWidths(int cellA, int cellB) const
{
    const int face = faceBetweenCellsAnyOrder(cellA, cellB);
    const int dir = faceDirection(face);
    return {faceArea(face), cellWidth(dir, cellA), cellWidth(dir, cellB)};
}

std::optional<Point> ComputationalGrid::domainExitPoint(const Point& point, const Vector& direction) const
{
    const Box domain = domainBounds();
    Point exit;
    const bool leaves =
        Utilities::projectOntoBoxFace(Utilities::boxCornerPoints(domain.min, domain.max), point, direction, exit);
    return leaves ? std::optional(exit) : std::nullopt;
}

void ComputationalGrid::cellFacesWithSides(int cell, std::vector<int>& faces, std::vector<int>& sides) const
{
    const std::size_t first = faces.size();
    cellFaces(cell, faces);
    for (std::size_t entry = first; entry < faces.size(); ++entry)
        sides.push_back(faceSide(faces[entry], cell));
}

void ComputationalGrid::cellFacesByDirectionSide(int cell, std::array<std::vector<int>, 6>& faces) const
{
    for (int dir = 0; dir < 3; ++dir)
        for (int side : {lowSide, highSide})
            addCellFace(cell, dir, side, faces[sideIndex(dir, side)]);
}

void ComputationalGrid::setValueAcrossFace(std::span<float> field, int face, int cell, float value,
                                           bool keepTagged) const
{
    const int neighbour = isFaceOpen(face) ? neighbourAcrossFace(face, cell) : -1;
    for (int target : {cell, neighbour})
        if (target >= 0 && !(keepTagged && isCellTagged(target)))
            field[target] = value;
}

bool ComputationalGrid::isAcceptable(int cell, CellSearch search) const
{
    return cell >= 0 && (search.includeDummy || !isDummyCell(cell)) && (!search.markedOnly || isCellMarked(cell));
}

int ComputationalGrid::nearestAcceptableCell(std::span<const int> candidates, const Point& point,
                                             CellSearch search) const
{
    int nearest = -1;
    double least = std::numeric_limits<double>::infinity();
    for (int cell : candidates) {
        if (!isAcceptable(cell, search))
            continue;
        if (const double away = CFDGeometry::distance(point, cellCentre(cell)); away < least) {
            least = away;
            nearest = cell;
        }
    }
    return nearest;
}

int ComputationalGrid::walkToFlowCell(int cell, const Point& point, const Vector& direction) const
{
    constexpr int mostSteps = 3;
    Point origin = point;
    // Moves the origin to where the ray leaves the cell, and gives the face there. An axis whose exit plane the origin
    // already lies on counts too: a ray that enters through a cell's edge leaves at once through the side it touches.
    const auto leaveCell = [&] {
        const Box bounds = cellBounds(cell);
        for (int axis = 0; axis < 3; ++axis) {
            if (direction[axis] == 0)
                continue;
            const int side = direction[axis] > 0 ? highSide : lowSide;
            const double plane = side == highSide ? bounds.max[axis] : bounds.min[axis];
            Point exit = origin + std::abs((plane - origin[axis]) / direction[axis]) * direction;
            exit[axis] = plane;
            if (bounds.containsAcross(axis, exit)) {
                origin = exit;
                return facesAroundPoint(cell, exit)[axis][side];
            }
        }
        return -1;
    };

    for (int step = 0; !isFlowCell(cell); ++step) {
        const int face = step < mostSteps ? leaveCell() : -1;
        if (face < 0 || isBoundaryFace(face))
            return -1;
        cell = neighbourAcrossFace(face, cell);
    }
    return cell;
}

void ComputationalGrid::collectConnected(std::span<const int> seedPositions, std::span<const int> cells,
                                         std::vector<int>& ordered)
{
    std::size_t next = ordered.size();
    ordered.reserve(next + cells.size());
    markCells(cells);
    const auto reach = [&](int cell) {
        if (cell >= 0 && isCellMarked(cell)) {
            ordered.push_back(cell);
            setCellMarked(cell, false);
        }
    };

    for (int position : seedPositions)
        reach(cells[position]);
    for (std::vector<int> neighbours; next < ordered.size(); ++next) {
        neighbours.clear();
        cellNeighbours(ordered[next], neighbours);
        for (int neighbour : neighbours)
            reach(neighbour);
    }
}

void ComputationalGrid::writeIsolatedCells(const std::string& path) const
{
    if (isolatedCells_.empty())
        return;
    FileSystem::Kvofstream file(path);
    file << "\nIsolated Cells\n" << isolatedCells_.size() << '\n';
    for (int cell : isolatedCells_)
        file << cell << '\n';
}

} // namespace Ventrix
