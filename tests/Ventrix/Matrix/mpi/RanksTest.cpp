#include "../MatrixInitCases.h"

#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Parallel/Mpi.h"

#include <gtest/gtest.h>

#include <filesystem>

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

// Every rank that diverges writes its report into its own store; the user's message goes into the error file of the
// first rank alone.
TEST(Divergence, IsReportedByEveryRankAndTheErrorFileByTheFirst)
{
    Support::TestModel model(Support::boxGrid({2, 1, 1}));
    Ventrix::Variable& tracer = model.addVariable("Tracer");
    model.init();
    model.matrix.BeginEquation(tracer);
    tracer.finalResidual = 2e14f;
    EXPECT_THROW(model.matrix.CheckDivergence(), Ventrix::CFDDivergenceError);
    EXPECT_TRUE(std::filesystem::exists(model.store.getLogFileName()));
    EXPECT_EQ(std::filesystem::exists(model.store.getErrorFileName()), Ventrix::Mpi::isRoot());
}

// Only the first rank holds the reference cell of the one air space; every rank judges the flows of all, so that all
// of them give the same answer and reach the same reductions.
TEST(MassImbalance, IsJudgedAlikeOnEveryRankThoughOneHoldsTheReferenceCell)
{
    Support::TestModel model(Support::boxGrid({2, 1, 1}));
    model.addFlowVariables();
    Ventrix::FaceRegion& inlet =
        model.addFaces(0, 0, Ventrix::highSide, {&model.addFixFlow(1), &model.addEnvironment()});
    Ventrix::FaceRegion& outlet =
        model.addFaces(0, 1, Ventrix::lowSide, {&model.addFixFlow(-1), &model.addEnvironment()});
    model.init();
    model.solutionRegions.clusters = {{0}};
    model.solutionRegions.pressureData = {{.cell = Ventrix::Mpi::isRoot() ? 1 : -1}};
    inlet.faceFlows = {10};
    outlet.faceFlows = {-9.99f};
    EXPECT_NEAR(model.matrix.ComputeMassImbalance(), 0.01 * Ventrix::Mpi::size(), 1e-5);
}

} // namespace
