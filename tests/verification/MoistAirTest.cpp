#include "Foundation/Maths/Psychrometry.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Heat/A2AHXHeat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Variables/Concentration.h"

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::FixConcentration;
using Ventrix::Monitor;

constexpr Fluid air;
constexpr Box duct{{0, 0, 0}, {2, 0.4, 0.1}};
constexpr double latentHeat = 2.45e6;

constexpr Rectangle across(double x)
{
    return outside({duct.min, {x, duct.max.y, duct.max.z}}, Side::XHigh);
}

struct Air {
    double temperature, humidity, tracer = 0;
};

/// A duct without friction that carries heat, moisture and a tracer.
struct MoistDuct : TestCase {
    explicit MoistDuct(Numerics numerics, int cellsAcross = 1)
        : TestCase(boxLayout(duct, {20, cellsAcross, 1}), {.scalars = {"Humidity", "[Concentration] Tracer"}},
                   tight(numerics))
    {
        addOpening("Outlet", inside(duct, Side::XHigh));
    }

    static Numerics tight(Numerics numerics)
    {
        numerics.terminationFactor = 0.01;
        numerics.iterations = 5000;
        return numerics;
    }

    void addInlet(const Box& part, double flow, Air state)
    {
        auto& environment = *addFixedFlow("Inlet", inside(part, Side::XLow), {flow, state.temperature})
                                 .attribute<Ventrix::Environment>();
        environment.entryFor("Humidity")->initialValue = state.humidity;
        environment.entryFor("Tracer")->initialValue = state.tracer;
    }

    FixConcentration& addSource(Ventrix::Region& region, FixConcentration::Type type, FixConcentration::Option option)
    {
        auto& source = attach<FixConcentration>(region);
        source.concentrationType = type;
        source.concentrationName = type == FixConcentration::Type::Humidity ? "Humidity" : "Tracer";
        source.option = option;
        return source;
    }

    /// Takes in all the air and gives it back.
    CompositeRegion& addUnit(std::optional<double> supplyTemperature, double flow)
    {
        const Box body{{0.8, 0, 0}, {1.2, 0.4, 0.1}};
        return addEquipment(
            "Unit", {body, {outside(body, Side::XHigh)}, {outside(body, Side::XLow)}, flow, 0, supplyTemperature});
    }
};

/// Weighted by the flow through the duct's section.
Air meanAt(const Results& results, double x, int cellsAcross = 1)
{
    Air sum{0, 0, 0};
    double flow = 0;
    for (int j = 0; j < cellsAcross; ++j) {
        const int cell = results.cellAt({x, (j + 0.5) * duct.max.y / cellsAcross, 0.05});
        const double speed = results.velocity(0, cell);
        flow += speed;
        sum.temperature += speed * results.temperature(cell);
        sum.humidity += speed * results.value("Humidity", cell);
        sum.tracer += speed * results.value("Tracer", cell);
    }
    return {sum.temperature / flow, sum.humidity / flow, sum.tracer / flow};
}

double saturation(double temperature)
{
    return Psychrometry::saturationHumidity(temperature, temperature, air.density);
}

using MoistAir = OnSolvers;
using Type = FixConcentration::Type;
using Option = FixConcentration::Option;

TEST_P(MoistAir, TwoInletsMixByTheirFlows)
{
    for (const bool throughEquipment : {false, true}) {
        MoistDuct c(numerics(), 8);
        c.addInlet({duct.min, {2, 0.2, 0.1}}, 0.01, {35, 0.012, 1e-3});
        c.addInlet({{0, 0.2, 0}, duct.max}, 0.03, {15, 0.004, 0});
        if (throughEquipment)
            c.addUnit({}, 0.04);
        const Results results = c.solve();

        const Air mixed = meanAt(results, 1.85, 8);
        const std::string way = throughEquipment ? "-in-equipment" : "-in-duct";
        verify(named("mixed-temperature" + way), mixed.temperature, 20, 0.002 * (20 - 15));
        verifyRelative(named("mixed-humidity" + way), mixed.humidity, 0.006, 0.002);
        verifyRelative(named("mixed-tracer" + way), mixed.tracer, 2.5e-4, 0.002);
        if (throughEquipment) { // tables give 14.4 g/kg at saturation, at 20 °C and this density's 100.1 kPa 14.6
            EXPECT_NEAR(results.value("Relative Humidity", results.cellAt({1.85, 0.01, 0.05})), 41.1, 0.5);
            EXPECT_NEAR(results.value("Wet Bulb Temperature", results.cellAt({1.85, 0.01, 0.05})), 12.5, 0.2);
        }
    }
}

