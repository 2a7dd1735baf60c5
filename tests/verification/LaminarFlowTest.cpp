#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::Monitor;

using LaminarFlow = OnSolvers;

constexpr Fluid air;
constexpr std::array floorAndCeiling{Side::YLow, Side::YHigh};

TEST_P(LaminarFlow, AChannelHasThePressureGradientOfPoiseuille)
{
    constexpr double height = 0.01, speed = 0.03; // Re = 19
    const Box channel{{0, 0, 0}, {0.06, height, 0.01}};
    TestCase c(boxLayout(channel, {30, 24, 1}), {.heat = false}, numerics({.terminationFactor = 0.01}));
    c.addWalls("Walls", floorAndCeiling);
    c.addFixedFlow("Inlet", inside(channel, Side::XLow), {.flow = speed * height * 0.01});
    c.addOpening("Outlet", inside(channel, Side::XHigh));
    const Results results = c.solve();

    const int upstream = results.cellAt({0.031, 0.0051, 0.005}), downstream = results.cellAt({0.051, 0.0051, 0.005});
    verifyRelative(named("channel-pressure-gradient"),
                   (results.pressure(upstream) - results.pressure(downstream)) / 0.02,
                   12 * air.viscosity * speed / (height * height), 0.01);
    verifyRelative(named("channel-centre-speed"), results.velocity(0, downstream), 1.5 * speed, 0.01);
}

/// The residual scale of an equation is the sum over its free cells of |(ap - the false time step's part) x| + |su|,
/// on a box of 45 cells: five groups of eight, one of four and one cell left over.
TEST(ResidualScale, SumsEveryFreeCellOfTheEquation)
{
    const Box duct{{0, 0, 0}, {0.05, 0.03, 0.03}};
    TestCase c(boxLayout(duct, {5, 3, 3}), {.heat = false},
               {.iterations = 3, .gridKind = Ventrix::GridKind::Structured});
    c.addWalls("Walls", floorAndCeiling);
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 1e-5});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    c.solve(TestCase::Convergence::Optional);

    Ventrix::Project project(c.store);
    project.Read();
    project.Init();
    Ventrix::SolutionMatrix& matrix = *project.GetSolutionMatrix();
    Ventrix::VelocityComponent& component = *project.GetVariableCntrl().velocity[0];
    component.assemble();
    std::vector<float>& ap = matrix.GetMatrixData().ap;
    ASSERT_EQ(ap.size(), 45u);
    const std::span<const float> own = matrix.GetFalseTimeStepCoefficients(), source = matrix.sourceField();
    const std::span<const float> values = std::as_const(component).floatValues();
    ASSERT_EQ(own.size(), ap.size());
    // An inner cell is made fixed, and the cell left over after the groups, a boundary row, free with a source.
    ASSERT_LT(ap[21], 1e10f);
    ap[21] = 2e10f;
    ap[44] = ap[43];
    matrix.sourceField()[44] = 1e-8f;
    double expected = 0;
    for (std::size_t cell = 0; cell < ap.size(); ++cell)
        if (ap[cell] < 1e10f)
            expected += std::abs((ap[cell] - own[cell]) * values[cell]) + std::abs(source[cell]);
    ASSERT_GT(expected, 0);
    EXPECT_NEAR(matrix.ResidualNorm(), expected, 1e-6 * expected);
}

