// Objects that lie off the grid lines, and across one another, keep their totals.

#include "Support/SolvedCase.h"
#include "Support/Verify.h"

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::Monitor;

constexpr Fluid air;

using CutObjects = OnSolvers;

TEST_P(CutObjects, AllTheirHeatLeavesWithTheAir)
{
    const Box duct{{0, 0, 0}, {2, 0.6, 0.6}};
    GridLayout layout = boxLayout(duct, {16, 6, 6});
    layout.zones = {{{{0.5, 0.1, 0.1}, {0.9, 0.3, 0.3}}, 1}};
    // As viscous as a turbulent flow, so that it is steady.
    TestCase c(layout, {.fluid = {.viscosity = 0.01, .conductivity = 10}}, numerics());
    c.addFixedFlow("Inlet", inside({{0, 0.13, 0.07}, {1, 0.48, 0.52}}, Side::XLow), {.flow = 0.1});
    c.addWalls("Walls");
    c.addWall("Warm floor", inside({{0.03, 0, 0}, {0.41, 1, 0.33}}, Side::YLow), {.heatFlux = 100 / (0.38 * 0.33)});
    c.addObstruction("Solid", {{0.52, 0.12, 0.12}, {0.83, 0.27, 0.42}}, {.material = SolidMaterial{50}, .heat = 200});
    c.addObstruction("Hollow", {{0.71, 0, 0.23}, {1.04, 0.38, 0.6}}, {.heat = 400});
    c.addHeatSource("Source", {{0.93, 0.2, 0.1}, {1.33, 0.5, 0.4}}, 800);
    c.addObstruction("Case", {{1.4, 0.2, 0.2}, {1.6, 0.4, 0.4}});
    const auto& outlet = c.addOpening("Outlet", inside({{0, 0, 0}, {2, 0.37, 0.6}}, Side::XHigh));
    const Results results = c.solve();

    verifyRelative(named("cut-objects-flow"), results.monitor(outlet, Monitor::VolumeOutflow), 0.1, 1e-3);
    verifyRelative(named("cut-objects-heat"),
                   (results.monitor(outlet, Monitor::MeanOutflowTemperature) - 20) * 0.1 * air.density *
                       air.specificHeat,
                   1500, 0.005);
}

INSTANTIATE_ON_BOTH_GRIDS(CutObjects);

TEST(CutResistances, AGrilleInAPartitionAndAResistedOpeningKeepTheirLosses)
{
    constexpr double flow = 0.2, grilleLoss = 4000, openingLoss = 3000; // so large that nothing else counts
    const Box duct{{0, 0, 0}, {2, 0.6, 0.6}};
    const Rectangle hole = outside({{0, 0.08, 0.13}, {1.02, 0.52, 0.58}}, Side::XHigh);
    const Rectangle vent = inside({{0, 0, 0.17}, {2, 0.6, 0.54}}, Side::XHigh);
    // At thousands of pascals, single precision rounds the pressure by more than the residuals allow.
    TestCase c(boxLayout(duct, {16, 6, 6}), {.heat = false, .fluid = {.viscosity = 0.01}}, {.doublePrecision = true});
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = flow});
    const auto& grille = c.addGrille("Grille", hole, {.lossCoefficient = grilleLoss});
    c.addPartition("Partition", outside({duct.min, {1.02, 0.6, 0.6}}, Side::XHigh));
    c.addOpening("Vent", vent, {.pressure = 100, .lossCoefficient = openingLoss});
    const Results results = c.solve();

    const auto drop = [&](double loss, const Rectangle& at) {
        return loss * air.density * flow * flow / (2 * at.area() * at.area());
    };
    const double before = results.pressure(results.cellAt({0.5, 0.25, 0.25}));
    const double after = results.pressure(results.cellAt({1.45, 0.25, 0.25}));
    EXPECT_NEAR(results.monitor(grille, Monitor::VolumeInflow), flow, 1e-3 * flow);
    verifyRelative("cut-grille-drop", before - after, drop(grilleLoss, hole), 0.01);
    verifyRelative("cut-opening-drop", after - 100, drop(openingLoss, vent), 0.01);
}

} // namespace
