#include "Support/BoxGrid.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using CFDGeometry::Triangle;
using testing::ElementsAre;

namespace {

/// A unit square in the plane x = `x` over y and z from 0 to 1, facing +x.
std::vector<Triangle> wallAt(double x)
{
    const Point a{x, 0, 0}, b{x, 1, 0}, c{x, 1, 1}, d{x, 0, 1};
    return {Triangle::fromCorners(a, b, c), Triangle::fromCorners(a, c, d)};
}

/// Unit cells along x, of either grid, and a control that builds the hybrid cell data of the records the test adds.
template <class Grid>
struct Row {
    explicit Row(int count) : grid(makeGrid(count))
    {
        model.grid = &grid;
        control.building = true;
    }

    static Grid makeGrid(int count)
    {
        if constexpr (std::is_same_v<Grid, MultiLevelGrid>)
            return Support::boxGrid({count, 1, 1}, {double(count), 1, 1});
        else
            return Grid(Support::boxNodes({count, 1, 1}, {double(count), 1, 1}));
    }

    /// A record in `cell` whose wall is the plane x = `x`, with its own surface.
    HybridCell& add(int cell, double x, double wallDistance)
    {
        control.objectSurfaces.emplace_back(wallAt(x), 1e-9);
        HybridCell& record = control.hybridCells.emplace_back();
        record.cell = cell;
        record.surface = static_cast<int>(control.objectSurfaces.size()) - 1;
        record.triangles = {0, 1};
        record.wallNormal = {1, 0, 0};
        record.wallPoint = {x, 0.5, 0.5};
        record.wallArea = 1;
        record.wallDistance = record.effectiveWallDistance = wallDistance;
        control.rebuildCellIndex();
        return record;
    }

