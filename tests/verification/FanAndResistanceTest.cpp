#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::Monitor;

constexpr Fluid air;
constexpr Box duct{{0, 0, 0}, {2, 0.4, 0.4}};
constexpr double section = 0.16;

/// Across the duct, facing downstream.
constexpr Rectangle across(double x)
{
    return outside({duct.min, {x, duct.max.y, duct.max.z}}, Side::XHigh);
}

double pressureAt(const Results& results, double x)
{
    return results.pressure(results.cellAt({x, 0.11, 0.11}));
}

using FansAndResistances = OnSolvers;

TEST_P(FansAndResistances, AFanSettlesOnItsCurveAndObeysTheFanLaws)
{
    constexpr double shutOffPressure = 100, freeFlow = 0.8, loss = 12, power = 400;
    // shutOff (1 - Q / free) = a Q², where a includes the rho u² that draws still air in through the opening
    constexpr double a = (0.5 * loss + 1) * air.density / (section * section), b = shutOffPressure / freeFlow;
    const double ratedFlow = (std::sqrt(b * b + 4 * a * shutOffPressure) - b) / (2 * a);

    for (const double speed : {1.0, 0.6}) {
        TestCase c(boxLayout(duct, {20, 2, 2}), {}, numerics({.terminationFactor = 0.01}));
        c.addOpening("Inlet", inside(duct, Side::XLow));
        c.addFan("Fan", across(0.6), {{{0, freeFlow}, {shutOffPressure, 0}}, speed, power});
        c.addGrille("Grille", across(1.4), {.lossCoefficient = loss});
        const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
        const Results results = c.solve();

        const std::string at = speed == 1 ? "-rated" : "-slow";
        const double flow = speed * ratedFlow, rise = a * flow * flow;
        verifyRelative(named("fan-flow" + at), results.monitor(outlet, Monitor::VolumeOutflow), flow, 0.01);
        verifyRelative(named("fan-pressure" + at), pressureAt(results, 1) - pressureAt(results, 0.35), rise, 0.01);
        verifyRelative(named("fan-heat" + at), results.monitor(outlet, Monitor::MeanOutflowTemperature) - 20,
                       (power * std::pow(speed, 3) - rise * flow) / (air.density * air.specificHeat * flow), 0.01);
    }
}

TEST_P(FansAndResistances, APorousBlockHasItsDarcyForchheimerLoss)
{
    constexpr double speed = 1.5, permeability = 1e-6, lossPerLength = 30, length = 0.6;
    GridLayout layout = boxLayout(duct, {20, 4, 4});
    layout.zones = {{{{0.9, 0, 0}, {1.5, 0.4, 0.4}}, 1}};
    TestCase c(layout, {.heat = false}, numerics({.terminationFactor = 0.01}));
    c.project().GetVariableCntrl().setStoreTotalPressure(true);
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = speed * section});
    const auto& block =
        c.addPorousBlock("Block", {{0.6, 0, 0}, {0.6 + length, 0.4, 0.4}}, {permeability, lossPerLength});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    const Results results = c.solve();
    // The block's summary: the air that crosses its surface, and the drop between the cells before and behind it.
    for (const auto value : {Monitor::VolumeInflow, Monitor::VolumeOutflow})
        EXPECT_NEAR(results.monitor(block, value), speed * section, 0.005 * speed * section);
    const double across = pressureAt(results, 0.55) - pressureAt(results, 0.6 + length + 0.025);
    EXPECT_NEAR(results.monitor(block, Monitor::PressureDrop), across, 0.01 * across);

    const double dynamicPressure = 0.5 * air.density * speed * speed;
    verifyRelative(named("porous-loss"), pressureAt(results, 0.35) - pressureAt(results, 1.75),
                   length * (air.viscosity * speed / permeability + lossPerLength * dynamicPressure), 0.01);
    for (const double x : {0.05, 1.02}) {
        const int cell = results.cellAt({x, 0.11, 0.11});
        EXPECT_NEAR(results.project().GetVariableCntrl().totalPressure.value(cell) - results.pressure(cell),
                    dynamicPressure, 0.01 * dynamicPressure);
    }
}

