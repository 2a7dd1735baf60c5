#include "Support/SolvedCase.h"
#include "Support/Verify.h"

#include "CFDGeometry/LevelGridBuilder.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"

#include <cmath>
#include <numbers>

namespace {

using namespace CFDGenerator;
using namespace Support;

using Conduction = OnSolvers;

TEST_P(Conduction, ALayeredSlabPassesTheFluxOfItsResistancesInSeries)
{
    const Box slab{{0, 0, 0}, {0.3, 0.2, 0.1}};
    GridLayout layout = boxLayout(slab, {1, 3, 2}, {1, 1.5, 1});
    layout.nodes[0] = CFDGeometry::gradedNodes(0, 0.1, 6, 1.4);
    const std::vector<double> secondLayer = CFDGeometry::gradedNodes(0.1, 0.3, 9, 0.8);
    layout.nodes[0].insert(layout.nodes[0].end(), secondLayer.begin() + 1, secondLayer.end());

    TestCase c(layout, {.flow = false}, numerics({.terminationFactor = 0.01}));
    c.addObstruction("Stone", {{0, 0, 0}, {0.1, 0.2, 0.1}}, {.material = SolidMaterial{.conductivity = 2}});
    const auto& plaster = c.addObstruction("Plaster", {{0.1, 0, 0}, {0.3, 0.2, 0.1}},
                                           {.material = SolidMaterial{.conductivity = 0.5}, .contactResistance = 0.15});
    const auto& hot = c.addWall("Hot", inside(slab, Side::XLow), {.temperature = 80});
    c.addWall("Cold", inside(slab, Side::XHigh), {.temperature = 10, .outsideCoefficient = 8});
    c.project().GetVariableCntrl().storeHeatFluxes = true;
    const Results results = c.solve();

    const double flux = 70 / (0.1 / 2 + 0.15 + 0.2 / 0.5 + 1.0 / 8);
    verifyRelative(named("slab-flux-in"), results.conductionFrom(hot, 80, 2) / 0.02, flux, 1e-3);
    verifyRelative(named("slab-flux-at-contact"),
                   results.monitor(*plaster.GetMember(1), Ventrix::Monitor::HeatFromSolidCells) / 0.02, flux, 1e-3);
    for (int cell = 0; cell < results.grid().cellCount(); ++cell) {
        const double x = results.grid().cellCentre(cell).x;
        const double resistance = x < 0.1 ? x / 2 : 0.1 / 2 + 0.15 + (x - 0.1) / 0.5;
        ASSERT_NEAR(results.temperature(cell), 80 - flux * resistance, 70e-3) << "at x = " << x;
    }
    // The heat runs along x. Each face of the contact keeps it as the heat towards its low cell, and the heat-flux
    // field shows it entering the plaster and leaving the stone, on every grid alike.
    const auto& contact = *results.project().GetRegionCntrl().allRegions.at(plaster.GetMember(1)->index)->asFace();
    ASSERT_EQ(contact.faceValues.size(), contact.faces.size());
    const std::vector<float>& shown = results.project().GetVariableCntrl().surfaceHeatFlux.values;
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(results.grid().cellCount()));
    for (int i = 0; i < contact.size(); ++i) {
        const int cell = contact.cells[i];
        EXPECT_NEAR(contact.faceValues[i] / results.grid().faceArea(contact.faces[i]), -flux, 1e-3 * flux);
        const double entering = results.grid().cellCentre(cell).x > 0.1 ? flux : -flux;
        EXPECT_NEAR(shown[cell], entering, 1e-3 * flux) << "at x = " << results.grid().cellCentre(cell).x;
    }
}