TEST_P(MoistAir, AHeavyGasMixesByItsMass)
{
    constexpr double gasDensity = 2, gasFlow = 0.01, airFlow = 0.03;
    MoistDuct c(numerics());
    auto& gas = c.addAttribute<Ventrix::Material>("Gas");
    gas.densityValue = gasDensity;
    dynamic_cast<Ventrix::Concentration&>(c.variable("Tracer")).fluidId = gas.index;
    c.addInlet(duct, airFlow, {20, 0, 0});
    auto& leak = c.addFixedFlow("Leak", inside({{0.2, 0, 0}, {0.3, 0.4, 0.1}}, Side::YLow), {gasFlow});
    leak.attribute<Ventrix::Environment>()->entryFor("Tracer")->initialValue = 1;
    c.addOpening("Relief", inside({{0.7, 0, 0}, {0.8, 0.4, 0.1}}, Side::YHigh));
    c.addUnit({}, 0.03);
    const double expected = gasDensity * gasFlow / (gasDensity * gasFlow + air.density * airFlow);
    EXPECT_NEAR(meanAt(c.solve(), 1.85).tracer, expected, 0.002 * expected);
}

TEST_P(MoistAir, AFilterPassesWhatItDoesNotCatch)
{
    for (const bool inEquipment : {false, true}) {
        MoistDuct c(numerics());
        c.addInlet(duct, 0.04, {20, 0.005, 1e-3});
        Ventrix::Region& filter = inEquipment ? static_cast<Ventrix::Region&>(c.addUnit({}, 0.04))
                                              : c.addFaces("Filter", c.cutter().facesOn(across(1)));
        c.addSource(filter, Type::Concentration, Option::Filter).filterEfficiency = 0.6f;
        verifyRelative(named(inEquipment ? "filter-in-equipment" : "filter-face"),
                       meanAt(c.solve(), 1.85).tracer / 1e-3, 0.4, 0.002);
    }
}

TEST_P(MoistAir, ACoolingUnitDriesOrHumidifiesItsAir)
{
    constexpr Air in{30, 0.014};
    constexpr double out = 18, surface = 10;
    const double bypass = (out - surface) / (in.temperature - surface);
    const std::pair<Option, double> cases[] = {
        {Option::CoupledAlternative, bypass * in.humidity + (1 - bypass) * saturation(surface)},
        {Option::FixedValue, 0.00643}}; // 50 % at 18 °C and 99.4 kPa
    for (const auto& [option, expected] : cases) {
        MoistDuct c(numerics());
        c.addInlet(duct, 0.04, in);
        FixConcentration& control = c.addSource(c.addUnit(out, 0.04), Type::Humidity, option);
        control.dewPoint = surface;
        control.value = 50;
        EXPECT_NEAR(meanAt(c.solve(), 1.85).humidity, expected, 0.01 * expected);
    }
}

