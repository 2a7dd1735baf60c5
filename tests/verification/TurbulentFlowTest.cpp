#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Turbulence/WallDistanceCalculator.h"
#include "Ventrix/Turbulence/WallLawTable.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::Monitor;

constexpr Fluid air;

Ventrix::KESettings& settingsOf(TestCase& c)
{
    return dynamic_cast<Ventrix::KETurbulence&>(*c.project().GetTurbulenceModel()).settings;
}

using TurbulentFlow = OnSolvers;

TEST_P(TurbulentFlow, DecaysInPlugFlow)
{
    constexpr Box duct{{0, 0, 0}, {10, 1, 1}};
    constexpr double speed = 10, intensity = 0.05, viscosity = 0.008;
    TestCase c(boxLayout(duct, {400, 1, 1}), {.heat = false, .turbulenceModel = "Standard_KE"},
               numerics({.terminationFactor = 0.01}));
    settingsOf(c).inlet = {.on = true,
                           .specification = Ventrix::InletTurbulence::Specification::IntensityAndViscosity,
                           .intensity = intensity,
                           .turbulentViscosity = viscosity};
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = speed});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    const Results results = c.solve();

    const double k0 = 1.5 * std::pow(intensity * speed, 2), epsilon0 = air.density * 0.09 * k0 * k0 / viscosity;
    for (const int metres : {2, 9}) {
        const int cell = results.cellAt({metres + 0.01, 0.5, 0.5});
        const double time = results.grid().cellCentre(cell).x / speed;
        verifyRelative(named("plug-flow-decay-" + std::to_string(metres) + "m"), results.value("KE", cell) / k0,
                       std::pow(1 + 0.92 * epsilon0 * time / k0, -1 / 0.92), 0.03);
    }
}

/// Between two walls, on a stretched grid with a refined patch. Openings and planes of symmetry are no walls.
TEST_P(TurbulentFlow, WallDistanceIsExactInAChannel)
{
    constexpr Box channel{{0, 0, 0}, {0.4, 1, 0.1}};
    GridLayout layout = boxLayout(channel, {8, 60, 2}, {1, 1.01, 1});
    layout.zones = {{{{0.1, 0.6, 0}, {0.2, 1, 0.1}}}};
    TestCase c(layout, {.heat = false}, numerics({.iterations = 1}));
    c.project().GetTurbulenceModel()->setStoreLocalRe(true); // which needs the distance
    c.addWalls("Walls", std::array{Side::YLow, Side::YHigh});
    c.addFixedFlow("Inlet", inside(channel, Side::XLow), {.flow = 0.1});
    c.addOpening("Outlet", inside(channel, Side::XHigh));
    const Results results = c.solve(TestCase::Convergence::Optional);

    const auto& calculator = results.project().GetWallDistanceCalculator();
    double distanceError = 0, gapError = 0;
    for (int cell = 0; cell < results.grid().cellCount(); ++cell) {
        const double y = results.grid().cellCentre(cell).y;
        distanceError = std::max(distanceError, std::abs(calculator.wallDistance.value(cell) / std::min(y, 1 - y) - 1));
        gapError = std::max(gapError, std::abs(calculator.wallGap.value(cell) - 1));
    }
    verify(named("wall-distance-error"), distanceError, 0, 0.02);
    verify(named("wall-gap-error"), gapError, 0, 0.02);

    const int cell = results.cellAt({0.3, 0.25, 0.02});
    const double reynolds = air.density * results.velocity(0, cell) * results.grid().cellCentre(cell).y / air.viscosity;
    EXPECT_NEAR(results.project().GetTurbulenceModel()->localRe.value(cell), reynolds, 0.02 * reynolds);
}

TEST_P(TurbulentFlow, EndsInAResistanceThatIsSetToLaminar)
{
    constexpr Box duct{{0, 0, 0}, {2, 1, 1}};
    TestCase c(boxLayout(duct, {20, 1, 1}), {.heat = false, .turbulenceModel = "Standard_KE"}, numerics());
    settingsOf(c).volumeResistanceLaminar = true;
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 1});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    c.addPorousBlock("Coarse", {{0.5, 0, 0}, {0.7, 1, 1}}, {});
    c.addPorousBlock("Fine", {{1.5, 0, 0}, {1.7, 1, 1}}, {}).attribute<Ventrix::VolumeResistance>()->setFlowToLaminar =
        true;
    const Results results = c.solve();
    EXPECT_GT(results.value("KE", results.cellAt({0.65, 0.5, 0.5})), 1e-3);
    EXPECT_LT(results.value("KE", results.cellAt({1.55, 0.5, 0.5})), 1e-8);
}

