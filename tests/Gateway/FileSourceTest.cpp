#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "Gateway/FileRealTimeDataSource.h"
#include "Gateway/RestQuery.h"
#include "Gateway/GatewayTypes.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QFileInfo>
#include <QTcpServer>

#include <gmock/gmock.h>

#include <fstream>
#include <tuple>

using namespace Gateway;
using testing::HasSubstr;
using testing::Not;

namespace {

const EntityModel::DataFactory& factory()
{
    static const EntityModel::DataFactory definitions{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                                       Support::sourcePath("config/MeasuredDataDefinition.xml")}};
    return definitions;
}

/// The items that a source found, one line each, in the order found: what a reader of the kit sees.
std::string describe(const IntegrationKit::DiscoveredItems& items)
{
    std::string text;
    for (const IntegrationKit::DeviceGroup& group : items.groups())
        text += "G " + group.name.toStdString() + " (" + group.groupType.toStdString() + ") in " +
                group.parentGroup.toStdString() + ", room " + group.room.toStdString() + "\n";
    for (const IntegrationKit::DiscoveredDevice& record : items.devices()) {
        const Device& device = *record.device;
        text += "D " + device.getDeviceName().toStdString() + " [" + device.getUniqueId().toStdString() + "] in " +
                record.ownerKey.toStdString() + ", room " + record.room.toStdString() + ":";
        for (const auto& [name, value] : device.getExtraValues())
            text += " " + name.toStdString() + "=" + value.toStdString() + ";";
        for (const auto& [name, series] : device.getMonitorSeries())
            for (const MonitorSample& sample : series.samples)
                text += " <" + name.toStdString() + " " + QString::number(sample.value).toStdString() + " " +
                        series.unit.toStdString() + " " + series.unitType.toStdString() + ">";
        text += "\n";
    }
    for (const IntegrationKit::DiscoveredConnection& connection : items.connections()) {
        text += "C " + connection.ownerName.toStdString() + " (" + connection.ownerType.toStdString() + ") -> " +
                connection.connectedName.toStdString() + " (" + connection.connectedType.toStdString() + "):";
        for (const auto& [name, value] : connection.values)
            text += " " + name.toStdString() + "=" + value.toStdString() + ";";
        text += "\n";
    }
    return text;
}

class FileSource : public testing::Test {
protected:
    /// A file source of the file, its options given as the file options' XML.
    std::unique_ptr<FileRealTimeDataSource> source(const std::string& file, const std::string& fileOptions,
                                                   const std::string& extra = {})
    {
        const std::string type = extra.find("<Data_Source_Type>") == std::string::npos
                                     ? "<Data_Source_Type>File</Data_Source_Type>"
                                     : "";
        model = EntityModel::EntityLoader(factory())
                    .parseModel("<Data_Source><Name>Inventory</Name>" + type + "<Filename>" + file + "</Filename>" +
                                extra + "<FileOptions><File_Options>" +
                                fileOptions + "</File_Options></FileOptions></Data_Source>")
                    .root;
        auto made = std::make_unique<FileRealTimeDataSource>();
        made->setDataFactory(&factory());
        made->initialiseOptions(model.get());
        return made;
    }

    Support::TempDir folder;
    EntityModel::EntityPtr model;
};

constexpr const char* inventoryOptions = R"(
    <Headings_Map Name="Name" Unique_ID="Unique ID" Device_Type="Device Type" Group="Group" Group_Type="Group Type"
                  Orientation="Orientation" X_Location="X Location" Z_Location="Z Location"
                  Connected_Device_Name="Connected Device Name" Connected_Device_Type="Connected Device Type"/>
    <Number_Of_Properties>
      <Property Column="Connected Panel Name"/> <Property Column="Connected Breaker Name"/>
      <Property Column="Connected Device Group"/> <Property Column="Connected Device Group Type"/>
      <Property Column="Connected Device Y Location"/> <Property Column="Connected Device Z Location"/>
    </Number_Of_Properties>
    <Options X_Location_Direction="Negative" Z_Location_Direction="Negative"/>
    <Rotation_Options Rotation_Direction="Anticlockwise" Zero_Degree_Rotation_Direction="Left"/>
    <Length_Units>mm</Length_Units>)";

