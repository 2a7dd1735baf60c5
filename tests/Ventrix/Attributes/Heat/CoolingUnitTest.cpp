#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Attributes/Heat/ChilledWater.h"
#include "Ventrix/Attributes/Heat/CoolingCoil.h"
#include "Ventrix/Attributes/Heat/IndirectAirCoolingStages.h"
#include "Ventrix/Attributes/Materials/Material.h"

#include <fmt/core.h>

#include <cmath>
#include <numeric>

using namespace Ventrix;
using namespace Support;

namespace {

constexpr CoilPerformance rating{.heat = 60000, .temperatureDifference = 17, .airFlow = 6000, .coolantFlow = 10000};

TEST(CoolingCoil, FollowsTheEffectivenessOfCounterFlow)
{
    const struct {
        double air, coolant, heat;
    } points[] = {
        {6000, 10000, 60000}, {3000, 10000, 38568}, {6000, 5000, 44048}, {6000, 2500, 28535}, {9000, 10000, 73054}};
    const CoolingCoil coil(rating, 100);
    for (const auto& [air, coolant, heat] : points) {
        const double measured = coil.coilHeatAtFlows(17, air, coolant);
        verifyRelative(fmt::format("coil-heat-{}-{}", air, coolant), measured, heat, 0.002);
        EXPECT_NEAR(coil.GetOperatingC2(measured, 17, air), coolant, 1e-4 * coolant);
    }
    // Equal flows: the effectiveness 0.5 takes one transfer unit.
    EXPECT_NEAR(CoolingCoil({25000, 10, 5000, 5000}, 1000).GetUA(), 5000, 10);
}

TEST(CoolingCoil, RefusesWhatNoCoilCanDo)
{
    EXPECT_EQ(errorOf([] {
                  CoolingCoil({110000, 17, 6000, 10000}, 100);
              }),
              "Unrealistic effectiveness in heat exchanger performance data");
    EXPECT_EQ(errorOf([] {
                  CoolingCoil({60000, 17, 6000, 0}, 100);
              }),
              "Zero heat capacity in heat exchanger performance data");
    const CoolingCoil coil(rating, 100);
    EXPECT_EQ(errorOf([&] { coil.GetOperatingC2(102000, 17, 6000); }),
              "Unrealistic heat exchanger operating condition in GetOperatingC2");
    EXPECT_EQ(errorOf([&] { coil.GetOperatingC2(100000, 17, 6000); }), "Non-convergent solution in GetOperatingC2");
}

TEST(CoolingCoil, StoresWhatTheCoolantDoesNotTakeAndSettlesAtItsSteadyState)
{
    constexpr double heatCapacity = 2e5, timeStep = 5;
    const CoolingCoil coil(rating, 100);
    for (const double coolantFlow : {10000.0, 2500.0}) {
        std::vector<double> metal(100, 27);
        double fromAir = 0, toCoolant = 0;
        CoilHeats heats;
        for (int step = 0; step < 200; ++step) {
            heats = coil.GetTransientQ({27, 10, 6000, coolantFlow}, heatCapacity, timeStep, metal);
            fromAir += heats.fromAir * timeStep;
            toCoolant += heats.toCoolant * timeStep;
        }
        const double stored = heatCapacity * (std::reduce(metal.begin(), metal.end()) / 100 - 27);
        verifyRelative(fmt::format("transient-coil-energy-{}", coolantFlow), fromAir - toCoolant, stored, 1e-6);

        const double steadyHeat = coil.coilHeatAtFlows(17, 6000, coolantFlow);
        EXPECT_NEAR(heats.fromAir, steadyHeat, 0.015 * steadyHeat);
        const std::vector<double> steady = coil.steadyCoilTemperatures(steadyHeat, 27, 10, 6000);
        for (const int section : {0, 50, 99})
            EXPECT_NEAR(metal[section], steady[section], 0.2) << section;
    }
}

class CoolingUnit : public testing::Test {
protected:
    CoolingUnit()
    {
        auto& air = context.add<Material>();
        air.densityValue = 1.2f;
        air.specificHeat.baseValue = 1000;
        unit.dataType = HeatDataType::ControlledHeat;
        unit.controllerIndex = controller.index;
        unit.maxPower = -60000;
        unit.referenceCoolantTemperature = 10;
        unit.coolantCp = 4000;
        unit.maxCoolantFlow = 0.0025f;
        controller.currentOutput = 1;
    }

