#include "MatrixInitCases.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// On one process every variable keeps the multigrid that it asks for (the rule for several is in mpi/RanksTest.cpp).
TEST(MatrixInit, OnOneProcessEveryVariableKeepsMultigrid)
{
    const Support::MultigridChoices alone = Support::multigridChoicesAfterInit(false);
    EXPECT_EQ(alone.scalar, "AMG");
    EXPECT_TRUE(alone.systemHasMultigrid);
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
