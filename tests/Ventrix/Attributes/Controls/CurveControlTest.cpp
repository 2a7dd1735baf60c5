#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Controls/CurveArrayControl.h"
#include "Ventrix/Attributes/Controls/CurveTransitionControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using namespace Support;
using testing::HasSubstr;

class Controls : public testing::Test, public TestAttributeContext {};

TEST_F(Controls, QuantityIsARelaxedWeightedSum)
{
    auto& control = add<CurveControl>(); // without points it hands its input on
    control.controlVariable.fixedComponent = 1;
    control.controlVariable.entries = {{0, 1.0f, 0, "Pressure"}, {1, -0.5f, 0, "Pressure"}};
    regionValues = {{{0, "Pressure"}, 10}, {{1, "Pressure"}, 4}};
    EXPECT_EQ(control.evaluate(100), 109);

    regionValues[{0, "Pressure"}] = 18;
    EXPECT_EQ(control.controlVariable.currentValue(true), 17);
    EXPECT_EQ(control.evaluate(), 13);

    // A restart goes on relaxing from the saved input.
    auto& restarted = readAttribute<CurveControl>(lists, settingsText(control), 10);
    readExactly(stateText(control), [&](std::istream& in) { restarted.readState(in, 10); });
    restarted.commitStep();
    EXPECT_EQ(restarted.evaluate(), 15);
    EXPECT_EQ(control.evaluate(), 15);
}

TEST_F(Controls, OneSampleServesManyOffsets)
{
    auto& control = add<CurveControl>(Curve{{0, 0}, {100, 200}});
    control.setDllMultiplier(add<ValueControl>(3.0f).index);
    control.controlVariable.fixedComponent = 10;
    const auto sample = control.sample();
    EXPECT_FLOAT_EQ(control.valueAt(sample, 5), 90);
    EXPECT_FLOAT_EQ(control.valueAt(sample, 20), control.evaluate(20));
}

TEST_F(Controls, ScheduleIsReadAtTheEndOfTheStepOrAveragedOverIt)
{
    const Curve pulse{{0, 0}, {12, 0}, {12, 5}, {14, 5}, {14, 0}, {30, 8}};
    auto& atTime = addCurve(pulse, LookupType::Time);
    auto& overStep = addCurve(pulse, LookupType::TimeInterval);
    startTransient(30, 10);
    nextTimeStep();
    EXPECT_FLOAT_EQ(atTime.evaluate(), 3);
    EXPECT_FLOAT_EQ(overStep.evaluate(), (2 * 5 + 6 * 1.5f) / 10);
}

TEST_F(Controls, HysteresisHoldsTheUpperValueOnTheWayDown)
{
    auto& thermostat = addCurve({{0, 0}, {10, 0}, {10, 1}, {20, 1}});
    thermostat.hysteresis = 2;
    const std::pair<float, float> walk[] = {{5, 0},    {9, 0}, {8.5f, 0}, {12, 1}, {9, 1},
                                            {9.5f, 1}, {8, 1}, {7.9f, 0}, {9, 0}};
    for (const auto& [input, output] : walk)
        EXPECT_EQ(thermostat.evaluate(input), output) << "at " << input;

    startTransient(10, 1);
    EXPECT_EQ(thermostat.evaluate(12), 1);
    ++iterations.currentIteration;
    EXPECT_EQ(thermostat.evaluate(0), 1) << "frozen within the time step";
    nextTimeStep();
    EXPECT_EQ(thermostat.evaluate(0), 0);
}

