#include "FNSolver/Errors.h"
#include "FNSolver/FixtureUpdater.h"
#include "FNSolver/LinearSystem.h"
#include "FNSolver/ThermalFluidNetwork.h"

#include <Eigen/Dense>
#include <gmock/gmock.h>

#include <numbers>
#include <random>
#include <sstream>

using namespace FNSolver;
using testing::HasSubstr;

namespace {

constexpr FluidProperties water{1000, 1e-3, 4000};

struct Circuit : ThermalFluidNetwork {
    explicit Circuit(std::size_t nodes)
    {
        graph.addFluid(water);
        for (std::size_t node = 0; node < nodes; ++node)
            graph.addNode();
    }
    void fixPressure(std::size_t node, double value) { graph.getNode(node).pressure = {VariableStatus::Fixed, value}; }
    double flow(std::size_t edge) const { return graph.edges()[edge].flow.value; }
    double pressure(std::size_t node) const { return graph.getNode(node).pressure.value; }
    double temperature(std::size_t node) const { return graph.getNode(node).temperature.value; }
};

/// The loss whose pressure drop is k m².
LossCoefficientFunctor quadratic(double k)
{
    constexpr double area = 1e-3;
    return LossCoefficientFunctor(k * 2 * water.density * area * area, area);
}

double flowThrough(GenericEdgeAttribute law, double drop)
{
    Circuit pipe(2);
    pipe.graph.addEdge(0, 1, std::move(law));
    pipe.fixPressure(0, drop);
    pipe.fixPressure(1, 0);
    pipe.solve(false);
    EXPECT_TRUE(pipe.converged());
    return pipe.flow(0);
}

/// A pump (edge 0) from a chiller at node 0, a load (1) and its bypass (2) side by side, and a return pipe (3).
Circuit chilledWaterLoop()
{
    Circuit loop(3);
    loop.graph.addEdge(0, 1);
    loop.graph.addEdge(1, 2, quadratic(4e4));
    loop.graph.addEdge(1, 2, quadratic(16e4));
    loop.graph.addEdge(2, 0, quadratic(2e4 / 9));
    loop.graph.edges()[1].heat = 40e3;
    loop.fixPressure(0, 1e5);
    loop.hydraulicControllers.pumps.push_back({0, {{0, 2e5}, {1e-3, 2e5}, {4e-3, 1.7e5}, {6e-3, 0}}, {}});
    loop.convectiveControllers.push_back({0, {}});
    loop.convectiveControllers[0].temperature.output = 7;
    return loop;
}

std::string textOf(const ThermalFluidNetwork& network)
{
    std::ostringstream text;
    text << network;
    return text.str();
}

} // namespace

TEST(LossLaws, PipeFollowsPoiseuilleAndColebrook)
{
    const double diameter = 0.01;
    const auto section = HydraulicGeometry::circular(diameter);
    const double poiseuille = water.density * std::numbers::pi * std::pow(diameter, 4) * 50 / (128 * 1e-3 * 2);
    EXPECT_NEAR(flowThrough(DarcyWeisbachFunctor(section, 2), 50) / poiseuille, 1, 1e-6);

    // With the drop given, Colebrook's equation is explicit in the velocity.
    for (const auto& [drop, roughness] : {std::pair(1e4, 0.0), {1e5, 1e-5}, {1e6, 2e-4}}) {
        const double scale = std::sqrt(2 * drop * diameter / (water.density * 2));
        const double speed = -2 * scale * std::log10(roughness / (3.7 * diameter) + 2.51e-6 / (diameter * scale));
        EXPECT_NEAR(flowThrough(DarcyWeisbachFunctor(section, 2, roughness), drop) /
                        (water.density * section.wettedArea * speed),
                    1, 1e-5);
    }
}

