#include "../MatrixInitCases.h"

#include <gtest/gtest.h>

namespace {

// The decomposition cuts multigrid levels for the temperature alone: on several ranks every other variable that asks
// for multigrid is solved by conjugate residuals, in the variable itself and in the linear system.
TEST(MatrixInit, OnSeveralRanksLeavesMultigridToTheTemperatureAlone)
{
    const Support::MultigridChoices alone = Support::multigridChoicesAfterInit(false);
    EXPECT_EQ(alone.scalar, "CR");
    EXPECT_FALSE(alone.systemHasMultigrid);

    const Support::MultigridChoices both = Support::multigridChoicesAfterInit(true);
    EXPECT_EQ(both.scalar, "CR");
    EXPECT_EQ(both.temperature, "AMG");
    EXPECT_TRUE(both.systemHasMultigrid);
}

} // namespace
