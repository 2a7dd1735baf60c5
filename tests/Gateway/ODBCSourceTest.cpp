#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "Gateway/ODBCRealTimeDataSource.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <cstdlib>

using namespace Gateway;
using testing::HasSubstr;

namespace {

const EntityModel::DataFactory& factory()
{
    static const EntityModel::DataFactory definitions{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                                       Support::sourcePath("config/MeasuredDataDefinition.xml")}};
    return definitions;
}

TEST(AddWhereCondition, TakesTheStatementsOwnKeywordAndBracketsItsCondition)
{
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT a FROM t", "SELECT a FROM t WHERE (r = ?)"},
        {"select somewhere from t where a=1 or b=2 order by a;",
         "select somewhere from t where (a=1 or b=2) AND (r = ?) order by a;"},
        {"SELECT x FROM (SELECT y FROM u WHERE z) s GROUP  BY x", "SELECT x FROM (SELECT y FROM u WHERE z) s WHERE (r = ?) GROUP  BY x"},
        {"SELECT 'where', \"WHERE\" FROM t HAVING 1", "SELECT 'where', \"WHERE\" FROM t WHERE (r = ?) HAVING 1"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY b) GROUP BY a",
         "SELECT a FROM t WHERE (a IN (SELECT b FROM u ORDER BY b)) AND (r = ?) GROUP BY a"},
        {"SELECT nowhere FROM t -- where\n", "SELECT nowhere FROM t -- where\n WHERE (r = ?)\n"},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(addWhereCondition(query, "(r = ?)").toStdString(), expected) << query;
}

/// A SQLite file made by the sqlite3 program, reached through unixODBC's SQLite driver under a DSN of the test's own.
class ODBCSource : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string database = folder / "plant.db";
        const Support::ProcessResult made = Support::run({"sqlite3", database, R"(
            CREATE TABLE devices (id TEXT, name TEXT, kind TEXT, room TEXT, somewhere TEXT, u INTEGER, height REAL);
            INSERT INTO devices VALUES ('d1', 'PDU A', 'PDU', 'O''Hare', 'Row 1', 12, 2000),
                                       ('d2', 'UPS B', 'UPS', 'O''Hare', 'Row 2', NULL, NULL),
                                       ('d3', 'CRAC C', 'CRAC', 'O''Hare', 'Row 1', NULL, NULL),
                                       ('d4', 'PDU D', 'PDU', 'Hall', 'Row 9', NULL, NULL),
                                       ('d1', 'PDU A again', 'PDU', 'O''Hare', 'Row 1', NULL, NULL),
                                       ('d5', 'Aisle UPS', 'UPS', 'O''Hare', NULL, NULL, NULL);
            CREATE TABLE halls (hall TEXT, room TEXT);
            INSERT INTO halls VALUES ('Row 1', 'O''Hare'), ('Row 9', 'Hall');
            CREATE TABLE readings (device TEXT, at TEXT, value REAL, room TEXT);
            INSERT INTO readings VALUES ('d1', '2026-07-01 12:00:00', 4.5, 'O''Hare'),
                                        ('d1', '2026-07-01 12:00:00', 5.5, 'O''Hare'),
                                        ('d1', '2026-07-01 12:15:00', 6, 'O''Hare'),
                                        ('d1', 'yesterday', 7, 'O''Hare'),
                                        ('d2', NULL, 3, 'O''Hare'),
                                        ('d4', '2026-07-01 12:00:00', 9, 'Hall');
        )"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        Support::writeFile(folder / "odbc.ini", "[PlantDB]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
                                                "Database=" + database + "\n");
        ::setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    }

    std::unique_ptr<ODBCRealTimeDataSource> source(const std::string& odbcOptions, const std::string& dsn = "PlantDB")
    {
        model = EntityModel::EntityLoader(factory())
                    .parseModel("<Data_Source><Name>Plant</Name><Data_Source_Type>ODBC</Data_Source_Type>"
                                "<ODBC_Connection_Name>" + dsn + "</ODBC_Connection_Name><ODBCOptions><ODBC_Options>" +
                                odbcOptions + "</ODBC_Options></ODBCOptions></Data_Source>")
                    .root;
        auto made = std::make_unique<ODBCRealTimeDataSource>(&helper);
        made->setDataFactory(&factory());
        made->initialiseOptions(model.get());
        return made;
    }

    /// What sqlite3 gives for the query, a line a row, cells joined by "|".
    std::string sqlite(const std::string& query) const
    {
        const Support::ProcessResult result = Support::run({"sqlite3", folder / "plant.db", query});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    Support::TempDir folder;
    IntegrationKit::RoomHelper helper;
    EntityModel::EntityPtr model;
};