TEST_F(FileSource, OneInventoryInEveryFormatGivesOneTree)
{
    ASSERT_EQ(Support::run({Support::pythonPath(), Support::sourcePath("tests/Gateway/write-file-source.py"),
                            folder.path()})
                  .exitCode,
              0);
    const std::string options =
        std::string(inventoryOptions) + "<Device_Type_Map>" + (folder / "types.csv") + "</Device_Type_Map>";
    // Hand-written from the rows of write-file-source.py.
    const std::string expected =
        "G Site (Room) in , room \n"
        "G Hall 1 (Room) in Hall 1, room Hall 1\n"
        "G Row B (Row) in Hall 1, room Hall 1\n"
        "G Rack 12 (Rack) in Row B, room Hall 1\n"
        "G Rack 9 (Rack) in Hall 1, room Hall 1\n"
        "G Shelf 4 (Shelf) in Rack 9, room Hall 1\n"
        "D UPS 1 [u-ups] in Rack 12, room Hall 1: Device Type=UPS; Group=Rack 12,Row B,Hall 1; Group "
        "Type=Rack,Row,Room; Name=UPS 1; Orientation=120; Unique ID=u-ups; X Location=-1200 mm; Z Location=-300 mm; "
        "<Fan Speed 1200.5 rpm RotationalSpeed> <Inlet (C) 21.5 C Temperature>\n"
        "D PDU 7 [] in Hall 1, room Hall 1: Device Type=PDU; Group=Hall 1; Type=Device; Unique ID=;\n"
        "D P1 [] in PDU 7, room Hall 1: Device Type=Breaker Panel; Group=PDU 7; Type=Device; Unique ID=;\n"
        "D B3 [] in P1, room Hall 1: Device Type=Breaker; Group=P1; Type=Device; Unique ID=;\n"
        "D Sensor 2 [] in Shelf 4, room Hall 1: Device Type=Sensor; Group=Shelf 4; Type=Device; Unique ID=; Y "
        "Location=2.5 mm; Z Location=-4 mm;\n"
        "D PDU 1 [] in Rack 12, room Hall 1: Device Type=PDU; Group=Rack 12; Orientation=50;\n"
        "D PDU 2 [] in Rack 12, room Hall 1: Device Type=PDU; Group=Rack 12; Orientation=344;\n"
        "D Cabinet \"A\"; west [u-cab] in Row B, room Hall 1: Device Type=Cabinet; Group=Row B,Hall 1; Group "
        "Type=Row,Room; Name=Cabinet \"A\"; west; Orientation=0; Unique ID=u-cab;\n"
        "C UPS 1 (UPS) -> PDU 7 (PDU): Breaker Name=B3; Device Type=PDU; Panel Name=P1;\n"
        "C UPS 1 (UPS) -> Sensor 2 (Sensor): Device Group=Shelf 4,Rack 9,Hall 1; Device Group Type=Shelf,Rack,Room; "
        "Device Type=Sensor; Device Y Location=2.5 mm; Device Z Location=-4 mm;\n";
    for (const char* file : {"comma.csv", "semicolon.csv", "inventory.json"}) {
        const std::string extra = std::string(file) == "inventory.json" ? "<Row_Path>site/devices</Row_Path>" : "";
        auto found = source(folder / file, options, "<Room_Name>Site</Room_Name>" + extra);
        std::string error;
        ASSERT_TRUE(found->discoverDevices(nullptr, error)) << file << ": " << error;
        EXPECT_EQ(error, "") << file;
        EXPECT_EQ(describe(found->getDiscoveredItems()), expected) << file;
        if (extra.empty()) {
            EXPECT_EQ(model->text("FileOptions.Column Names").substr(0, 29), "Name,Unique ID,Device Type,Gr") << file;
        }
    }
}

TEST_F(FileSource, UnitsOfValuesAndOfAttributes)
{
    auto found = source("none.csv", "<Length_Units>From Column Header</Length_Units><Power_Units>kW</Power_Units>");
    std::string error;
    ASSERT_TRUE(found->getOptions(error, false));
    const std::pair<const char*, const char*> suffixes[] = {
        {"Depth", " in"}, {"Outline", " <in>"}, {"Name Plate Power", " kW"}, {"Rated Input Current", ""},
        {"Max Distribution Amperage", ""}, {"Name", ""},
    };
    for (const auto& [label, suffix] : suffixes)
        EXPECT_EQ(found->getUnitSuffix(label, "Depth (in)"), suffix) << label;

    FileDerivedData data({{"Value: Inlet Temp (C)", "Value: Humidity (%)", "Value: Fan Speed", "Value: Fan Power",
                           "Value: Supply Flow", "Value: x (W"}});
    FileColumnMap map;
    found->monitorValueUnitTypes(data, map);
    EXPECT_THAT(map.measurementNames,
                testing::ElementsAre("Inlet Temp (C)", "Humidity (%)", "Fan Speed", "Fan Power", "Supply Flow", "x (W"));
    EXPECT_THAT(map.units, testing::ElementsAre("C", "%", "", "", "", "W"));
    EXPECT_THAT(map.unitTypes, testing::ElementsAre("Temperature", "Relative Humidity", "RotationalSpeed", "Power",
                                                    "VolumeFlowRate", "Power"));
}