TEST_P(Conduction, LayersOfOneCompositeMaterialKeepTheirOwnFractions)
{
    const Box slab{{0, 0, 0}, {0.2, 0.1, 0.1}};
    TestCase c(boxLayout(slab, {10, 2, 2}), {.flow = false}, numerics({.terminationFactor = 0.01}));
    const auto& hot = c.addWall("Hot", inside(slab, Side::XLow), {.temperature = 100});
    c.addWall("Cold", inside(slab, Side::XHigh), {.temperature = 0});

    const int resin = c.material({.conductivity = 1}).index, metal = c.material({.conductivity = 4}).index;
    auto& mix = c.project().attributes().emplace<Ventrix::CompositeMaterial>();
    mix.materialType = Ventrix::Material::Type::Solid;
    mix.componentNumbers = {resin, metal};
    for (const auto& [from, metalShare] : {std::pair{0.0, 0.0f}, {0.1, 0.5f}}) {
        auto& layer = c.addVolume("Layer", c.cutter().cellsIn({{from, 0, 0}, {from + 0.1, 0.1, 0.1}}));
        layer.cellArrays = {std::vector(layer.size(), 1 - metalShare), std::vector(layer.size(), metalShare)};
        layer.attach(mix);
    }
    verifyRelative(named("composite-slab-flux"), c.solve().conductionFrom(hot, 100, 1) / 0.01,
                   100 / (0.1 / 1 + 0.1 / 2.5), 1e-3);
}

TEST_P(Conduction, ALinearFieldStaysLinearAcrossARefinedPatch)
{
    const Box block{{0, 0, 0}, {1, 1, 1}};
    GridLayout layout = boxLayout(block, {8, 8, 8});
    layout.zones = {{{{0.375, 0.375, 0.375}, {0.625, 0.5, 0.625}}, 2}};
    TestCase c(layout, {.flow = false}, numerics({.terminationFactor = 0.001}));
    c.addObstruction("Block", block, {.material = SolidMaterial{}});
    c.addWall("Cold", inside(block, Side::XLow), {.temperature = 0});
    c.addWall("Hot", inside(block, Side::XHigh), {.temperature = 100});
    const Results results = c.solve();

    double worst = 0;
    for (int cell = 0; cell < results.grid().cellCount(); ++cell)
        worst = std::max(worst, std::abs(results.temperature(cell) - 100 * results.grid().cellCentre(cell).x));
    ASSERT_GT(results.grid().cellCount(), 512);
    verify(named("patch-departure-from-linear"), worst, 0, 0.01);
}

TEST_P(Conduction, TheStepAtAContactIsNoSlopeBesideARefinedPatch)
{
    const Box block{{0, 0, 0}, {1, 1, 0.25}};
    GridLayout layout = boxLayout(block, {8, 8, 2});
    layout.zones = {{{{0.375, 0.375, 0}, {0.625, 0.625, 0.25}}, 1}};
    for (const bool secondIsAir : {false, true}) {
        Physics physics{.flow = false};
        const double second = secondIsAir ? physics.fluid.conductivity : 2, contact = 1 / second;
        TestCase c(layout, physics, numerics({.terminationFactor = 0.001}));
        if (!secondIsAir)
            c.addObstruction("Second", block, {.material = SolidMaterial{.conductivity = second}});
        c.addObstruction("First", {block.min, {0.5, 1, 0.25}},
                         {.material = SolidMaterial{.conductivity = second / 2}, .contactResistance = contact});
        c.addWall("Cold", inside(block, Side::XLow), {.temperature = 0});
        c.addWall("Hot", inside(block, Side::XHigh), {.temperature = 100});
        const Results results = c.solve();

        double worst = 0; // 40 K fall in the first body, 40 K at the contact and 20 K beyond it
        for (int cell = 0; cell < results.grid().cellCount(); ++cell) {
            const double x = results.grid().cellCentre(cell).x;
            worst = std::max(worst, std::abs(results.temperature(cell) - (x < 0.5 ? 80 * x : 60 + 40 * x)));
        }
        verify(named(secondIsAir ? "patch-at-contact-with-air" : "patch-at-contact-of-solids"), worst, 0, 0.01);
    }
}

