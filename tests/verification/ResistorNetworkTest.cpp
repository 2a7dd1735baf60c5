#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Project/FeatureSettings.h"

#include <gmock/gmock.h>

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::GenericResistor;
using Ventrix::Monitor;
using Ventrix::ResistorNetwork::NodeSourceType;

/// A box whose listed surfaces are linked to the nodes 1, 2, ...; node 0 is a junction with that power.
struct Component {
    Component(CaseBuilder& c, const Box& box, float power, const std::vector<Rectangle>& surfaces = {})
    {
        auto& object = c.addComposite("Chip", [&] {
            c.addVolume("Body", c.cutter().cellsIn(box)).attach(c.material({.conductivity = 1e3}));
            for (const Rectangle& surface : surfaces) {
                auto& faces = c.addFaces("Node", c.cutter().facesOn(surface));
                c.attach<Ventrix::Blockage>(faces);
                c.attach<Ventrix::Friction>(faces);
                links.push_back(&faces);
            }
        });
        model = &c.project().attributes().emplace<GenericResistor>();
        model->regionId = object.regionId;
        object.attach(*model);
        model->network.nodes.resize(surfaces.size() + 1);
        model->network.nodes[0].source.value = power;
        for (int node = 1; node <= std::ssize(surfaces); ++node)
            model->externalLinks.push_back({node, {node}});
    }

    double node(const Results& results, int position) const
    {
        return results.project().attributes().all<GenericResistor>().at(0)->network.nodes.at(position).currentValue;
    }
    /// W, from the node into the cells
    double linkHeat(const Results& results, int link) const
    {
        const auto& values = results.project().GetRegionCntrl().allRegions.at(links[link]->index)->monitor.values;
        const float* flows = &values[Monitor::HeatFromSolidCells];
        return flows[1] + flows[3] - flows[0] - flows[2];
    }

    GenericResistor* model;
    std::vector<const Ventrix::FaceRegion*> links;
};

constexpr Box bar{{0, 0, 0}, {0.1, 0.02, 0.02}}, middle{{0.04, 0, 0}, {0.06, 0.02, 0.02}};

TEST(ResistorNetworkAlone, ObeysKirchhoff)
{
    TestCase c(boxLayout(bar, {5, 1, 1}), {.flow = false});
    c.addWalls("Walls", allSides, {.temperature = 20});
    const Component chip(c, middle, 5);
    // The junction reaches a node at 40 °C through 0 + 2 + (6 || 6) K/W, and air at 25 °C through 4 + 1 / 0.5 K/W.
    auto& network = chip.model->network;
    network.nodes.resize(5);
    network.nodes[3].source = {.type = NodeSourceType::FixedValue, .value = 40};
    network.nodes[4].source = {.ambientCoefficient = 0.5f, .ambientValue = 25};
    network.edges = {{0, 1, 0}, {1, 2, 2}, {2, 3, 6}, {3, 2, 6}, {0, 4, 4}};
    const Results results = c.solve();

    const double junction = (5 + 40 / 5.0 + 25 / 6.0) / (1 / 5.0 + 1 / 6.0);
    verify("network-junction", chip.node(results, 0), junction, 1e-3);
    EXPECT_NEAR(chip.node(results, 2), 40 + 0.6 * (junction - 40), 1e-3);
    EXPECT_NEAR(chip.node(results, 4), 25 + (junction - 25) / 3, 1e-3);
    EXPECT_NEAR(results.temperature(results.cellAt(middle.centre())), junction, 1e-3);
}

TEST(ResistorNetworkAlone, WarmsUpWithItsTimeConstant)
{
    TestCase c(boxLayout(bar, {5, 1, 1}), {.flow = false});
    c.addWalls("Walls", allSides, {.temperature = 20});
    const Component chip(c, middle, 5);
    auto& junction = chip.model->network.nodes[0];
    junction.capacitance = 2;
    junction.source.ambientCoefficient = 0.5f;
    junction.source.ambientValue = 20;
    c.setTransient(4, 0.05);
    verifyRelative("network-warm-up", chip.node(c.solve(), 0) - 20, 10 * (1 - std::exp(-1)), 0.01);
}

