#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Turbulence/WallDistanceCalculator.h"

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

} // namespace