TEST_F(FileSource, PagesRefuseWhatCannotBeRead)
{
    std::string error;
    EXPECT_FALSE(source("", "")->validateLoginOptions(error));
    EXPECT_EQ(error, "Empty Filename provided");
    EXPECT_FALSE(source("", "", "<Data_Source_Type>URL</Data_Source_Type>")->validateLoginOptions(error));
    EXPECT_EQ(error, "Empty URL provided");
    EXPECT_FALSE(
        source("", "", "<Data_Source_Type>URL</Data_Source_Type><URL>rooms.csv</URL>")->validateLoginOptions(error));
    EXPECT_EQ(error, "Invalid URL provided: rooms.csv");
    // An address that does not parse is shown as typed, without its user and password, even one whose password holds
    // what would end the server's part of an address; so an "@" of its path takes what goes before with it.
    for (const auto& [address, shown] : {std::pair{"http://ann:s3cret@ex ample/rooms.csv", "http://ex ample/rooms.csv"},
                                         std::pair{"http://ann:s3/cret@host/rooms.csv", "http://host/rooms.csv"},
                                         std::pair{"http://ann:s3?cret@host", "http://host"},
                                         std::pair{"http://ann:s3#cret@host/rooms.csv", "http://host/rooms.csv"},
                                         std::pair{"http://[bad/a@b.csv", "http://b.csv"},
                                         std::pair{"http://ann@host:99999", "http://host:99999"}}) {
        EXPECT_FALSE(source("", "", std::string("<Data_Source_Type>URL</Data_Source_Type><URL>") + address + "</URL>")
                         ->validateLoginOptions(error));
        EXPECT_EQ(error, std::string("Invalid URL provided: ") + shown);
    }
    EXPECT_FALSE(source(folder / "gone.csv", "")->validateLoginOptions(error));
    EXPECT_EQ(error, "File does not exist: " + (folder / "gone.csv"));

    Support::writeFile(folder / "rows.csv", "Name,Unique ID\nA,1\n");
    auto found = source(folder / "rows.csv", "<Headings_Map Name=\"Undefined\" Unique_ID=\"Undefined\"/>");
    EXPECT_TRUE(found->validateLoginOptions(error));
    EXPECT_FALSE(found->validateOptions(error));
    EXPECT_EQ(error, "Need to specify at least one column to identify the item from Name,Unique ID,Hardware ID,IP "
                     "Address.");
    // A heading whose column went maps itself to the column of its own name, or else to none.
    model->setValue("FileOptions.Headings Map.Name", "Old Name");
    model->setValue("FileOptions.Headings Map.IP Address", "Gone");
    ASSERT_TRUE(found->getOptions(error, true));
    EXPECT_EQ(model->text("FileOptions.Headings Map.Name"), "Name");
    EXPECT_EQ(model->text("FileOptions.Headings Map.IP Address"), "Undefined");
    EXPECT_TRUE(found->validateOptions(error));
    // Each heading is a choice of the file's columns; another option is free.
    const auto choices = [&](const char* option) {
        return found->valueChoices(*model->findAttribute(EntityModel::AttributePath(option)));
    };
    EXPECT_EQ(choices("FileOptions.Headings Map.Device Type"), (QStringList{"Undefined", "Name", "Unique ID"}));
    EXPECT_EQ(choices("FileOptions.Length Units"), std::nullopt);
    // A unit option takes a unit of its quantity, or where to find one; a room's name is refused, and says so.
    for (const auto& [option, value, valid] :
         {std::tuple{"Length Units", "mm", true}, std::tuple{"Length Units", "From Column Header", true},
          std::tuple{"Length Units", "Hall", false}, std::tuple{"Length Units", "kg", false},
          std::tuple{"Weight Units", "lb", true}, std::tuple{"Power Units", "kW", true},
          std::tuple{"Power Units", "Hall", false}, std::tuple{"Length Units", "", true}}) {
        model->setValue(std::string("FileOptions.") + option, value);
        error.clear();
        EXPECT_EQ(found->validateOptions(error), valid) << option << " " << value;
        if (!valid) {
            EXPECT_EQ(error, std::string(option) + " takes a unit of " +
                                 (std::string(option) == "Length Units" ? "length (such as mm, m or in)"
                                                                        : "power (such as W or kW)") +
                                 ", From Column or From Column Header, not \"" + value + "\".");
        }
        model->setValue(std::string("FileOptions.") + option, "");
    }

    Support::writeFile(folder / "bad.json", "{\"rows\": [1, 2");
    for (const auto& [file, message] : {std::pair{folder / "bad.json", "Failed to read file: it is not JSON ("},
                                        std::pair{folder / "gone.csv", "File does not exist."}}) {
        error.clear();
        EXPECT_FALSE(source(file, "")->discoverDevices(nullptr, error)) << file;
        EXPECT_THAT(error, testing::StartsWith(message));
        std::vector<Device*> none;
        error.clear();
        EXPECT_FALSE(source(file, "")->monitorDevices(none, nullptr, error)) << file;
        EXPECT_THAT(error, testing::StartsWith(message));
    }
    Support::writeFile(folder / "header.csv", "Name,Value: Inlet (C)\n");
    std::vector<Device*> none;
    EXPECT_FALSE(source(folder / "header.csv", "")->monitorDevices(none, nullptr, error));
    EXPECT_EQ(error, "Failed to read any data from the file, is it a valid csv format spreadsheet?");
    // A heading that the user has not chosen takes the column of its own name by itself, as the help's example file
    // needs, unless another heading reads that column; one chosen, Undefined too, stays as chosen. Type, the heading
    // of a file that mixes devices and groups, is left for the user to choose.
    Support::writeFile(folder / "example.csv", "Name,Device Type,Type,Group,Value: Power (kW)\nA01,Cabinet,Device,"
                                               "Row 1,4.5\n");
    for (const auto& [headings, deviceType, type, group] :
         {std::tuple{"", "Device Type", "Undefined", "Group"},
          std::tuple{"<Headings_Map Type=\"Type\"/>", "Device Type", "Type", "Group"},
          std::tuple{"<Headings_Map Device_Type=\"Type\" Group=\"Undefined\"/>", "Type", "Undefined", "Undefined"}}) {
        auto example = source(folder / "example.csv", headings);
        ASSERT_TRUE(example->getOptions(error, true));
        EXPECT_EQ(model->text("FileOptions.Headings Map.Name"), "Name") << headings;
        EXPECT_EQ(model->text("FileOptions.Headings Map.Device Type"), deviceType) << headings;
        EXPECT_EQ(model->text("FileOptions.Headings Map.Type"), type) << headings;
        EXPECT_EQ(model->text("FileOptions.Headings Map.Group"), group) << headings;
        EXPECT_EQ(model->text("FileOptions.Headings Map.Unique ID"), "Undefined") << headings;
    }
}

