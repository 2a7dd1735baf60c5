#include "CFDGenerator/GridCutter.h"

#include "CFDGenerator/GridLayout.h"
#include "Ventrix/Grid/ComputationalGrid.h"

#include <gmock/gmock.h>

#include <random>

namespace {

using namespace CFDGenerator;
using testing::DoubleNear;
using testing::Pointwise;
using Ventrix::GridKind;

constexpr Box domain{{-1, 0, 0}, {1, 1.5, 1}};

std::unique_ptr<Ventrix::ComputationalGrid> refinedGrid(GridKind kind)
{
    GridLayout layout = boxLayout(domain, {7, 6, 5}, {1.1, 1, 0.9});
    layout.zones = {{{{-0.3, 0.5, 0.2}, {0.1, 0.75, 0.5}}, 2}, {{{0.7, 0, 0}, {1, 0.25, 1}}, 1}};
    return buildGrid(layout, kind);
}

Box randomBox(std::mt19937& random)
{
    Box box = Box::inverted();
    std::uniform_real_distribution<double> fraction(-0.1, 1.1);
    for (int corner = 0; corner < 2; ++corner)
        box.expand({-1 + 2 * fraction(random), 1.5 * fraction(random), fraction(random)});
    return box;
}

TEST(GridLayout, NodesPassThroughEdgesWithoutSlivers)
{
    EXPECT_THAT(nodesThrough({2, 0.6, 0, 0.61, 1.99, 0.6, 0.9}, 0.3, 0.05),
                Pointwise(DoubleNear(1e-12), {0.0, 0.3, 0.6, 0.9, 1.175, 1.45, 1.725, 2.0}));
    EXPECT_THROW(nodesThrough({1, 1}, 0.1, 0), std::runtime_error);
}

TEST(GridLayout, AZoneRefinesTheCellsThatItOverlapsAndNotThoseThatItTouches)
{
    GridLayout layout = boxLayout({{0, 0, 0}, {0.5, 0.5, 0.5}}, {5, 5, 5});
    layout.zones = {{{{0.1, 0.1, 0.2}, {0.3, 0.2, 0.3}}, 1}};
    EXPECT_EQ(buildGrid(layout)->cellCount(), 125 + 2 * 7);
    EXPECT_EQ(buildGrid(layout, GridKind::Structured)->cellCount(), 7 * 6 * 6);
    layout.zones[0].levels = 2; // and the cells beside it are halved once
    EXPECT_EQ(buildGrid(layout, GridKind::Structured)->cellCount(), 13 * 10 * 10);
}

using Cutting = testing::TestWithParam<GridKind>;

TEST_P(Cutting, FindsWhatASearchOfTheWholeGridFinds)
{
    const auto grid = refinedGrid(GetParam());
    const GridCutter cutter(*grid);
    std::mt19937 random(7);
    for (int trial = 0; trial < 60; ++trial) {
        const Box box = randomBox(random);
        const auto holds = [&](int cell) { return cell >= 0 && box.contains(grid->cellCentre(cell)); };
        std::vector<int> cells;
        for (int cell = 0; cell < grid->cellCount(); ++cell)
            if (holds(cell))
                cells.push_back(cell);
        std::vector<FaceSide> surface;
        for (int face = 0; face < grid->faceCount(); ++face)
            if (const auto [low, high] = grid->faceCells(face); low >= 0 && high >= 0 && holds(low) != holds(high))
                surface.push_back({face, holds(low) ? high : low});

        ASSERT_EQ(cutter.cellsIn(box), cells);
        ASSERT_TRUE(cutter.surfaceOf(cells) == surface);
    }
}

TEST_P(Cutting, APlaneAcrossTheGridIsTightWhereverItLies)
{
    const auto grid = refinedGrid(GetParam());
    const GridCutter cutter(*grid);
    for (const double x : {-0.5, -0.21, -0.07, 0.02, 0.77}) {
        const Box behind{domain.min, {x, domain.max.y, domain.max.z}};
        EXPECT_TRUE(cutter.facesOn(outside(behind, Side::XHigh)) == cutter.surfaceOf(cutter.cellsIn(behind))) << x;
    }
    for (const Side side : allSides) {
        double area = 0;
        for (const FaceSide& at : cutter.facesOn(inside(domain, side)))
            area += grid->faceArea(at.face);
        EXPECT_NEAR(area, domain.crossSection(axisOf(side)), 1e-5);
        EXPECT_TRUE(cutter.facesOn(outside(domain, side)).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(, Cutting, testing::Values(GridKind::MultiLevel, GridKind::Structured));

} // namespace
