// Tests the records against the grid, and completes them.

#include "CFDGeometry/Shapes/CutCell.h"
#include "CFDGeometry/Shapes/Ray.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/HybridCells/HybridGridOperations.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>

namespace Ventrix {

using CFDGeometry::CutPolygon;
using CFDGeometry::polygonArea;
using CFDGeometry::Triangle;

namespace {

constexpr double cutTolerance = 1e-3;

/// m, along the normal of a record's wall to the nearest of the triangles; with `bothWays`, also against it.
double gapTo(const HybridCell& record, std::span<const Triangle> triangles, bool bothWays)
{
    constexpr double tolerance = 1e-9;
    double gap = 1e20;
    for (const Triangle& triangle : triangles) {
        auto hit = rayTriangleIntersection({record.wallPoint, record.wallNormal}, triangle, tolerance);
        if (!hit && bothWays)
            hit = rayTriangleIntersection({record.wallPoint, -record.wallNormal}, triangle, tolerance);
        if (hit)
            gap = std::min(gap, std::abs(hit->t));
    }
    return gap;
}

/// Leaves a wall the triangles that do not lie in a flow boundary with one of these normals.
void trimWall(const HybridCellCntrl& control, HybridCell& wall, const Box& box, std::span<const Vector> openingNormals)
{
    double area = 0;
    Vector areaVector;
    for (const Triangle& triangle : control.trianglesOf(wall)) {
        const Vector normal = triangle.unitNormal();
        if (std::ranges::any_of(openingNormals, [&](const Vector& n) { return std::abs(dot(n, normal) - 1) < 1e-3; }))
            continue;
        const double piece =
            polygonArea(intersectTriangleWithCellBox(box, triangle, control.settings.cellTolerance).points);
        area += piece;
        areaVector += piece * normal;
    }
    if (area > 0) {
        wall.wallArea = area;
        wall.wallNormal = normalized(areaVector);
    }
}

/// The share of a side that the walls cover between them.
double jointCoverage(const HybridCellCntrl& control, std::span<HybridCell* const> walls, const Box& box, int dir,
                     int side)
{
    const double whole = box.crossSection(dir);
    std::vector<CutPolygon> open{sidePolygon(box, dir, side)};
    for (const HybridCell* wall : walls) {
        const std::vector<Triangle> triangles = control.trianglesOf(*wall);
        std::vector<CutPolygon> left;
        for (const CutPolygon& polygon : open)
            for (CutPolygon& piece : polygon.cutBySurface(triangles, wall->wallPoint, cutTolerance).frontSidePieces())
                if (polygonArea(piece.points) > 1e-4 * whole)
                    left.push_back(std::move(piece));
        open = std::move(left);
    }
    double area = 0;
    for (const CutPolygon& piece : open)
        area += polygonArea(piece.points);
    return 1 - std::min(area / whole, 1.0);
}

} // namespace

void HybridCellCntrl::prepareHybridCells()
{
    grid().setMinOpenFraction(static_cast<float>(settings.minOpenAreaFraction));
    if (building) {
        markRegionHybridCells();
        resolveSharedCells();
        for (HybridCell& record : hybridCells)
            if (!grid().isFlowCell(record.cell))
                validate(record);
        if (settings.eliminateTinyGaps)
            closeTinyGaps();
    }
    for (const int cell : smallGapCells) {
        if (!grid().isFlowCell(cell))
            continue;
        grid().dummyCells().set(cell);
        // Its faces close with it: the solids and blockages have closed theirs by now, and one left open would let
        // the flow into a cell that is no longer solved.
        forEachInnerFace(grid(), cell, [&](int face, int, int, int) { grid().setFaceOpen(face, false); });
    }
}

void HybridCellCntrl::markRegionHybridCells()
{
    attachRegions();
    for (const HybridCellRegion* region : project_.GetRegionCntrl().hybridCellRegions)
        if (region->has(RegionAttributeType::FixFlow) || region->has(RegionAttributeType::FixPressure))
            for (const int position : region->items)
                hybridCells[position].inFlowBoundary = true;
}

void HybridCellCntrl::resolveSharedCells()
{
    for (const auto& [cell, positions] : cellIndex) {
        if (positions.size() < 2)
            continue;
        const Box box = grid().cellBounds(cell);
        std::vector<HybridCell*> walls;
        std::vector<Vector> openingNormals;
        std::array<bool, 8> inAnyObject{};
        std::size_t openings = 0;
        for (const int position : positions) {
            HybridCell& record = hybridCells[position];
            std::ranges::transform(inAnyObject, record.vertexStatus, inAnyObject.begin(), std::logical_or());
            if (record.isUsable() && !record.inFlowBoundary) {
                walls.push_back(&record);
            } else if (record.isUsable()) {
                ++openings;
                for (const Triangle& triangle : trianglesOf(record))
                    openingNormals.push_back(triangle.unitNormal());
            }
        }
        if (!openingNormals.empty())
            for (HybridCell* wall : walls)
                trimWall(*this, *wall, box, openingNormals);
        // A record that is switched off or ignored still counts as a sharer, so the one wall beside it is measured
        // again.
        for (int index = 0; index < 6 && positions.size() - openings > 1; ++index) {
            const double covered = jointCoverage(*this, walls, box, index / 2, index % 2);
            for (HybridCell* wall : walls)
                wall->objectAreaFractions[index] = covered;
        }
        for (const int position : positions) {
            HybridCell& record = hybridCells[position];
            record.vertexStatus = inAnyObject;
            if (std::ranges::min(record.objectAreaFractions) > 1 - settings.minOpenAreaFraction)
                record.type = HybridCell::Type::Blocked;
        }
    }
}

void HybridCellCntrl::validate(HybridCell& record) const
{
    constexpr double thinnestCut = 0.01;
    record.active = record.wallNormal != Vector{} &&
                    record.wallDistance > thinnestCut * grid().cellSizeAlong(record.cell, record.wallNormal);
    if (!record.active)
        return;
    const Box box = grid().cellBounds(record.cell);
    if (grid().kind() != GridKind::MultiLevel) {
        record.active = record.cutTest(objectSurfaces[record.surface], box);
        return;
    }
    const std::vector<Triangle> triangles = trianglesOf(record);
    for (int index = 0; index < 6; ++index)
        if (double& covered = record.objectAreaFractions[index]; covered < 1e-9)
            covered = polygonArea(sidePolygon(box, index / 2, index % 2)
                                      .backSidePart(triangles, record.wallPoint, cutTolerance)
                                      .points) /
                      box.crossSection(index / 2);
    record.cutCheckFailed = !record.cutTest(objectSurfaces[record.surface], box);
}

void HybridCellCntrl::closeTinyGaps()
{
    constexpr double narrowestGap = 0.1, nearlyCovered = 0.9;
    smallGapCells.clear();
    for (const auto& [cell, positions] : cellIndex) {
        const HybridCell& first = hybridCells[positions.front()];
        const auto facesCoveredSide = [&](int axis) {
            return first.objectAreaFractions[sideIndex(axis, first.wallNormal[axis] > 0)] > nearlyCovered;
        };
        double gap = HUGE_VAL;
        if (positions.size() > 1) {
            for (const int position : std::span(positions).subspan(1))
                gap = std::min(gap, gapTo(first, trianglesOf(hybridCells[position]), true));
        } else if (!grid().isFlowCell(cell) && std::ranges::all_of(std::array{0, 1, 2}, facesCoveredSide)) {
            if (const auto next = cellIndex.find(grid().nextCellAlongRay(cell, first.wallPoint, first.wallNormal));
                next != cellIndex.end())
                for (const int position : next->second)
                    if (hybridCells[position].surface != first.surface)
                        gap = std::min(gap, gapTo(first, trianglesOf(hybridCells[position]), false));
        }
        if (gap >= narrowestGap * grid().cellSizeAlong(cell, first.wallNormal))
            continue;
        for (const int position : positions)
            hybridCells[position].active = false;
        if (grid().isFlowCell(cell))
            smallGapCells.push_back(cell);
    }
}

void HybridCellCntrl::markHybridCellsOnGrid()
{
    grid().setAllCellsHybrid(false);
    for (const auto& [cell, positions] : cellIndex)
        if (const HybridCell& first = hybridCells[positions.front()];
            first.isUsable() && first.type != HybridCell::Type::Blocked)
            grid().hybridCells().set(cell);
}

void HybridCellCntrl::computeEffectiveWallDistances()
{
    const auto* structured = dynamic_cast<const StructuredGrid*>(&grid());
    const auto smoothed = [&](const HybridCell& record) {
        double sum = 0;
        int count = 0;
        forEachInnerFace(grid(), record.cell, [&](int face, int dir, int side, int neighbour) {
            const bool isOpen =
                buildsOwnRegions()
                    ? structured->openAreaFractions[dir][structured->facePosition(record.cell, dir, side)] > 1e-6f
                    : grid().isFaceOpen(face);
            // A cell flagged hybrid whose records were dropped has no wall to share.
            const HybridCell* beside = grid().isHybridCell(neighbour) ? firstRecordOf(neighbour) : nullptr;
            if (isOpen && beside) {
                sum += (record.wallDistance + beside->wallDistance) / 2;
                ++count;
            }
        });
        return count > 0 && record.wallDistance < sum / count ? sum / count : record.effectiveWallDistance;
    };
    const auto ofHost = [&](const HybridCell& record) {
        const int host = record.otherPartCell;
        if (grid().isFlowCell(record.cell) || host < 0)
            return record.wallDistance;
        const HybridCell* hosting = grid().isHybridCell(host) ? firstRecordOf(host) : nullptr;
        return hosting ? hosting->wallDistance : grid().cellSizeAlong(host, record.wallNormal) / 2;
    };
    for (HybridCell& record : hybridCells) {
        double& distance = record.effectiveWallDistance;
        if (settings.smoothWallDistance && structured)
            distance = smoothed(record);
        else if (settings.smoothWallDistance && buildsOwnRegions())
            distance = ofHost(record);
        distance = std::max(distance, grid().minCellWidth(record.cell) * settings.minWallDistanceFraction);
    }
}

void HybridCellCntrl::findMergeTargets()
{
    mergeTargets.clear();
    const auto tinyDistance = [&](int cell) { return grid().minCellWidth(cell) * settings.mergingCriterion; };
    for (const auto& [cell, positions] : cellIndex) {
        const HybridCell& first = hybridCells[positions.front()];
        if (first.type != HybridCell::Type::Cut || first.wallDistance >= tinyDistance(cell))
            continue;
        int target = -1;
        double best = 0;
        forEachInnerFace(grid(), cell, [&](int face, int, int, int neighbour) {
            const HybridCell* beside = grid().isHybridCell(neighbour) ? firstRecordOf(neighbour) : nullptr;
            if (grid().isFaceOpen(face) && (beside ? beside->wallDistance > std::max(best, tinyDistance(neighbour))
                                                   : grid().isFlowCell(neighbour))) {
                target = neighbour;
                best = beside ? beside->wallDistance : grid().minCellWidth(neighbour);
            }
        });
        if (target >= 0)
            mergeTargets.emplace_back(positions.front(), target);
    }
}

void HybridCellCntrl::applyToStructuredGrid()
{
    auto& box = static_cast<StructuredGrid&>(grid());
    markRegionHybridCells();
    resolveSharedCells();
    for (const HybridCell& record : hybridCells) {
        box.hybridCells().set(record.cell);
        if (record.type == HybridCell::Type::Blocked)
            box.dummyCells().set(record.cell);
    }
    if (project_.runState().mode == RunMode::ViewOnly)
        return;
    // Each cell carries the fraction of its high faces, those on the domain's edge too.
    for (HybridCell& record : hybridCells)
        for (int dir = 0; dir < 3; ++dir) {
            double& covered = record.objectAreaFractions[sideIndex(dir, highSide)];
            if (covered <= 0)
                continue;
            const bool isOnEdge = box.isOnDomainBoundary(dir, highSide, box.cellIndices(record.cell)[dir]);
            const int above = isOnEdge ? -1 : box.neighbourOf(record.cell, dir, highSide);
            if (HybridCell* beyond = above < 0 ? nullptr : firstRecordOf(above)) {
                double& opposite = beyond->objectAreaFractions[sideIndex(dir, lowSide)];
                covered = opposite = std::min(covered, opposite);
            }
            const auto open = static_cast<float>(1 - covered);
            box.openAreaFractions[dir][record.cell] = open;
            if (open >= settings.minOpenAreaFraction)
                continue;
            if (above >= 0 && box.isOpenSide(record.cell, dir, highSide))
                box.openSides[sideIndex(dir, lowSide)].reset(above);
            box.openSides[sideIndex(dir, highSide)].reset(record.cell);
        }
    computeEffectiveWallDistances();
    if (settings.mergeTinyCells)
        findMergeTargets();
}

} // namespace Ventrix