TEST_P(FansAndResistances, ThePressureDrivesAirThroughIdleEquipment)
{
    constexpr double viscous = 20, inertial = 400, heat = 300;
    // On four ranks the two sides lie apart, and multigrid fails on the fluxes of the first iteration.
    for (const auto& [drive, inCabinet, ranks] : {std::tuple{30.0, false, 1}, {-30.0, false, 4}, {-30.0, true, 1}}) {
        TestCase c(boxLayout(duct, {20, 2, 2}), {}, numerics({.terminationFactor = 0.01}));
        c.ranks = std::max(c.ranks, ranks);
        const auto& low = c.addOpening("Low", inside(duct, Side::XLow), {.pressure = drive});
        const auto& high = c.addOpening("High", inside(duct, Side::XHigh));
        const Box body{{0.8, 0, 0}, {1.2, 0.4, 0.4}};
        const Server idle{outside(body, Side::XLow), outside(body, Side::XHigh), /*flow=*/0, heat};
        auto& device = c.attach<Ventrix::DeviceResistance>(
            inCabinet ? c.addCabinet("Cabinet", body, std::array{idle})
                      : c.addEquipment("Server", {body, {idle.exhaust}, {idle.intake}, idle.flow, idle.heat}));
        device.viscousResistance = viscous;
        device.inertialResistance = inertial;
        device.overrideSpecification = Ventrix::DeviceResistance::Override::WhenNoFlow;
        const Results results = c.solve();

        const double quadratic = inertial + air.density / (section * section); // with the entry through the opening
        const double flow =
            (std::sqrt(viscous * viscous + 4 * quadratic * std::abs(drive)) - viscous) / (2 * quadratic);
        const auto& exit = drive > 0 ? high : low;
        EXPECT_NEAR(results.monitor(exit, Monitor::VolumeOutflow), flow, 0.01 * flow) << drive;
        const double rise = heat / (air.density * air.specificHeat * flow);
        EXPECT_NEAR(results.monitor(exit, Monitor::MeanOutflowTemperature) - 20, rise, 0.01 * rise) << drive;
    }
}

// A device whose law has neither a linear nor a quadratic term drives no air, and the pressure across it does not
// push any through it either.
TEST_P(FansAndResistances, ADeviceWithoutResistanceLetsNoAirThrough)
{
    TestCase c(boxLayout(duct, {20, 2, 2}), {}, numerics({.terminationFactor = 0.01}));
    c.addOpening("Low", inside(duct, Side::XLow), {.pressure = 30});
    const auto& high = c.addOpening("High", inside(duct, Side::XHigh));
    const Box body{{0.8, 0, 0}, {1.2, 0.4, 0.4}};
    auto& device = c.attach<Ventrix::DeviceResistance>(
        c.addEquipment("Server", {body, {outside(body, Side::XHigh)}, {outside(body, Side::XLow)}}));
    device.overrideSpecification = Ventrix::DeviceResistance::Override::Always;
    // Still air gives its residuals nothing to be measured against, so the solve runs to its last iteration.
    const Results results = c.solve(TestCase::Convergence::Optional);
    EXPECT_NEAR(results.monitor(high, Monitor::VolumeOutflow), 0, 1e-6);
}