/// The explicit step of a velocity component takes the residual scale of its equation in its own walk over the faces:
/// the scale, the residuals and the velocities are those of a walk for each, and a scale that has diverged leaves the
/// velocities unstepped.
TEST(VelocityStep, TakesTheResidualScaleInItsOwnWalk)
{
    const Box duct{{0, 0, 0}, {0.06, 0.02, 0.02}};
    TestCase c(boxLayout(duct, {12, 6, 4}), {.heat = false}, {.iterations = 5});
    c.addWalls("Walls", floorAndCeiling);
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 1e-5});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    c.solve(TestCase::Convergence::Optional);

    struct Step {
        float scale, initialResidual, finalResidual;
        std::vector<float> velocities;
        bool operator==(const Step&) const = default;
    };
    const auto velocitiesOf = [](const Ventrix::SolutionMatrix& matrix) {
        std::vector<float> velocities;
        for (int face = 0; face < matrix.GetGrid().faceCount(); ++face)
            velocities.push_back(matrix.GetSuperficialVelocity(face));
        return velocities;
    };
    const auto stepOf = [&](int axis, bool inOneWalk) {
        Ventrix::Project project(c.store);
        project.Read();
        project.Init();
        Ventrix::SolutionMatrix& matrix = *project.GetSolutionMatrix();
        Ventrix::VelocityComponent& component = *project.GetVariableCntrl().velocity[axis];
        if (inOneWalk) {
            component.solve();
        } else {
            component.assemble();
            matrix.UpdateDvelDpAndVelocityExplicitly();
        }
        return Step{component.residualNormaliser, component.initialResidual, component.finalResidual,
                    velocitiesOf(matrix)};
    };
    for (int axis = 0; axis < 3; ++axis) {
        const Step apart = stepOf(axis, false);
        EXPECT_GT(apart.scale, 0);
        EXPECT_EQ(stepOf(axis, true), apart) << "axis " << axis;
    }

    // Once the inertia of the false time step has been let go, both work it out again alike.
    {
        Ventrix::Project project(c.store);
        project.Read();
        project.Init();
        Ventrix::SolutionMatrix& matrix = *project.GetSolutionMatrix();
        project.GetVariableCntrl().velocity[0]->assemble();
        const float scale = matrix.ResidualNorm();
        const auto sums = matrix.UpdateDvelDpAndVelocityWithScale();
        ASSERT_TRUE(sums);
        EXPECT_EQ(sums->scale, scale);
    }

    // Only the scale diverges: the face velocities that the run goes on to save are those before the step.
    const Step stepped = stepOf(0, true);
    Ventrix::Project project(c.store);
    project.Read();
    project.Init();
    Ventrix::SolutionMatrix& matrix = *project.GetSolutionMatrix();
    Ventrix::VelocityComponent& component = *project.GetVariableCntrl().velocity[0];
    const std::vector<float> start = velocitiesOf(matrix);
    ASSERT_NE(stepped.velocities, start);
    component.finalResidual = 0;
    component.divergenceLimit = stepped.scale / 2;
    EXPECT_THROW(component.solve(), Ventrix::CFDDivergenceError);
    EXPECT_EQ(component.residualNormaliser, stepped.scale);
    EXPECT_EQ(component.initialResidual, 1);
    EXPECT_EQ(velocitiesOf(matrix), start);
}

/// Air falls over a warm step, with an eddy behind it. `mirrored` turns the case round in x and in y.
struct StepFlow : TestCase {
    static constexpr Box channel{{0, 0, 0}, {0.08, 0.02, 0.01}};
    static constexpr double speed = 0.03; // the cell Reynolds number reaches 12

    static Point image(Point point, bool mirrored = true)
    {
        return mirrored ? Point{channel.max.x - point.x, channel.max.y - point.y, point.z} : point;
    }

    StepFlow(const Numerics& numerics, bool mirrored)
        : TestCase(boxLayout(channel, {32, 12, 1}, {mirrored ? 1 / 1.02 : 1.02, 1, 1}), {}, numerics)
    {
        Box step = Box::inverted();
        step.expand(image({0.01, 0, 0}, mirrored));
        step.expand(image({0.02, 0.01, 0.01}, mirrored));
        addWalls("Walls", floorAndCeiling);
        addObstruction("Step", step, {.heat = 0.002});
        addFixedFlow("Inlet", inside(channel, mirrored ? Side::XHigh : Side::XLow), {.flow = speed * 2e-4});
        addOpening("Outlet", inside(channel, mirrored ? Side::XLow : Side::XHigh));
    }
};

/// The largest differences between two step flows, relative to the inlet's speed and to the largest rise.
struct StepFlowDifference {
    StepFlowDifference(const Results& a, const Results& b, bool mirrored)
    {
        double rise = 0;
        for (int cell = 0; cell < a.grid().cellCount(); ++cell) {
            if (!a.grid().isFlowCell(cell))
                continue;
            const int image = b.cellAt(StepFlow::image(a.grid().cellCentre(cell), mirrored));
            for (const int axis : {0, 1})
                velocity = std::max(velocity,
                                    std::abs(a.velocity(axis, cell) - (mirrored ? -1 : 1) * b.velocity(axis, image)));
            temperature = std::max(temperature, std::abs(a.temperature(cell) - b.temperature(image)));
            rise = std::max(rise, a.temperature(cell) - 20);
        }
        velocity /= StepFlow::speed;
        temperature /= rise;
    }

    double velocity = 0;
    double temperature = 0;
};