TEST_P(MoistAir, ASprayCoolsTheAirDownToSaturationAndAFilterCatchesTheFog)
{
    constexpr double flow = 0.04, massFlow = flow * air.density;
    constexpr Air in{30, 0.005};
    for (const double water : {0.002 * massFlow, 0.01 * massFlow}) {
        MoistDuct c(numerics());
        c.addInlet(duct, flow, in);
        auto& nozzle = c.addHeatSource("Spray", {{0.4, 0, 0}, {0.7, 0.4, 0.1}}, 0);
        auto& spray = c.attach<Ventrix::Spray>(nozzle);
        spray.massFlow = static_cast<float>(water);
        spray.temperature = 20;
        c.addSource(c.addFaces("Eliminator", c.cutter().facesOn(across(1.4))), Type::Humidity, Option::Filter)
            .filterEfficiency = 1;
        const Results results = c.solve();

        const Air wet = meanAt(results, 1.05), dried = meanAt(results, 1.85);
        const double total = (massFlow * in.humidity + water) / (massFlow + water);
        EXPECT_NEAR(wet.humidity, total, 0.002 * total);
        const double vapour = std::min(total, saturation(wet.temperature));
        EXPECT_EQ(vapour<total, water> 0.005 * massFlow);
        const double cooling = latentHeat * (vapour - in.humidity) / air.specificHeat;
        EXPECT_NEAR(in.temperature - wet.temperature, cooling, 0.03 * cooling);
        EXPECT_NEAR(dried.humidity, vapour, 0.005 * vapour);
        EXPECT_NEAR(dried.temperature, wet.temperature, 0.05);
    }
}

TEST_P(MoistAir, AWettedPadEvaporatesNoMoreThanItIsGiven)
{
    constexpr double flow = 0.04, massFlow = flow * air.density, water = 0.002 * massFlow;
    constexpr Air in{30, 0.005};
    for (const bool thin : {false, true}) {
        MoistDuct c(numerics());
        c.addInlet(duct, flow, in);
        Ventrix::Region& pad = thin ? static_cast<Ventrix::Region&>(c.addFaces("Pad", c.cutter().facesOn(across(0.6))))
                                    : c.addHeatSource("Pad", {{0.4, 0, 0}, {0.7, 0.4, 0.1}}, 0);
        FixConcentration& wet = c.addSource(pad, Type::Humidity, Option::Evaporation);
        wet.massTransferCoefficient = thin ? 3 : 10;
        wet.nominalWaterSupplyRate = water;
        wet.waterSupplyTemperature = 25;
        const Results results = c.solve();

        const Air out = meanAt(results, 1.85);
        const double total = (massFlow * in.humidity + water) / (massFlow + water);
        const double cooling = latentHeat * water / (massFlow * air.specificHeat);
        EXPECT_NEAR(out.humidity, total, 0.002 * total) << thin;
        EXPECT_NEAR(in.temperature - out.temperature, cooling, 0.01 * cooling) << thin;
        EXPECT_NEAR(results.project().find<FixConcentration>(wet.index)->evaporatedMass, water, 0.002 * water) << thin;
    }
}

/// Two ducts, one above the other. The air of the upper one is the coolant of a thin coil in the lower.
TEST_P(MoistAir, AnAirToAirExchangerGivesOneStreamWhatTheOtherLoses)
{
    constexpr Box lower{duct.min, {2, 0.2, 0.1}}, upper{{0, 0.2, 0}, duct.max}, body{{0.8, 0.2, 0}, {1.2, 0.4, 0.1}};
    constexpr double flow = 0.02, warm = 35, cool = 15;
    MoistDuct c(numerics(), 2);
    c.addPartition("Divider", outside(lower, Side::YHigh));
    c.addInlet(lower, flow, {warm, 0.002});
    c.addInlet(upper, flow, {cool, 0.002});
    c.addComposite("Exchanger", [&] {
        auto& coil = c.attach<Ventrix::HeatExchanger>(c.addComposite("Coil", [&] {
            c.addFaces("Row", c.cutter().facesOn(outside({lower.min, {1, 0.2, 0.1}}, Side::XHigh)));
        }));
        coil.coolingConfiguration = Ventrix::HeatExchanger::Configuration::SecondaryAir;
        coil.heatExchangeCoefficient = coil.referenceAirSpeed = 1;
        coil.referenceCoolantFlowRate = flow * air.density;
        c.addEquipment({"Secondary", {}, Ventrix::PartType::AirToAirExchanger},
                       {body, {outside(body, Side::XHigh)}, {outside(body, Side::XLow)}, flow},
                       &c.addAttribute<Ventrix::A2AHXHeat>("Secondary"));
    });
    const Results results = c.solve();

    // One transfer unit, from the air that leaves the coil to the mean of the secondary air: x = span - x - x / 2
    constexpr double change = (warm - cool) / 2.5;
    EXPECT_NEAR(results.temperature(results.cellAt({1.85, 0.1, 0.05})), warm - change, 0.01 * change);
    EXPECT_NEAR(results.temperature(results.cellAt({1.85, 0.3, 0.05})), cool + change, 0.01 * change);
}