TEST(ResistorNetworkAlone, HeatThatCannotLeaveIsAnError)
{
    TestCase c(boxLayout(bar, {5, 1, 1}), {.flow = false});
    c.addWalls("Walls", allSides, {.temperature = 20});
    const Component chip(c, middle, 5);
    chip.model->network.nodes.resize(2);
    chip.model->network.edges = {{0, 1, 2}};
    const ProcessResult result = c.run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.output, testing::HasSubstr("has nowhere to go"));
}

/// A direct or region solver of the temperature would leave the links of the nodes out of its system; the run stops
/// and says so, where the equations would otherwise be solved without them.
TEST(ResistorNetworkAlone, AskForAnIterativeSolverOfTheTemperature)
{
    TestCase c(boxLayout(bar, {5, 1, 1}), {.flow = false});
    c.addWalls("Walls", allSides, {.temperature = 20});
    const Component chip(c, middle, 5, {outside(middle, Side::XLow)});
    chip.model->network.edges = {{0, 1, 2}};
    c.variable("Temperature").linearSolverSetting = "SLU_D";
    const ProcessResult result = c.run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(
        result.output,
        testing::HasSubstr("Thermal resistor networks need the linear solver CR, ILU or AMG for the temperature!"));
}

using CoupledNetwork = OnSolvers;

/// wall at 20 °C | 10 K/W of solid | 3 K/W | junction | 6 K/W | 2 K/W of solid | wall at 50 °C
TEST_P(CoupledNetwork, SharesItsHeatBetweenTwoSolids)
{
    for (const bool linked : {true, false}) {
        TestCase c(boxLayout(bar, {20, 2, 2}), {.flow = false},
                   numerics({.iterations = 5000, .terminationFactor = 0.003}));
        c.project().features().resistorNetworks = {.enabled = true, .hasLinearSolverLink = linked};
        c.addWall("Cold", inside(bar, Side::XLow), {.temperature = 20});
        c.addWall("Warm", inside(bar, Side::XHigh), {.temperature = 50});
        c.addObstruction("Board", {bar.min, {0.04, 0.02, 0.02}}, {.material = {{10}}});
        c.addObstruction("Sink", {{0.06, 0, 0}, bar.max}, {.material = {{50}}});
        const Component chip(c, middle, 8, {outside(middle, Side::XLow), outside(middle, Side::XHigh)});
        chip.model->network.edges = {{0, 1, 3}, {0, 2, 6}};
        const Results results = c.solve();

        const double junction = (8 + 20 / 13.0 + 50 / 8.0) / (1 / 13.0 + 1 / 8.0), toBoard = (junction - 20) / 13;
        verify(named(linked ? "network-in-solids-linked" : "network-in-solids-explicit"), chip.node(results, 0),
               junction, 0.05);
        EXPECT_NEAR(chip.linkHeat(results, 0), toBoard, 0.02);
        EXPECT_NEAR(chip.linkHeat(results, 1), 8 - toBoard, 0.02);
        EXPECT_NEAR(results.monitor(*chip.links[0], Monitor::MeanSurfaceTemperature), 20 + 10 * toBoard, 0.05);
        EXPECT_NEAR(results.temperature(results.cellAt({0.0175, 0.001, 0.001})), 20 + 10 * toBoard * 17.5 / 40, 0.05);
    }
}