TEST(LossLaws, FittingsHaveTheirHandbookLosses)
{
    const double area = 0.01;
    const struct {
        GenericEdgeAttribute law;
        double loss;
    } cases[] = {{LossCoefficientFunctor(2.5, area), 2.5},
                 {InertialViscousFunctor(1, 0, area, 0.5), 4},
                 {OrificeFunctor(area, 0.5), 4},
                 {BendFunctor(DarcyWeisbachFunctor({area, 0.1}, 0), 1, 90), 0.21},
                 {MitreBendFunctor(90, area), 0.985}};
    for (const auto& [law, loss] : cases) {
        const double speed = flowThrough(law, -1000) / (water.density * area);
        EXPECT_LT(speed, 0);
        EXPECT_NEAR(1000 / (0.5 * water.density * speed * speed), loss, 2e-3) << law.functor->productId();
    }
    EXPECT_NEAR(flowThrough(FlowCoefficientFunctor(36), 1e5), 10, 1e-5);
    EXPECT_EQ(flowThrough(OrificeFunctor(area, 0), 1e5), 0);
}

TEST(NetworkSolve, PumpedLoopFindsItsDutyPointAndCarriesItsHeat)
{
    // The two branches together have k = 16e4/9, the circuit 2e4; the pump gives 2.1e5 - 1e4 m.
    Circuit loop = chilledWaterLoop();
    loop.solve(true);
    ASSERT_TRUE(loop.converged());
    EXPECT_NEAR(loop.flow(0), 3, 1e-5);
    EXPECT_NEAR(loop.flow(1), 2, 1e-5);
    EXPECT_NEAR(loop.flow(2), 1, 1e-5);
    EXPECT_NEAR(loop.pressure(1), 2.8e5, 1);
    EXPECT_NEAR(loop.temperature(2), 7 + 40e3 / (3 * 4000), 1e-4);

    // A changed network is solved again, though it had converged. The first edge between the nodes is the load.
    loop.setHydraulicResistance(2, 1, ScalingFunctor(4));
    loop.solve(true);
    EXPECT_NEAR(loop.flow(1), loop.flow(2), 1e-5);

    loop.setHydraulicResistance(1, 2, ScalingFunctor(std::numeric_limits<double>::max()));
    EXPECT_THROW(loop.solve(true), NoConvectionError);
    EXPECT_THAT(loop.faultReport(), HasSubstr("Edge 1 is without convection"));
    EXPECT_FALSE(loop.converged());
}

TEST(NetworkUpdates, AFaceResistanceTakesTheWholeFirstEdgeUnlessItHasNoLoss)
{
    Circuit pair(3);
    pair.graph.addEdge(0, 1, ConstantResistance(100));
    pair.graph.addEdge(0, 1, ConstantResistance(200));
    pair.setHydraulicResistance(1, 0, ScalingFunctor(4));
    const auto& first = pair.graph.edges()[0].attribute;
    pair.setHydraulicResistance(0, 1, HydraulicResistanceData{0, 0, 2, 1});
    EXPECT_NE(ResistanceModulators::get<ScalingFunctor>(first.modulator), nullptr) << "no loss changes nothing";
    EXPECT_NE(HydraulicFunctors::get<ConstantResistance>(first.functor), nullptr);

    pair.setHydraulicResistance(0, 1, HydraulicResistanceData{3, 0.5, 0, 0.25f});
    const auto* law = HydraulicFunctors::get<InertialViscousFunctor>(first.functor);
    ASSERT_NE(law, nullptr);
    EXPECT_EQ(*law, InertialViscousFunctor(3, std::numeric_limits<double>::max(), 0, 0.25));
    EXPECT_EQ(ResistanceModulators::get<ScalingFunctor>(first.modulator), nullptr) << "the modulator goes with it";
    EXPECT_NE(HydraulicFunctors::get<ConstantResistance>(pair.graph.edges()[1].attribute.functor), nullptr);

    pair.setHydraulicResistance(0, 1, HydraulicResistanceData{3, 0.5, 2, 1});
    EXPECT_EQ(HydraulicFunctors::get<InertialViscousFunctor>(first.functor)->viscousResistance, 0.125);
    EXPECT_THAT([&] { pair.setHydraulicResistance(0, 2, HydraulicResistanceData{3, 0.5, 2, 1}); },
                testing::ThrowsMessage<std::logic_error>(
                    "ThermalFluidNetwork::setHydraulicResistance: edge not found!\n"));
}