TEST_F(FileSource, ABreakerThatTheRowNamesOtherwiseIsReportedAndItsLocationGivesTheSlotIndex)
{
    Support::writeFile(folder / "breakers.csv",
                       "Name,Unique ID,Device Type,Connected Device Name,Connected Device Type,Connected Breaker Name,"
                       "Connected Location\n"
                       "S1,s1,Server,B1,Breaker,B9,3\n"
                       "S2,s2,Server,B2,Breaker,,4\n");
    auto found = source(folder / "breakers.csv", R"(
        <Headings_Map Name="Name" Unique_ID="Unique ID" Device_Type="Device Type"
                      Connected_Device_Name="Connected Device Name" Connected_Device_Type="Connected Device Type"/>
        <Number_Of_Properties>
          <Property Column="Connected Breaker Name"/> <Property Column="Connected Location"/>
        </Number_Of_Properties>)");
    std::string error;
    ASSERT_TRUE(found->discoverDevices(nullptr, error)) << error;
    EXPECT_EQ(error, " Inconsistent Breaker Name (B9)/  Device Name (B1)");
    const std::string items = describe(found->getDiscoveredItems());
    EXPECT_THAT(items, HasSubstr("C S2 (Server) -> B2 (Breaker):")) << items;
    EXPECT_THAT(items, HasSubstr("Breaker Name=B2; Breaker Slot Index=4;")) << items;
}


