#include "Ventrix/Attributes/Flow/FixFlow.h"

#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FlowRelaxationSettings.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/VolumeRegion.h"
#include "Ventrix/Variables/Variable.h"

#include <deque>

using namespace Ventrix;

namespace {

class FixedFlows : public testing::Test {
protected:
    /// A fixed flow on a region whose number is the flow's index.
    FixFlow& addFlow(FixFlowOption option, float flowValue = 0)
    {
        auto& flow = context.add<FixFlow>();
        flow.option = option;
        flow.flowValue = flowValue;
        regions.emplace_back().attach(flow);
        context.regions.push_back(&regions.back());
        return flow;
    }

    FixFlow& addCoupledFlow(std::vector<int> sources, std::vector<float> weights)
    {
        auto& coupling = context.add<RegionCoupling>();
        coupling.coupledRegions = std::move(sources);
        coupling.weights = std::move(weights);
        FixFlow& flow = addFlow(FixFlowOption::Coupling);
        flow.couplingIndex = coupling.index;
        return flow;
    }

    /// 2 m³/s in free air, none against 100 Pa, which is the pressure of region 0.
    FixFlow& addCurveFlow()
    {
        CurveControl& curve = context.addCurve({{0, 2}, {100, 0}}, LookupType::RegionValues);
        curve.controlVariable.entries = {{.regionIndex = 0, .weight = 1, .variableName = "Pressure"}};
        FixFlow& flow = addFlow(FixFlowOption::CurveControl, 2);
        flow.curveControlIndex = curve.index;
        return flow;
    }

    FanControl& addFan(FixFlow& flow, float speed)
    {
        auto& fan = context.add<FanControl>();
        fan.ratedSpeed = 1000;
        fan.fixedSpeed = speed;
        flow.fanControlIndex = fan.index;
        return fan;
    }

    void iterate(float pressure = 0)
    {
        context.regionValues[{0, "Pressure"}] = pressure;
        for (FixFlow* flow : context.lists.all<FixFlow>())
            flow->updated = false;
        for (FixFlow* flow : context.lists.all<FixFlow>())
            flow->updateFlowRate(flow->index);
    }