TEST_F(Controls, ArrayBlendsNeighbouringCurves)
{
    auto& map = add<CurveArrayControl>();
    EXPECT_EQ(map.evaluate(15), 0);
    map.curves = {{10, {{0, 0}, {4, 4}}}, {20, {{0, 0}, {4, 12}}}, {30, {{0, 100}}}};
    map.curveVariable.fixedComponent = 2;
    map.setDllMultiplier(add<ValueControl>(2.0f).index);
    for (const auto& [input, output] : {std::pair{5, 2}, {15, 8}, {20, 12}, {35, 100}})
        EXPECT_FLOAT_EQ(map.evaluate(float(input)), float(output)) << "at " << input;

    CurveArrayControl other = map;
    other.curves[0].curve = other.curves[0].curve.scaled(1, 3);
    EXPECT_TRUE(map.sameCurvesAs(&other));
    EXPECT_FALSE(map.equals(other));
    other.curves[1].curve = other.curves[1].curve.scaled(2, 1);
    EXPECT_FALSE(map.sameCurvesAs(&other));
    EXPECT_EQ(errorOf([&] { readAttribute<CurveArrayControl>(lists, " \n", 10); }),
              "Error reading curve array control name\n");
}

TEST(TransitionTable, TakesEveryThresholdBetweenTheInputs)
{
    const std::vector<Transition> band{{0, 1, 10}, {1, 0, 5}}, stairs{{0, 1, 10}, {1, 2, 20}},
        toggle{{0, 1, 10}, {1, 0, 10}};
    const struct {
        std::vector<Transition> transitions;
        int start;
        float from, to;
        int end;
    } cases[] = {{band, 0, 8, 12, 1},   {band, 1, 12, 7, 1},    {band, 1, 7, 4, 0},
                 {band, 0, 8, 10, 0},   {band, 0, 10, 11, 1},   {stairs, 0, 5, 25, 2},
                 {toggle, 0, 5, 15, 0}, {toggle, 0, 10, 15, 1}, {{{0, 2, 20}, {0, 1, 10}}, 0, 25, 5, 1}};
    for (const auto& c : cases) {
        TransitionTable table{c.transitions, c.start};
        table.update(c.from, c.to);
        EXPECT_EQ(table.current, c.end) << c.from << " to " << c.to;
    }
}

TEST(TransitionTable, RefusesACycleOnOneThreshold)
{
    std::istringstream in("N= 3\n0 1 10\n1 2 10\n2 0 10\n");
    TransitionTable table;
    EXPECT_THAT(errorOf([&] { table.describe(Record(in, 1), "N=", ""); }), HasSubstr("cycle"));
    EXPECT_THAT(errorOf([&] { table.update(5, 15); }), HasSubstr("cycle"));
}

TEST_F(Controls, TransitionControlSwitchesCurvesAndResumesFromItsState)
{
    auto& throttle = add<CurveTransitionControl>();
    throttle.curves = {{{0, 1}}, {{0, 0.5f}}};
    throttle.table.transitions = {{0, 1, 90}, {1, 0, 80}, {1, 2, 120}};
    auto& restarted = readAttribute<CurveTransitionControl>(lists, settingsText(throttle), 10);

    EXPECT_EQ(throttle.evaluate(95), 1) << "the first input crosses nothing";
    EXPECT_EQ(throttle.evaluate(85), 0.5f);
    readExactly(stateText(throttle), [&](std::istream& in) { restarted.readState(in, 10); });
    EXPECT_EQ(restarted.evaluate(75), 1);
    EXPECT_THROW(throttle.evaluate(130), std::out_of_range);
}

TEST_F(Controls, ValueControlsMultiplyAlongTheirChainButNotInACircle)
{
    auto& load = add<ValueControl>(2.0f);
    auto& share = add<ValueControl>(3.0f);
    auto& schedule = addCurve({{0, 0}, {10, 10}}, LookupType::Time);
    load.setDllMultiplier(share.index);
    share.setTransientMultiplier(schedule.index);
    startTransient(10, 5);
    EXPECT_EQ(load.value(), 30);

    schedule.setDllMultiplier(load.index);
    EXPECT_THAT(errorOf([&] { lists.resolveReferences(); }), HasSubstr("lead back"));
    EXPECT_THAT(errorOf([&] { load.value(); }), HasSubstr("lead back"));
    schedule.setDllMultiplier(99);
    lists.resolveReferences();
    EXPECT_EQ(load.value(), 30);
}