TEST_F(ODBCSource, QueriesGiveTheRowsThatSqliteGivesAndAFailingOneIsReported)
{
    auto found = source(R"(<Room_Name>O'Hare</Room_Name><DiscoveryQueries>
        <ODBC_Discovery_Query Name="Halls" Type="Group" Room_Filter_Field="room" Name_Field="hall" Group_Type="Row"
                              Owner_Type="Room"><SQL_Query>SELECT hall FROM halls</SQL_Query></ODBC_Discovery_Query>
        <ODBC_Discovery_Query Name="Missing" Type="Group"><SQL_Query>SELECT * FROM nowhere</SQL_Query></ODBC_Discovery_Query>
        <ODBC_Discovery_Query Name="Power" Type="Device" Room_Filter_Field="room" ID_Field="id" Name_Field="name"
                              Location_Field="somewhere" U_Location_Field="u" Height_Field="height" Height_Unit="mm"
                              Owner_Name_Field="somewhere" Owner_Type="Row" Device_Type="PDU">
          <SQL_Query>SELECT id, name, somewhere, u, height FROM devices WHERE kind = 'PDU' OR kind = 'UPS' ORDER BY name</SQL_Query>
        </ODBC_Discovery_Query></DiscoveryQueries>)");
    std::string error;
    ASSERT_TRUE(found->validateLoginOptions(error)) << error;
    EXPECT_FALSE(found->discoverDevices(nullptr, error)) << "the failing query fails the run";
    EXPECT_THAT(error, HasSubstr("no such table: nowhere"));

    const auto& items = found->getDiscoveredItems();
    std::string groups;
    for (const auto& group : items.groups())
        groups += group.name.toStdString() + "|" + group.groupType.toStdString() + "|" + group.parentGroup.toStdString() + "\n";
    EXPECT_EQ(groups, "O'Hare|Room|\n" + sqlite("SELECT hall, 'Row', room FROM halls WHERE room = 'O''Hare'"));

    std::string devices;
    for (const auto& record : items.devices()) {
        const Device& device = *record.device;
        devices += device.getUniqueId().toStdString() + "|" + device.getDeviceName().toStdString() + "|" +
                   (device.getExtraValues().contains("Location") ? device.getExtraValues().at("Location").toStdString()
                                                                 : std::string()) +
                   "|" + record.ownerKey.toStdString() + "\n";
    }
    // The first row of a unique ID counts; a U location gives "Slot", and the location field wins over it.
    EXPECT_EQ(devices, sqlite("SELECT id, name, COALESCE(somewhere, CASE WHEN u IS NULL THEN NULL ELSE 'Slot ' || u END), "
                              "COALESCE(somewhere, room) FROM devices WHERE (kind = 'PDU' OR kind = 'UPS') AND room = "
                              "'O''Hare' AND rowid IN (SELECT MIN(rowid) FROM devices GROUP BY id) ORDER BY name"));
    const Device* pdu = items.getDevice("d1", "", "O'Hare", "");
    ASSERT_TRUE(pdu);
    EXPECT_EQ(pdu->getExtraValues().at("Height"), "2000 mm");
    EXPECT_EQ(pdu->getExtraValues().at("Device Type"), "PDU");
}

TEST_F(ODBCSource, MonitoringRecordsEachDevicesValuesAndSkipsRowsWithoutATime)
{
    auto found = source(R"(<Room_Name>O'Hare</Room_Name><MonitorQueries>
        <ODBC_Monitor_Query Name="Readings" Room_Filter_Field="room" Time_Field="at" Device_ID_Field="device"
                            Value_Field="value" Value_Label="Power" Unit_Type="Power" Power_Unit="kW">
          <SQL_Query>SELECT device, at, value FROM readings</SQL_Query></ODBC_Monitor_Query></MonitorQueries>)");
    Device pdu, ups, other;
    pdu.initDevice({}, "PDU A", {}, "d1", {}, "Plant");
    ups.initDevice({}, "UPS B", {}, "d2", {}, "Plant");
    other.initDevice({}, "PDU D", {}, "d4", {}, "Plant");
    std::vector<Device*> devices{&pdu, &ups, &other};
    std::string error;
    ASSERT_TRUE(found->monitorDevices(devices, nullptr, error)) << error;
    EXPECT_EQ(error, " Readings: 1 rows skipped, their time cannot be read.");
    const auto seconds = [](const char* time) {
        return std::stoll(Support::run({"date", "-d", time, "+%s"}).output);
    };
    const MonitorSeries& power = pdu.getMonitorSeries().at("Power");
    EXPECT_EQ(power.unit, "kW");
    ASSERT_EQ(power.samples.size(), 2u);
    EXPECT_EQ(power.samples[0].time, seconds("2026-07-01 12:00:00"));
    EXPECT_EQ(power.samples[0].value, 5.5) << "of two rows at one time, the last";
    EXPECT_EQ(power.samples[1].time, seconds("2026-07-01 12:15:00"));
    ASSERT_EQ(ups.getMonitorSeries().at("Power").samples.size(), 1u);
    EXPECT_EQ(ups.getMonitorSeries().at("Power").samples[0].time, 0) << "no time: the start of the run";
    EXPECT_TRUE(other.getMonitorSeries().empty()) << "another room's rows";
}

TEST_F(ODBCSource, ConnectionFailuresSayWhy)
{
    std::string error;
    EXPECT_FALSE(source("", "")->validateLoginOptions(error));
    EXPECT_EQ(error, "Need to specify an ODBC Connection Name.");
    EXPECT_FALSE(source("", "NoSuchDSN")->discoverDevices(nullptr, error));
    EXPECT_THAT(error, HasSubstr("Data source name not found"));
    auto empty = source(R"(<DiscoveryQueries><ODBC_Discovery_Query Name="First"/><ODBC_Discovery_Query Name="Second"/>
                           </DiscoveryQueries>)");
    error.clear();
    EXPECT_FALSE(empty->validateDiscoveryOptions(error));
    EXPECT_EQ(error, "First has no Query defined.Second has no Query defined.");
}

} // namespace
