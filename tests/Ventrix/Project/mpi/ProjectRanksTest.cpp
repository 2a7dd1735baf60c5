#include "Support/BoxGrid.h"
#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>

using namespace Ventrix;
using ProjectData::ProjectStore;

namespace {

/// Each rank holds its own row of four cells and its own store, with two regions written as the preparing process
/// leaves them: cells 0 and 1 of water, cell 2 of air, and cell 3 in no region.
class RankRegions : public testing::Test {
protected:
    RankRegions()
    {
        model.SetComputationalGrid(std::make_unique<MultiLevelGrid>(Support::boxGrid({4, 1, 1})));
        model.GetVariableCntrl().addVariable("Temperature");
        model.GetVariableCntrl().resize(4);
        model.attributes().emplace<Material>().name = "Air";
        model.attributes().emplace<Material>().name = "Water";
        model.settings().binaryOutput = true;
        model.InitSolutionMatrix();
        model.GetSolutionMatrix()->InitCellMaterials(); // all air, as the set-up leaves them
        std::filesystem::create_directories(store.getStoreDirectoryName());
    }

    void storeRegions(int waterIndex)
    {
        SolutionRegionCntrl preparing;
        for (const std::vector<int>& cells : {std::vector{0, 1}, std::vector{2}}) {
            auto& region = preparing.solutionRegions.emplace_back(std::make_unique<SolutionRegion>());
            region->cells = cells;
            region->fixValueCell = 0;
        }
        preparing.solutionRegions[0]->materialNumber = waterIndex;
        preparing.solutionRegions[1]->number = 1;
        preparing.writeSolutionRegions(store.getSolutionRegionsFileName());
        preparing.writeFixValueCells(store.getFixValueFileName());
    }

    Support::TempDir dir;
    ProjectStore store{ProjectStore::Location{.directory = dir / "m", .modelName = "m"}};
    Project model{store};
};

TEST_F(RankRegions, EachRankGivesItsRegionsTheirMaterialsAndTakesTheCellsOfNoneOutOfTheFlow)
{
    ASSERT_TRUE(Mpi::isParallel());
    storeRegions(1);
    model.CheckForMultipleFlowRegionsAndIsolatedCells();
    const ComputationalGrid& grid = *model.GetComputationalGridPtr();
    EXPECT_TRUE(grid.isDummyCell(3));
    EXPECT_EQ(grid.dummyCells().count(), 1u);
    const Material* water = model.find<Material>(1);
    const Material* air = model.find<Material>(0);
    EXPECT_EQ(model.GetSolutionMatrix()->GetCellMaterial(0), water);
    EXPECT_EQ(model.GetSolutionMatrix()->GetCellMaterial(1), water);
    EXPECT_EQ(model.GetSolutionMatrix()->GetCellMaterial(2), air);
}

TEST_F(RankRegions, ARegionOfAMaterialThatTheModelLacksEndsTheSetUp)
{
    for (const int index : {5, -1}) {
        storeRegions(index);
        EXPECT_EQ(Support::errorOf([&] { model.CheckForMultipleFlowRegionsAndIsolatedCells(); }),
                  "Failed to find solution region material!\n")
            << index;
    }
}

} // namespace
