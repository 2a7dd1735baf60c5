#include "StoreFixture.h"

#include "EntityModel/ApplicationData.h"
#include "Support/GatewayProject.h"
#include "Support/JsonScenario.h"
#include "Support/Environment.h"
#include "Support/Ports.h"

#include <QJsonArray>

#include <csignal>

namespace {

/// "Gateway Synchronise" of the real Rovarozez against the real gateway server and the real store: the gateway's
/// sources are added and run by the gateway tests' Python client, and the server is found by Rovarozez through the
/// gateway server list of its user folder.
class GatewayServerSync : public StoreCommands {
protected:
    void SetUp() override
    {
        StoreCommands::SetUp();
        port = Support::reservedPort();
        writeFile(gateway / "config/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n");
        Support::giveGatewayAWebServicesPortOfItsOwn(gateway / "data");
        {
            const Support::ScopedVariable user{"XDG_CONFIG_HOME", root / "user"};
            writeFile(EntityModel::ApplicationData::getServerListFile("GatewayServer", ""),
                      "127.0.0.1," + std::to_string(port) + "\n");
        }
        service = std::make_unique<Support::Process>(std::vector<std::string>{
            "env", "XDG_CONFIG_HOME=" + (gateway / "config"), "XDG_DATA_HOME=" + (gateway / "data"), "TZ=UTC",
            Support::programPath("GatewayServer")});
        ASSERT_TRUE(service->waitForOutput("Listening on port")) << service->output();
    }

    void TearDown() override
    {
        if (service) {
            service->signal(SIGTERM);
            service->wait();
        }
    }

    /// The last line of the gateway client's scenario.
    QJsonObject gatewayClient(const std::vector<std::string>& arguments) const
    {
        return Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/client.py"), port, arguments,
                                        service->output());
    }

    /// A file source of time series for `room`, discovered and monitored; its status.
    std::string addSeries(const std::string& room, const std::string& rows)
    {
        const std::string file = gateway / (room + ".csv");
        writeFile(file, "Unique ID,Name,Type,Measurement,Unit,Value,Time\n" + rows);
        const std::string source =
            "<Data_Source><Name>" + room + "</Name><Data_Source_Type>File</Data_Source_Type><Filename>" + file +
            "</Filename><Room_Name>" + room + "</Room_Name><Data_Type>Time Series</Data_Type><FileOptions>"
            "<File_Options><Headings_Map Unique_ID=\"Unique ID\" Name=\"Name\" Device_Type=\"Type\" "
            "Measurement_Name=\"Measurement\" Measurement_Unit=\"Unit\" Measurement_Value=\"Value\" "
            "Timestamp=\"Time\"/><Options Measurement_Name=\"From Column\" Measurement_Units=\"From Column\"/>"
            "<Timestamp_Format>yyyy-MM-dd HH:mm</Timestamp_Format></File_Options></FileOptions></Data_Source>";
        const QJsonObject added = gatewayClient({"add", source});
        const QJsonArray sources = added["sources"].toArray();
        const std::string id = sources.at(sources.size() - 1).toArray().at(0).toString().toStdString();
        gatewayClient({"run", id, "discover"});
        return gatewayClient({"run", id, "monitor"})["status"].toArray().at(1).toString().toStdString();
    }

    std::string synchronise(int code, const std::string& more = ", 'synchroniseMode': 'Import'") const
    {
        return run(code, {command("Gateway Synchronise", storeOptions(more))});
    }

    Support::TempDir gateway;
    int port = 0;
    std::unique_ptr<Support::Process> service;
};