    Grid grid;
    Support::TestModelContext model;
    HybridCellSettings settings{.enabled = true};
    HybridCellCntrl control{model, settings};
};

TEST(HybridCellPreparation, ClosesACellInWhichTwoSurfacesLeaveOnlyATinyGap)
{
    for (const double gap : {0.05, 0.15}) {
        Row<MultiLevelGrid> row(2);
        row.add(0, 0.4, 0.1);
        row.add(0, 0.4 + gap, 0.1 + gap);
        row.add(1, 1.4, 0.1); // alone in its cell, which is not tested
        row.control.prepareHybridCells();
        const bool closes = gap < 0.1;
        EXPECT_EQ(row.grid.isDummyCell(0), closes) << gap;
        EXPECT_EQ(row.grid.isFaceOpen(row.grid.faceBetweenCellsAnyOrder(0, 1)), !closes) << gap;
        EXPECT_EQ(row.control.smallGapCells, closes ? std::vector{0} : std::vector<int>{}) << gap;
        EXPECT_EQ(row.control.hybridCells[0].active, !closes) << gap;
        EXPECT_EQ(row.control.hybridCells[1].active, !closes) << gap;
        EXPECT_TRUE(row.control.hybridCells[2].active) << gap;
        EXPECT_FALSE(row.grid.isDummyCell(1)) << gap;
    }

    // A solve closes the gap cells that the build has listed, without testing anything.
    Row<MultiLevelGrid> solve(2);
    solve.control.building = false;
    solve.add(0, 0.4, 0.1);
    solve.control.smallGapCells = {1};
    solve.control.prepareHybridCells();
    EXPECT_TRUE(solve.grid.isDummyCell(1));
    EXPECT_FALSE(solve.grid.isDummyCell(0));
}

// Three cells along x; the tiny record lies in the middle one.
TEST(HybridCellPreparation, MergesATinyCellIntoThePlainNeighbourOrIntoAHybridOneWithMoreRoom)
{
    struct Case {
        double lowDistance, highDistance; ///< of a record in that neighbour, 0 for a plain flow cell
        int target;
    };
    const Case cases[] = {
        {0.5, 0, 2},   // a plain neighbour met later wins over a hybrid one met first
        {0, 0.9, 0},   // a hybrid neighbour met later must have more room than the plain one is wide
        {0, 1.2, 2},   // and then wins
        {0.3, 0.6, 2}, // of two hybrid neighbours, the one with more room
        {0.02, 0, 2},  // a tiny neighbour is no target
        {0.02, 0.04, -1},
    };
    for (const Case& c : cases) {
        Row<StructuredGrid> row(3);
        row.settings.mergeTinyCells = true;
        row.add(1, 1.01, 0.01);
        for (const auto& [cell, distance] : {std::pair{0, c.lowDistance}, {2, c.highDistance}})
            if (distance > 0)
                row.add(cell, cell + 1 - distance, distance);
        row.control.applyToStructuredGrid();
        if (c.target < 0) {
            EXPECT_THAT(row.control.mergeTargets, testing::IsEmpty()) << &c - cases;
        } else {
            const int tiny = row.control.cellIndex.find(1)->second.front();
            EXPECT_THAT(row.control.mergeTargets, ElementsAre(std::pair{tiny, c.target})) << &c - cases;
        }
    }
}

// The wall x = 0.4 faces +x: its body fills the cell below 0.4.
TEST(HybridCellPreparation, MeasuresAgainTheSidesOfAWallThatSharesItsCellWithARecordLeftOut)
{
    for (const bool leftOut : {false, true}) {
        Row<StructuredGrid> row(1);
        HybridCell& wall = row.add(0, 0.4, 0.4);
        wall.objectAreaFractions.fill(0.5);
        if (leftOut)
            row.add(0, 0.7, 0.7).ignored = true;
        row.control.applyToStructuredGrid();
        const auto& covered = row.control.hybridCells[0].objectAreaFractions;
        if (!leftOut) {
            EXPECT_THAT(covered, testing::Each(0.5)) << "a wall alone in its cell keeps its sides";
            continue;
        }
        EXPECT_NEAR(covered[0], 1, 1e-9);
        EXPECT_NEAR(covered[1], 0, 1e-9);
        for (int index = 2; index < 6; ++index)
            EXPECT_NEAR(covered[index], 0.4, 1e-9) << index;
        EXPECT_THAT(row.control.hybridCells[1].objectAreaFractions, testing::Each(0.0)) << "the ignored one is left";
    }
}

TEST(HybridCellPreparation, SmoothsTheWallDistancesOfNeighboursAndKeepsThemAboveTheLeast)
{
    Row<StructuredGrid> row(3);
    row.settings.smoothWallDistance = true;
    row.settings.minWallDistanceFraction = 0.1;
    row.add(0, 0.9, 0.1);
    row.add(1, 1.5, 0.5);
    row.add(2, 2.99, 0.01);
    row.control.applyToStructuredGrid();
    const auto effective = [&](int i) { return row.control.hybridCells[i].effectiveWallDistance; };
    EXPECT_DOUBLE_EQ(effective(0), 0.3); // the mean of its own and its neighbour's
    EXPECT_DOUBLE_EQ(effective(1), 0.5); // more than the mean of the pairs around it
    EXPECT_DOUBLE_EQ(effective(2), 0.255);

    // On the multi-level grid a hosted record takes the distance of the air in its other part, when the control
    // builds its own regions; otherwise the record keeps its own.
    // So does one whose other part is flagged hybrid but has no record left.
    for (const auto& [ownRegions, flaggedHost] : {std::pair{false, false}, {true, false}, {true, true}}) {
        Row<MultiLevelGrid> hosted(2);
        hosted.settings.smoothWallDistance = true;
        hosted.settings.useHybridCellRegions = !ownRegions;
        hosted.grid.solidCells().set(0);
        hosted.grid.hybridCells().set(1, flaggedHost);
        hosted.add(0, 0.7, 0.3).otherPartCell = 1;
        hosted.control.computeEffectiveWallDistances();
        EXPECT_DOUBLE_EQ(hosted.control.hybridCells[0].effectiveWallDistance, ownRegions ? 0.5 : 0.3) << ownRegions;
    }
    Row<StructuredGrid> flagged(2);
    flagged.settings.smoothWallDistance = true;
    flagged.add(0, 0.8, 0.2);
    flagged.grid.hybridCells().set(1);
    flagged.control.applyToStructuredGrid();
    EXPECT_DOUBLE_EQ(flagged.control.hybridCells[0].effectiveWallDistance, 0.2) << "a neighbour without a record";

    Row<StructuredGrid> alone(1);
    alone.add(0, 0.99, 0.01);
    alone.control.applyToStructuredGrid();
    EXPECT_DOUBLE_EQ(alone.control.hybridCells[0].effectiveWallDistance, 0.1) << "a tenth of the cell's least width";
}

} // namespace