TEST(NetworkSolve, GridMatchesItsResistorCircuitDenseOrSparse)
{
    constexpr int side = 6;
    constexpr int count = side * side;
    Circuit grid(count + 2);
    Eigen::MatrixXd conductance = Eigen::MatrixXd::Zero(count + 2, count + 2);
    std::mt19937 random(1);
    const auto join = [&](int a, int b) {
        const double resistance = std::uniform_real_distribution(1.0, 100.0)(random);
        grid.graph.addEdge(a, b, ConstantResistance(resistance));
        conductance(a, a) += 1 / resistance;
        conductance(b, b) += 1 / resistance;
        conductance(a, b) = conductance(b, a) = -1 / resistance;
    };
    for (int node = 0; node < count; ++node) {
        if (node % side != 0)
            join(node, node - 1);
        if (node >= side)
            join(node - side, node);
    }
    join(count, 0);
    join(count - 1, count + 1);
    grid.fixPressure(count, 100);
    grid.fixPressure(count + 1, 0);
    const Eigen::VectorXd expected =
        conductance.topLeftCorner(count, count).ldlt().solve(-100 * conductance.col(count).head(count));

    for (const bool sparse : {false, true}) {
        Circuit copy = grid;
        copy.settings.useSparseMatrix = sparse;
        copy.solve(false);
        for (int node = 0; node < count; ++node)
            EXPECT_NEAR(copy.pressure(node), expected[node], 1e-9);
    }
}

// Both solves add two terms of one unknown, and name the unknown that the equations leave open: the dense one the
// column of its last zero pivot, the sparse one none.
TEST(LinearSystem, BothSolvesAddTwoTermsOfOneUnknownAndNameTheOneLeftOpen)
{
    const std::vector<HydraulicEquation> twice{{0, {{0, 1}, {0, 1}}, 4}, {1, {{1, 1}}, 3}};
    EXPECT_EQ(solveDense(twice), (std::vector<double>{2, 3}));
    EXPECT_EQ(solveSparse(twice), (std::vector<double>{2, 3}));

    const std::vector<HydraulicEquation> open{{0, {{0, 1}, {1, 1}}, 1}, {1, {{0, 2}, {1, 2}}, 2}};
    try {
        solveDense(open);
        ADD_FAILURE() << "dense";
    } catch (const Ventrix::UnderConstrainedError& error) {
        EXPECT_STREQ(error.what(), "SquareMatrix: Rank deficiency detected!\n");
        EXPECT_EQ(error.index(), 1u);
    }
    try {
        solveSparse(open);
        ADD_FAILURE() << "sparse";
    } catch (const Ventrix::UnderConstrainedError& error) {
        EXPECT_THAT(error.what(), testing::StartsWith("SparseMatrix: Decomposition Error!\n"));
        EXPECT_EQ(error.index(), 0u);
    }
    const std::vector<HydraulicEquation> empty{{0, {{0, 1}}, 1}, {1, {}, 0}};
    EXPECT_THAT([&] { solveDense(empty); },
                testing::ThrowsMessage<Ventrix::UnderConstrainedError>("Solution matrix has a row of zeros!\n"));
}

// An equation whose right-hand side is 0 holds with a sum below 2^-26; beyond it the sum is measured against the size
// of its terms.
TEST(LinearSystem, AnEquationOfZeroHoldsWithinItsTermsOrAnAbsoluteFloor)
{
    const HydraulicEquation one{0, {{0, 1}}, 0};
    const HydraulicEquation difference{0, {{0, 1}, {1, -1}}, 0};
    const struct {
        const HydraulicEquation& equation;
        std::vector<double> solution;
        bool holds;
    } cases[] = {{one, {1e-9, 0}, true},
                 {one, {1e-7, 0}, false},
                 {difference, {1, 1 - 1e-7}, true},
                 {difference, {1, 1 - 1e-5}, false}};
    for (const auto& [equation, solution, holds] : cases)
        EXPECT_EQ(equation.holds(solution, 1e-6), holds) << solution[0] << ' ' << solution[1];
}