/// The potential has no solution there.
TEST_P(TurbulentFlow, AirWithoutAWallIsFarFromOne)
{
    constexpr Box duct{{0, 0, 0}, {2, 1, 2}};
    TestCase c(boxLayout(duct, {8, 2, 2}), {.heat = false, .turbulenceModel = "LVEL"}, numerics());
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 1});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    EXPECT_NEAR(c.solve().project().GetWallDistances()[5], 3, 1e-5);
}

INSTANTIATE_ON_ALL_SOLVERS(TurbulentFlow);

/// Half of a plane channel. Models with wall functions get cells beyond the viscous layer, and the others resolve it.
struct ChannelCase {
    const char* name;
    const char* model;
    bool resolved;
    std::optional<int> damping = {};
};

using TurbulentChannel = testing::TestWithParam<ChannelCase>;

constexpr double halfHeight = 0.05, length = 300 * halfHeight;
constexpr Box halfChannel{{0, 0, 0}, {length, halfHeight, 1}};

/// `reynolds` is of the full height.
double channelSpeed(double reynolds)
{
    return reynolds * air.viscosity / (air.density * 2 * halfHeight);
}

void addChannelFlow(TestCase& c, double speed)
{
    c.addFixedFlow("Inlet", inside(halfChannel, Side::XLow), {.flow = speed * halfHeight});
    c.addOpening("Outlet", inside(halfChannel, Side::XHigh));
}

/// From the fall of the pressure where the flow is developed.
double frictionCoefficient(const Results& results, double speed)
{
    const int first = results.cellAt({0.71 * length, 0.04, 0.5}), last = results.cellAt({0.91 * length, 0.04, 0.5});
    const double wallShear = (results.pressure(first) - results.pressure(last)) / (0.2 * length) * halfHeight;
    return wallShear / (0.5 * air.density * speed * speed);
}

/// From the slope in the viscous sublayer. Over such thin cells the pressure settles long after the speeds.
double resolvedFrictionCoefficient(const Results& results, double speed)
{
    const int cell = results.cellAt({0.81 * length, 1e-6, 0.5});
    const double wallShear = air.viscosity * results.velocity(0, cell) / results.grid().cellCentre(cell).y;
    return wallShear / (0.5 * air.density * speed * speed);
}

/// The mean over the section, weighted by the flow.
double bulkTemperature(const Results& results, double x)
{
    double flow = 0, carried = 0;
    for (int cell = 0; cell < results.grid().cellCount(); ++cell)
        if (std::abs(results.grid().cellCentre(cell).x - x) < 0.5 * results.grid().cellWidth(0, cell)) {
            const double share = results.velocity(0, cell) * results.grid().cellWidth(1, cell);
            flow += share;
            carried += share * results.temperature(cell);
        }
    return carried / flow;
}

TEST_P(TurbulentChannel, HasDeansFrictionAndTheHeatTransferThatGoesWithIt)
{
    const auto [name, model, resolved, damping] = GetParam();
    const double reynolds = resolved ? 14000 : 50000, speed = channelSpeed(reynolds);
    TestCase c(boxLayout(halfChannel, {30, resolved ? 40 : 5, 1}, {1, resolved ? 1.1 : 1, 1}),
               {.turbulenceModel = model}, {.iterations = 5000, .terminationFactor = 0.05});
    if (damping)
        settingsOf(c).dampingFunction = damping;
    c.addWall("Wall", inside(halfChannel, Side::YLow), {.temperature = 40});
    addChannelFlow(c, speed);
    const Results results = c.solve();
    const double friction = (resolved ? resolvedFrictionCoefficient : frictionCoefficient)(results, speed);
    verifyRelative(std::string("channel-friction-") + name, friction, 0.073 * std::pow(reynolds, -0.25), 0.15);

    // The wall's excess over the air falls by St dx / halfHeight in each of these six cells.
    const double fall = (40 - bulkTemperature(results, 0.71 * length)) / (40 - bulkTemperature(results, 0.91 * length));
    const double stanton = (std::pow(fall, 1 / 6.0) - 1) * halfHeight / (length / 30);
    const double prandtl = air.viscosity * air.specificHeat / air.conductivity;
    const double petukhov = friction / 2 / (1 + 12.7 * std::sqrt(friction / 2) * (std::pow(prandtl, 2 / 3.0) - 1));
    verifyRelative(std::string("channel-stanton-") + name, stanton, petukhov, 0.1);
}

