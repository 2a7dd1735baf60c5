#include "RadiationCases.h"
#include "Ventrix/Radiation/ThermalComfortPoint.h"

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;

/// At 1.2 met and 0.5 clo, in air of 60 % relative humidity.
ThermalComfortPoint person(double air, double radiant, double speed, double turbulence = 0)
{
    ThermalComfortPoint point{.airTemperature = air + kelvin,
                              .meanRadiantTemperature = radiant + kelvin,
                              .airSpeed = speed,
                              .turbulenceIntensity = turbulence,
                              .airWaterVapourPressure = 600 * std::exp(16.6536 - 4030.183 / (air + 235)),
                              .metabolicRate = 1.2 * 58.15,
                              .clothingThermalResistance = 0.5};
    point.evaluate();
    return point;
}

TEST(ComfortPoint, GivesTheExamplesOfIso7730)
{
    verify("pmv-22", person(22, 22, 0.1).pmv, -0.75, 0.06);
    verify("pmv-27", person(27, 27, 0.1).pmv, 0.77, 0.06);
    verify("pmv-radiant", person(23.5, 25.5, 0.3).pmv, -0.55, 0.06);
    verify("ppd-22", person(22, 22, 0.1).ppd, 17, 2);
    // By hand: (307 - 295.15) · 0.15^0.62 · (0.3693 · 0.2 · 40 + 3.14).
    verify("draught", person(22, 22, 0.2, 0.4).draughtRisk, 22.2754, 0.001);
    EXPECT_EQ(person(22, 22, 0.05, 0.4).draughtRisk, 0);
    EXPECT_EQ(person(35, 22, 1, 0.4).draughtRisk, 0);
    EXPECT_EQ(person(10, 22, 2, 0.4).draughtRisk, 100);
}

class Comfort : public OnSolvers {};
INSTANTIATE_ON_ALL_SOLVERS(Comfort);

TEST_P(Comfort, BetweenTwoWallsTheRadiosityIsThatOfGreyPlates)
{
    const Box channel{{0, 0, 0}, {2, 1, 1}};
    for (const int ranks : {1, 2}) {
        TestCase c(boxLayout(channel, {40, 2, 2}), {.flow = false}, numerics());
        c.ranks = ranks;
        finish(c, c.addWall("Hot", inside(channel, Side::XLow), {.temperature = 80}), 0.5f);
        finish(c, c.addWall("Cold", inside(channel, Side::XHigh), {.temperature = 0}), 1);
        c.project().features().thermalComfort.active = true;
        const Results results = c.solve();

        // The resistances in series: 1 / 0.5 - 1 at the hot wall, and 1 across the gap.
        const int cell = results.cellAt({1.51, 0.2, 0.2});
        const double share = (1 + results.grid().cellCentre(cell).x / 2) / 2;
        const double radiant = std::pow(std::lerp(std::pow(80 + kelvin, 4), std::pow(kelvin, 4), share), 0.25) - kelvin;
        const RadiositySolver& comfort = results.project().GetRadiation().comfort;
        verify(named("comfort-gap") + "/" + std::to_string(ranks), comfort.gap.value(cell), 2, 0.01);
        verify(named("radiant-temperature") + "/" + std::to_string(ranks), comfort.radiantTemperature.value(cell),
               radiant, 0.1);

        ThermalComfortPoint point{.airTemperature = results.temperature(cell) + kelvin,
                                  .meanRadiantTemperature = radiant + kelvin};
        point.evaluate();
        EXPECT_NEAR(comfort.pmv.value(cell), point.pmv, 0.02);
        EXPECT_THAT(readFile(c.store.getFileName("radiosityconvergence")),
                    testing::HasSubstr("\nRadiosity Variable Convergence\n  Outer Iteration= 1: "));
    }
}

TEST_P(Comfort, AWallBehindAFilmRadiatesAtItsOwnTemperatureAndNotAtThatOfTheAirOutside)
{
    // So weak a film lets the hot air outside warm neither the wall nor the room, which the cold wall holds at 0 °C.
    const Box channel{{0, 0, 0}, {2, 1, 1}};
    TestCase c(boxLayout(channel, {20, 2, 2}), {.flow = false}, numerics());
    finish(c, c.addWall("Hot", inside(channel, Side::XLow), {.temperature = 80, .outsideCoefficient = 1e-4}), 1);
    finish(c, c.addWall("Cold", inside(channel, Side::XHigh), {.temperature = 0}), 1);
    c.project().features().thermalComfort.active = true;
    const Results results = c.solve();

    const RadiositySolver& comfort = results.project().GetRadiation().comfort;
    for (const double x : {0.05, 1.0, 1.95}) {
        const int cell = results.cellAt({x, 0.2, 0.2});
        EXPECT_NEAR(comfort.radiantTemperature.value(cell), results.temperature(cell), 0.5) << x;
    }
}

TEST(AirDiffusion, CountsTheOccupiedCellsNearTheMeanTemperature)
{
    // Layers of air move along a duct, unmixed: the lowest of four is 3 K colder, and the highest is not occupied.
    const Box duct{{0, 0, 0}, {1, 2.4, 1}};
    for (const int ranks : {1, 2}) {
        TestCase c(boxLayout(duct, {6, 4, 2}), {.fluid = {.conductivity = 1e-6}});
        c.ranks = ranks;
        for (int layer = 0; layer < 4; ++layer)
            c.addFixedFlow("Inlet", inside({{0, 0.6 * layer, 0}, {1, 0.6 * (layer + 1), 1}}, Side::XLow),
                           {.flow = 0.6 * 0.15, .temperature = std::array{19.0, 22.0, 22.0, 40.0}[layer]});
        c.addOpening("Outlet", inside(duct, Side::XHigh));
        c.project().features().thermalComfort = {.active = true, .solveForRadiosityTemperature = false};
        const Results results = c.solve();
        const RadiositySolver& comfort = results.project().GetRadiation().comfort;
        const int cell = results.cellAt({0.4, 0.3, 0.2});
        EXPECT_NEAR(comfort.adpi, 200.0 / 3, 1e-3) << ranks;
        EXPECT_NEAR(comfort.draughtTemperature.value(cell), -2, 0.02);
        EXPECT_NEAR(comfort.radiantTemperature.value(cell), 19, 0.01);
        EXPECT_NEAR(comfort.draughtRisk.value(cell), person(19, 19, 0.15).draughtRisk, 0.05);
    }
}

} // namespace
