#include "Support/BoxGrid.h"
#include "Support/Records.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"

using namespace Ventrix;
using namespace Support;

namespace {

/// Two rows of two unit cells, with air crossing along y from cells 0 and 1 into cells 2 and 3 at 2 m/s.
class Duct : public testing::Test, public TestModelContext {
public:
    Duct()
    {
        grid = &cells;
        matrix = &flow;
        add<Material>();
        for (const auto name : VariableNames::velocity)
            variables.addVariable(name);
        variables.addVariable("Temperature").values = {10, 20, 30, 50};
        variables.addVariable("Pressure").values = {0, 0, 100, 200};
        variables.setSolutionMatrix(&flow);
        variables.cellVelocity[0].values.assign(4, 1.0f);
        variables.cellVelocity[1].values.assign(4, 2.0f);
        variables.cellVelocity[2].values.assign(4, 0.0f);

        flow.cellDensity = &variables.density;
        flow.Init(4);
        variables.density.values = {1.25f, 1.25f, 1, 1};
    }

    /// The middle plane, seen from the listed cells.
    FaceRegion& plane(CompositeRegion& parent, std::initializer_list<int> from)
    {
        auto& region = parent.add<FaceRegion>("Plane");
        for (const int cell : from)
            region.AddFace(cells.faceBetweenCells(cell % 2, cell % 2 + 2), cell);
        region.SetGrid(grid);
        region.SetDirection();
        return region;
    }

    float measure(Region& region, SensorDataType type, const std::string& quantity, int averageType = 0)
    {
        Sensor& sensor = add<Sensor>();
        sensor.dataType = type;
        sensor.variableName = quantity;
        sensor.averageType = averageType;
        sensor.cellIndex = 3;
        sensor.currentValue = -1;
        sensor.measure(region);
        return sensor.currentValue;
    }

    Region* findRegion(int index) const override { return index == 0 ? controlled : nullptr; }
    ParallelCntrl& GetParallelCntrl() override { return parallel; }

    MultiLevelGrid cells = boxGrid({2, 2, 1}, {2, 2, 1});
    MultiLevelSolutionMatrix flow{*this, cells};
    CompositeRegion room;
    Region* controlled = nullptr;
    ParallelCntrl parallel;
};

} // namespace

TEST_F(Duct, SensorsReadCellsAndRegions)
{
    FaceRegion& downstream = plane(room, {2, 3});
    variables.velocityMagnitude.values = {0, 0, 0, 7};
    EXPECT_EQ(measure(room, SensorDataType::Cell, "Temperature"), 50);
    EXPECT_EQ(measure(room, SensorDataType::Cell, "Velocity"), 7);
    EXPECT_EQ(measure(room, SensorDataType::Cell, "Humidity"), -1) << "not solved, so not measured";
    EXPECT_FLOAT_EQ(measure(downstream, SensorDataType::RegionAverage, "Temperature"), 40);
    downstream.faceFlows = {3, 1};
    EXPECT_FLOAT_EQ(measure(downstream, SensorDataType::RegionAverage, "Temperature", 1), 35);

    downstream.monitor.values[Monitor::MeanSurfaceTemperature] = 60;
    downstream.monitor.values[Monitor::MeanSolidTemperature] = 70;
    downstream.partType = PartType::MonitoredSurface;
    EXPECT_EQ(measure(downstream, SensorDataType::RegionAverage, "Temperature"), 60);
    downstream.attach(add<GeometricalModellingLevel>());
    EXPECT_EQ(measure(downstream, SensorDataType::RegionAverage, "Temperature"), 70);
}

TEST_F(Duct, SensorsReadTheSupplyAndReturnOfEveryObjectBelowThem)
{
    for (const int row : {0, 1}) {
        auto& unit = room.add<CompositeRegion>();
        unit.attach(add<Heat>());
        plane(unit.add<CompositeRegion>(), {row + 2});
        plane(unit.add<CompositeRegion>(), {row});
    }
    EXPECT_FLOAT_EQ(measure(room, SensorDataType::FirstFaceGroup, "Temperature"), 40);
    EXPECT_FLOAT_EQ(measure(room, SensorDataType::SecondFaceGroup, "Temperature"), 15);
}

TEST_F(Duct, SensorsReadTheResultsOfAttributes)
{
    struct Machine : Heat {
        double resultValue(int result) const override { return 100.0 * result; }
    };
    Sensor& sensor = add<Sensor>();
    sensor.dataType = SensorDataType::AttributeResult;
    sensor.resultIndex = 3;
    room.attach(add<Machine>());
    sensor.measure(room);
    EXPECT_EQ(sensor.currentValue, 0);
    sensor.resultType = RegionAttributeType::Heat;
    sensor.measure(room);
    EXPECT_EQ(sensor.currentValue, 300);
}

TEST_F(Duct, FlowRatesArePositiveIntoTheCell)
{
    for (const int row : {0, 1})
        cells.openFaceFlags().set(cells.faceBetweenCells(row, row + 2), true);
    variables.resize(4);
    variables.density.values = {1.25f, 1.25f, 1, 1};
    flow.SetUniformFaceVelocity(0, 2, 0);
    flow.UpdateConvectionFluxes();
    const auto total = [&](Region& region, const char* quantity) {
        return measure(region, SensorDataType::RegionAverage, quantity, int(MonitorWeighting::Sum));
    };
    FaceRegion& downstream = plane(room, {2, 3});
    EXPECT_FLOAT_EQ(total(downstream, "Flow Rate"), 4);
    EXPECT_FLOAT_EQ(total(downstream, "Mass Flow Rate"), 5);
    EXPECT_FLOAT_EQ(total(plane(room, {0, 1}), "Flow Rate"), -4);

    FaceRegion& opening = plane(room, {0, 1});
    opening.faceFlows = {2, -0.75f};
    EXPECT_FLOAT_EQ(total(opening, "Flow Rate"), 1);
    flow.cellDensity = nullptr;
    EXPECT_EQ(errorOf([&] { total(opening, "Flow Rate"); }), "Solution Matrix: Cell Density Pointer not set!\n");
}

TEST_F(Duct, ControlsReadEveryKindOfPressure)
{
    controlled = &plane(room, {2, 3});
    variables.totalPressure.values = {0, 0, 110, 230};
    const struct {
        ControlEntry entry;
        bool exact;
        float value;
    } cases[] = {
        {{0, 1, 0, "Pressure"}, false, 150},
        {{0, 1, 0, "TotalPressure"}, false, 152.5f},
        {{0, 1, 0, "InlineTotalPressure"}, true, 152},
        {{0, 1, 0, "ExactTotalPressure"}, false, 170},
        {{0, 1, 0, "Pressure"}, true, 170},
        {{0, 1, 0.9f, "MaxPressure"}, false, 200},
        {{0, 1, 0.9f, "MaxPressure"}, true, 170},
        {{0, 1, 0, "Temperature"}, true, 40},
        {{0, 1, 0, "Humidity"}, false, 0},
        {{1, 1, 0, "Pressure"}, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(regionValue(c.entry, c.exact), c.value) << c.entry.variableName;
}
