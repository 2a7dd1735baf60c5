// Numbering, geometry and flags.

#include "Ventrix/Grid/StructuredGrid.h"

#include "CFDGeometry/GridSizeLimit.h"

#include <stdexcept>

namespace Ventrix {

using CFDGeometry::checkedGridSize;
using CFDGeometry::firstTangent;
using CFDGeometry::secondTangent;

namespace {

constexpr float leastFlowFraction = 1e-6f;

int checkedProduct(const CellIndices& counts)
{
    return checkedGridSize(std::int64_t{checkedGridSize(std::int64_t{counts[0]} * counts[1])} * counts[2]);
}

template <class Sets>
void assignAll(Sets& sets, int size, bool value = false)
{
    for (BitSet& set : sets)
        set.assign(size, value);
}

} // namespace

StructuredGrid::StructuredGrid(NodeCoordinates nodes) : StructuredGrid()
{
    nodes_ = std::move(nodes);
    setUp(false);
}

void StructuredGrid::setDimensions()
{
    for (const std::vector<double>& nodes : nodes_) {
        if (nodes.size() < 2)
            throw std::runtime_error("Invalid grid generated: zero cells in one or more directions");
        // Nodes that do not ascend would make cells of no or negative width, whose volumes and face distances the
        // equations divide by: such a grid is refused with its nodes, not solved into nonsense.
        if (std::ranges::adjacent_find(nodes, [](double a, double b) { return !(a < b); }) != nodes.end())
            throw std::runtime_error("Invalid grid generated: the nodes do not ascend");
    }
    for (int axis = 0; axis < 3; ++axis) {
        dimensions_[axis] = checkedGridSize(std::ssize(nodes_[axis])) - 1;
        axisWidths_[axis].resize(dimensions_[axis]);
        for (int i = 0; i < dimensions_[axis]; ++i)
            axisWidths_[axis][i] = static_cast<float>(nodes_[axis][i + 1] - nodes_[axis][i]);
    }
    setCellCount(checkedProduct(dimensions_));
    strides_ = {1, dimensions_[0], dimensions_[0] * dimensions_[1]};

    int faces = 0;
    for (int dir = 0; dir < 3; ++dir) {
        faceOffsets_[dir] = faces;
        faces = checkedGridSize(std::int64_t{faces} + checkedProduct(faceArrayDimensions(dir)));
    }
    setFaceCount(faces);
}

void StructuredGrid::setUp(bool skipGeometry)
{
    setDimensions();
    resetCellFlags();
    clearCellMarks();
    excludedFaces_.assign(usesExcludedFaces ? faceCount() : 0);
    flaggedFaces_.assign(faceCount());

    assignAll(openSides, cellCount(), true);
    assignAll(wallSides, cellCount());
    assignAll(boundarySides, cellCount());
    assignAll(adjustableSides, cellCount());
    resetFlowFaceFlags();
    // The sides on the edge of the domain are flagged here, where the matrix would flag them only later: until then
    // `cellNeighbours` would step out of the grid from an edge cell, and an open side there would have no cell behind.
    for (int side = 0; side < 6; ++side) {
        const int dir = side / 2;
        CellRange layer = allCells();
        layer.first[dir] = layer.last[dir] = side % 2 == lowSide ? 0 : dimensions_[dir] - 1;
        layer.forEach([&](const CellIndices& at) {
            boundarySides[side].set(cellIndex(at));
            openSides[side].reset(cellIndex(at));
        });
    }
    if (!skipGeometry)
        computeGeometry();
}

void StructuredGrid::computeGeometry()
{
    computeCellGeometry();
    for (int dir = 0; dir < 3; ++dir) {
        faceAreas_[dir].resize(cellCount());
        std::ranges::transform(cellWidths(firstTangent(dir)), cellWidths(secondTangent(dir)), faceAreas_[dir].begin(),
                               std::multiplies());
    }
    resetOpenAreaFractions();
}

bool StructuredGrid::sameGeometry(const ComputationalGrid& other) const
{
    const auto* structured = dynamic_cast<const StructuredGrid*>(&other);
    return structured && structured->nodes_ == nodes_;
}

// ---- Numbering

int StructuredGrid::boundaryPlaneStride(int dir, int axis) const
{
    const int fastest = dir == 0 ? 1 : 0;
    return axis == dir ? 0 : axis == fastest ? 1 : dimensions_[fastest];
}

int StructuredGrid::faceIndex(CellIndices at, int dir, int side) const
{
    const CellIndices counts = faceArrayDimensions(dir);
    at[dir] += side;
    return faceOffsets_[dir] + at[0] + counts[0] * (at[1] + counts[1] * at[2]);
}

int StructuredGrid::lowerCellOnSide(int face, int cell, int dir) const
{
    return sideOf(face, cell) == sideIndex(dir, highSide) ? cell - strides_[dir] : cell;
}

int StructuredGrid::directionBetween(int cellA, int cellB) const
{
    for (int dir = 0; dir < 3; ++dir)
        if (std::abs(cellB - cellA) == strides_[dir] && dimensions_[dir] > 1)
            return dir;
    return -1;
}

int StructuredGrid::faceBetweenCells(int lowCell, int highCell) const
{
    const int dir = directionBetween(lowCell, highCell);
    if (dir < 0)
        return -1;
    return highCell < 0 ? faceOfCell(lowCell, dir, highSide) : faceOfCell(highCell, dir, lowSide);
}

int StructuredGrid::faceBetweenCellsAnyOrder(int cellA, int cellB) const
{
    return faceBetweenCells(std::min(cellA, cellB), std::max(cellA, cellB));
}

void StructuredGrid::cellFaces(int cell, std::vector<int>& faces) const
{
    for (int dir = 0; dir < 3; ++dir)
        cellFacesInDirection(cell, dir, faces);
}

void StructuredGrid::cellFacesInDirection(int cell, int dir, std::vector<int>& faces) const
{
    addCellFace(cell, dir, lowSide, faces);
    addCellFace(cell, dir, highSide, faces);
}

void StructuredGrid::addCellFace(int cell, int dir, int side, std::vector<int>& faces) const
{
    faces.push_back(faceOfCell(cell, dir, side));
}

void StructuredGrid::openFacesOfCell(int cell, int dir, std::vector<int>& faces) const
{
    for (const int side : {lowSide, highSide})
        if (const int face = faceOfCell(cell, dir, side); isOpenSide(cell, dir, side) && !isFaceExcluded(face))
            faces.push_back(face);
}

bool StructuredGrid::hasNeighbour(int cell, int dir, int side) const
{
    return boundarySides[0].empty() ? !isOnDomainBoundary(dir, side, cellIndices(cell)[dir])
                                    : !isBoundaryFaceOfCellSide(cell, dir, side);
}

void StructuredGrid::cellNeighbours(int cell, std::vector<int>& cells) const
{
    cells.clear();
    for (int dir = 0; dir < 3; ++dir)
        for (const int side : {lowSide, highSide})
            if (hasNeighbour(cell, dir, side))
                cells.push_back(neighbourOf(cell, dir, side));
}

std::array<int, 3> StructuredGrid::countInteriorFaces() const
{
    const auto counts = [&](int cell) { return !isDummyCell(cell) && !isHaloCell(cell); };
    std::array<int, 3> faces{};
    for (int dir = 0; dir < 3; ++dir)
        for (int cell = 0; cell < cellCount(); ++cell)
            faces[dir] += hasNeighbour(cell, dir, highSide) && counts(cell) && counts(cell + strides_[dir]);
    return faces;
}

// ---- Geometry

Box StructuredGrid::cellBounds(int cell) const
{
    const CellIndices at = cellIndices(cell);
    return {cellCorner(at, 0), cellCorner(at, 6)};
}

Point StructuredGrid::cellCorner(const CellIndices& at, int corner) const
{
    const int round = corner % 4;
    return {nodes_[0][at[0] + (round == 1 || round == 2)], nodes_[1][at[1] + (round >= 2)],
            nodes_[2][at[2] + corner / 4]};
}

float StructuredGrid::cellFaceArea(int dir, int cell) const
{
    return cellWidth(firstTangent(dir), cell) * cellWidth(secondTangent(dir), cell);
}

Box StructuredGrid::faceBounds(int face) const
{
    const int dir = faceDirection(face);
    const CellIndices at = faceCoordinates(face);
    Box bounds;
    for (int axis = 0; axis < 3; ++axis) {
        bounds.min[axis] = nodes_[axis][at[axis]];
        bounds.max[axis] = nodes_[axis][at[axis] + (axis != dir)];
    }
    return bounds;
}

float StructuredGrid::faceArea(int face) const
{
    const int a = firstTangent(faceDirection(face)), b = firstTangent(a);
    const CellIndices at = faceCoordinates(face);
    return axisWidths_[a][at[a]] * axisWidths_[b][at[b]];
}

Box StructuredGrid::domainBounds() const
{
    Box bounds;
    for (int axis = 0; axis < 3; ++axis) {
        if (!nodes_[axis].empty()) {
            bounds.min[axis] = nodes_[axis].front();
            bounds.max[axis] = nodes_[axis].back();
        }
    }
    return bounds;
}

double StructuredGrid::meanCellWidth(int axis) const
{
    return nodes_[axis].size() < 2 ? 0 : domainLength(axis) / static_cast<double>(nodes_[axis].size() - 1);
}

bool StructuredGrid::isInsideDomain(const Point& point) const
{
    return domainBounds().overlaps({point, point});
}

// ---- Flags

void StructuredGrid::markRegionAcross(std::span<const int> cells, int dir, int side, bool marked)
{
    for (const int cell : cells) {
        setCellMarked(cell, marked);
        if (hasNeighbour(cell, dir, side))
            setCellMarked(neighbourOf(cell, dir, side), marked);
    }
}

void StructuredGrid::clearTangentialExclusions(std::span<const int> cells, std::span<const int> faces)
{
    if (excludedFaces_.empty())
        return;
    for (std::size_t entry = 0; entry < faces.size(); ++entry) {
        const int dir = faceDirection(faces[entry]);
        for (const int cell : {cells[entry], neighbourAcrossFace(faces[entry], cells[entry])})
            for (int side = 0; side < 6 && cell >= 0; ++side)
                if (side / 2 != dir)
                    setFaceExcluded(faceOfCell(cell, side / 2, side % 2), false);
    }
}

bool StructuredGrid::isFaceOpenBetweenCells(int cellA, int cellB) const
{
    const int dir = directionBetween(cellA, cellB);
    return dir >= 0 && isOpenSide(std::min(cellA, cellB), dir, highSide);
}

/// A side on the edge of the domain stays closed: an open side always has a cell behind it.
void StructuredGrid::setFaceOpen(int face, bool open)
{
    const int dir = faceDirection(face);
    if (const auto [low, high] = faceCells(face); low >= 0 && high >= 0) {
        openSides[sideIndex(dir, highSide)].set(low, open);
        openSides[sideIndex(dir, lowSide)].set(high, open);
    }
}

void StructuredGrid::resetFlowFaceFlags()
{
    assignAll(flowSides, cellCount());
}

void StructuredGrid::resetAuxCellFlags()
{
    assignAll(auxiliarySides, cellCount());
}

void StructuredGrid::resetOpenAreaFractions()
{
    for (std::vector<float>& fractions : openAreaFractions)
        fractions.assign(cellCount(), 1.0f);
}

void StructuredGrid::resetAdjustableFaceFractions()
{
    for (int dir = 0; dir < 3; ++dir)
        adjustableSides[dir].forEachSet([&](std::size_t cell) { openAreaFractions[dir][cell] = 1; });
}

void StructuredGrid::setClosedFaceFraction(float fraction)
{
    for (int dir = 0; dir < 3; ++dir)
        for (int cell = 0; cell < cellCount(); ++cell)
            if (!isOpenSide(cell, dir, highSide))
                openAreaFractions[dir][cell] = fraction;
}

void StructuredGrid::closeBlockedCellFaces(std::span<const int>, const std::function<void()>&)
{
    const auto blocks = [&](int cell) { return !isFlowCell(cell) && !isHybridCell(cell); };
    for (int dir = 0; dir < 3; ++dir) {
        allCells().forEach([&](const CellIndices& at) {
            const int cell = cellIndex(at), above = cell + strides_[dir];
            const bool isInner = !isOnDomainBoundary(dir, highSide, at[dir]);
            float& fraction = openAreaFractions[dir][cell];
            if (isInner && (blocks(cell) || blocks(above)))
                fraction = 0;
            if (fraction > leastFlowFraction) {
                flowSides[sideIndex(dir, highSide)].set(cell);
                if (isInner)
                    flowSides[sideIndex(dir, lowSide)].set(above);
            }
        });
    }
}

} // namespace Ventrix
