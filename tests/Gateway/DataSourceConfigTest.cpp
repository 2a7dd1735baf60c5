#include "Gateway/DataSourceConfig.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

using namespace Gateway;
using testing::ElementsAre;
using testing::Pair;

namespace {

class DataSourceConfigTest : public testing::Test {
protected:
    DataSourceConfig read(std::string_view json) const
    {
        Support::writeFile(path(), json);
        return DataSourceConfig(QString::fromStdString(path()));
    }
    std::string path() const { return folder / "ODBC-Config.json"; }

    Support::TempDir folder;
};

TEST_F(DataSourceConfigTest, ReadsEveryTableInFileOrder)
{
    const DataSourceConfig config = read(R"({
        "deviceTypes": [{"type": "Cabinet", "values": ["rack", "cab"], "libraryValues": ["lib1"]},
                        {"type": "Cooler", "values": ["crac", "rack"]}],
        "groupTypes": [{"type": "Row", "values": ["aisle"]}],
        "deviceValues": [{"type": "Name", "values": ["a", "b", "a"], "prefix": "p",
                          "map": [{"fromValue": "ÉTÉ", "toValue": "1"}, {"fromValue": "ON", "toValue": "1"},
                                  {"fromValue": "on", "toValue": "2"}],
                          "defaultValue": "d", "table": "t", "table id": "tid", "units": "kW",
                          "combineValues": true, "valueSeparator": "", "valueSeperator": ";",
                          "invalidValues": ["x", "X", "x"], "deviceFilters": [{"key": "k", "value": "v"}],
                          "deviceTypes": ["Cabinet", "Cooler"]},
                         {"valueSeperator": ";"}, 7],
        "groupValues": [{"type": "Label", "groupTypes": ["Row"]}],
        "deviceFeedbackValues": [{"type": "T", "value": "V", "prefix": "P", "units": "U", "customField": true,
                                  "isNumber": true, "map": [{"fromValue": "Yes", "toValue": "1"}],
                                  "tableTypes": ["tt"]}],
        "relationships": {"parentChild": ["pc"], "childParent": ["cp"], "recurseDeviceTypes": ["r"],
                          "deviceOwnerTypes": [{"deviceType": "d", "ownerType": "o", "ownerIdValue": "i",
                                                "tableType": "t"}],
                          "locationChildrenTables": ["l1", "l2"]},
        "monitorValues": [{"name": "temp", "unitType": "Temperature", "defaultUnit": "C", "label": "old", "time": "t"},
                          {"name": "temp", "unitType": "Temperature", "defaultUnit": "F", "label": "new", "time": "t"}],
        "locationFilters": [{"field": "site", "values": ["A", "B"]}],
        "deviceFilters": [{"table": "cmdb", "filterstring": "f1"}, {"table": "cmdb", "filterstring": "f2"}],
        "deviceFeedbackUseTableAPI": true,
        "deviceFeedbackStagingTableMap": {"b": "2", "a": "1"},
        "useDisplayValues": "yes",
        "createRowGroups": false
    })");

    EXPECT_FALSE(config.hasError);
    EXPECT_THAT(config.deviceTypes,
                ElementsAre(Pair("cab", "Cabinet"), Pair("crac", "Cooler"), Pair("rack", "Cooler")));
    EXPECT_THAT(config.libraryValues, ElementsAre(Pair("lib1", "Cabinet")));
    EXPECT_THAT(config.groupTypes, ElementsAre(Pair("aisle", "Row")));

    ASSERT_EQ(config.deviceValues.size(), 3);
    const ValueDefinition& value = config.deviceValues[0];
    EXPECT_EQ(value.type, "Name");
    EXPECT_THAT(value.values, ElementsAre("a", "b", "a"));
    EXPECT_THAT(value.map, ElementsAre(Pair("on", "2"), Pair("été", "1")));
    EXPECT_EQ(value.prefix + value.defaultValue + value.table + value.tableId + value.units, "pdttidkW");
    EXPECT_TRUE(value.combineValues);
    EXPECT_EQ(value.valueSeparator, "");
    EXPECT_THAT(value.invalidValues, ElementsAre("X", "x"));
    EXPECT_THAT(value.deviceFilters, ElementsAre(Pair("k", "v")));
    EXPECT_THAT(value.types, ElementsAre("Cabinet", "Cooler"));
    EXPECT_EQ(config.deviceValues[1].valueSeparator, ";");
    EXPECT_EQ(config.deviceValues[2].type, ""); // not an object: an empty record all the same
    ASSERT_EQ(config.groupValues.size(), 1);
    EXPECT_THAT(config.groupValues[0].types, ElementsAre("Row"));

