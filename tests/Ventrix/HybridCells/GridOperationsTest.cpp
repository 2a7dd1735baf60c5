#include "Support/BoxGrid.h"
#include "Support/TestModelContext.h"
#include "Ventrix/HybridCells/HybridGridOperations.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using CFDGeometry::Triangle;

namespace {

/// Cells of one level on a box grid, with a control whose records the test adds.
struct Cells {
    explicit Cells(std::array<int, 3> counts) : grid(Support::boxGrid(counts, {double(counts[0]), 1, 1}))
    {
        model.grid = &grid;
    }
    explicit Cells(MultiLevelGrid cells) : grid(std::move(cells)) { model.grid = &grid; }

    HybridCell& add(int cell, const Vector& normal = {1, 0, 0})
    {
        HybridCell& record = control.hybridCells.emplace_back();
        record.cell = cell;
        record.surface = 0;
        record.wallNormal = normal;
        control.rebuildCellIndex();
        return record;
    }

    /// A square in the plane x = `x` over y and z from 0 to `height`, facing +x; its triangles go to `record`.
    void addWall(HybridCell& record, double x, double height)
    {
        const Point a{x, 0, 0}, b{x, height, 0}, c{x, height, height}, d{x, 0, height};
        const std::vector triangles{Triangle::fromCorners(a, b, c), Triangle::fromCorners(a, c, d)};
        control.objectSurfaces.emplace_back(triangles, 1e-9);
        record.surface = static_cast<int>(control.objectSurfaces.size()) - 1;
        record.triangles = {0, 1};
    }