TEST_P(FansAndResistances, WarmAirRisesThroughIdleEquipment)
{
    constexpr double resistance = 500, warm = 40, gravity = 9.81;
    constexpr Box body{{0.1, 0, 0}, {1.9, 0.4, 0.4}};
    TestCase c(boxLayout(duct, {20, 2, 2}), {.gravity = Vector{-gravity, 0, 0}}, numerics({.terminationFactor = 0.01}));
    c.addOpening("Bottom", inside(duct, Side::XLow), {.temperature = warm});
    const auto& top = c.addOpening("Top", inside(duct, Side::XHigh), {.temperature = warm});
    c.setInitialField("Temperature", [](const Point&) { return warm; });
    auto& device = c.attach<Ventrix::DeviceResistance>(
        c.addEquipment("Chimney", {body, {outside(body, Side::XHigh)}, {outside(body, Side::XLow)}}));
    device.viscousResistance = resistance;
    device.overrideSpecification = Ventrix::DeviceResistance::Override::Always;

    const double flow = air.density * air.expansivity * (warm - 20) * gravity * (body.max.x - body.min.x) / resistance;
    EXPECT_NEAR(c.solve().monitor(top, Monitor::VolumeOutflow), flow, 0.01 * flow);
}

/// An oblique stream crosses a grille in the middle of a wide box whose sides let it pass. The grille turns the air
/// whichever side its cells lie on; air that crosses it against its normal is only straightened. On the structured
/// grid only a deflecting grille turns the air; on the other the blades of any grille do.
TEST_P(FansAndResistances, AGrilleGivesTheAirTheDirectionOfItsBlades)
{
    using Action = Ventrix::FaceResistance::Action;
    constexpr Box box{{0, 0, 0}, {0.8, 6, 0.1}}, upstream{box.min, {0.4, 6, 0.1}};
    constexpr double slopeBefore = 0.2;
    struct Case {
        const char* name;
        Action action;
        Rectangle plane;
        float normal; ///< along x
        float blades; ///< their slope
        float slope;  ///< of the air behind the grille
    };
    for (const Case& grilleCase :
         {Case{"straightening", Action::Straighten, outside(upstream, Side::XHigh), 1, 0, 0},
          Case{"straightening with sloping blades", Action::Straighten, outside(upstream, Side::XHigh), 1, 0.5f,
               GetParam().gridKind == Ventrix::GridKind::Structured ? 0 : 0.5f},
          Case{"turning", Action::Deflect, outside(upstream, Side::XHigh), 1, 0.5f, 0.5f},
          Case{"turning from its upstream side", Action::Deflect, inside(upstream, Side::XHigh), 1, 0.5f, 0.5f},
          Case{"crossed backwards", Action::Deflect, outside(upstream, Side::XHigh), -1, 0.5f, 0}}) {
        TestCase c(boxLayout(box, {8, 60, 1}), {.heat = false}, numerics());
        c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.6, .velocity = Vector{1, slopeBefore, 0}});
        c.addFixedFlow("Side Inlet", inside(upstream, Side::YLow),
                       {.flow = 0.04 * slopeBefore, .velocity = Vector{1, slopeBefore, 0}});
        c.addFixedFlow("Side Outlet", inside(upstream, Side::YHigh), {.flow = -0.04 * slopeBefore});
        c.addOpening("Outlet", inside(box, Side::XHigh));
        auto& grille =
            *c.addGrille("Grille", grilleCase.plane, {.lossCoefficient = 2}).attribute<Ventrix::FaceResistance>();
        grille.action = grilleCase.action;
        grille.faceDirection = {grilleCase.normal, 0, 0};
        grille.flowDirectionLow = {grilleCase.normal, grilleCase.blades, 0};
        const Results results = c.solve();

        const auto slopeAt = [&](double x) {
            const int cell = results.cellAt({x, 3.05, 0.05});
            return results.velocity(1, cell) / results.velocity(0, cell);
        };
        EXPECT_NEAR(slopeAt(0.25), slopeBefore, 0.005) << grilleCase.name;
        EXPECT_NEAR(slopeAt(0.55), grilleCase.slope, 0.005) << grilleCase.name;
    }
}

