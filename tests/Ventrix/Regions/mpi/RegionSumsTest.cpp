#include "../RegionFixture.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {
namespace {

using RegionSums = RegionFixture;

// Ranks 0 and 1 own a row each and see the other in their halo. Any further rank holds nothing of the regions.
TEST_F(RegionSums, EveryRankGetsTheWholeRegionWithEachItemOnce)
{
    const bool holdsItems = Mpi::rank() < 2;
    const std::vector<int> cells = holdsItems ? std::vector{0, 4} : std::vector<int>();
    FaceRegion& face = faces(top, "Inlet", cells);
    auto& volume = top.add<VolumeRegion>("Block", cells);
    grid.haloCells().set(Mpi::rank() == 0 ? 4 : 0);
    finish();
    if (holdsItems)
        face.faceFlows = {3, -1};
    Variable temperature("Temperature");
    temperature.values = {10, 0, 0, 0, 30, 0, 0, 0};

    EXPECT_EQ(face.globalFaceCount, 2);
    EXPECT_FLOAT_EQ(face.totalArea, 4);
    EXPECT_FLOAT_EQ(volume.volume, 4);

    NullVariableModifier plain(&temperature);
    EXPECT_FLOAT_EQ(volume.EvaluateMonitor(plain).value, 25);
    EXPECT_FLOAT_EQ(face.EvaluateMonitor(plain, {MonitorWeighting::Flow}).value, 15);
    EXPECT_FLOAT_EQ(face.EvaluateMonitor(plain, {MonitorWeighting::Flow, MonitorStatistic::UpperPart, 0.8f}).value, 30);
    EXPECT_THAT(face.FaceValuesOf(plain), testing::ElementsAre(10, 30));

    volume.CalculateFieldStatistics(temperature);
    EXPECT_EQ(volume.monitor.values[Monitor::MinSolidTemperature], 10);
    EXPECT_EQ(volume.monitor.values[Monitor::MaxSolidTemperature], 30);

    FlowTotals totals;
    std::vector<ProjectError> errors;
    top.AddFlowTotals(0, totals, errors);
    EXPECT_TRUE(totals.inflow == 3 && totals.outflow == -1 && totals.inflowFaces == 1);
}

} // namespace
} // namespace Ventrix
