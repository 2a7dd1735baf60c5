#include "Ventrix/Monitors/SettlingWatch.h"

#include "Support/BoxGrid.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