TEST_F(FileSource, ABreakerPanelBuildsOnlyItsBreakerAndAnInlineConnectorOfAMappedTypeKeepsItsPhase)
{
    Support::writeFile(folder / "types.csv", "ipc,Inline Power Connector\n");
    Support::writeFile(folder / "panels.csv",
                       "Name,Unique ID,Device Type,Connected Device Name,Connected Device Type,Connected Panel Name,"
                       "Connected Breaker Name,Connected Breaker Index,Connected Breaker Slot Index,"
                       "Connected Phase Type\n"
                       "S1,s1,Server,BP1,Breaker Panel,BP1,B3,4,7,A\n"
                       "S2,s2,Server,IPC 1,ipc,,,,,C\n");
    auto found = source(folder / "panels.csv", R"(
        <Headings_Map Name="Name" Unique_ID="Unique ID" Device_Type="Device Type"
                      Connected_Device_Name="Connected Device Name" Connected_Device_Type="Connected Device Type"/>
        <Number_Of_Properties>
          <Property Column="Connected Panel Name"/> <Property Column="Connected Breaker Name"/>
          <Property Column="Connected Breaker Index"/> <Property Column="Connected Breaker Slot Index"/>
          <Property Column="Connected Phase Type"/>
        </Number_Of_Properties>
        <Device_Type_Map>)" + (folder / "types.csv") + "</Device_Type_Map>",
                        "<Room_Name>Lab</Room_Name>");
    std::string error;
    ASSERT_TRUE(found->discoverDevices(nullptr, error)) << error;
    const std::string items = describe(found->getDiscoveredItems());
    // The panel is the connected device itself, in the room: no panel is built inside it, and its breaker follows,
    // located by the breaker's index before its slot index.
    EXPECT_THAT(items, HasSubstr("D BP1 [] in Lab, room Lab: Device Type=Breaker Panel;")) << items;
    EXPECT_THAT(items, HasSubstr("D B3 [] in BP1, room Lab: Device Type=Breaker; Group=BP1; Location=4; Phase Type=A;"))
        << items;
    // The type of the data ("ipc") is kept as written, while its translation decides that the phase goes with it.
    EXPECT_THAT(items, HasSubstr("D IPC 1 [] in Lab, room Lab: Device Type=ipc; Group=Lab; Phase Type=C;")) << items;
}
TEST_F(FileSource, MonitoringMatchesRowsToDevicesAndKeepsUnmappedNames)
{
    Support::writeFile(folder / "series.csv", "Unique ID,IP,Group,Group Type,Measurement,Value,Time\n"
                                              "u1,10.0.0.9,Row 3,Row,T1,21.5,1767225600\n"
                                              "u1,10.0.0.9,Row 3,Row,T2,3,1767225660\n"
                                              "u1,10.0.0.9,Row 3,Row,T3,n/a,1767225720\n"
                                              "u9,,,,T1,1,soon\n");
    Support::writeFile(folder / "map.csv", "T1,Inlet Temperature,C\n");
    auto found = source(folder / "series.csv",
                        "<Headings_Map Unique_ID=\"Unique ID\" IP_Address=\"IP\" Group=\"Group\" Group_Type=\"Group "
                        "Type\" Measurement_Name=\"Measurement\" Measurement_Value=\"Value\" Timestamp=\"Time\"/>"
                        "<Options Measurement_Name=\"From Column\" Measurement_Units=\"From Map\"/>"
                        "<Timestamp_Format>UnixSeconds</Timestamp_Format><Name_and_Unit_Map>" +
                            (folder / "map.csv") + "</Name_and_Unit_Map>",
                        "<Data_Type>Time Series</Data_Type>");
    // Both match the row; the one whose owner is the row's group is chosen.
    Device byAddress, byId, other;
    byAddress.initDevice({}, "A", "10.0.0.9", "", {}, "Inventory");
    byId.initDevice({}, "B", "", "u1", {}, "Inventory");
    byId.setOwnerIds("Row 3", "Hall");
    other.initDevice({}, "C", "", "u9", {}, "Inventory");
    std::vector<Device*> devices{&byAddress, &byId, &other};
    std::string error;
    ASSERT_TRUE(found->monitorDevices(devices, nullptr, error)) << error;
    EXPECT_TRUE(byAddress.getMonitorSeries().empty());
    const auto& series = byId.getMonitorSeries();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series.at("Inlet Temperature").unit, "C");
    EXPECT_EQ(series.at("Inlet Temperature").unitType, "Temperature");
    ASSERT_EQ(series.at("Inlet Temperature").samples.size(), 1u);
    EXPECT_EQ(series.at("Inlet Temperature").samples[0].time, 1767225600);
    EXPECT_EQ(series.at("Inlet Temperature").samples[0].value, 21.5);
    ASSERT_EQ(series.at("T2").samples.size(), 1u) << "a measurement that the map does not name keeps its name";
    EXPECT_EQ(series.at("T2").samples[0].time, 1767225660);
    EXPECT_TRUE(other.getMonitorSeries().at("Inlet Temperature").samples.empty())
        << "a time that does not read records nothing";
}

TEST_F(FileSource, DerivedColumnsReadTheColumnsOfTheFileAndEachOther)
{
    Support::writeFile(folder / "rows.csv", "Name,Unique ID\nA,1\n");
    auto found = source(folder / "rows.csv", R"(<Derived_Columns>
        <Derived_Column Name="Row" Operation="Extract" Column="Name" Extract_Options.Expression="[A-Z]"/>
        <Derived_Column Name="Title" Operation="Concatenate"><Concatenate_Options><Concatenate_Items>
          <Concatenate_Item Type="Column" Column="Row"/></Concatenate_Items></Concatenate_Options></Derived_Column>
        </Derived_Columns>)");
    std::string error;
    ASSERT_TRUE(found->getTransformOptions(error, true)) << error;
    EXPECT_EQ(model->text("FileOptions.Column Names"), "Name,Unique ID,Row,Title");
    const QStringList columns{"Name", "Unique ID", "Row", "Title"};
    for (const char* option :
         {"FileOptions.Derived Columns.1.Column",
          "FileOptions.Derived Columns.2.Concatenate Options.Concatenate Items.1.Column"}) {
        const EntityModel::Attribute* attribute = model->findAttribute(EntityModel::AttributePath(option));
        ASSERT_TRUE(attribute) << option;
        EXPECT_EQ(found->valueChoices(*attribute), columns) << option;
    }
    EXPECT_EQ(found->valueChoices(*model->findAttribute(EntityModel::AttributePath("FileOptions.Derived Columns.1.Name"))),
              std::nullopt);
}

