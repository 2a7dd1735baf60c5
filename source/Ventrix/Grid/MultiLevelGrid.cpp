// Set-up, geometry and open areas.

#include "Ventrix/Grid/MultiLevelGrid.h"

#include <algorithm>

namespace Ventrix {

using CFDGeometry::firstTangent;
using CFDGeometry::secondTangent;

MultiLevelGrid::MultiLevelGrid(CFDGeometry::LevelGridCntrl levels)
    : ComputationalGrid(GridKind::MultiLevel), levels_(std::move(levels))
{
    setUp(false);
}

std::unique_ptr<ComputationalGrid> MultiLevelGrid::create() const
{
    return std::make_unique<MultiLevelGrid>();
}

std::unique_ptr<ComputationalGrid> MultiLevelGrid::clone() const
{
    return std::make_unique<MultiLevelGrid>(*this);
}

bool MultiLevelGrid::sameGeometry(const ComputationalGrid& other) const
{
    const auto* multiLevel = dynamic_cast<const MultiLevelGrid*>(&other);
    return multiLevel && levels_.equals(multiLevel->levels_);
}

void MultiLevelGrid::connect(const std::string& connectivityPath, bool keepCellSets)
{
    levels_.connect(connectivityPath, keepCellSets);
    takeCounts();
}

void MultiLevelGrid::takeCounts()
{
    setCellCount(connectivity().cellCount());
    setFaceCount(connectivity().faceCount());
    cellsByPosition_.clear();
}

void MultiLevelGrid::setUp(bool skipGeometry)
{
    takeCounts();
    resetFlags();
    excludedFaces_.assign(faceCount());
    flaggedFaces_.assign(faceCount());
    clearCellMarks();
    if (!skipGeometry)
        computeGeometry();
}

void MultiLevelGrid::resetFlags()
{
    resetCellFlags();
    clearOpenCellSides();
    openFaceFlags_.assign(faceCount(), true);
    for (BitSet* flags : {&wallFaceFlags_[lowSide], &wallFaceFlags_[highSide], &boundaryFaceFlags_})
        flags->assign(faceCount());
}

void MultiLevelGrid::resizeFaceArrays(int count)
{
    openFaceFlags_.resize(count, true);
    for (BitSet* flags :
         {&wallFaceFlags_[lowSide], &wallFaceFlags_[highSide], &boundaryFaceFlags_, &excludedFaces_, &flaggedFaces_})
        flags->resize(count);
    faceAreaValues_.resize(count, 0.0f);
    openAreaFractions_.resize(count, 1.0f);
}

void MultiLevelGrid::computeGeometry()
{
    takeCounts();
    computeCellGeometry();
    resetOpenAreaFractions();
    faceAreaValues_.resize(faceCount());
    for (int face = 0; face < faceCount(); ++face) {
        const int cell = geometryCell(face);
        const int dir = faceDirection(face);
        faceAreaValues_[face] = cellWidths(firstTangent(dir))[cell] * cellWidths(secondTangent(dir))[cell];
    }
}

int MultiLevelGrid::geometryCell(int face) const
{
    const auto [low, high] = faceCells(face);
    return high < 0 || (low >= 0 && cellLevel(low) < cellLevel(high)) ? low : high;
}

Box MultiLevelGrid::faceBounds(int face) const
{
    const int cell = geometryCell(face);
    return cellBounds(cell).face(faceDirection(face), faceSide(face, cell));
}

std::array<Point, 4> MultiLevelGrid::faceCellCorners(int face) const
{
    const int cell = geometryCell(face);
    const CFDGeometry::LevelGrid& level = levels_.levelOfCell(cell);
    return level.cellFaceCorners(faceDirection(face), faceSide(face, cell),
                                 level.cellIndices(cellTable().cellNumber[cell]));
}

Box MultiLevelGrid::domainBounds() const
{
    return levels_.firstLevel() ? levels_.firstLevel()->bounds() : Box{};
}

double MultiLevelGrid::meanCellWidth(int axis) const
{
    return levels_.firstLevel() ? domainLength(axis) / levels_.firstLevel()->cellCount(axis) : 0;
}

void MultiLevelGrid::clearOpenCellSides()
{
    for (BitSet& flags : openCellSides_)
        flags.assign(cellCount());
}

void MultiLevelGrid::buildOpenFaceLists()
{
    std::array<std::size_t, 3> counts{};
    openFaceFlags_.forEachSet([&](std::size_t face) { ++counts[faceDirections()[face]]; });
    for (int dir = 0; dir < 3; ++dir) {
        openFacesByDirection_[dir].clear();
        openFacesByDirection_[dir].reserve(counts[dir]);
    }
    openFaceFlags_.forEachSet(
        [&](std::size_t face) { openFacesByDirection_[faceDirections()[face]].push_back(static_cast<int>(face)); });
    for (int dir = 0; dir < 3; ++dir) {
        std::vector<FaceRun>& runs = openFaceRunsByDirection_[dir];
        runs.clear();
        for (const int face : openFacesByDirection_[dir])
            addToRuns(runs, face);
        runs.shrink_to_fit();
    }
}

void MultiLevelGrid::resetOpenAreaFractions()
{
    openAreaFractions_.assign(faceCount(), 1.0f);
}

void MultiLevelGrid::resetAdjustableFaceFractions()
{
    adjustableFaceFlags_.forEachSet([&](std::size_t face) {
        if (face < openAreaFractions_.size())
            openAreaFractions_[face] = 1;
    });
}

void MultiLevelGrid::setClosedFaceFraction(float fraction)
{
    for (int face = 0; face < std::ssize(openAreaFractions_); ++face)
        if (!isFaceOpen(face))
            openAreaFractions_[face] = fraction;
}

bool MultiLevelGrid::hasOpenArea(int face) const
{
    return openAreaFractions_.empty() ? isFaceOpen(face)
                                      : !isBoundaryFace(face) && openAreaFractions_[face] > minOpenFraction();
}

/// A solve does not call this on a multi-level grid: with hybrid cells the split faces close the faces (and the leaky
/// ones among them), and the solution matrix closes the faces of blocked cells as it classifies them.
void MultiLevelGrid::closeBlockedCellFaces(std::span<const int> cellGroups,
                                           const std::function<void()>& closeLeakyFaces)
{
    // Every face of a blocked cell closes, also one with no cell on its other side, which the cells' lists of faces
    // leave out.
    const auto isBlocked = [&](int cell) { return cell >= 0 && !isFlowCell(cell) && !isHybridCell(cell); };
    for (int face = 0; face < std::ssize(openAreaFractions_); ++face)
        if (const auto [low, high] = faceCells(face); isBlocked(low) || isBlocked(high))
            openAreaFractions_[face] = 0;
    if (!cellGroups.empty())
        for (int face = 0; face < std::ssize(openAreaFractions_); ++face) {
            const auto [low, high] = faceCells(face);
            if (low >= 0 && high >= 0 && cellGroups[low] != -1 && cellGroups[high] != -1 &&
                cellGroups[low] != cellGroups[high] && hasOpenArea(face))
                openAreaFractions_[face] = 0;
        }
    if (closeLeakyFaces)
        closeLeakyFaces();
    flagOpenCellSides();
}

void MultiLevelGrid::flagOpenCellSides()
{
    for (int cell = 0; cell < cellCount(); ++cell)
        for (int side : {lowSide, highSide})
            for (int face : facesOnSide(cell, side))
                if (hasOpenArea(face))
                    setOpenCellSide(cell, faceDirection(face), side, true);
}

} // namespace Ventrix