TEST_F(GatewayServerSync, TheStoredRoomGainsTheGatewaysCabinetsOfItsRooms)
{
    EXPECT_THAT(addSeries("Hall", "a1,A1,Cabinet,Power,kW,6,2026-07-01 12:00\n"
                                  "a1,A1,Cabinet,Power,kW,7.5,2026-07-01 12:15\n"
                                  "c1,C1,Cabinet,Power,kW,2,2026-07-01 12:15\n"),
                HasSubstr("Monitoring succeeded"));
    // Another room's cabinet, which this room does not take.
    EXPECT_THAT(addSeries("Lab", "d1,D1,Cabinet,Power,kW,4,2026-07-01 12:15\n"), HasSubstr("Monitoring succeeded"));

    const int before = revision();
    const std::string output = synchronise(0);
    EXPECT_THAT(output, HasSubstr("Connected to the gateway server at 127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(output, HasSubstr("1 cabinet added, 2 powers set, 0 cabinets of other rooms left."));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(latestVersion().value("Comment").toString().left(18).toStdString(), "Synchronised with ");
    const std::string stored = fetchLatest("synchronised");
    EXPECT_EQ(power(stored, "A1"), "7.5 kW") << "the latest measured power";
    EXPECT_EQ(power(stored, "B1"), "3 kW") << "a cabinet that the gateway does not know";
    EXPECT_EQ(power(stored, "C1"), "2 kW");
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Room[Identification/Name='Hall']//Cabinet)", stored}), "3");
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Cabinet[Identification/Name='D1'])", stored}), "0");
    EXPECT_FALSE(locked());

    // A cabinet found later is not added when new items are not wanted: the powers are those stored, so the run
    // changes nothing and stores nothing. Asking for feedback, which no source of the server takes, fails the run.
    EXPECT_THAT(addSeries("Hall", "e1,E1,Cabinet,Power,kW,1,2026-07-01 12:30\n"), HasSubstr("Monitoring succeeded"));
    const std::string unchanged = synchronise(0, ", 'importNewItems': false");
    EXPECT_THAT(unchanged, HasSubstr("The synchronisation changed nothing in Hall A: no version was stored"));
    EXPECT_THAT(unchanged, HasSubstr("Outcome: Hall A: 0 cabinets added, 0 powers set, 2 powers as the room holds "
                                     "them, 0 cabinets of other rooms left; nothing changed, no version stored."));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Cabinet[Identification/Name='E1'])", fetchLatest("kept")}), "0");
    EXPECT_THAT(synchronise(1, ", 'feedbackCabinetPlacement': true"),
                HasSubstr("Error: Feedback to the gateway is not available"));
    EXPECT_EQ(revision(), before + 1);

    // A gateway server that has stopped fails the command, and the store keeps what it had.
    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0);
    service.reset();
    const std::string failed = synchronise(1);
    EXPECT_THAT(failed, HasSubstr("Error: Cannot reach the gateway server at 127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(failed, Not(HasSubstr("Upload synchronised model.")));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_FALSE(locked());
}

/// A source names its room as the store's users know it, by the store's name of the model, which is the only name that
/// Helmstead shows; the room objects of the model go by names of their own. Both are found; a gateway that holds
/// nothing of either fails the run, naming them, and stores nothing.
TEST_F(GatewayServerSync, TheRoomIsFoundByTheStoresNameAndAGatewayWithoutItFailsNamingIt)
{
    EXPECT_THAT(addSeries("Lab", "d1,D1,Cabinet,Power,kW,4,2026-07-01 12:15\n"), HasSubstr("Monitoring succeeded"));
    const int before = revision();
    const std::string missing = synchronise(1);
    EXPECT_THAT(missing, HasSubstr("Error: The gateway server at 127.0.0.1:" + std::to_string(port) +
                                   " holds no cabinet of the room \"Hall\" or \"Hall A\""));
    EXPECT_THAT(missing, Not(HasSubstr("Upload synchronised model.")));
    EXPECT_THAT(missing, Not(HasSubstr("Outcome: ")));
    EXPECT_EQ(revision(), before);
    EXPECT_FALSE(locked());

    EXPECT_THAT(addSeries("Hall A", "a1,A1,Cabinet,Power,kW,6,2026-07-01 12:00\n"
                                    "b1,B1,Cabinet,Power,kW,3.5,2026-07-01 12:00\n"),
                HasSubstr("Monitoring succeeded"));
    const std::string output = synchronise(0);
    EXPECT_THAT(output, HasSubstr("Outcome: Hall A: 0 cabinets added, 2 powers set, 0 cabinets of other rooms left; "
                                  "stored as revision " +
                                  std::to_string(before + 1) + "."));
    EXPECT_EQ(revision(), before + 1);
    const std::string stored = fetchLatest("by-store-name");
    EXPECT_EQ(power(stored, "A1"), "6 kW");
    EXPECT_EQ(power(stored, "B1"), "3.5 kW");
    EXPECT_FALSE(locked());
}

/// The help's example file: its Device Type column names the cabinets by itself. A source whose Device Type is made
/// Undefined finds devices of no kind, which the run says, naming the heading; mapped again, the source keeps one copy
/// of each device, whose monitoring and synchronisation take the file's new power. A power that the room holds
/// already is said so, and not counted as set.
TEST_F(GatewayServerSync, TheHelpsExampleFileIsSynchronisedAndARemappedSourceKeepsOneCopyOfEachDevice)
{
    const std::string file = gateway / "example.csv";
    const auto example = [&](const std::string& power) {
        writeFile(file,
                  "Name,Device Type,Value: Power (kW)\nA01,Cabinet," + power + "\nA02,Cabinet,3.2\nPDU 1,PDU,7.7\n");
    };
    const auto source = [&](const std::string& headings) {
        return "<Data_Source><Name>Racks</Name><Data_Source_Type>File</Data_Source_Type><Filename>" + file +
               "</Filename><Room_Name>Hall A</Room_Name><FileOptions><File_Options><Headings_Map " + headings +
               "/></File_Options></FileOptions></Data_Source>";
    };
    const auto status = [&](const std::string& id, const char* run) {
        return gatewayClient({"run", id, run})["status"].toArray().at(1).toString().toStdString();
    };
    const auto devices = [&] { return gatewayClient({"count"})["devices"].toInt(); };
    example("4.5");
    const std::string id = gatewayClient({"add", source("Name=\"Name\"")})["sources"]
                               .toArray()
                               .at(0)
                               .toArray()
                               .at(0)
                               .toString()
                               .toStdString();
    EXPECT_THAT(status(id, "discover"), HasSubstr("Discovery succeeded: 1 group, 3 devices"));
    const int before = revision();
    const std::string first = synchronise(0);
    EXPECT_THAT(first, HasSubstr("Outcome: Hall A: 2 cabinets added, 2 powers set, 0 cabinets of other rooms left; "
                                 "stored as revision " +
                                 std::to_string(before + 1) + "."));
    const std::string stored = fetchLatest("example");
    EXPECT_EQ(power(stored, "A01"), "4.5 kW");
    EXPECT_EQ(power(stored, "A02"), "3.2 kW");

    gatewayClient({"update", id, source("Name=\"Name\" Device_Type=\"Undefined\"")});
    EXPECT_THAT(status(id, "discover"), HasSubstr("Discovery succeeded: 1 group, 3 devices"));
    EXPECT_EQ(devices(), 3);
    EXPECT_THAT(synchronise(1), HasSubstr("holds 3 devices of the room \"Hall\" or \"Hall A\", but none of the "
                                          "Device Type Cabinet or Rack: give their sources the column of their kinds "
                                          "under Device Type in the Headings Map"));
    EXPECT_EQ(revision(), before + 1);

    example("4.8");
    gatewayClient({"update", id, source("Name=\"Name\" Device_Type=\"Device Type\"")});
    EXPECT_THAT(status(id, "discover"), HasSubstr("Discovery succeeded: 1 group, 3 devices"));
    EXPECT_EQ(devices(), 3) << "one copy of each device";
    EXPECT_THAT(status(id, "monitor"), HasSubstr("Monitoring succeeded: 3 values of 3 devices."));
    EXPECT_THAT(synchronise(0), HasSubstr("Outcome: Hall A: 0 cabinets added, 1 power set, 1 power as the room holds "
                                          "it, 0 cabinets of other rooms left; stored as revision " +
                                          std::to_string(before + 2) + "."));
    EXPECT_EQ(power(fetchLatest("remapped"), "A01"), "4.8 kW");
    EXPECT_THAT(synchronise(0), HasSubstr("Outcome: Hall A: 0 cabinets added, 0 powers set, 2 powers as the room holds "
                                          "them, 0 cabinets of other rooms left; nothing changed, no version stored."));
    EXPECT_EQ(revision(), before + 2);
}

/// A user who keeps no list of gateways reaches this computer's own at the port of its settings file, as Helmstead
/// shows it, and not the default port, where another gateway may answer or none.
TEST_F(GatewayServerSync, WithoutAListTheGatewayAtThePortOfThisComputersSettingsIsReached)
{
    {
        const Support::ScopedVariable user{"XDG_CONFIG_HOME", root / "user"};
        std::filesystem::remove(EntityModel::ApplicationData::getServerListFile("GatewayServer", ""));
    }
    writeFile(root / "user/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n");
    EXPECT_THAT(addSeries("Hall", "c1,C1,Cabinet,Power,kW,2,2026-07-01 12:15\n"), HasSubstr("Monitoring succeeded"));
    const int before = revision();
    const std::string output = synchronise(0);
    EXPECT_THAT(output, HasSubstr("Connected to the gateway server at localhost:" + std::to_string(port)));
    EXPECT_EQ(revision(), before + 1);
}

} // namespace
