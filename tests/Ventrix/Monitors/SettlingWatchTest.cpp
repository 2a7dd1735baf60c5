#include "Ventrix/Monitors/SettlingWatch.h"

#include "Support/BoxGrid.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <numbers>

using namespace Ventrix;

namespace {

/// Two solids, one at 20 °C throughout and one about 30 °C whose temperature follows a course, watched for 1,500
/// iterations with the residuals below their stop and no longer falling. The range is 10 K, so a value settles with
/// 0.02 K to go.
bool settlesAfterItsCourse(const std::function<double(int)>& course)
{
    RegionCntrl regions;
    CompositeRegion& still = regions.topRegion().add<CompositeRegion>("Still");
    CompositeRegion& moving = regions.topRegion().add<CompositeRegion>("Moving");
    regions.numberRegions();
    still.monitor.values[Monitor::MeanSolidTemperature] = 20;
    const MultiLevelGrid grid = Support::boxGrid({2, 1, 1});
    const Variable temperature("Temperature");
    SettlingWatch watch;
    bool settled = false;
    for (int iteration = 1; iteration <= 1500; ++iteration) {
        moving.monitor.values[Monitor::MeanSolidTemperature] = static_cast<float>(30 + course(iteration));
        watch.observe(regions, {}, 0.5);
        settled = watch.isSettled(temperature, nullptr, grid, SettlingWatch::usualFactor);
    }
    return settled;
}

double swing(int iteration, double amplitude, double period = 300)
{
    return amplitude * std::sin(2 * std::numbers::pi * iteration / period);
}

} // namespace