/// A grille that spreads the air turns it away from the plane through its centre, to each side by its blades' slope.
TEST_P(FansAndResistances, AGrilleSpreadsTheAirAwayFromItsCentre)
{
    constexpr Box box{{0, 0, 0}, {0.8, 6, 0.1}}, upstream{box.min, {0.4, 6, 0.1}};
    TestCase c(boxLayout(box, {8, 60, 1}), {.heat = false}, numerics());
    c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.6});
    c.addOpening("Outlet", inside(box, Side::XHigh));
    auto& grille = *c.addGrille("Grille", outside(upstream, Side::XHigh), {.lossCoefficient = 2})
                        .attribute<Ventrix::FaceResistance>();
    grille.action = Ventrix::FaceResistance::Action::SpreadFromCentre;
    grille.faceDirection = {1, 0, 0};
    grille.flowDirectionLow = {1, 0.5, 0};
    grille.centre = {0.4f, 3, 0.05f};
    const Results results = c.solve();

    const auto slopeAt = [&](double y) {
        const int cell = results.cellAt({0.45, y, 0.05});
        return results.velocity(1, cell) / results.velocity(0, cell);
    };
    for (const double y : {1.05, 2.05, 3.95, 4.95}) {
        EXPECT_NEAR(std::abs(slopeAt(y)), 0.5, 0.1) << y;
        EXPECT_EQ(slopeAt(y) > 0, y > 3) << y;
    }
}

/// Blades that lie in the grille's own plane give no slope: the run stops and names the grille.
TEST_P(FansAndResistances, AGrilleWhoseBladesLieInItsPlaneStopsTheRunAndNamesIt)
{
    constexpr Box box{{0, 0, 0}, {0.8, 0.4, 0.1}};
    TestCase c(boxLayout(box, {8, 4, 1}), {.heat = false}, numerics());
    c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.04});
    c.addOpening("Outlet", inside(box, Side::XHigh));
    auto& grille = *c.addGrille("Grille", outside({box.min, {0.4, 0.4, 0.1}}, Side::XHigh), {.lossCoefficient = 2})
                        .attribute<Ventrix::FaceResistance>();
    grille.action = Ventrix::FaceResistance::Action::Deflect;
    grille.faceDirection = {1, 0, 0};
    grille.flowDirectionLow = {0, 1, 0};
    const ProcessResult result = c.run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.output, testing::HasSubstr("Unable calculate face resistance convection field.\nPlease check "
                                                  "setting for "));
    EXPECT_THAT(result.output, testing::HasSubstr("Grille"));
}

INSTANTIATE_ON_ALL_SOLVERS(FansAndResistances);

using FlowPatterns = OnBothSolvers;

TEST_P(FlowPatterns, ASwirlDeliversItsFlowAndTurnsTheAir)
{
    constexpr Box room{{0, 0, 0}, {2, 1, 2}};
    constexpr double flow = 0.05;
    TestCase c(boxLayout(room, {20, 6, 20}), {.heat = false, .fluid = {.viscosity = 0.01}}, numerics());
    auto& diffuser = c.addFixedFlow("Diffuser", inside({{0.8, 0, 0.8}, {1.2, 1, 1.2}}, Side::YHigh), {.flow = flow});
    auto& pattern = diffuser.attribute<Ventrix::FixFlow>()->flowPattern.emplace();
    pattern.patternType = Ventrix::FieldPattern::Type::Swirl;
    pattern.position = {1, 1, 1};
    pattern.direction = {0, -1, 0};
    pattern.swirlAngle = 45;
    const auto& floor = c.addOpening("Floor", inside(room, Side::YLow));
    const Results results = c.solve();

    EXPECT_NEAR(results.monitor(floor, Monitor::VolumeOutflow) - results.monitor(floor, Monitor::VolumeInflow), flow,
                0.005 * flow);
    const int east = results.cellAt({1.25, 0.95, 1.05}), west = results.cellAt({0.75, 0.95, 0.95});
    EXPECT_GT(results.velocity(0, east), 0);
    EXPECT_GT(std::abs(results.velocity(2, east)), 0.2 * results.velocity(0, east));
    EXPECT_NEAR(results.velocity(2, west), -results.velocity(2, east), 0.02 * std::abs(results.velocity(2, east)));
}

INSTANTIATE_ON_BOTH_SOLVERS(FlowPatterns);

} // namespace
