#include "MatrixInitCases.h"

#include "Support/TempDir.h"
#include "Ventrix/LinearSolvers/AmgLevelData.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <stdexcept>

namespace {

// On one process every variable keeps the multigrid that it asks for (the rule for several is in mpi/RanksTest.cpp).
TEST(MatrixInit, OnOneProcessEveryVariableKeepsMultigrid)
{
    const Support::MultigridChoices alone = Support::multigridChoicesAfterInit(false);
    EXPECT_EQ(alone.scalar, "AMG");
    EXPECT_TRUE(alone.systemHasMultigrid);
}

// Under the mixed-precision solver the matrix's own system takes its multigrid levels: on one process from the grid's,
// the finest first, each map leading into the next level; on several from the decomposition's file, as it stands
// there, and a file that is not there leaves them as they were.
TEST(MatrixInit, TheSystemTakesItsMultigridLevelsFromTheGridOrFromTheFile)
{
    Support::TestModel model(Support::boxGrid({8, 8, 1}));
    model.projectSettings.useMixedPrecisionSolver = true;
    model.addVariable("Temperature").linearSolverSetting = "AMG";
    model.init();
    const Ventrix::ASolver* system = model.matrix.GetLinearSystem();
    ASSERT_NE(system, nullptr);
    const std::vector<Ventrix::AmgLevelData> built = system->solverLevels();
    ASSERT_GE(built.size(), 2u);
    EXPECT_EQ(built[0].cellCount(), model.grid.cellCount());
    for (std::size_t level = 0; level + 1 < built.size(); ++level) {
        EXPECT_LT(built[level + 1].cellCount(), built[level].cellCount()) << level;
        EXPECT_THAT(built[level].coarseIndex,
                    testing::Each(testing::AllOf(testing::Ge(0), testing::Lt(built[level + 1].cellCount()))))
            << level;
    }

    std::string file = "nLevels= 2\nLevel= 0\nCoarse Indices: 64\n";
    for (int cell = 0; cell < 64; ++cell)
        file += std::to_string(cell) + "  " + std::to_string(cell / 32) + "\n";
    file += "Level= 1\nCoarse Indices: 2\n0  -1\n1  -1\nConnectivity: 1\n0  0  1\n"
            "Parallel buffers: 1\nBuffer= 0\nID= 2\nCommID= 5\nSend buffer: 1\n0  0\nRecv buffer: 1\n0  1\n";
    Support::writeFile(model.store.getAmgDataFileName(), file);
    model.matrix.ReadAmgLevelsIntoSystem();
    const std::vector<Ventrix::AmgLevelData> read = system->solverLevels();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].coarseIndex[31], 0);
    EXPECT_EQ(read[0].coarseIndex[32], 1);
    EXPECT_EQ(read[1].cellCount(), 2);
    EXPECT_THAT(read[1].buffers, testing::ElementsAre(Ventrix::ParallelCommBuffer{2, 5, {0}, {1}}));

    std::filesystem::remove(model.store.getAmgDataFileName());
    model.matrix.BuildAmgLevelsInSystem(10);
    model.matrix.ReadAmgLevelsIntoSystem();
    EXPECT_EQ(system->solverLevels().size(), built.size());
}

// On several processes the system exchanges its finest level through the process's halo buffers, as they stand; the
// coarse levels bring their own.
TEST(MatrixInit, TheSystemTakesTheHaloBuffersOfTheProcess)
{
    Support::TestModel model(Support::boxGrid({4, 1, 1}));
    model.projectSettings.useMixedPrecisionSolver = true;
    model.addVariable("Temperature").linearSolverSetting = "AMG";
    model.init();
    const Ventrix::ASolver* system = model.matrix.GetLinearSystem();
    ASSERT_NE(system, nullptr);
    const Ventrix::ParallelCommBuffer buffer{1, 4, {0, 1}, {3}};
    model.GetParallelCntrl().buffers = {buffer};
    model.matrix.SetParallelBuffersInSystem();
    ASSERT_NE(system->parallelCntrl(), nullptr);
    EXPECT_THAT(system->parallelCntrl()->buffers, testing::ElementsAre(buffer));
}

// Without the density variable the matrix cannot start; in view-only mode it needs none.
TEST(MatrixInit, NeedsTheDensityUnlessTheResultsAreOnlyViewed)
{
    for (const bool viewOnly : {false, true}) {
        Support::TestModel model(Support::boxGrid({2, 1, 1}));
        if (viewOnly)
            model.runState().mode = Ventrix::RunMode::ViewOnly;
        model.variables.resize(model.grid.cellCount());
        ASSERT_EQ(model.matrix.cellDensity, nullptr);
        try {
            model.matrix.Init(model.grid.cellCount());
            EXPECT_TRUE(viewOnly) << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_FALSE(viewOnly);
            EXPECT_STREQ(error.what(), "Solution Matrix: Cell Density Pointer not set!\n");
        }
    }
}

} // namespace