TEST_F(FileSource, TheFormatIsAURLsDataFormatOrAFilesExtension)
{
    const std::string url = "<Data_Source_Type>URL</Data_Source_Type><URL>http://127.0.0.1/rooms.json</URL>";
    for (const auto& [file, extra, format, rowPath] :
         {std::tuple{"", url, DataFormat::JSON, "a/b"},
          std::tuple{"", url + "<Data_Format>CSV</Data_Format>", DataFormat::CSV, ""},
          std::tuple{"rooms.json", std::string(), DataFormat::JSON, "a/b"},
          std::tuple{"rooms.JSON", std::string(), DataFormat::CSV, ""},
          std::tuple{"rooms.txt", std::string(), DataFormat::CSV, ""}}) {
        auto found = source(file, "", extra + "<Row_Path>a/b</Row_Path>");
        EXPECT_EQ(found->getDataFormat(), format) << file << extra;
        EXPECT_EQ(found->getRowPath().toStdString(), rowPath) << file << extra;
    }
}

TEST_F(FileSource, SummaryNamesTheFileAndNoAddressOfAURLSource)
{
    const std::string times = "<Synchronisation><Last_Outcome>Done</Last_Outcome></Synchronisation>";
    auto file = source("/data/rooms.csv", "", "<Room_Name>Hall 1</Room_Name>" + times);
    EXPECT_EQ(file->getSummary().toStdString(), "<table><tr><td>Filename</td><td>/data/rooms.csv</td></tr></table>"
                                                "<table><tr><td>Last Outcome</td><td>Done</td></tr></table>");
    // The address may hold the server's user and password: the summary gives the times of the runs alone.
    auto url = source("", "",
                      "<Data_Source_Type>URL</Data_Source_Type><URL>http://ann:s3cret@127.0.0.1/rooms.csv</URL>"
                      "<URL_Authentication>URL</URL_Authentication><Username>ann</Username>" +
                          times);
    EXPECT_EQ(url->getSummary().toStdString(), "<table><tr><td>Last Outcome</td><td>Done</td></tr></table>");
    // Nor does its label, which stands for a name not given, whether the address parses or not.
    model->setValue("Name", "");
    EXPECT_EQ(url->getLabel(true).toStdString(), "http://127.0.0.1/rooms.csv (URL)");
    auto unparsed =
        source("", "", "<Data_Source_Type>URL</Data_Source_Type><URL>http://ann:s3/cret@127.0.0.1/rooms.csv</URL>");
    model->setValue("Name", "");
    EXPECT_EQ(unparsed->getLabel(false).toStdString(), "http://127.0.0.1/rooms.csv");
}

/// The URL source against Python's http.server: each request's Authorization header is recorded.
TEST_F(FileSource, URLSourcesSendCredentialsOnlyWhenTheyAreAskedTo)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    Support::writeFile(folder / "www/rooms.csv", "Name,Unique ID\nCRAC 1,c1\n");
    const int port = Support::reservedPort();
    Support::Process server({Support::pythonPath(), Support::sourcePath("tests/Gateway/record-headers.py"),
                             folder / "www", std::to_string(port), folder / "headers.log"});
    ASSERT_TRUE(server.waitForOutput("Serving")) << server.output();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/rooms.csv";
    std::vector<std::string> seen;
    for (const char* mode : {"None", "URL", "Basic Auth"}) {
        auto found = source("", "<Headings_Map Name=\"Name\" Unique_ID=\"Unique ID\"/>",
                            "<Data_Source_Type>URL</Data_Source_Type><URL>" + url +
                                "</URL><Data_Format>CSV</Data_Format><URL_Authentication>" + mode +
                                "</URL_Authentication><Username>ann</Username><Password>s3cret</Password>");
        std::string error;
        EXPECT_TRUE(found->validateLoginOptions(error)) << mode << ": " << error;
        ASSERT_TRUE(found->discoverDevices(nullptr, error)) << mode << ": " << error;
        ASSERT_EQ(found->getDiscoveredItems().devices().size(), 1u) << mode;
        EXPECT_EQ(found->getDiscoveredItems().devices().front().device->getUniqueId(), "c1");
    }
    const std::string log = Support::readFile(folder / "headers.log");
    // Three requests a mode: the login page's, and the discovery's for the columns and for the rows. "ann:s3cret" in
    // Base64, and nothing without authentication.
    const std::string basic = "/rooms.csv Basic YW5uOnMzY3JldA==\n";
    EXPECT_EQ(log, "/rooms.csv -\n/rooms.csv -\n/rooms.csv -\n" + basic + basic + basic + basic + basic + basic);
    // Each download takes the place of the one before: one temporary file is left, holding the document.
    auto twice = source("", "", "<Data_Source_Type>URL</Data_Source_Type><URL>" + url + "</URL>");
    const QString first = twice->getDataFile(false);
    const QString second = twice->getDataFile(false);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(Support::readFile(second.toStdString()), "Name,Unique ID\nCRAC 1,c1\n");

    // A server that takes the connection and never answers fails the login page after 30 s.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto found = source("", "", "<Data_Source_Type>URL</Data_Source_Type><URL>http://127.0.0.1:" +
                                    std::to_string(silent.serverPort()) + "/rooms.csv</URL>");
    std::string error;
    EXPECT_FALSE(found->validateLoginOptions(error));
    EXPECT_THAT(error, HasSubstr("Invalid Query: No reply from http://127.0.0.1:"));
    EXPECT_FALSE(source("", "", "<Data_Source_Type>URL</Data_Source_Type><URL>ftp://127.0.0.1/a.csv</URL>")
                     ->validateLoginOptions(error));
    EXPECT_EQ(error, "Invalid Query: Only http and https addresses are read: ftp://127.0.0.1/a.csv");
}

