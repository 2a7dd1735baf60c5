#include "Ventrix/HybridCells/HybridGridOperations.h"

#include "CFDGeometry/Shapes/CutCell.h"
#include "CFDGeometry/Shapes/Polygon.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Grid/StructuredGrid.h"

#include <set>

namespace Ventrix {
namespace {

/// The neighbour with the highest `score(face, dir, side, neighbour)` above 0, the first of equals.
template <class Score>
int bestNeighbour(const ComputationalGrid& grid, int cell, Score score)
{
    int best = -1;
    double highest = 0;
    forEachInnerFace(grid, cell, [&](int face, int dir, int side, int neighbour) {
        if (const double value = score(face, dir, side, neighbour); value > highest) {
            highest = value;
            best = neighbour;
        }
    });
    return best;
}

} // namespace

HybridGridOperations::HybridGridOperations(HybridCellCntrl& control)
    : control_(control), grid_(control.grid()), isStructured_(grid_.kind() == GridKind::Structured)
{
}

float& HybridGridOperations::fractionOf(int face) const
{
    if (!isStructured_)
        return static_cast<MultiLevelGrid&>(grid_).openAreaFractions()[face];
    return static_cast<StructuredGrid&>(grid_)
        .openAreaFractions[grid_.faceDirection(face)][grid_.faceCell(face, lowSide)];
}

int HybridGridOperations::neighbourOfMostBlockedSide(const HybridCell& record) const
{
    return bestNeighbour(grid_, record.cell, [&](int face, int dir, int side, int neighbour) {
        if (isStructured_)
            return grid_.isFlowCell(neighbour) ? record.objectAreaFractions[sideIndex(dir, side)] : 0;
        return grid_.isFlowCell(neighbour) ? 0 : 1.0 - fractionOf(face);
    });
}

template <class Accepts>
int HybridGridOperations::mostOpenSide(const HybridCell& record, Accepts accepts) const
{
    return bestNeighbour(grid_, record.cell, [&](int face, int dir, int side, int neighbour) {
        const bool isOpen = (isStructured_ ? record.openFraction(dir, side) : fractionOf(face)) > 0;
        return isOpen && accepts(neighbour) ? (2 * side - 1) * record.wallNormal[dir] : 0;
    });
}

int HybridGridOperations::neighbourOfMostOpenSide(const HybridCell& record) const
{
    return mostOpenSide(record, [&](int neighbour) { return grid_.isFlowCell(neighbour); });
}

int HybridGridOperations::hybridNeighbourOfMostOpenSide(const HybridCell& record) const
{
    return mostOpenSide(record, [&](int neighbour) { return grid_.isHybridCell(neighbour); });
}

int HybridGridOperations::blockedNeighbour(const HybridCell& record) const
{
    if (isStructured_)
        return bestNeighbour(grid_, record.cell, [&](int, int dir, int side, int neighbour) {
            return grid_.isFlowCell(neighbour) ? 0 : 1 + sideIndex(dir, side);
        });
    const int solid =
        bestNeighbour(grid_, record.cell, [&](int, int, int, int neighbour) { return grid_.isSolidCell(neighbour); });
    if (solid >= 0)
        return solid;
    // A cell flagged hybrid need not have a record, as after its records were dropped: it has no other part.
    const int hybrid = bestNeighbour(grid_, record.cell, [&](int, int, int, int neighbour) {
        const HybridCell* beyond = grid_.isHybridCell(neighbour) ? control_.firstRecordOf(neighbour) : nullptr;
        return beyond && beyond->otherPartCell >= 0;
    });
    return hybrid < 0 ? -1 : control_.firstRecordOf(hybrid)->otherPartCell;
}

void HybridGridOperations::markHybridSideBlocks(std::span<const int> labels) const
{
    const auto areInTwoSpaces = [&](int a, int b) {
        return grid_.isFlowCell(a) && grid_.isFlowCell(b) && labels[a] != labels[b];
    };
    const auto bordersAnotherSpace = [&](int cell) {
        return bestNeighbour(grid_, cell, [&](int, int, int, int other) { return areInTwoSpaces(cell, other); }) >= 0;
    };
    for (HybridCell& record : control_.hybridCells) {
        std::set<int> spaces;
        forEachInnerFace(grid_, record.cell, [&](int, int dir, int side, int neighbour) {
            if (areInTwoSpaces(record.cell, neighbour))
                record.objectAreaFractions[sideIndex(dir, side)] = 1;
            if (grid_.isFlowCell(record.cell) || !grid_.isFlowCell(neighbour))
                return;
            const bool isOpen = record.openFraction(dir, side) > 0;
            if (isOpen || !isStructured_)
                spaces.insert(labels[neighbour]);
            if (spaces.size() > 1 || (!isStructured_ && isOpen && bordersAnotherSpace(neighbour)))
                record.active = false;
        });
    }
}

void HybridGridOperations::applyHybridOpenAreas(const BitSet& skip) const
{
    for (const auto& [cell, positions] : control_.cellIndex) {
        if (skip[cell])
            continue;
        if (isStructured_)
            openStructuredSides(control_.hybridCells[positions.front()], skip);
        else
            for (const int position : positions)
                openMultiLevelSides(control_.hybridCells[position]);
    }
}

void HybridGridOperations::openStructuredSides(HybridCell& record, const BitSet& skip) const
{
    forEachInnerFace(grid_, record.cell, [&](int face, int dir, int side, int neighbour) {
        double& covered = record.objectAreaFractions[sideIndex(dir, side)];
        if (skip[neighbour] || covered >= 1)
            return;
        if (HybridCell* beyond = control_.firstRecordOf(neighbour)) {
            double& opposite = beyond->objectAreaFractions[sideIndex(dir, 1 - side)];
            covered = opposite = std::min(covered, opposite);
        }
        // A face that a sheet has closed in the air stays closed.
        if (grid_.isFaceOpen(face) || !grid_.isFlowCell(record.cell) || !grid_.isFlowCell(neighbour))
            fractionOf(face) = static_cast<float>(1 - covered);
    });
}

void HybridGridOperations::openMultiLevelSides(const HybridCell& record) const
{
    const auto& levels = static_cast<const MultiLevelGrid&>(grid_);
    const int cell = record.cell;
    std::array<bool, 3> allowed{true, true, true};
    forEachInnerFace(grid_, cell, [&](int, int dir, int, int neighbour) {
        const float ratio = grid_.cellWidth(dir, neighbour) / grid_.cellWidth(dir, cell);
        if (grid_.isFlowCell(cell) && grid_.isFlowCell(neighbour) &&
            std::max(ratio, 1 / ratio) > control_.settings.maxCellExpansionRatio)
            allowed[dir] = false;
    });
    // The mean over a side says little of one of its several faces, unless the side is all but open.
    constexpr double nearlyOpen = 0.95;
    forEachInnerFace(grid_, cell, [&](int face, int dir, int side, int neighbour) {
        const double open = record.openFraction(dir, side);
        if (levels.cellLevel(neighbour) < levels.cellLevel(cell) ? grid_.isFlowCell(neighbour) && open > nearlyOpen
                                                                 : allowed[dir])
            fractionOf(face) = static_cast<float>(open);
    });
}

double HybridGridOperations::coverSeenAcross(const HybridCell& record, int face, int side) const
{
    const int dir = grid_.faceDirection(face), cell = grid_.faceCell(face, side);
    Box box = grid_.faceBounds(face);
    if (side == lowSide)
        box.min[dir] -= grid_.cellWidth(dir, cell);
    else
        box.max[dir] += grid_.cellWidth(dir, cell);
    constexpr double relativeTolerance = 1e-17;
    double seen = 0;
    for (const CFDGeometry::Triangle& triangle : control_.trianglesOf(record)) {
        const double facing = triangle.unitNormal()[dir];
        if (facing <= 0)
            continue;
        if (const auto piece = CFDGeometry::intersectTriangleWithCellBox(box, triangle, relativeTolerance);
            piece.points.size() >= 3)
            seen += CFDGeometry::polygonArea(piece.points) * facing;
    }
    return seen;
}

int HybridGridOperations::closeLeakyHybridFaces() const
{
    if (isStructured_)
        return 0;
    auto& levels = static_cast<MultiLevelGrid&>(grid_);
    const std::span<float> fractions = levels.openAreaFractions();
    if (fractions.empty())
        return 0;
    constexpr double nearlyCovered = 0.98;
    int closed = 0;
    for (int face = 0; face < levels.faceCount(); ++face) {
        const auto [low, high] = levels.faceCells(face);
        if (levels.isFaceOpen(face) || levels.isBoundaryFace(face) || !(fractions[face] > levels.minOpenFraction()) ||
            low < 0 || high < 0 || !levels.isFlowCell(low) || !levels.isFlowCell(high))
            continue;
        if (levels.isHybridCell(low) && levels.isHybridCell(high)) {
            const HybridCell *lowRecord = control_.firstRecordOf(low), *highRecord = control_.firstRecordOf(high);
            if (!lowRecord || !highRecord ||
                (coverSeenAcross(*lowRecord, face, lowSide) + coverSeenAcross(*highRecord, face, highSide)) /
                        levels.faceArea(face) <=
                    nearlyCovered)
                continue;
        }
        fractions[face] = 0;
        ++closed;
    }
    return closed;
}

} // namespace Ventrix
