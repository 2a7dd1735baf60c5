#include "Ventrix/Monitors/TerminationFactor.h"

#include "Support/Records.h"
#include "Ventrix/Monitors/Monitor.h"
#include "Ventrix/Monitors/Sensor.h"

#include <cmath>

using namespace Ventrix;
using namespace Support;

namespace {

class Termination : public testing::Test {
public:
    Termination()
    {
        monitor.history.enabled[4] = monitor.history.inTermination[4] = true;
        test.strategy = TerminationStrategy::MonitorsOnly;
    }

    bool prepare() { return test.prepare(lists, std::array<const Monitor*, 1>{&monitor}); }

    /// The number of outer iterations until the test holds; 0 when 200 do not suffice.
    int iterationsFor(float& watched, float (*valueAt)(int), float residual = 100)
    {
        prepare();
        for (int i = 0; i < 200; ++i) {
            watched = valueAt(i);
            if (test.isConverged([&](float multiplier) { return residual < multiplier; }))
                return i + 1;
        }
        return 0;
    }

    AttributeLists lists;
    Monitor monitor;
    TerminationFactor test;
};

float flat(int)
{
    return 20;
}

float drifting(int i)
{
    return 20 + 0.002f * i;
}

} // namespace

TEST(StatisticalData, FitsAKnownLine)
{
    StatisticalData data;
    for (const StatisticalData::Sample sample : {StatisticalData::Sample{0, 99}, {1, 6}, {2, 5}, {3, 7}, {4, 10}})
        data.add(sample);
    data.dropOldest();
    const LinearFit line = data.fit();
    EXPECT_DOUBLE_EQ(line.slope, 1.4);
    EXPECT_DOUBLE_EQ(line.intercept, 3.5);
    EXPECT_NEAR(line.sumOfSquares, 4.2, 1e-12);
    EXPECT_EQ(line.range, 5);
}

TEST_F(Termination, MonitorsMustBeFlatAndQuietForAWholeWindow)
{
    float& value = monitor.values[4];
    EXPECT_EQ(iterationsFor(value, flat), 20);
    EXPECT_EQ(iterationsFor(value, [](int i) { return i < 30 ? float(i) : 1000.0f; }), 50);
    EXPECT_EQ(iterationsFor(value, drifting), 0);
    EXPECT_EQ(iterationsFor(value, [](int) { return std::nanf(""); }), 0);

    test.gradientTolerance = 1;
    EXPECT_EQ(iterationsFor(value, [](int i) { return 20 + i % 2 * 0.1f; }), 20);
    EXPECT_EQ(iterationsFor(value, [](int i) { return 20 + i % 2 * 2.0f; }), 0);
    EXPECT_EQ(iterationsFor(value, [](int i) { return -20 + i % 2 * 2.0f; }), 0) << "a negative mean is no excuse";
}

TEST_F(Termination, ConvergedMonitorsLoosenTheResidualTest)
{
    Sensor& sensor = lists.emplace<Sensor>();
    sensor.solutionTermination = sensor.history()->active = true;
    test.strategy = TerminationStrategy::ResidualsAndMonitors;
    EXPECT_EQ(iterationsFor(sensor.currentValue, flat, 5), 20);
    EXPECT_EQ(iterationsFor(sensor.currentValue, flat, 15), 0);
    EXPECT_EQ(iterationsFor(sensor.currentValue, drifting, 5), 0);
    EXPECT_EQ(iterationsFor(sensor.currentValue, drifting, 0.5f), 1);
}

TEST_F(Termination, FallsBackToResidualsWithNothingToWatch)
{
    monitor.history.inTermination[4] = false;
    lists.emplace<Sensor>().solutionTermination = true; // its history is off
    EXPECT_FALSE(prepare());
    EXPECT_EQ(test.strategy, TerminationStrategy::ResidualsOnly);
    EXPECT_TRUE(prepare());
}

TEST_F(Termination, TransientStopWatchesTemperaturesOnly)
{
    Sensor& temperature = lists.emplace<Sensor>();
    Sensor& pressure = lists.emplace<Sensor>();
    pressure.variableName = "Pressure";
    temperature.transientTermination = pressure.transientTermination = monitor.history.inTransientStop[4] = true;
    test.useTransientStop = true;
    test.transientStopTemperature = temperature.currentValue = 40;
    pressure.currentValue = 100;
    prepare();
    EXPECT_FALSE(test.transientStopReached());
    for (float* value : {&temperature.currentValue, &monitor.values[4]}) {
        *value = 41;
        EXPECT_TRUE(test.transientStopReached());
        *value = 0;
    }
}

TEST(TerminationSettings, EveryFormOfTheBlock)
{
    const std::string version2 = "  Termination Factor Version 2\n", noStop = "    Use Transient Stop= No\n";
    const std::string options = "    Use Reference Values= No\n    Use Solid Cell Correction= No\n    Use Cell Flux= ";
    const std::string limits = "    Gradient Tolerance= 0.5\n    Minimum Mean Sum of Squares= 0.25\n"
                               "    Termination Factor Weighting= 3\n    Number of Monitor Values= ";
    const std::string full = version2 + "    Residuals and Monitors\n    2\n" + options + "Yes\n" + limits +
                             "7\n    Use Transient Stop= Yes\n    Transient Stop Temperature= 35\n";
    const std::string defaults = version2 + "    Residuals Only\n    1\n" + options + "No\n" + noStop;
    const std::pair<std::string, std::string> cases[] = {
        {full, full},
        {"", defaults},
        {"  Termination Factor Version 1\n    Monitors Only\n    1\n" + limits + "1\n", defaults},
        {"  Termination Factor\n    0.5\n    Use Cell Flux= Yes\n",
         version2 + "    Residuals Only\n    0.5\n" + options + "Yes\n" + noStop},
    };
    for (const auto& [text, written] : cases) {
        TerminationFactor settings;
        readExactly(text, [&](std::istream& in) { settings.read(in); });
        std::ostringstream out;
        settings.write(out);
        EXPECT_EQ(out.str(), written);
    }
    std::istringstream bad("  Termination Factor\n    x\n");
    EXPECT_EQ(errorOf([&] { TerminationFactor().read(bad); }), "Error reading termination factor\n");
}