// Credentials go only to the origin that they are given for: a redirection to another server, or to another port, is
// followed without them, and one to the same origin with them. An answer larger than the
// bound is not held, whether its server says so beforehand or sends it without a length.
TEST_F(FileSource, URLSourcesSendNoCredentialsToAnotherOriginAndHoldNoAnswerAboveTheBound)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    Support::writeFile(folder / "www/rooms.csv", "Name,Unique ID\nCRAC 1,c1\n");
    Support::writeFile(folder / "www/other.csv", "Name,Unique ID\nCRAC 2,c2\n");
    const int port = Support::reservedPort();
    const int other = Support::reservedPort();
    Support::Process server({Support::pythonPath(), Support::sourcePath("tests/Gateway/record-headers.py"),
                             folder / "www", std::to_string(port), folder / "headers.log", std::to_string(other)});
    ASSERT_TRUE(server.waitForOutput("Serving")) << server.output();
    const auto fetched = [&](const std::string& path, std::string& error) {
        auto source = this->source("", "", "<Data_Source_Type>URL</Data_Source_Type><URL>http://127.0.0.1:" +
                                               std::to_string(port) + path +
                                               "</URL><Data_Format>CSV</Data_Format><URL_Authentication>Basic "
                                               "Auth</URL_Authentication><Username>ann</Username><Password>s3cret"
                                               "</Password>");
        QString file;
        try {
            file = source->getDataFile(true);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        return file.isEmpty() ? std::string() : Support::readFile(file.toStdString());
    };
    std::string error;
    EXPECT_EQ(fetched("/to/" + std::to_string(other) + "/other.csv", error), "Name,Unique ID\nCRAC 2,c2\n") << error;
    EXPECT_EQ(fetched("/to/" + std::to_string(port) + "/rooms.csv", error), "Name,Unique ID\nCRAC 1,c1\n") << error;
    const std::string basic = " Basic YW5uOnMzY3JldA==\n";
    EXPECT_EQ(Support::readFile(folder / "headers.log"), "/to/" + std::to_string(other) + "/other.csv" + basic +
                                                             "/other.csv -\n/to/" + std::to_string(port) +
                                                             "/rooms.csv" + basic + "/rooms.csv" + basic);

    // The query of an address may carry a key: a failure names the address without it, as the outcome that every
    // account of the computer may read says it.
    for (const std::string& path :
         {std::string("/missing.csv?apikey=s3cret#s3cret"), "/to/" + std::to_string(other) + "/missing.csv?apikey=s3cret"}) {
        error.clear();
        EXPECT_EQ(fetched(path, error), "") << path;
        EXPECT_THAT(error, HasSubstr("/missing.csv - server replied")) << path;
        EXPECT_THAT(error, Not(HasSubstr("s3cret"))) << path;
    }
    EXPECT_EQ(fetched("/huge", error), "");
    EXPECT_THAT(error, HasSubstr("/huge is larger than 256 MiB, which is not read"));
    Gateway::RestQuery endless(QUrl(QString("http://127.0.0.1:%1/endless").arg(port)));
    endless.setLargestBody(qint64{1} << 20);
    EXPECT_EQ(endless.execute(30000), Gateway::RestQuery::Outcome::Failed);
    EXPECT_THAT(endless.getError().toStdString(), HasSubstr("/endless is larger than 1 MiB, which is not read"));
    EXPECT_TRUE(endless.body().isEmpty());
}

// An https address is never left for an http one: the redirection is refused, and the http server is not asked.
TEST_F(FileSource, AURLSourceFollowsNoRedirectionFromHttpsToHttp)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    Support::writeFile(folder / "www/rooms.csv", "Name,Unique ID\nCRAC 1,c1\n");
    const Support::ProcessResult made =
        Support::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-days",
                      "1", "-keyout", folder / "tls.key", "-out", folder / "tls.pem"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const int plain = Support::reservedPort();
    const int secure = Support::reservedPort();
    Support::Process server({Support::pythonPath(), Support::sourcePath("tests/Gateway/record-headers.py"),
                             folder / "www", std::to_string(plain), folder / "headers.log", std::to_string(secure),
                             folder / "tls.pem", folder / "tls.key"});
    ASSERT_TRUE(server.waitForOutput("Serving")) << server.output();
    Gateway::RestQuery direct(QUrl(QString("https://localhost:%1/rooms.csv").arg(secure)));
    direct.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(folder / "tls.pem")));
    ASSERT_EQ(direct.execute(30000), Gateway::RestQuery::Outcome::Received) << direct.getError().toStdString();
    EXPECT_EQ(direct.body().toStdString(), "Name,Unique ID\nCRAC 1,c1\n");

    Gateway::RestQuery query(QUrl(QString("https://localhost:%1/to/%2/rooms.csv").arg(secure).arg(plain)));
    query.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(folder / "tls.pem")));
    query.setBasicUserAuthentication("ann", "s3cret");
    EXPECT_EQ(query.execute(30000), Gateway::RestQuery::Outcome::Failed);
    EXPECT_THAT(query.getError().toStdString(), HasSubstr("/rooms.csv, which is not followed"));
    EXPECT_EQ(Support::readFile(folder / "headers.log"),
              "/rooms.csv -\n/to/" + std::to_string(plain) + "/rooms.csv Basic YW5uOnMzY3JldA==\n");
}

} // namespace

