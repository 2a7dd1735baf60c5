#include "Support/TestAttributeContext.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Heat/CoolingNetwork.h"
#include "Ventrix/Attributes/Heat/EquipmentHeat.h"
#include "Ventrix/Attributes/Heat/FanHeat.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Heat/PumpHeat.h"
#include "Ventrix/Monitors/Sensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace Ventrix;
using namespace Support;

namespace {

TEST(EquipmentHeat, ItsMassCoolsExponentially)
{
    TestAttributeContext context;
    context.startTransient(500, 0.5);
    auto& server = context.add<EquipmentHeat>();
    server.value = 800;
    server.heatCapacity = 20000;
    server.thermalEffectiveness = 0.8f;
    EXPECT_EQ(server.outletTemperature({100, 20}), 28) << "steady until its mass has a temperature";
    server.setMeasuredTemperatures({.heatCapacityFlow = 100, .outletTemperature = 28, .inletTemperature = 20});
    server.endTimeStep();
    EXPECT_NEAR(server.effectiveTemperature, 30, 1e-5);

    // A mass that no measured state has set yet starts its first step from the entering air.
    auto& fresh = context.add<EquipmentHeat>();
    fresh.value = 800;
    fresh.heatCapacity = 20000;
    fresh.thermalEffectiveness = 0.8f;
    fresh.outletTemperature({100, 20});
    fresh.endTimeStep();
    EXPECT_NEAR(fresh.effectiveTemperature, (800 * 0.5 + 20000 * 20 + 0.8 * 100 * 0.5 * 20) / (0.8 * 100 * 0.5 + 20000),
                1e-4);

    server.value = 0;
    for (int step = 0; step < 1000; ++step)
        server.endTimeStep();
    verifyRelative("equipment-rise-after-two-time-constants", server.outletTemperature({100, 20}) - 20,
                   8 * std::exp(-2), 0.01);
}

TEST(EquipmentHeat, ItsLiquidShareFollowsTheResponseSurface)
{
    EquipmentHeat server;
    server.value = 1000;
    server.liquidFlowRate = 3;
    server.inTemperature = 5;
    server.liquidTemperatureIn = 7;
    const float terms[] = {4, 9, 25, 49, 2, 3, 5, 7, 6, 10, 14, 15, 21, 35, 1};
    for (int k = 0; k < 15; ++k) {
        server.liquidCoolingParameters.assign(15, 0);
        server.liquidCoolingParameters[k] = 1;
        server.updateLiquidFraction(2);
        EXPECT_NEAR(server.networkHeat(0), 10 * terms[k], 1e-3) << k;
    }
    server.liquidCoolingParameters = {0, 0, 0, 0, 5, 10};
    EXPECT_FLOAT_EQ(server.outletTemperature({2000, 20, 1, 1000}), 20 + 600.0f / 2000);
    server.liquidCoolingParameters.back() = 150;
    EXPECT_EQ(server.outletTemperature({2000, 20, 1, 1000}), 20);
}

TEST(FanAndPumpHeat, FollowTheirLaws)
{
    TestAttributeContext context;
    auto& fan = context.add<FanHeat>();
    fan.fan = {.type = FanPowerModel::Type::PowerLaw, .ratedPower = 800, .referenceFlow = 200, .exponent = 3};
    EXPECT_FLOAT_EQ(fan.outletTemperature({100, 20}), 21);
    fan.fan.type = FanPowerModel::Type::Curve;
    EXPECT_FLOAT_EQ(fan.outletTemperature({100, 20}), 28);
    fan.fan.curve = context.addCurve({{0, 0}, {1, 600}}).index;
    EXPECT_FLOAT_EQ(fan.outletTemperature({100, 20}), 23);

    PumpHeat pump;
    pump.dataType = HeatDataType::HeatRemoval;
    for (const auto& [removal, outlet] : {std::pair{25.0f, 35.0f}, {150, 20}, {0, 20}}) {
        pump.heatRemoval = removal;
        EXPECT_FLOAT_EQ(pump.outletTemperature({100, 40}), outlet);
    }
}

class Exchanger : public testing::Test {
protected:
    Exchanger()
    {
        coil.coolantFlowRate = coil.referenceCoolantFlowRate = 0.5f;
        coil.coolantHeatCapacity = 4000;
        coil.coolantInletTemperature = coil.referenceCoolantTemperature = 10;
    }

