#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Materials/Material.h"

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::Monitor;

constexpr Fluid air;

/// Air enters a box at its low end, passes a heater that fills a part of the section, and leaves at the high end.
struct Duct {
    enum class Outlet { Opening, Extract };

    Duct(CaseBuilder& c, const Box& box, double volumeFlow, double heat, Outlet kind = Outlet::Opening)
        : flow(volumeFlow), power(heat),
          inlet(c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = flow, .temperature = 15})),
          outlet(kind == Outlet::Opening ? c.addOpening("Outlet", inside(box, Side::XHigh))
                                         : c.addFixedFlow("Extract", inside(box, Side::XHigh), {.flow = -flow}))
    {
        c.addHeatSource("Heater", {box.min + 0.23 * box.size(), box.min + 0.61 * box.size()}, power);
    }

    void check(const Results& results, const std::string& name) const
    {
        const double massFlow = air.density * flow;
        verifyRelative("duct-rise-" + name, results.monitor(outlet, Monitor::MeanOutflowTemperature) - 15,
                       power / (massFlow * air.specificHeat), 0.005);
        EXPECT_NEAR(results.monitor(inlet, Monitor::MassInflow), massFlow, 1e-5 * massFlow);
        verifyRelative("duct-mass-" + name,
                       results.monitor(outlet, Monitor::MassOutflow) - results.monitor(outlet, Monitor::MassInflow),
                       massFlow, 1e-4);
    }

    double flow, power;
    const Ventrix::FaceRegion& inlet;
    const Ventrix::FaceRegion& outlet;
};

using HeatedDuct = OnSolvers;

constexpr Box box{{0, 0, 0}, {2, 0.4, 0.4}};

TEST_P(HeatedDuct, WarmsItsAirByItsHeat)
{
    TestCase c(boxLayout(box, {20, 8, 8}, {1.05, 1, 1}), {}, numerics({.terminationFactor = 0.01}));
    c.addWalls("Walls");
    const Duct duct(c, box, 0.08, 1000);
    duct.check(c.solve(), named("plain-grid"));
}

TEST_P(HeatedDuct, DoesSoThroughARefinedPatchAroundAnObstacle)
{
    GridLayout layout = boxLayout(box, {20, 8, 8});
    layout.zones = {{{{0.6, 0.1, 0.1}, {1.2, 0.3, 0.25}}, 1}, {{{0.8, 0.15, 0.15}, {0.9, 0.2, 0.2}}, 2}};
    TestCase c(layout, {}, numerics({.terminationFactor = 0.01}));
    c.addWalls("Walls");
    c.addObstruction("Obstacle", {{0.8, 0.15, 0.15}, {0.9, 0.2, 0.2}});
    const Duct duct(c, box, 0.08, 1000);
    duct.check(c.solve(), named("refined"));
}

TEST_P(HeatedDuct, DoesSoBesideAnUnconnectedDuctWithoutAnOpening)
{
    TestCase c(boxLayout({{0, 0, 0}, {2, 1, 0.4}}, {20, 20, 4}), {}, numerics({.terminationFactor = 0.01}));
    c.addWalls("Walls");
    c.addObstruction("Divider", {{0, 0.4, 0}, {2, 0.6, 0.4}});
    const Duct open(c, box, 0.08, 1000);
    const Duct extracted(c, {{0, 0.6, 0}, {2, 1, 0.4}}, 0.2, 600, Duct::Outlet::Extract);
    const Results results = c.solve();
    open.check(results, named("first-of-two"));
    extracted.check(results, named("second-of-two"));
    // Nothing but its reference cell, the last, sets the level of the second duct's pressure.
    EXPECT_NEAR(results.pressure(results.cellAt({1.99, 0.99, 0.39})), 0, 1e-5);
}

// The heater stands in a stretch of the duct whose fluid holds four times the heat of air, and the air leaves beyond
// it: all of the heat that the fluid takes up passes on into the air that leaves, which warms by Q / (m cp) of air.
TEST_P(HeatedDuct, PassesTheHeatOfAFluidOfAnotherHeatCapacityOnToTheAirBeyondIt)
{
    TestCase c(boxLayout(box, {20, 8, 8}), {}, numerics({.terminationFactor = 0.01}));
    c.addWalls("Walls");
    auto& heavy = c.attach<Ventrix::Material>(c.addVolume("Heavy", c.cutter().cellsIn({{0.4, 0, 0}, {1.4, 0.4, 0.4}})));
    heavy.materialType = Ventrix::Material::Type::Fluid;
    heavy.densityValue = static_cast<float>(air.density);
    heavy.specificHeat.baseValue = static_cast<float>(4 * air.specificHeat);
    heavy.setThermalConductivityValue(static_cast<float>(air.conductivity));
    const Duct duct(c, box, 0.08, 1000);
    duct.check(c.solve(), named("heavy-fluid"));
}

INSTANTIATE_ON_ALL_SOLVERS(HeatedDuct);

} // namespace