#include "Gateway/DataSourceFactory.h"
#include "Gateway/ExchangeSetRealTimeDataSource.h"

namespace {

TEST(ExchangeSetSource, SetsOfContinuousOrBandedScaleBecomeDevicesWithTheirValues)
{
    Support::TempDir folder;
    Support::writeFile(folder / "set.xml", R"(<Entities version="1">
      <Measured_Data_Set Set_Name="Inlet" Scale_Type="Continuous" Unit_Type="Temperature" Unit_Value="C"
                         Object_Type="Cooler" Value_Type="Time History" Room_Name="Hall">
        <Measured_Value Object_ID="CRAC 1"><Value_Curve>0.5,21, 1.25,22.5, 0.0001,20</Value_Curve></Measured_Value>
        <Measured_Value Object_ID="CRAC 2"/>
      </Measured_Data_Set>
      <Measured_Data_Set Set_Name="Skipped" Scale_Type="continuous" Value_Type="Snapshot">
        <Measured_Value Object_ID="CRAC 1" Value="99"/>
      </Measured_Data_Set>
      <Measured_Data_Set Set_Name="Power" Scale_Type="Banded" Unit_Type="Power" Unit_Value="kW" Object_Type="Rack"
                         Value_Type="Snapshot">
        <Measured_Value Object_ID="R1" Value="4.5"/>
      </Measured_Data_Set>
    </Entities>)");
    const EntityModel::DataFactory factory{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                            Support::sourcePath("config/MeasuredDataDefinition.xml")}};
    EntityModel::EntityPtr options = factory.createNewEntity(Data_Source_t, "Exchange");
    options->setValue("Filename", folder / "set.xml");
    ExchangeSetRealTimeDataSource source(Support::sourcePath("config/MeasuredDataDefinition.xml"));
    source.initialiseOptions(options.get());
    std::string error;
    ASSERT_TRUE(source.validateLoginOptions(error));
    ASSERT_TRUE(source.discoverDevices(nullptr, error)) << error;
    EXPECT_EQ(describe(source.getDiscoveredItems()),
              "G Hall (Room) in , room \n"
              "D CRAC 1 [CRAC 1] in Hall, room Hall: Device Type=Cooler; <Inlet 20 C Temperature> <Inlet 21 C "
              "Temperature> <Inlet 22.5 C Temperature>\n"
              "D CRAC 2 [CRAC 2] in Hall, room Hall: Device Type=Cooler;\n"
              "D R1 [R1] in , room : Device Type=Rack; <Power 4.5 kW Power>\n");
    std::vector<std::int64_t> times;
    for (const MonitorSample& sample : source.getDiscoveredItems().devices().front().device->getMonitorSeries().at("Inlet").samples)
        times.push_back(sample.time);
    EXPECT_THAT(times, testing::ElementsAre(0, 1800, 4500));

    Device first, second;
    first.initDevice({}, "R1", {}, "R1", {}, "Exchange");
    second.initDevice({}, "R1 again", {}, "R1", {}, "Exchange");
    std::vector<Device*> devices{&first, &second};
    ASSERT_TRUE(source.monitorDevices(devices, nullptr, error));
    EXPECT_EQ(first.getMonitorSeries().at("Power").samples.size(), 1u);
    EXPECT_TRUE(second.getMonitorSeries().empty()) << "only the first device of an ID";

    options->setValue("Filename", folder / "gone.xml");
    EXPECT_FALSE(source.validateLoginOptions(error));
    EXPECT_EQ(error, "File does not exist");
    EXPECT_FALSE(source.discoverDevices(nullptr, error));
    EXPECT_EQ(error, "File does not exist.");
    Support::writeFile(folder / "bad.xml", "<Entities version=\"1\"><Measured_Data_Set");
    options->setValue("Filename", folder / "bad.xml");
    EXPECT_FALSE(source.monitorDevices(devices, nullptr, error));
    EXPECT_THAT(error, HasSubstr("bad.xml"));
}

} // namespace