/// The epsilon equation takes the dissipation that the k equation before it worked out, and works it out anew once the
/// properties have been: either way its equation is the one that its inputs give.
TEST(KEpsilonSink, IsWorkedOutAgainOnceThePropertiesAre)
{
    constexpr Box channel{{0, 0, 0}, {0.4, 0.2, 0.1}};
    TestCase c(boxLayout(channel, {16, 12, 2}), {.heat = false, .turbulenceModel = "Standard_KE"}, {.iterations = 20});
    c.addWalls("Walls", std::array{Side::YLow, Side::YHigh});
    c.addFixedFlow("Inlet", inside(channel, Side::XLow), {.flow = 0.5});
    c.addOpening("Outlet", inside(channel, Side::XHigh));
    c.solve(TestCase::Convergence::Optional);

    Ventrix::Project project(c.store);
    project.Read();
    project.Init();
    Ventrix::SolutionMatrix& matrix = *project.GetSolutionMatrix();
    Ventrix::VariableCntrl& variables = project.GetVariableCntrl();
    Ventrix::Variable &k = *variables.findVariable("KE"), &epsilon = *variables.findVariable("EP");
    const auto equationOf = [&](Ventrix::Variable& variable) {
        variable.assemble();
        std::vector<double> terms;
        matrix.VisitEquation([&](auto equation) {
            for (int cell = 0; cell < matrix.GetCellCount(); ++cell)
                terms.insert(terms.end(), {equation.spValue(cell), equation.suValue(cell)});
        });
        return terms;
    };

    k.assemble();
    const std::vector<double> afterK = equationOf(epsilon);
    EXPECT_EQ(afterK, equationOf(epsilon));

    k.assemble();
    for (float& value : epsilon.floatValues())
        value *= 2;
    matrix.SetPhysicalProperties(false);
    const std::vector<double> doubled = equationOf(epsilon);
    EXPECT_EQ(doubled, equationOf(epsilon));
    EXPECT_NE(doubled, afterK);
}

/// Where k has once fallen to its bound beside the wall it must recover, or that layer creeps along the whole channel.
TEST(LowReChannel, KeepsItsTurbulenceBesideTheWallHoweverLongItRuns)
{
    TestCase c(boxLayout(halfChannel, {30, 40, 1}, {1, 1.1, 1}), {.heat = false, .turbulenceModel = "Low_Re_KE"},
               {.iterations = 5000, .terminationFactor = 1e-5});
    settingsOf(c).dampingFunction = 2;
    c.addWall("Wall", inside(halfChannel, Side::YLow));
    addChannelFlow(c, channelSpeed(14000));
    const Results results = c.solve(TestCase::Convergence::Optional);
    EXPECT_GT(results.value("KE", results.cellAt({0.81 * length, 1e-6, 0.5})), 1e-5);
}

/// LVEL knows no wake, so its own exact solution lies a fifth above Dean's. That solution is integrated here in wall
/// units: du/dy = (1 - y / h) / (1 + mu_t / mu).
TEST(LVELChannel, HasTheFrictionOfItsExactSolution)
{
    constexpr double height = 440;
    constexpr int steps = 10000;
    Ventrix::WallLawTable law;
    law.build();
    double u = 0, mean = 0;
    for (int i = 0; i < steps; ++i) {
        const double y = (i + 0.5) * height / steps;
        u += height / steps * (1 - y / height) / (1 + law.viscosityRatio(u * y));
        mean += u / steps;
    }

    const double speed = channelSpeed(2 * mean * height);
    TestCase c(boxLayout(halfChannel, {30, 40, 1}, {1, 1.1, 1}), {.heat = false, .turbulenceModel = "LVEL"},
               {.iterations = 4000, .terminationFactor = 1e-3});
    c.addWall("Wall", inside(halfChannel, Side::YLow));
    addChannelFlow(c, speed);
    // The ordinary stop leaves these thin cells unsettled, and the residuals stall above a tight one.
    const Results results = c.solve(TestCase::Convergence::Optional);
    verifyRelative("channel-friction-lvel", resolvedFrictionCoefficient(results, speed), 2 / (mean * mean), 0.03);
}

