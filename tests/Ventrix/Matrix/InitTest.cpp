#include "MatrixInitCases.h"

#include <gtest/gtest.h>

namespace {

// On one process every variable keeps the multigrid that it asks for (the rule for several is in mpi/RanksTest.cpp).
TEST(MatrixInit, OnOneProcessEveryVariableKeepsMultigrid)
{
    const Support::MultigridChoices alone = Support::multigridChoicesAfterInit(false);
    EXPECT_EQ(alone.scalar, "AMG");
    EXPECT_TRUE(alone.systemHasMultigrid);
}

} // namespace