    MultiLevelGrid grid;
    Support::TestModelContext model;
    HybridCellSettings settings;
    HybridCellCntrl control{model, settings};
};

TEST(HybridGridOperations, ChooseTheOpenNeighbourFurthestAlongTheWall)
{
    // Three cells along x. The record lies in the middle one; its neighbours are 0 (low x) and 2 (high x).
    struct Case {
        Vector normal;
        bool solidHigh, closedHigh, hybridLow, hybridHigh;
        int flow, hybrid; ///< the neighbours chosen among the flow and among the hybrid cells
    };
    const Case cases[] = {
        {{1, 0, 0}, false, false, false, true, 2, 2},  {{-1, 0, 0}, false, false, true, true, 0, 0},
        {{1, 0, 0}, false, false, true, false, 2, -1}, {{1, 0, 0}, true, false, false, true, -1, 2},
        {{1, 0, 0}, false, true, false, true, -1, -1}, {{0.3, 1, 0}, false, false, false, true, 2, 2},
        {{0, 1, 0}, false, false, true, true, -1, -1},
    };
    for (const Case& c : cases) {
        Cells cells({3, 1, 1});
        if (c.solidHigh)
            cells.grid.solidCells().set(2);
        if (c.closedHigh)
            cells.grid.openAreaFractions()[cells.grid.faceBetweenCells(1, 2)] = 0;
        for (const auto& [cell, isHybrid] : {std::pair{0, c.hybridLow}, {2, c.hybridHigh}})
            if (isHybrid)
                cells.grid.hybridCells().set(cell);
        const HybridCell& record = cells.add(1, c.normal);
        const HybridGridOperations operations(cells.control);
        EXPECT_EQ(operations.neighbourOfMostOpenSide(record), c.flow) << &c - cases;
        EXPECT_EQ(operations.hybridNeighbourOfMostOpenSide(record), c.hybrid) << &c - cases;
    }
}

TEST(HybridGridOperations, ChooseTheMostClosedBlockedSideAndASolidBeforeAnotherPart)
{
    // Three cells along x; the record lies in the middle one.
    struct Case {
        bool solidLow, dummyHigh;
        float lowFraction, highFraction;
        int mostBlocked;
    };
    const Case cases[] = {
        {false, false, 0.5f, 0.5f, -1}, // no blocked neighbour
        {true, true, 0.5f, 0.2f, 2},    // the more closed face wins
        {true, true, 0.3f, 0.3f, 0},    // the first in face order on a tie
    };
    for (const Case& c : cases) {
        Cells cells({3, 1, 1});
        if (c.solidLow)
            cells.grid.solidCells().set(0);
        if (c.dummyHigh)
            cells.grid.dummyCells().set(2);
        cells.grid.openAreaFractions()[cells.grid.faceBetweenCells(0, 1)] = c.lowFraction;
        cells.grid.openAreaFractions()[cells.grid.faceBetweenCells(1, 2)] = c.highFraction;
        const HybridCell& record = cells.add(1);
        EXPECT_EQ(HybridGridOperations(cells.control).neighbourOfMostBlockedSide(record), c.mostBlocked)
            << &c - cases;
    }

    // The hybrid neighbour with another part lies first in face order; the solid one wins all the same.
    for (const bool solidHigh : {true, false}) {
        Cells cells({3, 1, 1});
        cells.grid.hybridCells().set(0);
        cells.add(0).otherPartCell = 7;
        if (solidHigh)
            cells.grid.solidCells().set(2);
        const HybridCell& record = cells.add(1);
        EXPECT_EQ(HybridGridOperations(cells.control).blockedNeighbour(record), solidHigh ? 2 : 7);
    }
    // A hybrid neighbour without a record of its own has no other part to give.
    Cells cells({3, 1, 1});
    cells.grid.hybridCells().set(0);
    EXPECT_EQ(HybridGridOperations(cells.control).blockedNeighbour(cells.add(1)), -1);
}

TEST(HybridGridOperations, OpenTheSidesOnlyTowardsNeighboursOfALikeSizeOrAFinerOneWhenAllButOpen)
{
    // Two cells along x, the second `growth` times as wide as the first; the record's high x side is 40 % covered.
    for (const double growth : {12.0, 5.0}) {
        Cells cells(Support::boxGrid({2, 1, 1}, {1, 1, 1}, {growth, 1, 1}));
        HybridCell& record = cells.add(0);
        record.objectAreaFractions[sideIndex(0, highSide)] = 0.4;
        HybridGridOperations(cells.control).applyHybridOpenAreas(BitSet(2));
        EXPECT_FLOAT_EQ(cells.grid.openAreaFractions()[cells.grid.faceBetweenCells(0, 1)], growth > 10 ? 1 : 0.6)
            << growth;
    }

    // A unit cube beside eight half-size cells: its faces towards them take its side's open fraction only above 0.95.
    for (const double cover : {0.03, 0.1}) {
        Cells cells(Support::patchGrid(Support::boxNodes({2, 1, 1}, {2, 1, 1}), {{1, 0, 0}, {2, 1, 1}}));
        ASSERT_LT(cells.grid.cellLevel(1), cells.grid.cellLevel(0));
        HybridCell& record = cells.add(0);
        record.objectAreaFractions[sideIndex(0, highSide)] = cover;
        HybridGridOperations(cells.control).applyHybridOpenAreas(BitSet(cells.grid.cellCount()));
        for (const int fine : {1, 3, 5, 7})
            EXPECT_FLOAT_EQ(cells.grid.openAreaFractions()[cells.grid.faceBetweenCells(0, fine)],
                            cover < 0.05 ? 0.97 : 1)
                << cover;
    }
}

// Five cells along x in two air spaces, 0 to 2 and 3 to 4. The record lies in cell 1 or 2.
TEST(HybridGridOperations, KeepAHybridCellFromJoiningTwoAirSpaces)
{
    struct Case {
        int cell;
        bool isHosted;
        double highCover; ///< of the record's high x side
        std::vector<int> labels;
        bool staysActive;
        double highCoverAfter;
    };
    const Case cases[] = {
        {1, true, 0, {0, -1, 0, 1, 1}, false, 0}, // its air would reach a cell that borders the other space
        {1, true, 1, {0, -1, 0, 1, 1}, true, 1},  // its side towards that cell is closed
        {1, true, 1, {0, -1, 1, 1, 1}, false, 1}, // its neighbours lie in two spaces
        {2, false, 0, {0, 0, 0, 1, 1}, true, 1},  // a flow cell is closed towards the other space
        {2, false, 0, {0, 0, 0, 0, 0}, true, 0},  // one space
    };
    for (const Case& c : cases) {
        Cells cells({5, 1, 1});
        if (c.isHosted)
            cells.grid.dummyCells().set(c.cell);
        HybridCell& record = cells.add(c.cell);
        record.objectAreaFractions[sideIndex(0, highSide)] = c.highCover;
        HybridGridOperations(cells.control).markHybridSideBlocks(c.labels);
        EXPECT_EQ(record.active, c.staysActive) << &c - cases;
        EXPECT_EQ(record.objectAreaFractions[sideIndex(0, highSide)], c.highCoverAfter) << &c - cases;
    }
}

TEST(HybridGridOperations, CloseALeakyFaceUnlessItLiesBetweenTwoHybridCellsThatLeaveItOpen)
{
    struct Case {
        bool lowHybrid, highHybrid;
        double lowWall, highWall; ///< the side of the square wall in each cell, 0 for none
        bool staysOpen;
    };
    const Case cases[] = {
        {true, false, 0, 0, false},      // a plain cell beside a hybrid one
        {false, false, 0, 0, false},     // two plain cells
        {true, true, 1, 0, false},       // the low cell's wall covers the face
        {true, true, 0.75, 0.75, false}, // the two together see more than 98 % of it
        {true, true, 0.5, 0, true},      // a quarter
        {true, true, 0.7, 0.69, true},   // 96.6 %
    };
    for (const Case& c : cases) {
        Cells cells({2, 1, 1});
        const int face = cells.grid.faceBetweenCells(0, 1);
        cells.grid.setFaceOpen(face, false); // a sheet lies in it, which the stair steps have opened again
        for (const auto& [cell, isHybrid, side, x] :
             {std::tuple{0, c.lowHybrid, c.lowWall, 0.5}, std::tuple{1, c.highHybrid, c.highWall, 1.5}}) {
            if (!isHybrid)
                continue;
            cells.grid.hybridCells().set(cell);
            HybridCell& record = cells.add(cell);
            if (side > 0)
                cells.addWall(record, x, side);
        }
        const int closed = HybridGridOperations(cells.control).closeLeakyHybridFaces();
        EXPECT_EQ(cells.grid.openAreaFractions()[face], c.staysOpen ? 1 : 0) << &c - cases;
        EXPECT_EQ(closed, c.staysOpen ? 0 : 1) << &c - cases;
    }
}

// No step of a solve closes the leaky faces on this grid: the hybrid coupling takes split faces there, not the grid's
// own closing, and the split faces close every face that is not flagged open, which covers each face that the leaky
// test would close. So nothing is left for it afterwards.
TEST(HybridGridOperations, LeaveNoLeakyFaceAfterTheSplitFacesOfTheMultiLevelGrid)
{
    for (const double highWall : {0.0, 0.75}) { // a face that the leaky test would keep open, and one it would close
        Cells cells({2, 1, 1});
        const int face = cells.grid.faceBetweenCells(0, 1);
        cells.grid.setFaceOpen(face, false);
        for (const int cell : {0, 1})
            cells.grid.hybridCells().set(cell);
        cells.addWall(cells.add(0), 0.5, 0.75);
        HybridCell& high = cells.add(1);
        if (highWall > 0)
            cells.addWall(high, 1.5, highWall);
        cells.control.generateSplitFaces();
        EXPECT_EQ(cells.grid.openAreaFractions()[face], 0) << highWall;
        EXPECT_EQ(HybridGridOperations(cells.control).closeLeakyHybridFaces(), 0) << highWall;
    }
}

TEST(HybridGridOperations, LeaveTheFacesThatAreFlaggedOpenOrLieOnTheBoundary)
{
    Cells cells({2, 1, 1});
    cells.grid.hybridCells().set(0);
    cells.add(0);
    EXPECT_EQ(HybridGridOperations(cells.control).closeLeakyHybridFaces(), 0);
    EXPECT_THAT(cells.grid.openAreaFractions(), testing::Each(1.0f));
}

} // namespace
