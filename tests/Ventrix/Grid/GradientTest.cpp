#include "Support/BoxGrid.h"
#include "Support/Verify.h"
#include "Ventrix/Grid/MultiLevelGradients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace Ventrix;

namespace {

constexpr Vector slope{2, -3, 5};

/// The patch reaches the boundary, so that some coarse cells beside it have neighbours on one side only.
MultiLevelGrid stretchedPatchGrid()
{
    return Support::patchGrid(Support::boxNodes({5, 4, 4}, {1, 1, 1}, {1.2, 0.8, 1.1}),
                              {{0.3, 0.4, 0}, {0.5, 0.8, 0.6}});
}

template <class Function>
std::vector<double> atCentres(const MultiLevelGrid& grid, Function function)
{
    std::vector<double> field;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        field.push_back(function(grid.cellCentre(cell)));
    return field;
}

} // namespace

TEST(Gradients, LinearFieldHasTheExactDifferenceAcrossLevelJumps)
{
    const MultiLevelGrid grid = stretchedPatchGrid();
    const std::vector<double> field = atCentres(grid, [](const Point& p) { return 300 + dot(slope, p); });
    const std::vector<float> conductivity(grid.cellCount(), 0.7f);

    double worst = 0;
    double worstUncorrected = 0;
    for (int face = 0; face < grid.faceCount(); ++face) {
        const auto [low, high] = grid.faceCells(face);
        double exact = 0;
        if (grid.graph().isInnerFace(face)) {
            const int dir = grid.faceDirection(face);
            exact = slope[dir] * (grid.cellCentre(high)[dir] - grid.cellCentre(low)[dir]);
            worstUncorrected = std::max(worstUncorrected, std::abs(field[high] - field[low] - exact));
        }
        worst = std::max(worst, std::abs(levelJumpFaceDifference(grid, face, field, conductivity) - exact));
    }
    ASSERT_GT(worstUncorrected, 0.1);
    Support::verify("grid.levelJump.differenceError", worst, 0, 1e-6);
}

TEST(Gradients, TheStepAcrossASheetInTheAirIsNoSlope)
{
    MultiLevelGrid grid = Support::boxGrid({3, 1, 1}, {3, 1, 1});
    grid.forEachFaceOnSide(1, 0, lowSide, [&](int face, int) { grid.setFaceOpen(face, false); });
    const std::vector<float> conductivity(3, 1), field{18, 30, 31};
    EXPECT_FLOAT_EQ(conductiveCellGradient(grid, 1, 0, field, conductivity), 1);
    EXPECT_EQ(conductiveCellGradient(grid, 0, 0, field, conductivity), 0);
}

TEST(Gradients, ConductiveGradientFollowsTheFluxThroughLayers)
{
    // A flux of 1 through three layers: the gradient in each is 1 / k.
    const MultiLevelGrid grid = Support::boxGrid({3, 1, 1}, {3, 1, 1});
    const std::vector<float> conductivity{1, 4, 0.5}, field{0.5, 1.125, 2.25};
    for (int cell = 0; cell < 3; ++cell)
        EXPECT_FLOAT_EQ(conductiveCellGradient(grid, cell, 0, field, conductivity), 1 / conductivity[cell]);
    EXPECT_EQ(conductiveCellGradient(grid, 1, 0, field, std::vector<float>(3, 0)), 0);
}