TEST_P(MoistAir, ACoilGivesItsCoolantWhatTheAirLoses)
{
    constexpr double flow = 0.04, airCapacity = flow * air.density * air.specificHeat;
    constexpr double coolantIn = 8, coolantCapacity = 0.05 * 4186, rate = 1.5, volume = 0.4 * 0.04;
    enum Kind { Dry, Wet, Capped, Off };
    for (const Kind kind : {Dry, Wet, Capped, Off}) {
        const Air in{30, kind == Wet ? 0.016 : 0.002};
        MoistDuct c(numerics());
        c.addInlet(duct, flow, in);
        auto& object = c.addComposite("Coil", [&] {
            for (const double x : {0.6, 0.8})
                c.addVolume("Row", c.cutter().cellsIn({{x, 0, 0}, {x + 0.2, 0.4, 0.1}}));
        });
        auto& coil = c.attach<Ventrix::HeatExchanger>(object);
        coil.heatExchangeCoefficient = rate;
        coil.referenceAirSpeed = 1;
        coil.coolantInletTemperature = coil.referenceCoolantTemperature = coolantIn;
        coil.coolantFlowRate = coil.referenceCoolantFlowRate = 0.05f;
        coil.coolantHeatCapacity = 4186;
        if (kind == Capped) {
            coil.coolingConfiguration = Ventrix::HeatExchanger::Configuration::NominalCapacity;
            coil.nominalCoolingCapacity = 300;
        }
        coil.active = kind != Off;
        const Results results = c.solve();

        const auto& solved = *results.project().find<Ventrix::HeatExchanger>(coil.index);
        const Air out = meanAt(results, 1.85);
        if (kind == Off) { // it reports no power, and the air passes it as it came
            EXPECT_EQ(solved.coolingPower, 0);
            EXPECT_NEAR(out.temperature, in.temperature, 1e-3);
            EXPECT_NEAR(out.humidity, in.humidity, 1e-6);
            continue;
        }
        const double sensible = airCapacity * (in.temperature - out.temperature);
        const double condensate = flow * air.density * (in.humidity - out.humidity) / (1 - out.humidity);
        EXPECT_NEAR(-solved.coolingPower, sensible, 0.01 * sensible) << kind;
        EXPECT_NEAR(solved.condensation, condensate, 1e-7 + 0.01 * condensate) << kind;
        EXPECT_EQ(solved.condensation > 1e-5, kind == Wet);
        if (kind == Capped) {
            EXPECT_NEAR(sensible, 300, 1.5);
            continue;
        }
        const double toCoolant = sensible + latentHeat * condensate;
        EXPECT_NEAR(coolantCapacity * (solved.coolantOutletTemperature - coolantIn), toCoolant, 0.01 * toCoolant);
        if (kind == Dry) { // a parallel-flow exchanger; four upwind cells fall some 5 % short of it
            const double ratio = airCapacity / coolantCapacity, units = rate * volume / flow;
            const double ideal =
                airCapacity * (in.temperature - coolantIn) * -std::expm1(-units * (1 + ratio)) / (1 + ratio);
            EXPECT_NEAR(sensible, 0.95 * ideal, 0.03 * ideal);
        }
    }
}

INSTANTIATE_ON_ALL_SOLVERS(MoistAir);

} // namespace