    TestAttributeContext context;
    HeatExchanger& coil = context.add<HeatExchanger>();
};

TEST_F(Exchanger, EachSideHoldsHalfItsResistance)
{
    coil.heatExchangeCoefficient = 6;
    coil.referenceAirSpeed = 2;
    EXPECT_FLOAT_EQ(coil.heatTransferRate(2), 6);
    EXPECT_NEAR(coil.heatTransferRate(2.0f / 32), 12.0 / 17, 1e-5);

    auto& valve = context.add<Controller>();
    coil.coolantFlowOption = HeatExchanger::FlowOption::Controlled;
    coil.controllerIndex = valve.index;
    EXPECT_EQ(coil.heatTransferRate(2), 0);
    valve.currentOutput = 1.0f / 32;
    EXPECT_NEAR(coil.heatTransferRate(2), 12.0 / 17, 1e-5);

    coil.coolingConfiguration = HeatExchanger::Configuration::SecondaryAir; // which has no valve
    coil.airHtcOption = HeatExchanger::AirHtcOption::Curve;
    coil.conductanceCurve = context.addCurve({{0, 0}, {4, 8}}).index;
    EXPECT_FLOAT_EQ(coil.heatTransferRate(1.5f), 3);
}

TEST_F(Exchanger, ATimeStepConservesEnergy)
{
    context.startTransient(10, 2);
    coil.totalHeatCapacity = 9000;
    coil.setDivisionCount(3);
    coil.divisionHeat = {-3000, -2000, -1000};
    coil.endTimeStep();
    const double stored =
        3000 * (std::reduce(coil.coolantTemperatures.begin(), coil.coolantTemperatures.end()) - 30) / 2;
    EXPECT_NEAR(coil.coilHeatAbsorptionRate, stored, 0.1);
    verifyRelative("exchanger-step-energy", coil.heatToCoolant() + stored, 6000, 1e-4);

    coil.coolantFlowRate = 0;
    coil.endTimeStep();
    EXPECT_NEAR(coil.coilHeatAbsorptionRate, 6000, 0.1);
    EXPECT_EQ(coil.coolantOutletTemperature, std::ranges::max(coil.coolantTemperatures));
}

TEST_F(Exchanger, RejectsTheLiquidHeatOfItsNetwork)
{
    auto& network = context.add<CoolingNetwork>();
    network.fluidDensity = 1000;
    network.fluidSpecificHeat = 4000;
    network.nodes = {{HeatExchanger::listType, 0}, {Heat::listType, 0}, {Heat::listType, 1}};
    network.connections = {{0, 1, 0.25f}, {0, 2, 0.75f}};
    auto& small = context.add<EquipmentHeat>();
    auto& large = context.add<EquipmentHeat>();
    small.value = 4000;
    large.value = 12000;
    small.liquidCoolingFraction = large.liquidCoolingFraction = 0.5f;
    context.lists.resolveReferences();

    // The coil gives 400 W/K to air at 25 °C.
    coil.divisionAirTemperatures = {25};
    for (int iteration = 0; iteration < 200; ++iteration) {
        coil.coolingPower = 400 * (coil.coolantInletTemperature - 25);
        updateCoolingNetworks(context.lists);
    }
    verifyRelative("network-heat-rejected", coil.coolingPower, 8000, 1e-4);
    EXPECT_NEAR(small.liquidTemperatureIn, 41, 1e-2);
    EXPECT_FLOAT_EQ(small.liquidFlowRate, 1.25e-4f);
    EXPECT_EQ(large.liquidHeatDissipation, 6000);
    EXPECT_NEAR(network.coolantAt(large).outletTemperature, 45, 1e-2);
}

TEST(GenericResistor, FactorsPreferTheControllerThenTheSensorsThenTheNode)
{
    TestAttributeContext context;
    auto& controller = context.add<Controller>();
    controller.currentOutput = 0.5f;
    context.add<Sensor>().currentValue = 30;
    const int tenth = context.addCurve({{0, 0}, {100, 10}}).index;

    ResistorNetwork::Node node{.currentValue = 60};
    node.source = {
        .type = ResistorNetwork::NodeSourceType::VariableHeatSource, .value = 2, .variableValueIndex = tenth};
    EXPECT_FLOAT_EQ(node.sourceStrength(&context), 12);
    node.source.sensorGroup.members = {{0, 1}};
    EXPECT_FLOAT_EQ(node.sourceStrength(&context), 6);
    node.source.controllerIndex = controller.index;
    EXPECT_FLOAT_EQ(node.sourceStrength(&context), 0.1f);
    node.source.timeFactorIndex = context.addCurve({{0, 3}}).index;
    EXPECT_FLOAT_EQ(node.sourceStrength(&context), 0.3f);

    auto& chip = context.add<GenericResistor>();
    chip.network.nodes = {{.name = "Case"}, node, {}};
    chip.network.edges = {{0, 1, 3}, {0, 1, 4, -1, controller.index}};
    chip.history()->active = true;
    chip.resolveReferences();
    EXPECT_EQ(chip.network.nodes[0].minimumResistance, 2);
    EXPECT_EQ(chip.network.nodes[2].minimumResistance, 1e20f);
    chip.recordHistory();
    EXPECT_EQ(chip.history()->values, std::vector<std::vector<float>>{{60}});
    EXPECT_EQ(chip.itemName(0), "CompactThermalModel - node");
}

} // namespace
