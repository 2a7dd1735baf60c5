#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "Gateway/ODBCRealTimeDataSource.h"
#include "Gateway/VendorDatabaseSources.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <cstdlib>
#include <numbers>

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
    std::string sqlite(const std::string& query) const { return sqlite("plant.db", query); }
    std::string sqlite(const std::string& file, const std::string& query) const
    {
        const Support::ProcessResult result = Support::run({"sqlite3", folder / file, query});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    /// The rooms that the options list, in order, a chosen one marked "*".
    static std::string listedRooms(const EntityModel::Entity& options)
    {
        std::string text;
        for (int item = 1; item <= std::stoi(options.text("Rooms")); ++item) {
            const std::string room = "Rooms." + std::to_string(item);
            text += options.text(room + ".Name") + (EntityModel::getBoolValue(&options, room + ".Chosen") ? "*" : "") + " ";
        }
        return text;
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
                              Owner_Type="Room"><SQL_Query>SELECT hall FROM halls WHERE hall = 'Row 1' OR hall = 'Row 9'</SQL_Query></ODBC_Discovery_Query>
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
    // The group query's own WHERE takes the room condition beside its bracketed OR: no row of another room.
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

    // Asked to stop, a run still succeeds and gives no device a value.
    IntegrationKit::Interruptor stop;
    stop.interrupt();
    Device late;
    late.initDevice({}, "PDU A", {}, "d1", {}, "Plant");
    std::vector<Device*> rest{&late};
    error.clear();
    ASSERT_TRUE(found->monitorDevices(rest, &stop, error)) << error;
    EXPECT_TRUE(late.getMonitorSeries().empty());

    // A query that fails is reported, and the others still give their values.
    auto failing = source(R"(<Room_Name>Hall</Room_Name><MonitorQueries>
        <ODBC_Monitor_Query Name="Gone"><SQL_Query>SELECT * FROM nowhere</SQL_Query></ODBC_Monitor_Query>
        <ODBC_Monitor_Query Name="Readings" Room_Filter_Field="room" Device_ID_Field="device" Value_Field="value"
                            Value_Label="Inlet" Unit_Type="Temperature" Temperature_Unit="C">
          <SQL_Query>SELECT device, value FROM readings</SQL_Query></ODBC_Monitor_Query></MonitorQueries>)");
    Device hall;
    hall.initDevice({}, "PDU D", {}, "d4", {}, "Plant");
    std::vector<Device*> inHall{&hall};
    error.clear();
    EXPECT_TRUE(failing->monitorDevices(inHall, nullptr, error));
    EXPECT_THAT(error, HasSubstr("no such table: nowhere"));
    ASSERT_EQ(hall.getMonitorSeries().at("Inlet").samples.size(), 1u);
    EXPECT_EQ(hall.getMonitorSeries().at("Inlet").samples[0].value, 9);
    EXPECT_EQ(hall.getMonitorSeries().at("Inlet").unit, "C");
}

TEST_F(ODBCSource, WithoutARoomNameTheQueriesRunOnceForTheEmptyRoom)
{
    auto found = source(R"(<DiscoveryQueries>
        <ODBC_Discovery_Query Name="Coolers" Type="Device" ID_Field="id" Name_Field="name">
          <SQL_Query>SELECT id, name FROM devices WHERE kind = 'CRAC'</SQL_Query></ODBC_Discovery_Query>
        <ODBC_Discovery_Query Name="Placed" Type="Device" Room_Filter_Field="somewhere" ID_Field="id">
          <SQL_Query>SELECT id, somewhere FROM devices</SQL_Query></ODBC_Discovery_Query></DiscoveryQueries>)");
    std::string error;
    ASSERT_TRUE(found->discoverDevices(nullptr, error)) << error;
    const auto& items = found->getDiscoveredItems();
    EXPECT_TRUE(items.groups().empty()) << "no room group for the empty room";
    ASSERT_EQ(items.devices().size(), 1u) << "the filter keeps the rows whose column is the empty text: none";
    EXPECT_EQ(items.devices().front().device->getUniqueId(), "d3");
    EXPECT_EQ(items.devices().front().ownerKind, "Room");
}

TEST_F(ODBCSource, ConnectionFailuresSayWhy)
{
    std::string error;
    EXPECT_FALSE(source("", "")->validateLoginOptions(error));
    EXPECT_EQ(error, "Need to specify an ODBC Connection Name.");
    EXPECT_FALSE(source("", "NoSuchDSN")->discoverDevices(nullptr, error));
    EXPECT_THAT(error, HasSubstr("Data source name not found"));
    // Listing the rooms of a database out of reach: the connection's reason takes the place of the text before, and
    // the options are still given.
    auto unreachable = source("<Select_Room_From_Database>Yes</Select_Room_From_Database><SQL_Query>SELECT 1</SQL_Query>",
                              "NoSuchDSN");
    error = "Earlier. ";
    EXPECT_TRUE(unreachable->getOptions(error, true));
    EXPECT_THAT(error, HasSubstr("Data source name not found"));
    EXPECT_EQ(error.find("Earlier"), std::string::npos) << error;
    auto empty = source(R"(<DiscoveryQueries><ODBC_Discovery_Query Name="First"/><ODBC_Discovery_Query Name="Second"/>
                           </DiscoveryQueries>)");
    error.clear();
    EXPECT_FALSE(empty->validateDiscoveryOptions(error));
    EXPECT_EQ(error, "First has no Query defined.Second has no Query defined.");
}

TEST_F(ODBCSource, RoomsComeFromTheDatabaseAndDiscoveryRunsTheChosenOnes)
{
    auto found = source(R"(<Select_Room_From_Database>Yes</Select_Room_From_Database>
        <SQL_Query>SELECT DISTINCT room FROM devices ORDER BY room</SQL_Query>
        <Location_Name_Field>room</Location_Name_Field><Location_ID_Field>room</Location_ID_Field><DiscoveryQueries>
        <ODBC_Discovery_Query Name="All" Type="Device" Room_Filter_Field="room" ID_Field="id" Name_Field="name">
          <SQL_Query>SELECT id, name FROM devices</SQL_Query></ODBC_Discovery_Query></DiscoveryQueries>)");
    std::string error;
    EntityModel::Entity* options = found->getOptions(error, true);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(listedRooms(*options), "Hall O'Hare ");
    helper.setChosen(*options, "O'Hare", true);

    ASSERT_TRUE(found->discoverDevices(nullptr, error)) << error;
    std::string ids;
    for (const auto& record : found->getDiscoveredItems().devices())
        ids += record.device->getUniqueId().toStdString() + "\n";
    EXPECT_EQ(ids, sqlite("SELECT id FROM devices WHERE room = 'O''Hare' AND rowid IN "
                          "(SELECT MIN(rowid) FROM devices GROUP BY id) ORDER BY rowid"));

    sqlite("UPDATE devices SET room = 'Annex' WHERE room = 'Hall'");
    ASSERT_TRUE(found->getOptions(error, true));
    EXPECT_EQ(listedRooms(*options), "Annex O'Hare* ") << "the rooms are the database's, and O'Hare stays chosen";
}

TEST_F(ODBCSource, AStoredSourceRunsForTheRoomsItWasGivenAndAFailedReloadKeepsThem)
{
    // As loaded from a saved gateway: the rooms were listed and chosen when the source was set up, and Annex has since
    // gone from the database.
    auto found = source(R"(<Select_Room_From_Database>Yes</Select_Room_From_Database>
        <SQL_Query>SELECT DISTINCT room FROM devices ORDER BY room</SQL_Query>
        <Location_Name_Field>room</Location_Name_Field><Location_ID_Field>room</Location_ID_Field>
        <Rooms><Room_Choice Name="Annex" Room_ID="Annex" Chosen="Yes"/><Room_Choice Name="Hall" Room_ID="Hall"/>
               <Room_Choice Name="O'Hare" Room_ID="O'Hare" Chosen="Yes"/></Rooms>)");
    const EntityModel::Entity& options = *model->link(EntityModel::TypeRef("ODBCOptions")).getEntity();
    std::string error;
    ASSERT_TRUE(found->discoverDevices(nullptr, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(listedRooms(options), "Annex* Hall O'Hare* ") << "a run leaves the rooms and their choice as stored";
    std::string groups;
    for (const auto& group : found->getDiscoveredItems().groups())
        groups += group.name.toStdString() + " ";
    EXPECT_EQ(groups, "Annex O'Hare ");
    // The summary gives the connection; it lists no option of the queries.
    EXPECT_TRUE(found->getSummary().contains("<td>ODBC Connection Name</td><td>PlantDB</td>"))
        << found->getSummary().toStdString();

    // The options page lists the rooms afresh; a room query that fails says why and keeps the rooms as they were.
    model->setValue("ODBCOptions.SQL Query", "SELECT room FROM nowhere");
    EXPECT_EQ(found->getOptions(error, true), &options);
    EXPECT_THAT(error, HasSubstr("no such table: nowhere"));
    EXPECT_EQ(listedRooms(options), "Annex* Hall O'Hare* ");
    model->setValue("ODBCOptions.SQL Query", "SELECT DISTINCT room FROM devices ORDER BY room");
    error.clear();
    ASSERT_TRUE(found->getOptions(error, true)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(listedRooms(options), "Hall O'Hare* ");
    // Any choice of the rooms listed is valid options; the text before is emptied.
    error = "Earlier.";
    EXPECT_TRUE(found->validateOptions(error));
    EXPECT_EQ(error, "");
}

TEST_F(ODBCSource, SourcesOfOneDataSourceNameShareItsConnectionUnderTheirOwnUser)
{
    auto first = source("");
    const EntityModel::EntityPtr firstOptions = std::move(model);
    firstOptions->setValue("Username", "ann");
    auto second = source("");
    model->setValue("Username", "bob");
    std::string error;
    ASSERT_TRUE(first->validateLoginOptions(error)) << error;
    EXPECT_EQ(QSqlDatabase::database("PlantDB", false).userName(), "ann");
    ASSERT_TRUE(second->validateLoginOptions(error)) << error;
    EXPECT_EQ(QSqlDatabase::connectionNames().count("PlantDB"), 1);
    EXPECT_EQ(QSqlDatabase::database("PlantDB", false).userName(), "bob");
    EXPECT_TRUE(QSqlDatabase::database("PlantDB", false).isOpen());
}

} // namespace

namespace {

/// The vendors' tables in a SQLite file of their own, under the DSN "VendorDB".
class VendorSource : public ODBCSource {
protected:
    void SetUp() override
    {
        ODBCSource::SetUp();
        const Support::ProcessResult made = Support::run({"sqlite3", folder / "vendor.db", R"(
            CREATE TABLE GlobalSettings (SiteRef TEXT);
            INSERT INTO GlobalSettings VALUES ('S1'), ('S2');
            CREATE TABLE Cabinet (ID TEXT, CabinetRef TEXT, UMax INTEGER, LeftPos INTEGER, TopPos INTEGER,
                                  ImgWidth INTEGER, Depth INTEGER, RowRef TEXT, LocationRef TEXT, CabinetID INTEGER);
            INSERT INTO Cabinet VALUES ('1', 'C1', 42, 0, 0, 0, 1200, 'R1', 'S1', 7), ('2', 'C2', 42, 0, 0, 0, 1000, 'R1', 'S1', 8),
                                       ('3', 'C3', 48, 0, 0, 0, 1100, '', 'S1', 7), ('4', 'C9', 42, 0, 0, 0, 900, 'R5', 'S2', 7);
            CREATE TABLE CabinetType (CabinetID INTEGER, CabinetType TEXT);
            INSERT INTO CabinetType VALUES (7, 'Standard 42U');
            CREATE TABLE AssetRegister (AssetID TEXT, AssetTag TEXT, HostName TEXT, IPAddr TEXT, Manufacturer TEXT,
                ModelNo TEXT, AssetType TEXT, Weight REAL, PlatekW TEXT, PSU TEXT, SiteRef TEXT, Rack TEXT, UPos INTEGER,
                UHeight INTEGER, Depth INTEGER, Orientation TEXT, Status TEXT);
            INSERT INTO AssetRegister VALUES ('a1', 't', 'web1', '10.0.0.1', 'Make', 'M1', 'Desktop', 12.5, '0', '2', 'S1',
                                              'c1', 10, 2, 700, 'Front', 'Live'),
                                             ('a2', 't', 'db1', '10.0.0.2', 'Make', 'M2', 'server', 20, '0.0', '0', 'S1',
                                              'C7', 20, 4, 800, 'Rear', 'Planned');
            CREATE TABLE PDUData (PDUID TEXT, SiteRef TEXT, PDURef TEXT, PDUkWMax REAL);
            INSERT INTO PDUData VALUES ('p1', 'S1', 'PDU 1', 22);
            CREATE TABLE LogDetails (LogID INTEGER, Descriptor1 TEXT, Descriptor2 TEXT, Descriptor3 TEXT);
            INSERT INTO LogDetails VALUES (1, 'C1', 'kW', 'Feed A'), (2, 'C1', 'kW', 'Feed B'), (3, 'C1', 'kW', 'Outlet 4'),
                                          (4, 'C1', 'A', 'Feed A'), (5, 'C2', 'kW', 'Feed A'), (6, 'C1', 'kW', 'Feed C');
            CREATE TABLE LogLastValues (LogID INTEGER, LogValue REAL);
            INSERT INTO LogLastValues VALUES (1, 1.25), (2, 2.5), (3, 9), (4, 16), (5, -1), (6, 0.75);

            CREATE TABLE CONFIGURATION_ITEM (ci_id TEXT, ci_name TEXT, ci_type TEXT, ci_room_label TEXT, ci_row_label TEXT,
                ci_location TEXT, ci_parent_id TEXT, ci_manufacturer TEXT, ci_model_name TEXT, ci_part_number TEXT,
                ci_description TEXT, ci_u_position INTEGER, ci_u_height INTEGER, ci_mounting TEXT, ci_power_draw REAL,
                ci_rack_uuid TEXT, ci_rack_label TEXT);
            INSERT INTO CONFIGURATION_ITEM VALUES
                ('r1', 'Room A', 'ServerRoom', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
                ('k1', 'K1', 'Rack', 'Room A', 'Row 1', NULL, NULL, 'APC', 'AR3100', NULL, NULL, NULL, 42, NULL, 3200, 'u-k1', 'K1'),
                ('k2', 'K2', 'Rack', 'Room A', '', NULL, NULL, 'APC', 'AR3100', NULL, NULL, NULL, 42, NULL, NULL, 'u-k2', 'K2'),
                ('s1', 'web', 'GenericRackMountEquipment', 'Room A', 'Row 1', NULL, NULL, 'Dell', 'R640', NULL, NULL, 10, 1,
                 'Front', 350, 'u-k1', 'K1'),
                ('s2', 'db', 'GenericRackMountEquipment', 'Room A', '', NULL, NULL, 'Dell', 'R740', NULL, NULL, 12, 2,
                 NULL, NULL, 'uuid-9', ''),
                ('b1', 'blade', 'Blade', 'Room A', 'Row 1', 'Slot 3/Enclosure 7', NULL, 'HP', 'BL460', NULL, NULL, NULL, NULL,
                 NULL, NULL, 'u-k1', 'K1'),
                ('t1', 'tile', 'PerforatedFloorTile', 'Room A', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 42, NULL, NULL,
                 NULL, NULL),
                ('c1', 'crac', 'Crac', 'Room A', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
            CREATE TABLE CONFIGURATION_ITEM_PROPERTY (ci_id TEXT, cip_name TEXT, cip_value TEXT);
            INSERT INTO CONFIGURATION_ITEM_PROPERTY VALUES ('t1', 'FloorStandingEquipmentY', '1200'),
                ('t1', 'FloorStandingEquipmentHeight', '30'), ('t1', 'FloorStandingEquipmentRotation', '1.5707963267949'),
                ('c1', 'FloorStandingEquipmentRotation', '-1.5707963267949'), ('c1', 'Colour', 'blue');
            CREATE TABLE SWO_KPI (ci_id TEXT, kpi_serie_type TEXT, kpi_value REAL, state_last_updated INTEGER);
            INSERT INTO SWO_KPI VALUES ('k1', 'INLET_TEMPERATURE', 24.5, 1767225600), ('k1', 'OTHER', 1, 1767225600),
                                       ('s2', 'TOTAL_ESTIMATED_LOAD', 0.4, 1767225660);
        )"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        Support::writeFile(folder / "odbc.ini", Support::readFile(folder / "odbc.ini") +
                                                    "[VendorDB]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
                                                    "Database=" + (folder / "vendor.db") + "\n");
    }

    template <class Source>
    std::unique_ptr<Source> vendor(const char* room)
    {
        model = EntityModel::EntityLoader(factory())
                    .parseModel("<Data_Source><Name>Vendor</Name><ODBC_Connection_Name>VendorDB</ODBC_Connection_Name>"
                                "</Data_Source>")
                    .root;
        auto made = std::make_unique<Source>(&helper);
        made->initialiseOptions(model.get());
        std::string error;
        EXPECT_TRUE(made->getOptions(error, true)) << error;
        helper.setChosen(*model, room, true);
        return made;
    }

    static std::string owners(const IntegrationKit::DiscoveredItems& items)
    {
        std::string text;
        for (const auto& record : items.devices())
            text += record.device->getDeviceName().toStdString() + " in " + record.ownerKey.toStdString() + " (" +
                    record.ownerKind.toStdString() + ")\n";
        return text;
    }
};

TEST_F(VendorSource, SensoriumCabinetsAssetsAndPower)
{
    auto source = vendor<SensoriumRealTimeDataSource>("S1");
    EXPECT_EQ(model->text("Rooms"), "2");
    std::string error;
    ASSERT_TRUE(source->discoverDevices(nullptr, error)) << error;
    EXPECT_EQ(error, "");
    const auto& items = source->getDiscoveredItems();
    EXPECT_EQ(owners(items), "C1 in R1 (Row)\nC2 in R1 (Row)\nC3 in S1 (Room)\nweb1 in C1 (Cabinet)\ndb1 in C7 (Cabinet)\n"
                             "PDU 1 in S1 (Room)\n");
    ASSERT_EQ(items.groups().size(), 2u) << "one row group for two cabinets";
    const PropertyMap& web = items.getDevice("a1", "", "S1", "")->getExtraValues();
    EXPECT_FALSE(web.contains("Name Plate Power"));
    EXPECT_EQ(web.at("Equipment Type"), "Server");
    EXPECT_EQ(web.at("Power Cords"), "2");
    const PropertyMap& db = items.getDevice("a2", "", "S1", "")->getExtraValues();
    EXPECT_EQ(db.at("Name Plate Power"), "0.0 kW");
    EXPECT_FALSE(db.contains("Equipment Type"));
    EXPECT_EQ(items.getDevice("1", "", "S1", "")->getExtraValues().at("Model"), "Standard 42U");

    std::vector<Device*> devices;
    for (const auto& record : items.devices())
        devices.push_back(record.device.get());
    ASSERT_TRUE(source->monitorDevices(devices, nullptr, error)) << error;
    const std::string sum = sqlite("vendor.db", "SELECT SUM(v.LogValue) FROM LogDetails d JOIN LogLastValues v ON "
                                                "d.LogID = v.LogID WHERE d.Descriptor1 = 'C1' AND d.Descriptor2 = 'kW' "
                                                "AND d.Descriptor3 NOT LIKE '%Outlet%' AND v.LogValue > -1");
    const MonitorSeries& power = devices[0]->getMonitorSeries().at("Power");
    EXPECT_EQ(QString::number(power.samples.at(0).value).toStdString() + "\n", sum);
    EXPECT_EQ(power.unit, "kW");
    EXPECT_TRUE(devices[1]->getMonitorSeries().empty()) << "C2's only reading is -1";
}

/// An asset's rack that names a cabinet of its site in other letter case is owned by that cabinet; of two such
/// cabinets, by the first in the order of their references, whichever the Cabinet table lists first.
TEST_F(VendorSource, SensoriumTakesTheFirstCabinetByReferenceForARackInOtherLetterCase)
{
    sqlite("vendor.db", "INSERT INTO Cabinet VALUES ('5', 'rk', 42, 0, 0, 0, 1000, '', 'S2', 7), "
                        "('6', 'RK', 42, 0, 0, 0, 1000, '', 'S2', 7); "
                        "INSERT INTO AssetRegister VALUES ('a3', 't', 'app1', '10.0.0.3', 'Make', 'M3', 'Server', 9, "
                        "'0.2', '1', 'S2', 'Rk', 5, 1, 600, 'Front', 'Live');");
    auto source = vendor<SensoriumRealTimeDataSource>("S2");
    std::string error;
    ASSERT_TRUE(source->discoverDevices(nullptr, error)) << error;
    EXPECT_THAT(owners(source->getDiscoveredItems()), HasSubstr("app1 in RK (Cabinet)\n"));
}

TEST_F(VendorSource, ReloadedRoomsAreTheDatabasesOwnAndKeepTheirChoice)
{
    auto source = vendor<SensoriumRealTimeDataSource>("S1");
    const auto listed = [&] { return listedRooms(*model); };
    ASSERT_EQ(listed(), "S1* S2 ");
    sqlite("vendor.db", "DELETE FROM GlobalSettings WHERE SiteRef = 'S2'; INSERT INTO GlobalSettings VALUES ('S3');");
    std::string error;
    ASSERT_TRUE(source->getOptions(error, true)) << error;
    EXPECT_EQ(listed(), "S1* S3 ") << "a site gone from the database is no longer offered";
    sqlite("vendor.db", "INSERT INTO GlobalSettings VALUES ('S1'), ('');");
    ASSERT_TRUE(source->getOptions(error, true)) << error;
    EXPECT_EQ(listed(), "S1* S3  ") << "a site held twice is offered once, an empty one as a room without a name";

    sqlite("vendor.db", "DROP TABLE GlobalSettings;");
    EXPECT_EQ(source->getOptions(error, true), nullptr);
    EXPECT_THAT(error, HasSubstr("GlobalSettings"));
    EXPECT_EQ(listed(), "S1* S3  ") << "a failed reload keeps the rooms and their choice";
}

TEST_F(VendorSource, StruxureWareOwnersRotationsAndSeries)
{
    auto source = vendor<StruxureWareRealTimeDataSource>("r1");
    std::string error;
    ASSERT_TRUE(source->discoverDevices(nullptr, error)) << error;
    const auto& items = source->getDiscoveredItems();
    EXPECT_EQ(owners(items), "K1 in Row 1 (Row)\nK2 in Room A (Room)\nweb in K1 (Cabinet)\ndb in uuid-9 (Cabinet)\n"
                             "blade in Enclosure 7 (IT Equipment)\ntile in  (Room)\ncrac in  (Room)\n");
    const PropertyMap& tile = items.getDevice("t1", "", "Room A", "")->getExtraValues();
    EXPECT_EQ(tile.at("Z Location"), "1200 mm");
    EXPECT_FALSE(tile.contains("Y Location"));
    EXPECT_EQ(tile.at("Height"), "30 mm") << "the property replaces the U height";
    EXPECT_EQ(tile.at("Orientation"), "4.71239 radians");
    EXPECT_EQ(tile.at("Device Type"), "Floor Grille");
    EXPECT_EQ(items.getDevice("c1", "", "Room A", "")->getExtraValues().at("Orientation"), "1.5708 radians");
    EXPECT_EQ(items.getDevice("b1", "", "Room A", "")->getExtraValues().at("Location"), "Slot 3");
    const std::pair<double, const char*> rotations[] = {{0, "0 radians"}, {2 * std::numbers::pi, "0 radians"},
                                                        {-3 * std::numbers::pi / 2, "4.71239 radians"},
                                                        {5 * std::numbers::pi, "3.14159 radians"}};
    for (const auto& [rotation, orientation] : rotations)
        EXPECT_EQ(StruxureWareRealTimeDataSource::orientationOf(rotation), orientation) << rotation;

    std::vector<Device*> devices;
    for (const auto& record : items.devices())
        devices.push_back(record.device.get());
    ASSERT_TRUE(source->monitorDevices(devices, nullptr, error)) << error;
    const auto& rack = devices[0]->getMonitorSeries();
    EXPECT_EQ(rack.at("Power").samples.at(0).value, 3200);
    EXPECT_EQ(rack.at("Power").unit, "W");
    EXPECT_EQ(rack.at("Inlet Temperature").samples.at(0).time, 1767225600);
    EXPECT_EQ(rack.at("Inlet Temperature").unit, "C");
    EXPECT_EQ(rack.size(), 2u) << "other KPI series are left out";
    EXPECT_EQ(devices[3]->getMonitorSeries().at("Estimated Load").samples.at(0).value, 0.4);
    EXPECT_FALSE(devices[3]->getMonitorSeries().contains("Power"));
}

} // namespace