/// wall at 20 °C | 10 K/W of solid | a plate of 5 K/W | 3 K/W | junction
TEST_P(CoupledNetwork, GivesItsTemperatureToAPlateThatItTouches)
{
    constexpr Box end{{0.04, 0, 0}, bar.max};
    TestCase c(boxLayout(bar, {20, 2, 2}), {.flow = false}, numerics({.terminationFactor = 0.01}));
    c.addWall("Cold", inside(bar, Side::XLow), {.temperature = 20});
    c.addObstruction("Board", {bar.min, {0.04, 0.02, 0.02}}, {.material = {{10}}});
    const Component chip(c, end, 2, {outside(end, Side::XLow)});
    chip.model->network.edges = {{0, 1, 3}};
    const auto& plate = c.addPartition("Pad", outside(end, Side::XLow), {.thermalResistance = 5 * 4e-4});
    const Results results = c.solve();

    EXPECT_NEAR(chip.node(results, 0), 56, 0.05);
    const auto& sides = results.project().GetRegionCntrl().allRegions;
    EXPECT_NEAR(sides.at(plate.GetMember(0)->index)->asFace()->faceTemperatures.at(0), 40, 0.05);
    EXPECT_NEAR(sides.at(plate.GetMember(1)->index)->asFace()->faceTemperatures.at(0), 50, 0.05);
    // On the structured grid the plate's two sides share one range of surface temperatures, each face once a side,
    // and the plate's own is that of its middle, both after the network has set them.
    if (GetParam().gridKind == Ventrix::GridKind::Structured) {
        for (const Ventrix::Region* shown :
             std::initializer_list<const Ventrix::Region*>{&plate, plate.GetMember(0), plate.GetMember(1)}) {
            EXPECT_NEAR(results.monitor(*shown, Monitor::MinSurfaceTemperature), 40, 0.05) << shown->name;
            EXPECT_NEAR(results.monitor(*shown, Monitor::MeanSurfaceTemperature), 45, 0.05) << shown->name;
            EXPECT_NEAR(results.monitor(*shown, Monitor::MaxSurfaceTemperature), 50, 0.05) << shown->name;
        }
        EXPECT_NEAR(results.monitor(plate, Monitor::MeanSolidTemperature), 45, 0.05);
    }
}

/// wall at 20 °C | 10 K/W of solid | 3 K/W | junction, whose link lies on the board against the component's own body.
/// Conduction links keep the diffusion of faces between two solids, but the body only shows the node's temperature:
/// through its face the board would draw heat that no node gives.
TEST_P(CoupledNetwork, GivesNoMoreThanItsPowerToTheSolidAgainstItsBody)
{
    constexpr Box end{{0.04, 0, 0}, bar.max};
    for (const bool conductionLinks : {false, true}) {
        TestCase c(boxLayout(bar, {20, 2, 2}), {.flow = false}, numerics({.terminationFactor = 0.01}));
        c.project().features().resistorNetworks = {.enabled = true, .allowConductionLinks = conductionLinks};
        const auto& cold = c.addWall("Cold", inside(bar, Side::XLow), {.temperature = 20});
        c.addObstruction("Board", {bar.min, {0.04, 0.02, 0.02}}, {.material = {{10}}});
        const Component chip(c, end, 2, {outside(end, Side::XLow)});
        chip.model->network.edges = {{0, 1, 3}};
        const Results results = c.solve();

        SCOPED_TRACE(conductionLinks ? "conduction links" : "no conduction links");
        const double throughWall =
            results.monitor(cold, Monitor::HeatIntoSolidCells) - results.monitor(cold, Monitor::HeatFromSolidCells);
        EXPECT_NEAR(throughWall, 2, 0.01);
        EXPECT_NEAR(chip.linkHeat(results, 0), 2, 0.01);
        EXPECT_NEAR(chip.node(results, 0), 20 + 2 * (10 + 3), 0.05);
    }
}

/// wall at 20 °C | 9.375 K/W of board to its last cell's centre, which the junction reaches through 3 K/W + that half
/// cell, and also through 1 K/W + 10 K/W of spacer + the half cell, across a linked face that conduction links leave
/// to conduct.
TEST_P(CoupledNetwork, WithConductionLinksKeepsTheConductionOfALinkFaceBetweenTwoSolids)
{
    constexpr Box spacer{{0.04, 0, 0}, {0.08, 0.02, 0.02}}, end{{0.08, 0, 0}, bar.max};
    for (const bool conductionLinks : {false, true}) {
        TestCase c(boxLayout(bar, {20, 2, 2}), {.flow = false}, numerics({.terminationFactor = 0.001}));
        c.project().features().resistorNetworks = {.enabled = true, .allowConductionLinks = conductionLinks};
        c.addWall("Cold", inside(bar, Side::XLow), {.temperature = 20});
        c.addObstruction("Board", {bar.min, {0.04, 0.02, 0.02}}, {.material = {{10}}});
        c.addObstruction("Spacer", spacer, {.material = {{10}}});
        const Component chip(c, end, 2, {outside(spacer, Side::XLow), outside(end, Side::XLow)});
        chip.model->network.edges = {{0, 1, 3}, {0, 2, 1}};
        const Results results = c.solve();

        SCOPED_TRACE(conductionLinks ? "conduction links" : "no conduction links");
        const bool conducts = conductionLinks && GetParam().gridKind == Ventrix::GridKind::MultiLevel;
        constexpr double lastCell = 20 + 2 * 9.375, direct = 3 + 0.625, throughSpacer = 1 + 10 + 0.625;
        // Without conduction the spacer only takes the node's heat back to it.
        const double junction = conducts ? lastCell + 2 / (1 / direct + 1 / throughSpacer) : 20 + 2 * (10 + 3);
        EXPECT_NEAR(chip.node(results, 0), junction, 0.05);
        EXPECT_NEAR(chip.linkHeat(results, 1), conducts ? (junction - lastCell) / throughSpacer : 0, 0.01);
    }
}

