#include "RandomGrid.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using Support::boxGrid;
using testing::FloatEq;
using testing::Optional;

namespace {

int scanForCell(const MultiLevelGrid& grid, const Point& point)
{
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (grid.cellBounds(cell).contains(point))
            return cell;
    return -1;
}

} // namespace

TEST(GridSearch, FindCellEqualsAScanInsideOnCornersAndOutside)
{
    const MultiLevelGrid grid = randomGrid(6);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> fraction(-0.05, 1.05);
    for (int trial = 0; trial < 200; ++trial) {
        const Box box = grid.cellBounds(static_cast<int>(random() % grid.cellCount()));
        const Point anywhere{3 * fraction(random), 2 * fraction(random), 1.5 * fraction(random)};
        for (const Point& point : {anywhere, box.min, box.max, box.face(trial % 3, lowSide).centre()})
            ASSERT_EQ(grid.findCell(point), scanForCell(grid, point));
    }
}

TEST(GridSearch, KeptCellSetsPreferTheUpperAndTheNearestCell)
{
    MultiLevelGrid grid = randomGrid(6);
    grid.connect({}, true);
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        ASSERT_EQ(grid.findCell(grid.cellBounds(cell).min), cell);
    EXPECT_EQ(grid.findCell({9, 9, 9}), grid.cellCount() - 1);

    CFDGeometry::LevelGridCntrl holed{CFDGeometry::LevelGrid(Support::boxNodes({3, 1, 1}, {3, 1, 1}))};
    holed.setCellTable({1, {0, 2}, {0, 0}});
    holed.connect({}, true);
    const CellHit hit = MultiLevelGrid(std::move(holed)).locateCell({1.6, 0.5, 0.5});
    EXPECT_TRUE(hit.cell == 1 && !hit.exact);
}

TEST(GridSearch, PointsInBlockedCellsGoToANeighbour)
{
    MultiLevelGrid grid = boxGrid({5, 1, 1}, {5, 1, 1});
    grid.dummyCells().set(2);
    Point point{2.7, 0.5, 0.25};
    EXPECT_EQ(grid.findCell(point, {.includeDummy = true}), 2);
    EXPECT_EQ(grid.findCell(point), 3);
    EXPECT_FALSE(grid.locateCell(point).exact);
    EXPECT_EQ(grid.findCell(point, {.markedOnly = true}), -1);

    grid.solidCells().set(3);
    EXPECT_EQ(grid.snapToFlowCell(point), 1);
    EXPECT_EQ(point, (Point{2, 0.5, 0.25}));
}

TEST(GridSearch, WalkCrossesAtMostThreeBlockedCells)
{
    MultiLevelGrid grid = boxGrid({6, 1, 1}, {6, 1, 1});
    for (int cell : {0, 1, 2, 3})
        grid.solidCells().set(cell);
    const auto walk = [&](int cell, Vector direction) {
        return grid.walkToFlowCell(cell, grid.cellCentre(cell), direction);
    };
    EXPECT_EQ(walk(1, {1, 0.1, 0}), 4);
    EXPECT_EQ(walk(0, {1, 0, 0}), -1);
    EXPECT_EQ(walk(1, {-1, 0, 0}), -1);
    EXPECT_EQ(walk(2, {1, 0.5, 0}), -1);
    EXPECT_EQ(walk(5, {}), 5);
}

TEST(GridSearch, ACellIsMeasuredAlongTheLargestComponentTheLaterAxisOnATie)
{
    const MultiLevelGrid grid = boxGrid({1, 1, 1}, {2, 3, 5});
    EXPECT_EQ(grid.cellSizeAlong(0, {1, 0.5, 0}), 2);
    EXPECT_EQ(grid.cellSizeAlong(0, {1, -1, 0}), 3);
    EXPECT_EQ(grid.cellSizeAlong(0, {-1, 0, 1}), 5);
}

TEST(GridSearch, RaysAndPointsFindTheCellBeyondAFace)
{
    const MultiLevelGrid grid = randomGrid(7);
    std::mt19937 random(2);
    std::normal_distribution<double> component;
    for (int cell = 0; cell < grid.cellCount(); cell += 5) {
        const Box box = grid.cellBounds(cell);
        const Vector direction = normalized(Vector{component(random), component(random), component(random)});
        double exitAt = 1e9;
        int exitAxis = 0;
        for (int axis = 0; axis < 3; ++axis) {
            if (const double at = box.width(axis) / 2 / std::abs(direction[axis]); at < exitAt) {
                exitAt = at;
                exitAxis = axis;
            }
        }
        const Point beyond = box.centre() + (exitAt + 1e-9) * direction;
        const int expected = grid.findCell(beyond);

        ASSERT_EQ(grid.nextCellAlongRay(cell, box.centre(), direction), expected);
        const int face = grid.facesAroundPoint(cell, beyond)[exitAxis][direction[exitAxis] > 0];
        ASSERT_EQ(face < 0 ? -1 : grid.neighbourAcrossFace(face, cell), expected);
    }
    EXPECT_EQ(grid.nextCellAlongRay(0, grid.cellCentre(0), {}), -1);
    EXPECT_THAT(grid.domainExitPoint({1, 1, 1}, {2, 0.5, 0}), Optional(Point{3, 1.5, 1}));
    EXPECT_EQ(grid.domainExitPoint({1, 1, 1}, {2, 1.5, 0}), std::nullopt);
}

TEST(GridSearch, SideValuesRunFromTheLowToTheHighFace)
{
    MultiLevelGrid grid = boxGrid({3, 1, 1}, {3, 1, 1});
    grid.closeBlockedCellFaces({});
    const std::vector<float> lower{0, 10, 20}, upper{10, 20, 30};
    const auto interpolated = [&](double x) { return grid.interpolateAtFaceSide({x, 0.5, 0.5}, 0, upper, lower); };
    EXPECT_THAT(interpolated(1), Optional(FloatEq(10)));
    EXPECT_THAT(interpolated(1.75), Optional(FloatEq(17.5)));
    EXPECT_THAT(interpolated(0.25), Optional(10));
    EXPECT_THAT(interpolated(2.75), Optional(20));
    EXPECT_EQ(interpolated(4), std::nullopt);
    EXPECT_THAT(grid.sideValueAt({1.75, 0.5, 0.5}, 0, upper, lower), Optional(20));
    EXPECT_THAT(grid.sideValueAt({1.25, 0.5, 0.5}, 0, upper, lower), Optional(10));
}
