#include "Ventrix/Attributes/Heat/Heat.h"

#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Monitors/Sensor.h"

using namespace Ventrix;

namespace {

class HeatSource : public testing::Test {
protected:
    Sensor& senseWithOneSensor()
    {
        heat.controlType = Heat::ControlType::Sensors;
        heat.sensorGroup.members = {{0, 1}};
        return context.add<Sensor>();
    }

    Support::TestAttributeContext context;
    Heat& heat = context.add<Heat>();
};

TEST_F(HeatSource, EachDataTypeTakesItsOwnMultipliers)
{
    heat.value = 100;
    heat.transientCurve = context.addCurve({{0, 3}}).index;
    heat.dllMultiplierIndex = context.add<ValueControl>(2.0f).index;
    const std::pair<HeatDataType, float> cases[] = {{HeatDataType::HeatLoad, 600},
                                                    {HeatDataType::SubRegionHeat, 600},
                                                    {HeatDataType::SupplyTemperature, 102},
                                                    {HeatDataType::ControlledHeat, 100},
                                                    {HeatDataType::FixedTemperature, 6}};
    for (const auto& [type, expected] : cases) {
        heat.dataType = type;
        EXPECT_EQ(heat.currentValue(), expected);
        EXPECT_EQ(heat.appliedValue, expected);
    }
}

TEST_F(HeatSource, AControllerReplacesTheScheduleButNotTheTemperatureCurve)
{
    heat.value = -100;
    heat.transientCurve = context.addCurve({{0, 3}}).index;
    heat.temperatureCurve = context.addCurve({{20, 1}, {40, 2}}).index;
    senseWithOneSensor().currentValue = 30;
    auto& controller = context.add<Controller>();
    controller.currentOutput = 0.5f;
    heat.controllerIndex = controller.index;
    EXPECT_FLOAT_EQ(heat.currentValue(), -75);
    heat.controllerResponseCurve = context.addCurve({{0, 0}, {1, 0.2f}}).index;
    EXPECT_FLOAT_EQ(heat.currentValue(), -15);

    heat.registerWithController();
    const auto estimate = controller.gainEstimates.at({RegionAttributeType::Heat, 0});
    EXPECT_EQ(estimate.gain, -100);
    EXPECT_EQ(estimate.weight, 100);
}

TEST_F(HeatSource, TheAirCarriesTheHeatAway)
{
    heat.value = 5000;
    EXPECT_NEAR(heat.outletTemperature({0.35f * 1.19f * 1005, 18}), 29.95, 0.01);
    EXPECT_EQ(heat.outletTemperature({0, 18}), 18);
    heat.dataType = HeatDataType::SupplyTemperature;
    heat.value = 12;
    EXPECT_EQ(heat.outletTemperature({0, 18}), 12);
}

TEST_F(HeatSource, TheSurfaceFluxFollowsTheSchedule)
{
    context.startTransient(2, 1);
    heat.value = 100;
    heat.transientCurve = context.addCurve({{0, 0}, {2, 2}}, LookupType::Time).index;
    EXPECT_EQ(heat.controlledValue(), 0);
    heat.heatedArea = 4;
    EXPECT_EQ(heat.controlledValue(), 25);
    context.nextTimeStep();
    EXPECT_EQ(heat.controlledValue(), 50);
}

TEST_F(HeatSource, PowerMapsSwitchWithHysteresisAcrossARestart)
{
    heat.powerMaps = {{{3, 10.0f}}, {{3, 4.0f}}};
    heat.powerMapTransitions.transitions = {{0, 1, 80}, {1, 0, 60}, {0, 2, 10}};
    heat.powerMapResponseCurve = context.addCurve({}).index;
    Sensor& sensor = senseWithOneSensor();
    const auto powerAt = [&](Heat& source, float temperature) {
        sensor.currentValue = temperature;
        return source.valueAt(source.controlState(), 3);
    };
    EXPECT_EQ(powerAt(heat, 70), 10); // the first reading crosses nothing

    auto& restarted = Support::readAttribute<Heat>(context.lists, Support::settingsText(heat), 59);
    Support::readExactly(Support::stateText(heat), [&](std::istream& in) { restarted.readState(in, 59); });
    EXPECT_EQ(powerAt(restarted, 85), 4);
    EXPECT_EQ(powerAt(restarted, 70), 4);
    EXPECT_EQ(powerAt(restarted, 55), 10);
    EXPECT_EQ(restarted.valueAt(2, 3), 0);
}

TEST_F(HeatSource, PowerMapsFollowTheNumberingOfTheGrid)
{
    const std::vector<PowerMap> maps = {{{0, 6.0f}, {2, 3.0f}}};
    heat.powerMaps = maps;
    heat.powerMapType = Heat::PowerMapKey::Face;
    const std::vector<int> cells = {0}, faces = {-1, 0, 1};
    heat.saveState({.cells = cells, .faces = faces});
    EXPECT_EQ(heat.powerMaps[0], (PowerMap{{1, 3.0f}}));
    heat.restoreState();
    EXPECT_EQ(heat.powerMaps, maps);

    heat.powerMapType = Heat::PowerMapKey::Cell;
    EXPECT_THROW(heat.saveState({.cells = cells, .faces = faces}), std::runtime_error);
    const std::vector<int> children = {4, 5, 6, 7, 0}, offsets = {0, 3, 4, 5};
    heat.remapState({.cells = {children, offsets}});
    EXPECT_EQ(heat.powerMaps[0], (PowerMap{{0, 3.0f}, {4, 2.0f}, {5, 2.0f}, {6, 2.0f}}));
}

TEST(ThermalResistance, IsScaledLikeTheEnergyEquation)
{
    // Air of 1005 J/(kg K) through 0.5 m²K/W: a conductance of 2 W/(m² K) is 2/1005 kg/(m² s).
    ThermalResistance pad;
    pad.value = 0.5f;
    EXPECT_FLOAT_EQ(1 / pad.scaledValue(1005, ThermalResistance::Side::Second), 2.0f / 1005);
    pad.secondaryValue = 0;
    EXPECT_EQ(pad.scaledValue(1005, ThermalResistance::Side::Second), 0);
    EXPECT_FLOAT_EQ(1 / pad.scaledValue(1005), 2.0f / 1005);
}

} // namespace
