#include "Ventrix/Monitors/Sensor.h"

#include "Support/Records.h"
#include "Support/TestAttributeContext.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using namespace Support;

namespace {

/// A site whose field holds the cell's number.
class Sensors : public testing::Test, public TestAttributeContext, public SensorSite {
public:
    bool hasVariable(Sensor& sensor) const override { return sensor.variableName == "Temperature"; }
    float fieldValue(Sensor& sensor) const override
    {
        return sensor.cellIndex < 0 ? Sensor::noValue : sensor.cellIndex;
    }
    const RegionAttribute* attribute(RegionAttributeType) const override { return nullptr; }

    Sensor& inCell(int cell)
    {
        Sensor& sensor = add<Sensor>();
        sensor.cellIndex = cell;
        sensor.measure(*this);
        return sensor;
    }
};

} // namespace

TEST_F(Sensors, GroupsSkipSensorsWithoutAValue)
{
    for (const int cell : {20, 30, -1})
        inCell(cell);
    using Type = SensorGroup::ValueType;
    const std::vector<SensorGroup::Member> all{{0, 1}, {1, 3}, {2, 5}};
    const std::pair<SensorGroup, float> cases[] = {{{Type::Average, all}, 27.5f},
                                                   {{Type::Minimum, all}, 20},
                                                   {{Type::Maximum, all}, 30},
                                                   {{Type::Average, {{0, 1}, {1, -1}}}, -10},
                                                   {{Type::Average, {{2, 1}}}, 0},
                                                   {{Type::Minimum, {{2, 1}}}, 1e10f},
                                                   {{Type::Maximum, {{2, 1}}}, -1e10f}};
    Sensor& sensor = add<Sensor>();
    sensor.dataType = SensorDataType::Group;
    for (const auto& [group, value] : cases) {
        sensor.sensorGroup = group;
        sensor.measure(*this);
        EXPECT_EQ(sensor.currentValue, value);
    }
}

TEST_F(Sensors, AReferenceIsSubtractedOnce)
{
    Sensor& reference = inCell(20);
    Sensor& measured = inCell(30);
    Sensor& unmeasured = inCell(50);
    Sensor& restarted = add<Sensor>();
    unmeasured.dataType = restarted.dataType = SensorDataType::External;
    measured.history()->active = true;
    for (Sensor* sensor : {&measured, &unmeasured, &restarted})
        sensor->referenceSensorIndex = reference.index;

    for (const int cell : {20, 20, 22}) {
        reference.cellIndex = cell;
        measured.measureAndRecord(*this);
        unmeasured.measure(*this);
        EXPECT_EQ(unmeasured.currentValue, 50 - cell);
    }
    EXPECT_THAT(measured.history()->values[0], testing::ElementsAre(10, 10, 8));

    readExactly(stateText(unmeasured), [&](std::istream& in) { restarted.readState(in, 10); });
    restarted.measure(*this);
    EXPECT_EQ(restarted.currentValue, 28);

    reference.cellIndex = -1;
    measured.measure(*this);
    EXPECT_EQ(measured.currentValue, Sensor::noValue);
}

TEST_F(Sensors, RefuseACycleOfReferences)
{
    for (const int reference : {1, 2, 1})
        add<Sensor>().referenceSensorIndex = reference;
    EXPECT_THAT(errorOf([&] { lists.resolveReferences(); }), testing::HasSubstr("cycle"));
    EXPECT_THAT(errorOf([&] { find<Sensor>(0)->measure(*this); }), testing::HasSubstr("cycle"));
    find<Sensor>(2)->referenceSensorIndex = 3; // names nothing
    lists.resolveReferences();
}

TEST_F(Sensors, FollowTheirCellToEachProcessAndBack)
{
    Sensor& sensor = inCell(1);
    const int withHalo[] = {0, 1, 2}, elsewhere[] = {0, -1, -1}, owned[] = {-1, 0, 1};
    sensor.saveState({withHalo, elsewhere});
    EXPECT_EQ(sensor.cellIndex, -1);
    sensor.saveState({withHalo, owned});
    EXPECT_EQ(sensor.cellIndex, 0);
    sensor.restoreState();
    EXPECT_EQ(sensor.cellIndex, 1);

    const int children[] = {4, 7, 8}, offsets[] = {0, 1, 3};
    sensor.remapState({.cells = {children, offsets}});
    EXPECT_EQ(sensor.cellIndex, 7);
    sensor.remapState({.cells = {children, offsets}});
    EXPECT_EQ(sensor.cellIndex, -1);
}

TEST(SensorGroup, ReadsBareIndicesOfItsFirstVersion)
{
    SensorGroup group;
    const std::string start = "SensorGroupVersion= 0\nSensorValueType= 1\nSensors= 3\n";
    readExactly(start + "4 5 6\n", [&](std::istream& in) { readRecord(group, in); });
    ASSERT_EQ(group.members.size(), 3u);
    EXPECT_EQ(std::pair(group.members[2].sensorIndex, group.members[2].weight), std::pair(6, 1.0f));
    for (const char* members : {"4 5\n", "4 -1 6\n"}) {
        std::istringstream in(start + members);
        EXPECT_EQ(errorOf([&] { readRecord(group, in); }), "Error reading SensorGroup sensors\n");
    }
}