// A network of no unknowns has converged at once; with no iterations allowed nothing is solved; and the first step
// takes, with its unrelaxed first iteration, no more than the iterations allowed.
TEST(NetworkSolve, TheIterationsAllowedBoundTheFirstStepAndNoUnknownsMeansConverged)
{
    Circuit nothing(0);
    nothing.solveHydraulics();
    EXPECT_TRUE(nothing.convergence.back().converged);
    EXPECT_EQ(nothing.convergence.back().iterations, 0u);

    for (const std::size_t allowed : {0u, 1u, 3u}) {
        Circuit pipe(2);
        pipe.graph.addEdge(0, 1, quadratic(100));
        pipe.fixPressure(0, 400);
        pipe.fixPressure(1, 0);
        pipe.settings.maximumIterations = allowed;
        pipe.solveHydraulics();
        EXPECT_EQ(pipe.convergence.back().iterations, allowed);
        EXPECT_FALSE(pipe.convergence.back().converged) << allowed;
        EXPECT_EQ(pipe.graph.edges()[0].flow.status, allowed == 0 ? VariableStatus::NoValue : VariableStatus::Solved);
    }
}

TEST(NetworkSolve, BadNetworksGiveTheirErrorsAndKeepTheirFixedValues)
{
    Circuit floating = chilledWaterLoop();
    floating.graph.getNode(0).pressure = {};
    floating.graph.getNode(0).name = "Chiller";
    EXPECT_THROW(floating.solve(false), Ventrix::UnderConstrainedError);
    EXPECT_THAT(floating.faultReport(), HasSubstr("'Chiller' is under-constrained"));

    // Two lossless edges in series leave the flow of the second and the pressure between them open: the edge found
    // under-constrained marks both its end nodes, the fixed one too.
    Circuit lossless(3);
    lossless.graph.addEdge(0, 1, quadratic(0));
    lossless.graph.addEdge(1, 2, quadratic(0));
    lossless.fixPressure(0, 10);
    lossless.fixPressure(2, 0);
    EXPECT_THROW(lossless.solve(false), Ventrix::UnderConstrainedError);
    EXPECT_EQ(lossless.graph.edges()[0].flow.status, VariableStatus::NoValue);
    EXPECT_EQ(lossless.graph.edges()[1].flow.status, VariableStatus::UnderConstrained);
    EXPECT_EQ(lossless.graph.getNode(0).pressure.status, VariableStatus::Fixed);
    for (const std::size_t node : {1, 2})
        EXPECT_EQ(lossless.graph.getNode(node).pressure.status, VariableStatus::UnderConstrained) << node;

    Circuit contradictory(3);
    contradictory.graph.addEdge(0, 1);
    contradictory.graph.addEdge(1, 2);
    for (const std::size_t node : {0, 1, 2})
        contradictory.fixPressure(node, 10);
    contradictory.setMassFlow(0, 1, 1);
    contradictory.setMassFlow(2, 1, -2);
    EXPECT_THROW(contradictory.solve(false), OverConstrainedError);
    EXPECT_EQ(contradictory.graph.getNode(1).pressure.status, VariableStatus::OverConstrained);
    contradictory.setMassFlow(0, 1, 2);
    contradictory.solve(false);
    EXPECT_EQ(contradictory.graph.getNode(1).pressure, (NetworkValue{VariableStatus::Fixed, 10}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(flowThrough(LossCoefficientFunctor(nan), 1), DivergenceError);
    EXPECT_THROW(flowThrough(LossCoefficientFunctor(1), nan), DivergenceError);
    EXPECT_THROW(flowThrough(ConstantResistance(1e-9), 100), DivergenceError);

    Circuit adiabatic = chilledWaterLoop();
    adiabatic.convectiveControllers.clear();
    EXPECT_THROW(adiabatic.solve(true), NoConvectionError);
    EXPECT_THROW(adiabatic.graph.addEdge(1, 1), std::invalid_argument);
    EXPECT_THROW(adiabatic.setHydraulicResistance(1, 7, ScalingFunctor()), std::logic_error);
}

TEST(EdgeLaw, RelaxesTowardsTheRememberedResistanceUnlessEitherStandsForAClosedEdge)
{
    constexpr double closed = std::numeric_limits<double>::infinity();
    struct Case {
        double now, relaxation;
        std::optional<double> remembered, expected;
    };
    // A valve that opens again takes its resistance at once: blended with the closed one it would stay closed.
    const Case cases[] = {
        {20, 0.5, 10, 15}, {20, 0, 10, 20}, {20, 0.5, {}, 20}, {20, 0.5, closed, 20}, {closed, 0.5, 10, closed}};
    for (const auto& [now, relaxation, remembered, expected] : cases) {
        GenericEdgeAttribute law = ConstantResistance(now);
        law.relaxation = relaxation;
        law.rememberedResistance = remembered;
        EXPECT_EQ(law.hydraulicResistance(water, 1), expected);
        EXPECT_EQ(law.rememberedResistance, expected);
    }
    GenericEdgeAttribute none;
    none.rememberedResistance = 10;
    EXPECT_EQ(none.hydraulicResistance(water, 1), std::nullopt);
    EXPECT_EQ(none.rememberedResistance, 10);

    EXPECT_EQ(flowThrough(ConstantResistance(closed), 100), 0);
}

TEST(NetworkSolve, SuddenExpansionRecoversPressureAsBordaAndCarnotSay)
{
    Circuit duct(4);
    duct.graph.addEdge(0, 1);
    duct.graph.addEdge(1, 2);
    duct.graph.addEdge(3, 2);
    duct.graph.edges()[1].geometry = {0.01, 0.1};
    duct.graph.edges()[2].geometry = {0.04, 0.2};
    duct.graph.getNode(2).fixture.kind = JoinFixture();
    duct.fixPressure(0, 0);
    duct.fixPressure(3, 0);
    duct.setMassFlow(0, 1, 20);
    duct.solve(false);
    EXPECT_NEAR(-duct.pressure(1), 500 * (1.05 * (2 * 2 - 0.5 * 0.5) - 1.5 * 1.5), 0.01);
}

TEST(NetworkSolve, OpenEndKnowsHowItsFlowAnswersThePressure)
{
    Circuit duct(5);
    duct.graph.addEdge(1, 0, quadratic(100));
    duct.graph.addEdge(1, 2, quadratic(300));
    duct.graph.addEdge(3, 4, quadratic(1));
    for (const std::size_t node : {2, 3, 4})
        duct.fixPressure(node, 0);
    duct.setDatum(0, NodeQuantity::Pressure, 1600);
    EXPECT_FALSE(duct.estimateDmDp(0, true).isValid());
    duct.solve(false);
    EXPECT_NEAR(duct.graph.edgeFlow(0, 1).value, 2, 1e-6);
    EXPECT_NEAR(duct.estimateDmDp(0, true).value, -1 / (2 * 400 * 2.0), 1e-8);
    EXPECT_NEAR(duct.estimateDmDp(0, false).value, -1 / (2 * 100 * 2.0), 1e-8);

    const std::size_t ends[] = {0, 3, 2};
    EXPECT_EQ(duct.gatherPressureLinkedNodes(ends), (std::vector<std::vector<std::size_t>>{{0, 2}, {3}}));
    EXPECT_TRUE(duct.sensitiveToOtherPressureBoundaryConditions(0));
    EXPECT_FALSE(duct.sensitiveToMassFlowRateBoundaryConditions(0));

    duct.setMassFlow(2, 1, 5);
    EXPECT_TRUE(duct.sensitiveToMassFlowRateBoundaryConditions(0));
    auto [part, nodeMap] = duct.hydraulicallyConnectedComponent(0);
    part.settings = SolverCntrl(1);
    part.solveHydraulics();
    EXPECT_EQ(nodeMap[3], noIndex);
    EXPECT_NEAR(part.graph.edgeFlow(nodeMap[1], nodeMap[0]).value, 5, 1e-12);
}

TEST(NetworkSolve, TransientFollowsItsControllersAndReportsEveryStep)
{
    Circuit loop = chilledWaterLoop();
    loop.setTimes({0, 10, 20});
    loop.hydraulicControllers.pumps[0].speed.curve = {{0, 1}, {20, 0.5}};
    loop.sensorMonitors.push_back({SensorMonitor::Quantity::VolumeFlow, {}, {}, {{{0, 0}, {}, 1}}, 0});
    loop.sensorMonitors.push_back({SensorMonitor::Quantity::Temperature, {}, {{2, 0, 1}}, {}, 1});
    std::vector<SensorValues> readings;
    std::vector<std::size_t> written;
    loop.setProgressMaker([&](int, NetworkFlag, const ConvergenceInformationTimeStep& info) {
        if (info.converged)
            readings.push_back(loop.sensorValues());
    });
    loop.setStreamMaker([&](std::size_t step) {
        written.push_back(step);
        return nullptr;
    });

    Circuit stepwise = loop;
    loop.solve(true);
    EXPECT_TRUE(loop.converged());
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_NEAR(readings[1][0][0], 0.75 * 3e-3, 1e-8);
    EXPECT_NEAR(readings[2][1][0], 40e3 / (1.5 * 4000), 1e-4);

    // A valve that shuts the bypass when the room is warm. The copy calls nobody.
    stepwise.physicalSensors = {20};
    stepwise.hydraulicControllers.valves.push_back({2, {1, {{20, 1}, {25, 0}}, {}, 0}});
    stepwise.setSolveSingleTimeStep();
    stepwise.setPhysicalSensorValue(0, 30);
    stepwise.solve(true);
    EXPECT_EQ(stepwise.currentTimeStep(), 0u);
    EXPECT_NEAR(stepwise.flow(2), 0, 1e-7);
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_THROW(stepwise.setPhysicalSensorValue(1, 0), std::runtime_error);
}

// Of two monitors recorded under one sensor index the first is kept; one of no index is recorded nowhere.
TEST(NetworkSolve, TheFirstReadingUnderASensorIndexIsKept)
{
    Circuit loop = chilledWaterLoop();
    using enum SensorMonitor::Quantity;
    loop.sensorMonitors.push_back({Pressure, {}, {{1}}, {}, 0});
    loop.sensorMonitors.push_back({Pressure, {}, {{0}}, {}, 0});
    loop.sensorMonitors.push_back({Pressure, {}, {{2}}, {}, noIndex});
    loop.solveHydraulics();
    ASSERT_EQ(loop.sensorValues().size(), 1u);
    ASSERT_EQ(loop.sensorValues().at(0).size(), 1u);
    EXPECT_NEAR(loop.sensorValues().at(0)[0], 2.8e5, 1);
}

// A value of 1e10 is still a solution; one just above it has diverged.
TEST(NetworkSolve, ASolutionDivergesOnlyBeyondTenToTheTen)
{
    for (const auto& [pressure, diverges] : {std::pair{1e10, false}, {1.0000001e10, true}}) {
        Circuit pipe(2);
        pipe.graph.addEdge(0, 1, ConstantResistance(1e3));
        pipe.fixPressure(0, pressure);
        pipe.fixPressure(1, 0);
        if (diverges)
            EXPECT_THROW(pipe.solveHydraulics(), DivergenceError);
        else
            EXPECT_NO_THROW(pipe.solveHydraulics());
    }
}

// Legs that carry no flow bring no dynamic pressure: their loss is the fitting's contribution alone, here that of a
// join's narrow leg when it does not feed the wide one.
TEST(FixtureUpdate, LegsWithoutFlowTakeOnlyTheLossOfTheFitting)
{
    Circuit join(3);
    join.graph.addEdge(0, 1);
    join.graph.addEdge(1, 2);
    join.graph.edges()[0].geometry = {0.01, 0.1};
    join.graph.edges()[1].geometry = {0.04, 0.2};
    join.graph.getNode(1).fixture.kind = JoinFixture();
    HydraulicFixtureUpdater(join.graph).update(1);
    for (const auto& [edge, loss, area] : {std::tuple{0, 0.5 * 0.75, 0.01}, {1, 0.0, 0.04}}) {
        const auto* law = HydraulicFunctors::get<LossCoefficientFunctor>(join.graph.edges()[edge].attribute.functor);
        ASSERT_NE(law, nullptr) << edge;
        EXPECT_DOUBLE_EQ(law->lossCoefficient, loss) << edge;
        EXPECT_EQ(law->referenceArea, area) << edge;
    }
}

TEST(NetworkText, CarriesTheWholeStateAndRefusesDamage)
{
    Circuit loop = chilledWaterLoop();
    loop.graph.edges()[3].attribute = BendFunctor(DarcyWeisbachFunctor({1e-3, 0.03}, 2, 1e-5), 2, 45);
    loop.graph.edges()[3].name = "Return pipe";
    loop.graph.edges()[2].attribute.functor.reset();
    loop.graph.edges()[2].attribute.resistanceCurve = {{0, 1e5}, {2, 2e5}};
    loop.setHydraulicResistance(1, 2, ScalingFunctor(1.0 / 3));
    loop.solve(true);

    const std::string text = textOf(loop);
    ThermalFluidNetwork read;
    std::istringstream(text) >> read;
    EXPECT_TRUE(read.converged());
    EXPECT_EQ(read.graph.edges()[3].name, "Return pipe");
    EXPECT_EQ(read.graph.edges()[3].attribute.functor, loop.graph.edges()[3].attribute.functor);
    for (ThermalFluidNetwork* network : {&read, static_cast<ThermalFluidNetwork*>(&loop)}) {
        network->setDatum(0, NodeQuantity::Pressure, 0);
        network->solve(true);
    }
    EXPECT_EQ(textOf(read), textOf(loop));

    const std::string before = textOf(read);
    for (const auto& [from, to] : {std::pair("<Ends> 2 0", "<Ends> 2 9"),
                                   {"> Bend <", "> Bent <"},
                                   {"Nodes> 3", "Nodes> 99999999999"},
                                   {"</Thermal", "<Thermal"}}) {
        std::string damaged = text;
        damaged.replace(damaged.find(from), std::string(from).size(), to);
        std::istringstream stream(damaged);
        EXPECT_THROW(stream >> read, std::exception) << to;
        EXPECT_EQ(textOf(read), before);
    }
}

TEST(FixtureUpdate, ACombinedTeeGivesBothBranchesTheResistanceOfTheirTotalFlowWhileItGoesOneWay)
{
    Circuit tee(4);
    tee.graph.addEdge(0, 1);
    tee.graph.addEdge(1, 2);
    tee.graph.addEdge(1, 3);
    tee.graph.getNode(1).fixture.kind = CombinedResistanceTeeFixture{{1, 1}, {1, 2}, LossCoefficientFunctor(2, 1e-2)};
    const double total = 0.5; // kg/s
    auto combined = tee.graph.getNode(1).fixture.kind;
    const double expected =
        std::get<CombinedResistanceTeeFixture>(combined).combined.hydraulicResistance(water, total).value();

    for (const double sign : {1.0, -1.0}) {
        tee.graph.edges()[1].flow = {VariableStatus::Solved, sign * 0.3};
        tee.graph.edges()[2].flow = {VariableStatus::Solved, sign * 0.2};
        HydraulicFixtureUpdater(tee.graph).update(1);
        for (const std::size_t branch : {1, 2}) {
            const auto& functor = tee.graph.edges()[branch].attribute.functor;
            if (sign > 0)
                EXPECT_EQ(functor, HydraulicFunctors::make(ConstantResistance(expected))) << branch;
            else // the loss coefficients of the legs stay: a flow into the tee from both branches has no total
                EXPECT_NE(HydraulicFunctors::get<LossCoefficientFunctor>(functor), nullptr) << branch;
        }
        EXPECT_NE(HydraulicFunctors::get<LossCoefficientFunctor>(tee.graph.edges()[0].attribute.functor), nullptr);
    }
}