    TestAttributeContext context;
    Controller& controller = context.add<Controller>();
    ACUCooling& unit = context.add<ACUCooling>();
};

TEST_F(CoolingUnit, MeetsItsSetPointWithinItsLimits)
{
    const struct {
        float setPoint, minimum;
        bool netOfFan;
        float supply, output, toCoolant;
    } cases[] = {
        {22, 0, false, 22, 0.55f, 33000}, // the coil also takes out the fan's 3 kW
        {22, 0, true, 22, 0.5f, 33000},   {12, 0, false, 17.5f, 1, 60000},
        {30, 0, false, 27.5f, 0, 0},      {22, 25, true, 25, 0.5f, 15000},
    };
    unit.dataType = HeatDataType::SupplyTemperature;
    unit.unitFan.ratedPower = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        controller.setPoint = c.setPoint;
        unit.minimumTemperature = c.minimum;
        unit.netCoolingSpec = c.netOfFan;
        EXPECT_NEAR(unit.outletTemperature({6000, 27}), c.supply, 1e-4);
        EXPECT_NEAR(controller.currentOutput, c.output, 1e-5);
        EXPECT_NEAR(unit.heatToCoolant(), c.toCoolant, 0.1);
        EXPECT_NEAR(unit.currentValue() + unit.heatToCoolant(), 3000, 0.1);
        EXPECT_FLOAT_EQ(unit.airFlowRate, 5);
    }
}

TEST_F(CoolingUnit, ThrottlesItsCoolantToTheDemandAndCoolsByTheFlowOfANetwork)
{
    controller.currentOutput = 44048.0f / 60000;
    const float supply = unit.outletTemperature({6000, 27});
    EXPECT_NEAR(supply, 27 - 44048.0 / 6000, 1e-4);
    EXPECT_NEAR(unit.coolantFlow, 0.00125, 1e-5);
    EXPECT_NEAR(unit.coolantOutletTemperature(), 10 + 44048.0 / 5000, 0.05);

    unit.networkCoupled = true;
    unit.networkCoolantTemperature = 10;
    controller.currentOutput = 0;
    EXPECT_NEAR(unit.outletTemperature({6000, 27}), supply, 1e-3);

    // No coil gives 60 kW from 5 K: the flow is then in proportion, and the air no colder than the coolant.
    unit.networkCoupled = false;
    controller.currentOutput = 0.8f;
    EXPECT_EQ(unit.outletTemperature({6000, 15}), 10);
    EXPECT_FLOAT_EQ(unit.coolantFlow, 0.002f);
    EXPECT_NEAR(unit.heatToCoolant(), 30000, 0.1);

    // No air, no cooling: the coolant takes no heat that the room has not given up.
    controller.currentOutput = 1;
    EXPECT_EQ(unit.outletTemperature({0, 27}), 27);
    EXPECT_EQ(unit.heatToCoolant(), 0);
    EXPECT_EQ(unit.mechanicalCooling, 0);
}

TEST_F(CoolingUnit, CapacityFollowsItsCurveTheCoolantAndTheAirFlow)
{
    unit.maxPowerOption = ACUCooling::MaxPowerOption::Curve;
    unit.maxPowerCurve = context.addCurve({{20, -40000}, {30, -80000}}).index;
    auto& system = context.add<ChilledWater>();
    system.systemTemperature = 12;
    unit.chilledWaterIndex = system.index;
    unit.flowOption = ACUCooling::FlowOption::PowerLaw;
    unit.referenceFlow = 6000;
    EXPECT_NEAR(unit.coolingCapacity({6000, 27}), -60000, 0.1);
    EXPECT_NEAR(unit.coolingCapacity({3000, 27}), -60000 * 0.8351, 10);
}

TEST_F(CoolingUnit, RidesThroughALossOfCoolantOnTheMassOfItsCoil)
{
    constexpr double timeStep = 2;
    context.startTransient(1000, timeStep);
    unit.coilHeatCapacity = 1e5f;
    unit.setMeasuredTemperatures(
        {.heatGain = -30000, .heatCapacityFlow = 6000, .outletTemperature = 22, .inletTemperature = 27});
    EXPECT_TRUE(controller.resetPending);
    controller.currentOutput = controller.resetOutput;
    EXPECT_NEAR(unit.outletTemperature({6000, 27}), 22, 0.05) << "it starts in balance";

    const double start = unit.coilTemperature;
    controller.currentOutput = 0;
    double fromAir = 0;
    for (int step = 0; step < 400; ++step) {
        unit.outletTemperature({6000, 27});
        unit.outletTemperature({6000, 27}); // a further outer iteration redoes the step
        fromAir -= unit.currentValue() * timeStep;
        unit.endTimeStep();
    }
    EXPECT_GT(unit.coilTemperature, start + 3);
    verifyRelative("unit-ride-through-energy", fromAir, 1e5 * (unit.coilTemperature - start), 1e-3);
}