TEST(Gradients, SideGradientsOfALinearFieldAreExact)
{
    const MultiLevelGrid grid = stretchedPatchGrid();
    const std::vector<float> positive(grid.faceCount(), 1);
    const auto all = [](int) { return true; };
    for (int dir = 0; dir < 3; ++dir) {
        const std::vector<double> field = atCentres(grid, [&](const Point& p) { return slope[dir] * p[dir]; });
        std::vector<double> onLowSide, onHighSide;
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            onLowSide.push_back(slope[dir] * grid.cellBounds(cell).min[dir]);
            onHighSide.push_back(slope[dir] * grid.cellBounds(cell).max[dir]);
        }

        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            const bool hasLow = hasNeighbourWhere(grid, cell, dir, lowSide, all);
            const bool hasHigh = hasNeighbourWhere(grid, cell, dir, highSide, all);
            const double fromLow = hasLow ? slope[dir] : 0;
            const double toHigh = hasHigh ? slope[dir] : 0;
            ASSERT_NEAR(backwardSideGradient(grid, cell, dir, field, positive, all), fromLow, 1e-5);
            ASSERT_NEAR(forwardSideGradient(grid, cell, dir, field, positive, all), toHigh, 1e-5);
            ASSERT_NEAR(sideGradient(grid, field, cell, dir, lowSide).gradient, fromLow, 1e-5);
            ASSERT_NEAR(sideGradient(grid, field, cell, dir, highSide).gradient, -toHigh, 1e-5);
            ASSERT_NEAR(steepestSideGradient(grid, onLowSide, onHighSide, cell, dir, lowSide).gradient, fromLow, 1e-5);
            ASSERT_NEAR(steepestSideGradient(grid, onLowSide, onHighSide, cell, dir, highSide).gradient, -toHigh, 1e-5);
            if (hasLow && hasHigh) {
                ASSERT_NEAR(cellGradientFromFaces(grid, cell, dir, field), slope[dir], 1e-4);
            }
        }
    }
}

TEST(Gradients, ClosedAndRejectedNeighboursAreLeftOut)
{
    MultiLevelGrid grid = Support::boxGrid({3, 1, 1}, {3, 1, 1});
    const std::vector<float> field{1, 2, 4};
    std::vector<float> faceValues(grid.faceCount(), 1);
    faceValues[1] = 0;
    EXPECT_EQ(backwardSideGradient(grid, 1, 0, field, faceValues, [](int) { return true; }), 0);
    EXPECT_EQ(forwardSideGradient(grid, 1, 0, field, faceValues, [](int cell) { return cell != 2; }), 0);

    grid.setFaceOpen(1, false);
    EXPECT_EQ(sideGradient(grid, field, 1, 0, lowSide).distance, 0);
    EXPECT_EQ(cellGradientFromFaces(grid, 1, 0, field), 3);
}

TEST(Gradients, RememberedGradientsAreTheFreshOnesUntilTheFieldChanges)
{
    const MultiLevelGrid grid = stretchedPatchGrid();
    const std::vector<float> conductivity(grid.cellCount(), 0.7f);
    const auto allFaces = [&](int at, int axis, int side, const auto& visit) {
        grid.forEachFaceOnSide(at, axis, side, visit);
    };
    const auto fresh = [&](const std::vector<double>& field, int cell, int axis) {
        return gradientFromSideValues(
            grid, cell, axis, field, [&](int at) { return conductivity[at]; }, allFaces);
    };
    GradientMemo memo;
    const auto remembered = [&](const std::vector<double>& field, int cell, int axis) {
        return rememberedGradientFromSideValues(
            memo, grid, cell, axis, field, [&](int at) { return conductivity[at]; }, allFaces);
    };
    // Curved, so that each cell has gradients of its own; the fine cells come first and fill in their coarse
    // neighbours' gradients on the way.
    const std::vector<double> first = atCentres(grid, [](const Point& p) { return p[0] * p[0] + p[1] * p[2]; });
    const std::vector<double> second = atCentres(grid, [](const Point& p) { return 3 * p[2] * p[2] - p[0]; });
    std::vector<int> cells(grid.cellCount());
    std::iota(cells.begin(), cells.end(), 0);
    std::ranges::stable_sort(cells, {}, [&](int cell) { return grid.cellLevel(cell); });
    int differing = 0;
    for (const auto* field : {&first, &second}) {
        memo.restart(grid.cellCount());
        for (int pass = 0; pass < 2; ++pass)
            for (const int cell : cells)
                for (int axis = 0; axis < 3; ++axis) {
                    const float expected = fresh(*field, cell, axis);
                    EXPECT_EQ(remembered(*field, cell, axis), expected) << cell << " " << axis;
                    differing += field == &second && expected != fresh(first, cell, axis);
                }
    }
    EXPECT_GT(differing, grid.cellCount());
}