TEST_P(Conduction, AnInsulatedBodyThatWarmsEvenlyConverges)
{
    const Box block{{0, 0, 0}, {0.1, 0.1, 0.1}};
    TestCase c(boxLayout(block, {6, 5, 4}), {.flow = false, .ambientTemperature = 20}, numerics({.iterations = 50}));
    c.addObstruction("Block", block, {.material = SolidMaterial{.conductivity = 400}, .heat = 100});
    c.setTransient(100, 20);
    const Results results = c.solve();
    verifyRelative(named("insulated-body-rise"), results.temperature(0) - 20, 10, 1e-3);
    EXPECT_LT(c.iterations, 50) << "A step has used up its iterations";
}

TEST_P(Conduction, ACopperBarIsSolvedToTheEndWithTheDefaultSettings)
{
    constexpr double length = 0.5, side = 0.01, conductivity = 400, end = 60;
    const Box bar{{0, 0, 0}, {length, side, side}};
    for (const double heat : {5.0, 0.0}) {
        TestCase c(boxLayout(bar, {100, 4, 4}), {.flow = false}, numerics());
        c.addObstruction("Bar", bar, {.material = SolidMaterial{.conductivity = conductivity}, .heat = heat});
        c.addWall("End", inside(bar, Side::XLow), {.temperature = end});
        const Results results = c.solve();
        verify(named(heat > 0 ? "heated-bar-tip" : "unheated-bar-tip"),
               results.temperature(results.cellAt({0.999 * length, 0.001, 0.001})),
               end + heat * length / (2 * conductivity * side * side), 0.03);
    }
}

TEST_P(Conduction, AFaceAtAFixedTemperatureGivesEachSideItsOwnSlope)
{
    const Box bar{{0, 0, 0}, {0.2, 1, 0.1}};
    TestCase c(boxLayout(bar, {2, 10, 1}), {.flow = false}, numerics({.terminationFactor = 0.001}));
    c.addObstruction("Bar", bar, {.material = SolidMaterial{}});
    c.addWall("Cold", inside(bar, Side::YLow), {.temperature = 0});
    c.addWall("Warm", inside(bar, Side::YHigh), {.temperature = 40});
    const auto faces = c.cutter().facesOn(inside({bar.min, {0.2, 0.4, 0.1}}, Side::YHigh));
    auto& heat = c.attach<Ventrix::Heat>(c.addFaces("Held", faces));
    heat.dataType = Ventrix::HeatDataType::FixedTemperature;
    heat.value = 100;
    const Results results = c.solve();

    for (int cell = 0; cell < results.grid().cellCount(); ++cell) {
        const double y = results.grid().cellCentre(cell).y;
        EXPECT_NEAR(results.temperature(cell), y < 0.4 ? 250 * y : 140 - 100 * y, 0.01) << "at y = " << y;
    }
}

TEST_P(Conduction, ACoolingSlabFollowsTheFourierSeries)
{
    constexpr double thickness = 0.1, diffusivity = 2.0 / (2000 * 1000);
    const Box slab{{0, 0, 0}, {thickness, 0.01, 0.01}};
    TestCase c(boxLayout(slab, {40, 1, 1}), {.flow = false, .ambientTemperature = 100},
               numerics({.terminationFactor = 0.01}));
    c.addObstruction("Slab", slab, {.material = SolidMaterial{.conductivity = 2, .density = 2000}});
    c.addWalls("Bath", std::array{Side::XLow, Side::XHigh}, {.temperature = 0});
    c.setTransient(1500, 5, 100);
    c.solve();

    const auto exact = [](double x, double time) {
        double sum = 0;
        for (int n = 1; n < 100; n += 2) {
            const double wave = n * std::numbers::pi / thickness;
            sum += 400 / (n * std::numbers::pi) * std::sin(wave * x) * std::exp(-diffusivity * wave * wave * time);
        }
        return sum;
    };
    for (const int time : {500, 1000, 1500}) {
        const Results results(c.store, time);
        double worst = 0;
        for (int cell = 0; cell < results.grid().cellCount(); ++cell)
            worst = std::max(worst,
                             std::abs(results.temperature(cell) / exact(results.grid().cellCentre(cell).x, time) - 1));
        verify(named("transient-slab-relative-error-at-" + std::to_string(time) + "s"), worst, 0, 0.01);
    }
}

INSTANTIATE_ON_ALL_SOLVERS(Conduction);

} // namespace