/// A value that swings or jitters about a level that no longer moves has at most its swing to go: within the watch's
/// share it has settled, though it never slows. A value that drifts, alone or beneath a swing, or whose swing grows,
/// is still on its way.
TEST(SettlingWatch, ASwingAboutAStillLevelSettlesWhereADriftOrAGrowingSwingDoesNot)
{
    const struct {
        const char* name;
        std::function<double(int)> course;
        bool settles;
    } cases[] = {
        {"a swing of 0.008 K", [](int i) { return swing(i, 0.008); }, true},
        {"a jitter of 0.01 K", [](int i) { return (i * 7919 % 13) / 13.0 * 0.01; }, true},
        {"a swing of 0.03 K", [](int i) { return swing(i, 0.03); }, false},
        {"a drift of 0.03 K in 1,000 iterations", [](int i) { return 3e-5 * i; }, false},
        {"a swing of 0.004 K over that drift", [](int i) { return swing(i, 0.004) + 3e-5 * i; }, false},
        {"a swing that grows to 0.008 K", [](int i) { return swing(i, 0.008 * i / 1500); }, false},
        {"a slowing of 1 K by e in 150 iterations", [](int i) { return std::exp(-i / 150.0); }, true},
        {"a slowing of 1 K by e in 400 iterations", [](int i) { return std::exp(-i / 400.0); }, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settlesAfterItsCourse(c.course), c.settles) << c.name;
}

namespace {

/// A pressure, speed or flow that moves, and one of its kind that stands beside it: of two sensors, or of the monitors of
/// two regions, the second of which is a fan on its curve. `set` gives the moving one `level` × (1 − the course's
/// share); `scale` is the greatest of the kind where that share is 4 %, as a drift leaves it.
struct Moving {
    const char* name;
    std::function<void(Region& still, Region& moving, Sensor& side, Sensor& beside, float share)> set;
    double scale;
    const char* unit;
    const char* named; ///< as the stop names it
};

Moving sensors(const char* name, const char* variable, float level, float besideLevel, const char* named, const char* unit)
{
    return {name,
            [=](Region&, Region&, Sensor& side, Sensor& beside, float share) {
                side.variableName = beside.variableName = variable;
                side.currentValue = level * (1 - share);
                beside.currentValue = besideLevel;
            },
            std::max(0.96 * std::abs(level), double(std::abs(besideLevel))), unit, named};
}

Moving monitors(const char* name, Monitor::Item item, float level, float still, const char* named, const char* unit)
{
    return {name,
            [=](Region& stillRegion, Region& moving, Sensor&, Sensor&, float share) {
                stillRegion.monitor.values[item] = still;
                moving.monitor.values[item] = level * (1 - share);
            },
            std::max(0.96 * level, double(still)), unit, named};
}

struct Watched {
    SettlingWatch::Progress progress;
    std::string named;
};

/// Watched for 1,500 iterations with the residuals below their stop and no longer falling, as `settlesAfterItsCourse`.
Watched watchedAfterItsCourse(const Moving& m, const std::function<double(int)>& share, bool onItsCurve = true)
{
    RegionCntrl regions;
    CompositeRegion& still = regions.topRegion().add<CompositeRegion>("Still");
    CompositeRegion& moving = regions.topRegion().add<CompositeRegion>("Moving");
    regions.numberRegions();
    FixFlow fan;
    fan.option = onItsCurve ? FixFlowOption::CurveControl : FixFlowOption::FlowRate;
    moving.attach(fan);
    Sensor side, beside;
    side.name = "Side";
    beside.name = "Beside";
    const std::vector<const Sensor*> watched = {&side, &beside};
    const MultiLevelGrid grid = Support::boxGrid({2, 1, 1});
    const Variable temperature("Temperature"), pressure("Pressure");
    SettlingWatch watch;
    for (int iteration = 1; iteration <= 1500; ++iteration) {
        m.set(still, moving, side, beside, static_cast<float>(share(iteration)));
        watch.observe(regions, watched, 0.5);
    }
    const SettlingWatch::Progress progress =
        watch.progressOf(temperature, &pressure, grid, SettlingWatch::usualFactor, /*findsValue=*/true);
    return {progress, SettlingWatch::nameOf(progress.flow.value, regions, watched)};
}

} // namespace

/// The pressures, speeds and flows that a solve reports settle as its temperatures do, each against the scale of its
/// kind, the greatest that is reported of it, with the same share: a drift of 4 % of the scale over 1,500 iterations
/// is still on its way, and the stop names the value and how far it has to go in its unit; a slowing of 10 % of the
/// scale by e in 200 iterations has settled. Two pressure sensors side by side at some −22 mPa, 0.24 mPa apart, are
/// weighed against their greatest, not against their range, which would hold them; the mean pressure of a region is a
/// result, and watched, only where the region is a fan on its curve.
TEST(SettlingWatch, ThePressuresSpeedsAndFlowsThatASolveReportsSettleAgainstTheScaleOfTheirKind)
{
    const Moving kinds[] = {
        sensors("two pressure sensors side by side", "Pressure", -0.022f, -0.02224f, "the pressure of the sensor Side",
                "Pa"),
        sensors("a speed sensor", "Velocity", 1, 0.5, "the speed of the sensor Side", "m/s"),
        monitors("the air that enters a region", Monitor::VolumeInflow, 1, 0.5, "the flow of the air that enters Moving",
                 "m3/s"),
        monitors("the air that leaves a region", Monitor::VolumeOutflow, 1, 0.5, "the flow of the air that leaves Moving",
                 "m3/s"),
        monitors("the drop across a resistance", Monitor::PressureDrop, 10, 5, "the pressure drop across Moving", "Pa"),
        monitors("the pressure of a fan on its curve", Monitor::MeanPressure, 100, 50, "the pressure of the fan Moving",
                 "Pa"),
    };
    const auto drift = [](int i) { return 0.04 * i / 1500; };
    for (const Moving& m : kinds) {
        SCOPED_TRACE(m.name);
        const Watched drifting = watchedAfterItsCourse(m, drift);
        EXPECT_FALSE(drifting.progress.isSettled());
        EXPECT_TRUE(drifting.progress.temperatures.isSettled()) << "no temperature moves";
        EXPECT_EQ(drifting.named, m.named);
        EXPECT_STREQ(drifting.progress.flow.unit(), m.unit);
        EXPECT_NEAR(drifting.progress.flow.allowed, SettlingWatch::farthest * m.scale, 1e-6 * m.scale);
        EXPECT_GT(drifting.progress.flow.toGo, 5 * drifting.progress.flow.allowed);

        const Watched slowing = watchedAfterItsCourse(m, [](int i) { return 0.1 * std::exp(-i / 200.0); });
        EXPECT_TRUE(slowing.progress.isSettled())
            << slowing.progress.flow.toGo << " " << m.unit << " to go, " << slowing.progress.flow.allowed << " allowed";
    }
    EXPECT_TRUE(watchedAfterItsCourse(kinds[5], drift, /*onItsCurve=*/false).progress.isSettled())
        << "the mean pressure of a fixed flow's rate";
}