/// The shear that the pressure shows must fit the speed beside the wall, by each of the two rough laws.
TEST(RoughChannel, FollowsItsLawOfTheWall)
{
    using enum Ventrix::Friction::RoughnessType;
    constexpr double roughness = 1e-4, distance = halfHeight / 10 + roughness;
    const double speed = channelSpeed(1e6);
    for (const auto type : {RoughnessFunction, FullyRough}) {
        TestCase c(boxLayout(halfChannel, {30, 5, 1}), {.heat = false, .turbulenceModel = "Standard_KE"});
        auto& surface = *c.addWall("Wall", inside(halfChannel, Side::YLow)).attribute<Ventrix::Friction>();
        surface.roughnessType = type;
        surface.roughnessLength = roughness;
        addChannelFlow(c, speed);
        const Results results = c.solve();

        const double uPlus = results.velocity(0, results.cellAt({0.81 * length, 1e-3, 0.5})) /
                             (speed * std::sqrt(frictionCoefficient(results, speed) / 2));
        const double argument =
            type == FullyRough ? distance / roughness + 1 : 9 * distance / (0.5 * roughness * uPlus);
        verifyRelative(type == FullyRough ? "rough-wall-by-length" : "rough-wall-by-function", uPlus,
                       std::log(argument) / 0.435, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(, TurbulentChannel,
                         testing::Values(ChannelCase{"standard", "Standard_KE", false},
                                         ChannelCase{"rng", "RNG_KE", false},
                                         ChannelCase{"realizable", "Realizable_KE", false},
                                         ChannelCase{"lowRe0", "Low_Re_KE", true, 0},
                                         ChannelCase{"lowRe2", "Low_Re_KE", true, 2}),
                         [](const auto& run) { return run.param.name; });

/// A cold jet under a warm ceiling. All the heat that the ceiling gives must leave with the air.
TEST(VentilatedRoom, ConvergesAndBalancesOnACoarseGrid)
{
    constexpr Box room{{0, 0, 0}, {6.4, 3.2, 4.8}};
    constexpr double flow = 0.2 * 4.8;
    TestCase c(boxLayout(room, {32, 16, 12}),
               {.ambientTemperature = 18, .gravity = Vector{0, -9.81, 0}, .turbulenceModel = "Standard_KE"},
               {.iterations = 4000});
    c.addWalls("Walls", std::array{Side::XLow, Side::XHigh, Side::YLow, Side::ZLow, Side::ZHigh});
    const auto& ceiling = c.addWall("Ceiling", inside(room, Side::YHigh), {.temperature = 28});
    c.addFixedFlow("Inlet", inside({{0, 3, 0}, room.max}, Side::XLow), {.flow = flow, .temperature = 18});
    const auto& outlet = c.addOpening("Outlet", inside({room.min, {6.4, 0.4, 4.8}}, Side::XHigh));
    const Results results = c.solve();

    // The ceiling's heat by the law of the wall, from the fields alone
    double heat = 0;
    for (const int cell : ceiling.cells) {
        const double speed = std::hypot(results.velocity(0, cell), results.velocity(2, cell));
        const double reynolds = air.density * speed * results.grid().cellWidth(1, cell) / 2 / air.viscosity;
        double uPlus = 10;
        for (int i = 0; i < 50; ++i)
            uPlus = std::log(9 * reynolds / uPlus + 1.01) / 0.435;
        const double prandtl = air.viscosity * air.specificHeat / air.conductivity, ratio = prandtl / 0.85;
        const double stanton = std::max(
            reynolds / uPlus < 11.225 ? 0 : 1 / (0.85 * uPlus * (uPlus + 9 * (ratio - 1) * std::pow(ratio, -0.25))),
            1 / (reynolds * prandtl));
        heat += stanton * air.density * speed * air.specificHeat * results.grid().cellFaceArea(1, cell) *
                (28 - results.temperature(cell));
    }
    const double rise = results.monitor(outlet, Monitor::MeanOutflowTemperature) - 18;
    verifyRelative("coarse-room-heat-balance", air.density * flow * air.specificHeat * rise, heat, 0.01);
    verifyRelative("coarse-room-mass-balance",
                   results.monitor(outlet, Monitor::MassOutflow) - results.monitor(outlet, Monitor::MassInflow),
                   air.density * flow, 1e-3);
}

} // namespace