/// The wake of a square block in a channel at Re 1000 sheds eddies, which a steady solve cannot settle: it says that
/// the flow is unsteady, and where it moves (behind the block), once, and goes on to its last iteration.
TEST(ResidualFloor, AWakeThatShedsIsSaidToBeUnsteadyWithWhereItMoves)
{
    const Box channel{{0, 0, 0}, {2, 0.5, 0.025}};
    constexpr double side = 0.1, reynolds = 1000;
    TestCase c(boxLayout(channel, {120, 30, 1}), {.heat = false}, {.iterations = 1000});
    c.addWalls("Walls", floorAndCeiling);
    c.addFixedFlow("Inlet", inside(channel, Side::XLow),
                   {.flow = reynolds * air.viscosity / (air.density * side) * 0.5 * 0.025});
    c.addOpening("Outlet", inside(channel, Side::XHigh));
    c.addObstruction("Block", {{0.45, 0.2, 0}, {0.45 + side, 0.2 + side, 0.025}});
    c.solve(TestCase::Convergence::Optional);
    EXPECT_EQ(c.iterations, 1000);

    const std::string progress = readFile(c.progressFile());
    const std::string opening = "The flow is unsteady: the residuals have stopped falling at ";
    const std::size_t said = progress.find(opening);
    ASSERT_NE(said, std::string::npos);
    EXPECT_EQ(progress.find(opening, said + 1), std::string::npos) << "said once";
    EXPECT_EQ(progress.find("The residuals have stopped falling"), std::string::npos) << "no floor";
    double ratio = 0, moved = 0, share = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(progress.c_str() + said + opening.size(),
                          "%lf times the stop, and over the last %*d iterations the answer has moved: the velocity by "
                          "up to %lf m/s (%lf %% of its range) at (%lf, %lf, %lf) m.",
                          &ratio, &moved, &share, &x, &y, &z),
              6)
        << progress.substr(said, 300);
    EXPECT_GT(ratio, 1);
    EXPECT_GT(share, 1);
    EXPECT_GT(x, 0.45 + side) << "behind the block";
    EXPECT_LT(std::abs(y - 0.25), 0.2);
}

TEST_P(LaminarFlow, TheMirroredCaseConvergesToTheMirroredFieldWithEachLinearScheme)
{
    const auto solve = [](const std::string& scheme, bool mirrored) {
        return StepFlow(numerics({.terminationFactor = 0.01, .convectionScheme = scheme}), mirrored).solve();
    };
    const Results upwind = solve("FOU", false);
    for (const std::string scheme : {"CDS", "SOU", "QUICK"}) {
        const Results forwards = solve(scheme, false);
        const StepFlowDifference mirror(forwards, solve(scheme, true), true);
        verify(named("mirror-velocity-" + scheme), mirror.velocity, 0, 1e-3);
        verify(named("mirror-temperature-" + scheme), mirror.temperature, 0, 1e-3);
        const StepFlowDifference effect(forwards, upwind, false);
        EXPECT_GT(std::min(effect.velocity, effect.temperature), 0.02) << scheme;
    }
}

// The limiters jump where the gradient changes its sign, so their iterations keep flickering and have no limit to
// compare. With the pressure solved exactly, though, each iteration of the flow must mirror the other case's.
TEST_P(LaminarFlow, TheMirroredCaseTakesTheMirroredPathWithEachLimitedScheme)
{
    const auto iterate = [](const std::string& scheme, bool mirrored) {
        StepFlow flow(numerics({.iterations = 20, .convectionScheme = scheme}), mirrored);
        flow.project().settings().useFaceVelocitySolver = true; // a sweep of a linear solver has a direction
        Ventrix::Variable& pressure = flow.variable("Pressure");
        pressure.linearSolverSetting = "CR";
        pressure.maximumInnerIterations = 500;
        pressure.linearSolverResidualReduction = 1e-6f;
        return flow.solve(TestCase::Convergence::Optional);
    };
    const Results upwind = iterate("FOU", false);
    for (const std::string scheme : {"MINMOD", "MUSCL", "OSHER", "SBEE", "SMART"}) {
        const Results forwards = iterate(scheme, false);
        verify(named("mirror-velocity-" + scheme), StepFlowDifference(forwards, iterate(scheme, true), true).velocity,
               0, 1e-3);
        EXPECT_GT(StepFlowDifference(forwards, upwind, false).velocity, 0.02) << scheme;
    }
}

TEST_P(LaminarFlow, AFaceResistanceLosesItsShareOfTheDynamicPressure)
{
    constexpr double speed = 2, loss = 8;
    const Box duct{{0, 0, 0}, {2, 0.5, 0.5}};
    TestCase c(boxLayout(duct, {20, 4, 4}), {.heat = false}, numerics());
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = speed * 0.25});
    const auto& grille =
        c.addGrille("Grille", outside({{0, 0, 0}, {1, 0.5, 0.5}}, Side::XHigh), {.lossCoefficient = loss});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    const Results results = c.solve();

    const double drop = loss * air.density * speed * speed / 2;
    verifyRelative(named("face-resistance-drop"),
                   results.pressure(results.cellAt({0.55, 0.2, 0.2})) -
                       results.pressure(results.cellAt({1.55, 0.2, 0.2})),
                   drop, 0.01);
    EXPECT_NEAR(results.monitor(grille, Monitor::VolumeInflow), speed * 0.25, 1e-4);
    EXPECT_NEAR(results.monitor(grille, Monitor::PressureDrop), drop, 0.01 * drop);
}

INSTANTIATE_ON_ALL_SOLVERS(LaminarFlow);

} // namespace