    Support::TestAttributeContext context;
    std::deque<VolumeRegion> regions;
};

TEST_F(FixedFlows, EverySourceWritesTheQuantityThatGoverns)
{
    context.add<Controller>().currentOutput = 0.25f;
    const int schedule = context.addCurve({{0, 3}}).index;
    const int user = context.add<ValueControl>(2.0f).index;
    FixFlow& given = addFlow(FixFlowOption::FlowRate, -2);
    FixFlow& curved = addCurveFlow();
    FixFlow& coupled = addCoupledFlow({0, 17}, {-0.5f, 1});
    FixFlow& controlled = addFlow(FixFlowOption::Controller, 8);
    controlled.controllerIndex = 0;
    FixFlow& fanned = addFlow(FixFlowOption::FlowRate, -4);
    addFan(fanned, 500);
    FixFlow& external = addFlow(FixFlowOption::External, 1);

    for (const bool useMassFlow : {false, true}) {
        for (FixFlow* flow : context.lists.all<FixFlow>()) {
            flow->useMassFlow = useMassFlow;
            flow->transientCurve = schedule;
            flow->dllMultiplierIndex = user;
            flow->relaxation = 1;
            flow->flow = flow->massFlow = 99;
        }
        iterate(75);
        for (const auto& [flow, expected] : {std::pair{&given, -12}, {&curved, 3}, {&coupled, 36}, {&controlled, 12},
                                             {&fanned, -12}, {&external, 99}}) {
            EXPECT_EQ(flow->governingFlow(), expected);
            EXPECT_EQ(useMassFlow ? flow->flow : flow->massFlow, 99);
        }
        EXPECT_EQ(curved.flowRatio, 0.25f);
    }
}

TEST_F(FixedFlows, ACurveIsRelaxedOnceThereIsAnOldFlow)
{
    context.projectSettings.adjustCoefficientsForPressure = true;
    FixFlow& flow = addCurveFlow();
    flow.dMdPOption = FixFlow::DmDpOption::FromCurve;
    iterate(50);
    EXPECT_FLOAT_EQ(flow.flow, 1);
    EXPECT_FLOAT_EQ(flow.dMdP, -0.02f);
    iterate(0);
    flow.updateFlowRate(0); // a second call in the same iteration changes nothing
    EXPECT_FLOAT_EQ(flow.flow, 1.1f);

    FixFlow& restarted = addCurveFlow();
    addFan(restarted, 1000);
    Support::readExactly(Support::stateText(flow), [&](std::istream& in) { restarted.readState(in, 18); });
    restarted.commitStep();
    iterate(0);
    EXPECT_FLOAT_EQ(restarted.flow, 1.19f);
}

TEST_F(FixedFlows, FlowsCoupledInARingSeeTheOldValue)
{
    FixFlow& a = addCoupledFlow({1}, {2});
    FixFlow& b = addCoupledFlow({0}, {3});
    a.flow = 1;
    iterate();
    EXPECT_EQ(b.flow, 3);
    EXPECT_EQ(a.flow, 6);
}

TEST_F(FixedFlows, AFanObeysTheFanLawsAgainstASystemCurve)
{
    // Against dp = 50 Q² the fan delivers 1 m³/s at full speed, so half of that at half speed, for an eighth the power.
    context.projectSettings.adjustCoefficientsForPressure = true;
    FixFlow& flow = addCurveFlow();
    FanControl& fan = addFan(flow, 0);
    fan.deratingType = FanControl::DeratingType::Controller;
    fan.powerType = FanControl::PowerType::SpeedExponent;
    fan.ratedPower = 80;
    fan.powerExponent = 3;
    auto& controller = context.add<Controller>();
    fan.controllerIndex = controller.index;
    for (const float speed : {1.0f, 0.5f, 0.0f}) {
        controller.currentOutput = speed;
        for (int i = 0; i < 200; ++i)
            iterate(50 * flow.flow * flow.flow);
        EXPECT_NEAR(flow.flow, speed, 1e-5);
        EXPECT_NEAR(fan.deltaP, 50 * speed * speed, 1e-3);
        EXPECT_FLOAT_EQ(fan.power(), 80 * speed * speed * speed);
        EXPECT_FLOAT_EQ(flow.dMdP, speed > 0 ? -0.02f / speed : 0);
    }
    flow.registerWithController();
    EXPECT_EQ(controller.gainEstimates.at({RegionAttributeType::FanControl, 0}).weight, 2);
}

TEST_F(FixedFlows, AFanFollowsItsSensor)
{
    FixFlow& flow = addFlow(FixFlowOption::FlowRate, -4);
    FanControl& fan = addFan(flow, 0);
    fan.deratingType = FanControl::DeratingType::TemperatureCurve;
    fan.temperatureControlType = FanControl::TemperatureControlType::Sensors;
    fan.sensorGroup.members = {{0, 1}};
    context.add<Sensor>().currentValue = 28;
    CurveControl& curve = context.addCurve({{20, 500}, {40, 1000}});
    curve.controlVariable.fixedComponent = 2;
    fan.temperatureCurve = curve.index;
    iterate();
    EXPECT_EQ(flow.flow, -3);
    EXPECT_EQ(fan.flowRate, 3);
    EXPECT_EQ(fan.operatingTemperature, 30);
    fan.ratedSpeed = 0;
    iterate();
    EXPECT_EQ(flow.flow, -4);
}

TEST_F(FixedFlows, MergedFlowsDeliverTheWeightedSum)
{
    addFlow(FixFlowOption::FlowRate, 1);
    addFlow(FixFlowOption::FlowRate, 10);
    const std::pair<FixFlow*, FixFlow*> pairs[] = {
        {&addFlow(FixFlowOption::FlowRate, 2), &addFlow(FixFlowOption::FlowRate, 6)},
        {&addCurveFlow(), &addCurveFlow()},
        {&addCoupledFlow({0}, {2}), &addCoupledFlow({1, 0}, {1, 4})}};
    for (const auto& [a, b] : pairs) {
        a->relaxation = 1;
        iterate(25);
        const float expected = 3 * (a->flow + 0.5f * b->flow);
        ASSERT_TRUE(a->canMergeWith(*b));
        a->mergeFrom(*b, 0.5f);
        a->scale(3);
        iterate(25);
        EXPECT_FLOAT_EQ(a->flow, expected);
    }
    EXPECT_FALSE(pairs[0].first->canMergeWith(*pairs[1].first));
    pairs[0].second->useMassFlow = true;
    pairs[1].second->transientCurve = 0;
    context.find<RegionCoupling>(1)->couplingType = RegionCoupling::Type::Displaced;
    for (const auto& [a, b] : pairs)
        EXPECT_FALSE(a->canMergeWith(*b));
}

TEST_F(FixedFlows, RelaxationSettingsReachFlowsDevicesAndThePressure)
{
    const std::string device = "  Device Pressure Relaxation\n    Adjust= Yes\n    Automatic= No\n"
                               "    Linear Relaxation= 0.25\n";
    const std::string rate = "  Flow Rate Relaxation\n    Adjust= Yes\n    Linear Relaxation= 0.75\n";
    FlowRelaxationSettings settings;
    Support::readExactly(rate, [&](std::istream& in) { settings.read(in); });
    EXPECT_FALSE(settings.deviceAdjust);
    Support::readExactly(device + rate, [&](std::istream& in) { settings.read(in); });
    std::ostringstream written;
    settings.write(written);
    EXPECT_EQ(written.str(), device + rate);

    Variable pressure;
    context.variables["Pressure"] = &pressure;
    FixFlow& curved = addCurveFlow();
    auto& leak = context.add<DeviceResistance>();
    regions[0].attach(leak);
    settings.apply(context, context.regions);
    EXPECT_EQ(std::tuple(curved.relaxation, leak.relaxation, pressure.outerLinearRelaxation), std::tuple(0.75, 0.25, 1));

    context.add<Sensor>().variableName = "Pressure";
    context.add<Controller>().controlSensors.members = {{0, 1}};
    settings.apply(context, context.regions);
    EXPECT_EQ(pressure.outerLinearRelaxation, 0.5f);
}

} // namespace
