#include "../MatrixInitCases.h"

#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/RunReport.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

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

// A parallel run's summary names its partitioning, and lists the computers only when there are several of them, in
// the order of their names.
TEST(RunReport, AParallelRunGivesItsPartitioningAndItsComputers)
{
    Support::TestModel model(Support::boxGrid({2, 1, 1}));
    model.init();
    const Ventrix::RunResources measured = Ventrix::RunResources::measure();
    int processes = 0;
    for (const auto& [computer, count] : measured.computeNodes)
        processes += count;
    EXPECT_EQ(processes, Ventrix::Mpi::size());
    EXPECT_GT(measured.memoryUsage, 0u);

    std::ostringstream oneComputer;
    Ventrix::RunResources onOne = measured;
    onOne.computeNodes = {{"solo", Ventrix::Mpi::size()}};
    Ventrix::writeSolverSummary(oneComputer, model, onOne, false);
    EXPECT_THAT(oneComputer.str(), testing::HasSubstr("\nNumber Of Processes: " + std::to_string(Ventrix::Mpi::size()) +
                                                      "\nPartitioning: None\nMemory Usage: "));

    std::ostringstream twoComputers;
    Ventrix::RunResources onTwo = measured;
    onTwo.computeNodes = {{"node-b", 1}, {"node-a", 2}};
    Ventrix::writeSolverSummary(twoComputers, model, onTwo, false);
    EXPECT_THAT(twoComputers.str(),
                testing::HasSubstr("Partitioning: None\nNumber of compute nodes: 2\n  Node: node-a Processes: 2\n"
                                   "  Node: node-b Processes: 1\nMemory Usage: "));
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

// Cells 0 and 1 of a row of four are in this rank's halo. The face between them belongs to a neighbour and stays as
// it is; the face from the halo into the domain is held by two ranks, and each counts half of its residual. Each
// other face moves by half its correction: a fall of 2 Pa over a control volume of 1 m³ pushes with 2 N against the
// 1.2 kg/s of its false time step of 1 s.
TEST(FaceVelocities, AnExplicitStepLeavesTheNeighboursFacesAndSharesTheOneAtTheEdge)
{
    Support::TestModel model(Support::boxGrid({4, 1, 1}, {4, 1, 1}));
    model.addFlowVariables();
    model.init();
    Ventrix::VelocityComponent& component = *model.variables.velocity[0];
    component.falseTimeStep = 1;
    component.outerLinearRelaxation = 0.5f;
    model.setField(*model.variables.pressure(), [](CFDGeometry::Point p) { return -2 * p[0]; });
    model.grid.haloCells().set(0);
    model.grid.haloCells().set(1);
    const int inHalo = model.grid.faceBetweenCells(0, 1), atEdge = model.grid.faceBetweenCells(1, 2),
              inside = model.grid.faceBetweenCells(2, 3);

    const auto step = [&] {
        model.matrix.BeginMomentumEquationWithFalseTimeStep(component);
        model.matrix.AddFacePressureForces();
        const std::vector<float> su(model.matrix.GetFaceSu().begin(), model.matrix.GetFaceSu().end());
        model.matrix.UpdateVelocityExplicitly();
        return su;
    };
    const std::vector<float> su = step();
    ASSERT_GT(su[atEdge], 0);
    ASSERT_GT(su[inside], 0);
    const auto velocity = model.matrix.GetFaceVelocities();
    EXPECT_EQ(velocity[inHalo], 0);
    EXPECT_EQ(model.matrix.GetFaceSu()[inHalo], 0);
    EXPECT_NEAR(velocity[atEdge], 0.5 * 2 / 1.2, 1e-6);
    EXPECT_NEAR(velocity[inside], 0.5 * 2 / 1.2, 1e-6);
    EXPECT_FLOAT_EQ(component.initialResidual, Ventrix::Mpi::size() * (0.5f * su[atEdge] + su[inside]));
    EXPECT_EQ(component.finalResidual, 0);

    // The upper bound is taken first, so a lower bound above it wins.
    component.maximumBound = -1;
    component.minimumBound = 0.25f;
    step();
    EXPECT_EQ(velocity[atEdge], 0.25f);
    EXPECT_EQ(velocity[inside], 0.25f);
}

} // namespace