/// The limit leaves 0.5 × 4 K/W, in place of the half cell's 0.125 K/W, between node and solid.
TEST_P(CoupledNetwork, LimitsItsLinksAndMeetsAnEnvironment)
{
    constexpr Box end{{0.08, 0, 0}, {0.09, 0.02, 0.02}};
    TestCase c(boxLayout(bar, {20, 2, 2}), {.flow = false}, numerics({.terminationFactor = 0.01}));
    c.project().features().resistorNetworks = {
        .enabled = true, .limitExternalResistance = true, .externalResistanceLimitingFactor = 0.5f};
    c.addWall("Cold", inside(bar, Side::XLow), {.temperature = 20});
    c.addObstruction("Board", {bar.min, {0.08, 0.02, 0.02}}, {.material = {{50}}});
    const Component chip(c, end, 8, {outside(end, Side::XLow), outside(end, Side::XHigh)});
    chip.model->network.edges = {{0, 1, 4}, {0, 2, 1}};
    // The environment takes the place of these cells.
    c.addObstruction("Beyond", {{0.09, 0, 0}, bar.max}, {.material = {{50}}});
    c.addWall("Frozen", inside(bar, Side::XHigh), {.temperature = -40});
    auto& air = c.attachEnvironment(c.addFaces("Air", c.cutter().facesOn(inside(end, Side::XHigh))));
    air.entryFor("Temperature")->initialValue = 30;
    air.externalHeatTransfer.on = true;
    air.externalHeatTransfer.coefficient = 500; // 5 K/W
    const Results results = c.solve();

    constexpr double toWall = 4 + 2 + 3.875, toAir = 1 + 5;
    verify(named("network-limited"), chip.node(results, 0), (8 + 20 / toWall + 30 / toAir) / (1 / toWall + 1 / toAir),
           0.05);
}

TEST_P(CoupledNetwork, GivesItsHeatToTurbulentAir)
{
    constexpr Box duct{{0, 0, 0}, {0.6, 0.1, 0.1}}, body{{0.2, 0, 0.02}, {0.3, 0.04, 0.08}};
    constexpr double flow = 0.03, power = 10;
    TestCase c(boxLayout(duct, {30, 5, 5}), {.turbulenceModel = "Standard_KE"}, numerics({.terminationFactor = 0.1}));
    c.addWalls("Walls");
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = flow});
    const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
    std::vector<Rectangle> sides;
    for (const Side side : {Side::YHigh, Side::XLow, Side::XHigh, Side::ZLow, Side::ZHigh})
        sides.push_back(outside(body, side));
    const Component chip(c, body, power, sides);
    chip.model->network.edges = {{0, 1, 1}, {0, 2, 8}, {0, 3, 8}, {0, 4, 5}, {0, 5, 5}};
    const Results results = c.solve();

    constexpr Fluid air;
    verifyRelative(named("network-heat-in-air"),
                   (results.monitor(outlet, Monitor::MeanOutflowTemperature) - 20) * air.density * flow *
                       air.specificHeat,
                   power, 0.01);
    for (const auto& edge : chip.model->network.edges)
        EXPECT_NEAR(chip.linkHeat(results, edge.secondNode - 1),
                    (chip.node(results, 0) - chip.node(results, edge.secondNode)) / edge.resistance, 1e-3 * power);
}

INSTANTIATE_ON_ALL_SOLVERS(CoupledNetwork);

} // namespace
