#include "Support/BoxGrid.h"
#include "Support/TestModelContext.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"

#include <gmock/gmock.h>

using namespace Ventrix;

namespace {

// A unit cube, cell 0, and beside it along x eight half-size cells: 1, 3, 5 and 7 touch it, 2 lies beyond 1.
TEST(SplitFaceMomentum, TakesTheSideWeightsOfTheFaceThatItWasSplitFrom)
{
    MultiLevelGrid grid = Support::patchGrid(Support::boxNodes({2, 1, 1}, {2, 1, 1}), {{1, 0, 0}, {2, 1, 1}});
    Support::TestModelContext model;
    model.grid = &grid;
    HybridCellSettings settings;
    HybridCellCntrl control(model, settings);
    const int parent = grid.faceBetweenCells(0, 1), gridFaces = grid.faceCount();
    control.splitFaces[0] = {{.face = parent, .lowCell = 1, .highCell = 2, .newFace = gridFaces, .area = 0.25f},
                             {.face = -1, .lowCell = 3, .highCell = 4, .newFace = gridFaces + 1, .area = 0.25f}};
    control.addSplitFacesToConnectivity();
    ASSERT_EQ(grid.faceCount(), gridFaces + 2);

    const OpenSides sides(grid);
    const std::vector parents{parent, -1};
    const FaceMomentum momentum(grid, sides, 0, {.splitParents = parents}, {}, {});
    const InnerFace split{gridFaces, 1, 2}, own{grid.faceBetweenCells(1, 2), 1, 2};
    for (const int across : {1, 2}) {
        // The coarse low cell of the parent bounds a quarter of its area, across a side twice as wide.
        EXPECT_FLOAT_EQ(momentum.sideWeight(split, across, lowSide), 0.5f * 0.25f * 2);
        EXPECT_FLOAT_EQ(momentum.sideWeight(split, across, highSide), 0.5f);
        EXPECT_FLOAT_EQ(momentum.sideWeight(own, across, lowSide), 0.5f);
    }
    EXPECT_EQ(momentum.weightingFace(gridFaces), parent);
    EXPECT_EQ(momentum.weightingFace(gridFaces + 1), -1) << "its side faces are left out";
    EXPECT_EQ(momentum.weightingFace(own.slot), own.slot);
}

} // namespace