TEST_F(CoolingUnit, WarmsItsChilledWaterUntilTheChillerBringsItBack)
{
    context.startTransient(100, 10);
    unit.maxCoolantFlow = 0;
    unit.unitFan.ratedPower = 2790;
    auto& system = context.add<ChilledWater>();
    system.chillerCurve = -1;
    system.systemMass = 1000;
    system.setPoint = system.systemTemperature = 10;
    system.acuIndices = {unit.index};
    for (int iteration = 0; iteration < 3; ++iteration)
        unit.outletTemperature({6000, 27});
    system.update();
    EXPECT_NEAR(system.systemTemperature, 10.15, 1e-5);

    system.chillerCurve = context.addCurve({{0, 1e6f}}).index;
    system.update();
    EXPECT_EQ(system.systemTemperature, 10);
}

TEST_F(CoolingUnit, SettlesOnItsLogicalCircuit)
{
    unit.logicalHeatLoad = 40000;
    unit.logicalFlowRate = 5;
    unit.logicalSupplyTemperature = 30;
    unit.maxPowerOption = ACUCooling::MaxPowerOption::Curve;
    unit.maxPowerCurve = context.addCurve({{10, 0}, {40, -120000}}).index;
    unit.setMeasuredTemperatures({});
    for (int iteration = 0; iteration < 30; ++iteration)
        unit.updateLogicalOperation();
    EXPECT_NEAR(unit.resultValue(0), 20, 1e-3);
    EXPECT_NEAR(unit.currentValue(), -40000, 1);
}

TEST_F(CoolingUnit, UsesOutsideAirThenSprayThenTheCoil)
{
    unit.airAirEffectiveness = 0.6f;
    unit.internalReferenceFlow = unit.externalReferenceFlow = unit.externalMaximumFlow = 5;
    unit.externalTemperature = 25;
    unit.externalHumidity = 30;
    unit.airAirThreshold = 0.3f;
    unit.adiabaticThreshold = 0.6f;
    unit.adiabaticEfficiency = 0.9f;
    unit.adiabaticMaxWaterFlow = 1e-3f;
    unit.adiabaticWaterTemperature = 25;
    unit.hasDxHeatRejection = true;
    unit.dxCop = 4;
    const auto supplyAt = [&](float demand) {
        controller.currentOutput = demand;
        return unit.outletTemperature({6000, 35});
    };

    EXPECT_EQ(supplyAt(0), 35);
    EXPECT_EQ(unit.externalAirOutTemperature, 25);
    EXPECT_NEAR(supplyAt(0.3f), 29, 1e-3);
    EXPECT_NEAR(unit.externalAirOutTemperature, 31, 1e-3);
    EXPECT_EQ(unit.waterEvaporated, 0);

    // The wet bulb of 25 °C and 30 % is 14.5 °C, and the spray goes nine tenths of the way.
    const float sprayed = supplyAt(0.6f);
    EXPECT_NEAR(unit.externalAirInWetBulb, 14.5, 0.15);
    EXPECT_NEAR(unit.externalCoilAirOnTemperature, 15.55, 0.3);
    EXPECT_NEAR(sprayed, 35 - 0.6 * (35 - unit.externalCoilAirOnTemperature), 1e-3);
    EXPECT_EQ(unit.mechanicalCooling, 0);

    EXPECT_NEAR(supplyAt(0.8f), sprayed - 5, 1e-3);
    const double taken = 6000 * (35 - unit.outTemperature) + 30000.0 / 4;
    EXPECT_NEAR(6000 * (unit.externalAirOutTemperature - 25) + 2.45e6 * unit.waterEvaporated, taken, 1);
}

TEST(IndirectAirCooling, KeepsToItsEffectivenessAndItsWater)
{
    IndirectAirCoolingStages stages{
        .effectiveness = 0.6f,
        .internal = {.flow = 5, .density = 1.2f, .specificHeat = 1000, .inletTemperature = 35},
        .external = {.flow = 2.5f, .density = 1.2f, .specificHeat = 1000, .inletTemperature = 25},
        .externalInletHumidity = 30};
    EXPECT_NEAR(stages.solve().heat, -0.6 * 3000 * 10, 0.1) << "without reference flows";
    stages.internal.referenceFlow = 10;
    stages.external.referenceFlow = 5;
    EXPECT_NEAR(stages.effectivenessAtFlows(), 1 - std::pow(0.4, std::pow(0.5, 0.8)), 1e-6);

    stages.adiabaticFraction = 1;
    stages.evaporatorEfficiency = 0.8f;
    stages.waterFlow = 1e-3f;
    const float oneStage = stages.solve().heat;
    stages.stageCount = 4;
    EXPECT_LT(stages.solve().heat, oneStage);
    stages.waterFlow = 2e-6f;
    EXPECT_NEAR(stages.solve().waterEvaporated, 0.002, 1e-8);

    stages.adiabaticFraction = 0;
    stages.external.inletTemperature = 40;
    EXPECT_EQ(stages.solve().heat, 0);
}

} // namespace