    ASSERT_EQ(config.deviceFeedbackValues.size(), 1);
    const FeedbackValueDefinition& feedback = config.deviceFeedbackValues[0];
    EXPECT_EQ(feedback.type + feedback.value + feedback.prefix + feedback.units, "TVPU");
    EXPECT_TRUE(feedback.customField && feedback.isNumber);
    EXPECT_THAT(feedback.map, ElementsAre(Pair("yes", "1")));
    EXPECT_THAT(feedback.tableTypes, ElementsAre("tt"));

    EXPECT_THAT(config.parentChild, ElementsAre("pc"));
    EXPECT_THAT(config.childParent, ElementsAre("cp"));
    EXPECT_THAT(config.recurseDeviceTypes, ElementsAre("r"));
    ASSERT_EQ(config.deviceOwnerTypes.size(), 1);
    const DeviceOwnerType& owner = config.deviceOwnerTypes[0];
    EXPECT_EQ(owner.deviceType + owner.tableType + owner.ownerType + owner.ownerIdValue, "dtoi");
    EXPECT_THAT(config.locationChildrenTables, ElementsAre("l1", "l2"));

    ASSERT_EQ(config.monitorValues.size(), 1);
    EXPECT_EQ(config.monitorValues.at("temp").label, "new");
    ASSERT_EQ(config.locationFilters.size(), 1);
    EXPECT_EQ(config.locationFilters[0].field, "site");
    EXPECT_THAT(config.locationFilters[0].values, ElementsAre("A", "B"));
    EXPECT_THAT(config.deviceFilters, ElementsAre(Pair("cmdb", ElementsAre("f1", "f2"))));
    EXPECT_TRUE(config.deviceFeedbackUseTableAPI);
    EXPECT_THAT(config.deviceFeedbackStagingTableMap, ElementsAre(Pair("a", "1"), Pair("b", "2")));
    EXPECT_FALSE(config.useDisplayValues); // a string is not a boolean
    EXPECT_FALSE(config.createRowGroups);
}

TEST_F(DataSourceConfigTest, WrongTypesReadAsEmptyAndAbsentFlagsAsTrue)
{
    const DataSourceConfig config = read(R"({
        "deviceTypes": [{"type": "Cabinet", "values": [12, "rack"]}, "not an object", {"type": 5, "values": ["u"]}],
        "groupTypes": {"type": "Row"},
        "relationships": [1, 2],
        "monitorValues": [{"name": 3, "label": "numbered"}]
    })");
    EXPECT_FALSE(config.hasError);
    EXPECT_THAT(config.deviceTypes, ElementsAre(Pair("", "Cabinet"), Pair("rack", "Cabinet"), Pair("u", "")));
    EXPECT_TRUE(config.groupTypes.empty());
    EXPECT_TRUE(config.parentChild.empty());
    EXPECT_EQ(config.monitorValues.at("").label, "numbered");
    EXPECT_TRUE(config.useDisplayValues);
    EXPECT_TRUE(config.createRowGroups);
    EXPECT_FALSE(config.deviceFeedbackUseTableAPI);

    for (const char* empty : {"{}", "[{\"deviceTypes\": []}]"}) {
        const DataSourceConfig nothing = read(empty);
        EXPECT_FALSE(nothing.hasError) << empty;
        EXPECT_TRUE(nothing.deviceTypes.empty() && nothing.deviceValues.empty() && nothing.monitorValues.empty());
        EXPECT_TRUE(nothing.useDisplayValues && nothing.createRowGroups);
    }
}

TEST_F(DataSourceConfigTest, AMissingFileIsEmptyAndABrokenOneSaysWhereItBroke)
{
    const DataSourceConfig missing(QString::fromStdString(folder / "Nothing-Config.json"));
    EXPECT_FALSE(missing.hasError);
    EXPECT_TRUE(missing.errorText.isEmpty());
    EXPECT_TRUE(missing.useDisplayValues);

    const DataSourceConfig broken = read(R"({"deviceTypes": [{"type": "Cabinet", "values": ["rack")");
    EXPECT_TRUE(broken.hasError);
    EXPECT_THAT(broken.errorText.toStdString(),
                testing::MatchesRegex("Error Parsing " + path() + ": .+ offset: [0-9]+"));
    EXPECT_TRUE(broken.deviceTypes.empty());
}

TEST_F(DataSourceConfigTest, MonitorValuesAreLookedUpByTheirExactName)
{
    const DataSourceConfig config =
        read(R"({"monitorValues": [{"name": "temp", "unitType": "Temperature", "defaultUnit": "C",
                                    "label": "Inlet", "time": "ts"}]})");
    MonitorValueDefinition value{.name = "Temp", .label = "kept"};
    EXPECT_FALSE(config.lookupMonitorValue(value));
    EXPECT_EQ(value.label, "kept");
    value.name = "temp";
    ASSERT_TRUE(config.lookupMonitorValue(value));
    EXPECT_EQ(value.unitType + value.defaultUnit + value.label + value.time, "TemperatureCInletts");
}

} // namespace
