#include "EntityModel/ApplicationData.h"
#include "Foundation/Cipher/StoredString.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Network/SimulatedAgent.h"
#include "ModelStore/StoreServerRun.h"
#include "Support/GatewayProject.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

#include <gmock/gmock.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

/// The real gateway server as a child process on a free loopback port, with its settings and data in a folder of
/// the test's own. Its clients are the suite's `GatewayClient` and Debian's Python, which knows only the frame.
class GatewayService : public testing::Test {
protected:
    std::string config() const { return root / "config"; }
    std::string data() const { return root / "data"; }
    std::string projectFile() const { return data() + "/Orvix/GatewayServer/GatewayProject.xml"; }

    void start(const std::string& timeZone = "UTC", const std::string& program = programPath("GatewayServer"))
    {
        writeFile(config() + "/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n" + settings);
        giveGatewayAWebServicesPortOfItsOwn(data());
        std::vector<std::string> command = runAs;
        command.insert(command.end(),
                       {"env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(), "TZ=" + timeZone});
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(program);
        service = std::make_unique<Process>(command);
        ASSERT_TRUE(service->waitForOutput("Listening on port")) << service->output();
    }

    int stop()
    {
        service->signal(SIGTERM);
        return service->wait().exitCode;
    }

    /// The scenario's last line, as JSON.
    QJsonObject python(const std::vector<std::string>& arguments) const
    {
        return runJsonScenario(std::string(GATEWAY_TEST_DIR) + "/client.py", port, arguments,
                               service ? service->output() : "");
    }

    /// The same, run as the account; a refusal is its answer, not a failure.
    QJsonObject pythonAs(const TestAccount& account, const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command{"/usr/bin/python3", std::string(GATEWAY_TEST_DIR) + "/client.py",
                                         std::to_string(port)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return lastJsonLine(run(account.as(command)).output);
    }

    static std::string dataSource(const std::string& name, const std::string& type, const std::string& extra = {})
    {
        return "<Data_Source><Name>" + name + "</Name><Data_Source_Type>" + type + "</Data_Source_Type>" + extra +
               "</Data_Source>";
    }

    /// A File source of PDUs u1, u2 and u3 in the room "Hall", discovered; its ID.
    std::string discoverPDUs()
    {
        writeFile(root / "pdus.csv", "Unique ID,Name,Model\nu1,PDU 1,AP1\nu2,PDU 2,AP2\nu3,PDU 3,AP3\n");
        const QJsonObject added = python(
            {"add", dataSource("PDUs", "File",
                               "<Filename>" + (root / "pdus.csv") +
                                   "</Filename><Room_Name>Hall</Room_Name><FileOptions><File_Options><Headings_Map "
                                   "Unique_ID=\"Unique ID\" Name=\"Name\" Model=\"Model\"/></File_Options></FileOptions>")});
        const std::string id = added["sources"][0][0].toString().toStdString();
        const QJsonObject ran = python({"run", id, "discover"});
        EXPECT_THAT(ran["status"][1].toString().toStdString(), HasSubstr("Discovery succeeded: 1 group, 3 devices"));
        return id;
    }

    /// The items of the "DeviceList" that answers the request, and its refusal ("" for none).
    std::pair<QJsonObject, std::string> request(const std::vector<std::string>& message) const
    {
        std::vector<std::string> arguments{"request"};
        arguments.insert(arguments.end(), message.begin(), message.end());
        const QJsonObject answer = python(arguments);
        return {answer["items"].toObject(), answer["refused"].toString().toStdString()};
    }

    TempDir root;
    int port = Support::reservedPort();
    std::unique_ptr<Process> service;
    /// What the server is started under, such as another user, and the variables that it is given.
    std::vector<std::string> runAs;
    std::vector<std::string> environment;
    /// Lines added to the server's settings.
    std::string settings;
};

TEST_F(GatewayService, KeepsItsProjectOverARestartAndTellsEveryClient)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    start();

    Gateway::GatewayClient client(nullptr, "GatewayServerTest");
    QStringList lists, statuses, devices;
    QObject::connect(&client, &Gateway::GatewayClient::receivedDataSourceList, [&](const QString& xml) { lists << xml; });
    QObject::connect(&client, &Gateway::GatewayClient::updateDataSourceStatus,
                     [&](const QString& text) { statuses << text; });
    QObject::connect(&client, &Gateway::GatewayClient::receivedDeviceList, [&](const QString& xml) { devices << xml; });
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));

    // Added by another process: this client hears of it too.
    const QJsonObject added = python(
        {"add", dataSource("Plant &amp; DB", "Pelloran RaMP", "<User_Name>ann</User_Name><Password>hunter2</Password>")});
    ASSERT_EQ(added["sources"].toArray().size(), 1);
    const QString id = added["sources"][0][0].toString();
    EXPECT_EQ(added["sources"][0][1].toString(), "Plant & DB");
    EXPECT_EQ(added["status"][0].toString(), id);
    ASSERT_TRUE(client.waitForResponse(Gateway::Message::dataSourceStatus));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_THAT(lists[0].toStdString(), HasSubstr("Plant &amp; DB"));

    // A type that this build does not run fails with its reason, in the status every client gets.
    ASSERT_TRUE(client.sendRequest(Gateway::Message::runDataSourceDiscover, {id.toStdString()}));
    statuses.clear();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !statuses.isEmpty();
    }));
    EXPECT_THAT(statuses[0].toStdString(), HasSubstr((id + "\n").toStdString()));
    EXPECT_THAT(statuses[0].toStdString(), HasSubstr("Discovery failed. The data source type &quot;Pelloran RaMP&quot; cannot be run here"));

    ASSERT_TRUE(client.sendRequest(Gateway::Message::getDeviceList));
    ASSERT_TRUE(client.waitForResponse(Gateway::Message::deviceList));
    ASSERT_EQ(devices.size(), 1);
    const QJsonObject before = python({"listing"});

    EXPECT_EQ(stop(), 0) << service->output();
    const ProcessResult lint = run({"xmllint", "--noout", projectFile()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_THAT(readFile(projectFile()), Not(HasSubstr("hunter2")));
    EXPECT_THAT(readFile(projectFile()), HasSubstr("version=\"17.11\" application=\"Gateway\""));

    start();
    const QJsonObject after = python({"listing"});
    EXPECT_EQ(after, before);
    EXPECT_THAT(after["sources"][0][3].toString().toStdString(), HasSubstr("Discovery failed."));
}

TEST_F(GatewayService, RunsANetworkSourceAndKeepsItsTemplatesAndOptions)
{
    ScopedVariable all{"KV_ORVIXGATEWAYUSEALLDATASOURCES", "1"}; // offers the ping type
    start();
    const QJsonObject added =
        python({"add", dataSource("Loopback", "Ping",
                                  "<Room_Name>Lab</Room_Name><Start_IP_Address>127.0.0.1</Start_IP_Address>"
                                  "<End_IP_Address>127.0.0.3</End_IP_Address>")});
    const QString id = added["sources"][0][0].toString();
    const QJsonObject ran = python({"run", id.toStdString(), "discover"});
    const QJsonObject found = ran["devices"].toObject();
    ASSERT_EQ(found.size(), 3) << QJsonDocument(ran).toJson().toStdString();
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        EXPECT_TRUE(found.contains(address)) << address;

    const std::string tmpl = "<SNMP_Template><Name>PDU</Name><Template_Mapping_ObjectId>1.3.6.1.4.1.9.1"
                             "</Template_Mapping_ObjectId></SNMP_Template>";
    // The first entity that came back, its values by tag.
    const auto first = [](const QJsonObject& answer) { return answer["entities"].toArray().at(0).toObject(); };
    EXPECT_EQ(first(python({"options", "templates", tmpl}))["Name"].toString(), "PDU");
    // Another port of the test's own, which no other gateway of the computer holds.
    const QString pushPort = QString::number(Support::reservedPort());
    EXPECT_EQ(first(python({"options", "web", "<Web_Services_Options><Web_Services_Port_Number>" +
                                                  pushPort.toStdString() +
                                                  "</Web_Services_Port_Number></Web_Services_Options>"}))
                  ["Web_Services_Port_Number"]
                      .toString(),
              pushPort);
    // Refused, and nothing changes: a template list that holds another type.
    EXPECT_THAT(python({"options", "templates", "<Device_Group/>"})["refused"].toString().toStdString(),
                HasSubstr("UpdatedSNMPTemplates"));
    // The storage options keep the model-store account; its password and token are not in the clear in the file.
    // A fresh project keeps the default, which is written only once set.
    EXPECT_EQ(first(python({"options", "storage"}))["Store_In_Model_Store"].toString("No"), "No");
    const QJsonObject storage = first(python(
        {"options", "storage", "<Storage_Options><Store_In_Model_Store>Yes</Store_In_Model_Store><User>carol</User>"
                               "<Password>pw-1234-clear</Password><Token>tok-5678-clear</Token></Storage_Options>"}));
    EXPECT_EQ(storage["User"].toString(), "carol");
    EXPECT_EQ(storage["Store_In_Model_Store"].toString(), "Yes");
    EXPECT_THAT(python({"options", "storage", "<Web_Services_Options/>"})["refused"].toString().toStdString(),
                HasSubstr("UpdatedStorageOptions"));
    EXPECT_THAT(service->output(), HasSubstr("Store In Model Store is set, but the project cannot be kept there: no model store is listed"));

    EXPECT_EQ(stop(), 0) << service->output();
    start();
    const QJsonObject kept = python({"options", "templates"});
    ASSERT_EQ(kept["entities"].toArray().size(), 1);
    EXPECT_EQ(first(kept)["Template_Mapping_ObjectId"].toString(), "1.3.6.1.4.1.9.1");
    EXPECT_EQ(first(python({"options", "web"}))["Web_Services_Port_Number"].toString(), pushPort);
    EXPECT_EQ(first(python({"options", "storage"}))["User"].toString(), "carol");
    const std::string file = readFile(projectFile());
    EXPECT_THAT(file, HasSubstr("carol"));
    EXPECT_THAT(file, Not(HasSubstr("pw-1234-clear")));
    EXPECT_THAT(file, Not(HasSubstr("tok-5678-clear")));
}

TEST_F(GatewayService, AnSNMPSourceIsDiscoveredAndMonitoredAndKeepsItsCurveOverARestart)
{
    // The agent on the standard port of a loopback address of its own, as the sources ask.
    const std::string address = "127.61." + std::to_string(port % 200 + 2) + "." + std::to_string(port / 200 % 200 + 2);
    const SNMPTest::SimulatedAgent agent(std::map<std::string, std::string>{{"public", R"(1.3.6.1.2.1.1.1.0|4|Rack PDU
1.3.6.1.2.1.1.5.0|4|pdu-9
1.3.6.1.4.1.99999.1.1.1|2|215
)"}},
                                         address);
    start();
    const std::string tmpl = "<SNMP_Template><Name>PDU</Name><Template_Mapping_ObjectId>1.3.6.1.2.1.1.5.0"
                             "</Template_Mapping_ObjectId><Device_Type>PDU</Device_Type><ObjectID_Mappings>"
                             "<ObjectID_Map><Name>Inlet</Name><ObjectId>1.3.6.1.4.1.99999.1.1.1</ObjectId>"
                             "<Monitor_Variable_Name>Inlet</Monitor_Variable_Name><Unit_Type>Temperature</Unit_Type>"
                             "<Temperature_Unit>C</Temperature_Unit><Multiplier>0.1</Multiplier></ObjectID_Map>"
                             "</ObjectID_Mappings></SNMP_Template>";
    ASSERT_EQ(python({"options", "templates", tmpl})["entities"].toArray().size(), 1);
    const QJsonObject added = python(
        {"add", dataSource("PDUs", "SNMP",
                           "<Room_Name>Lab</Room_Name><SNMPDiscoveryOptions><SNMP_Discovery_Options>"
                           "<SNMP_Version>2c</SNMP_Version><SNMP_Timeout>0.5</SNMP_Timeout><Start_IP_Address>" +
                               address + "</Start_IP_Address><End_IP_Address>" + address +
                               "</End_IP_Address></SNMP_Discovery_Options></SNMPDiscoveryOptions>")});
    const std::string id = added["sources"][0][0].toString().toStdString();
    const QJsonObject discovered = python({"run", id, "discover"});
    EXPECT_THAT(discovered["status"][1].toString().toStdString(), HasSubstr("Discovery succeeded"));
    ASSERT_TRUE(discovered["devices"].toObject().contains("pdu-9") ||
                discovered["devices"].toObject().contains(QString::fromStdString(address)))
        << QJsonDocument(discovered).toJson().toStdString();
    const QJsonObject monitored = python({"run", id, "monitor"});
    EXPECT_THAT(monitored["status"][1].toString().toStdString(), HasSubstr("Monitoring succeeded"));
    const QJsonObject device = monitored["devices"].toObject().begin().value().toObject();
    EXPECT_THAT(device["samples"].toObject()["Inlet"].toString().toStdString(), HasSubstr(",21.5"));

    EXPECT_EQ(stop(), 0) << service->output();
    start();
    // A run's values carry the second it began: the next run's point is a second later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const QJsonObject again = python({"run", id, "monitor"});
    EXPECT_THAT(again["status"][1].toString().toStdString(), HasSubstr("Monitoring succeeded"));
    const QString curve = again["devices"].toObject().begin().value().toObject()["samples"].toObject()["Inlet"].toString();
    // The point of the first run, and one more.
    EXPECT_EQ(curve.count(";"), 1) << curve.toStdString();
}

// A range of two addresses where no agent answers: the discovery fails saying that no host answered and what each
// said, on one line in the source's status and in the log, where it "succeeded" with the room alone.
TEST_F(GatewayService, ADiscoveryThatNoHostAnswersFailsAndSaysSoOnOneLine)
{
    const std::string range = "127.63." + std::to_string(port % 200 + 2) + ".";
    const std::string first = range + "2", second = range + "3";
    start();
    const QJsonObject added = python(
        {"add", dataSource("Silent", "SNMP",
                           "<Room_Name>Lab</Room_Name><SNMPDiscoveryOptions><SNMP_Discovery_Options>"
                           "<SNMP_Version>2c</SNMP_Version><SNMP_Timeout>0.2</SNMP_Timeout><Start_IP_Address>" +
                               first + "</Start_IP_Address><End_IP_Address>" + second +
                               "</End_IP_Address></SNMP_Discovery_Options></SNMPDiscoveryOptions>")});
    const std::string id = added["sources"][0][0].toString().toStdString();
    const QJsonObject ran = python({"run", id, "discover"});
    const std::string said = "Discovery failed. No host answered (2 asked): " + first + ": Timeout: No Response; " +
                             second + ": Timeout: No Response";
    EXPECT_THAT(ran["status"][1].toString().toStdString(), HasSubstr(said));
    EXPECT_TRUE(ran["devices"].toObject().isEmpty()) << QJsonDocument(ran).toJson().toStdString();
    const std::string log = service->output();
    EXPECT_THAT(log, HasSubstr("Silent: " + said));
    EXPECT_THAT(log, Not(HasSubstr("\\n"))) << log;
    EXPECT_THAT(log, Not(HasSubstr("Respone")));
}

// A shutdown stops the run under way: a discovery held by a slow agent, which answers each step of an endless subtree
// within the time-out, once kept the server from ending for as long as the walk took, where its unit gives it 30 s.
TEST_F(GatewayService, AShutdownEndsADiscoveryThatASlowAgentHolds)
{
    const std::string address = "127.62." + std::to_string(port % 200 + 2) + "." + std::to_string(port / 200 % 200 + 2);
    Process agent({"/usr/bin/python3", GATEWAY_TEST_DIR "/../Gateway/Network/endless_agent.py", address + ":161", "4",
                   "0.2"});
    ASSERT_TRUE(agent.waitForOutput("ready")) << agent.output();
    settings = "[SNMP]\nWalk%20Seconds=60\n";
    start();
    const std::string tmpl = "<SNMP_Template><Name>Endless</Name><Template_Mapping_ObjectId>1.3.6.1.4.1.99999"
                             "</Template_Mapping_ObjectId></SNMP_Template>";
    ASSERT_EQ(python({"options", "templates", tmpl})["entities"].toArray().size(), 1);
    const QJsonObject added = python(
        {"add", dataSource("Slow", "SNMP",
                           "<Room_Name>Lab</Room_Name><SNMPDiscoveryOptions><SNMP_Discovery_Options>"
                           "<SNMP_Version>2c</SNMP_Version><SNMP_Timeout>1</SNMP_Timeout><Start_IP_Address>" +
                               address + "</Start_IP_Address><End_IP_Address>" + address +
                               "</End_IP_Address></SNMP_Discovery_Options></SNMPDiscoveryOptions>")});
    const std::string id = added["sources"][0][0].toString().toStdString();
    Process running({"/usr/bin/python3", GATEWAY_TEST_DIR "/client.py", std::to_string(port), "run", id, "discover"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_FALSE(running.hasEnded()) << running.output();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(), 0) << service->output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << service->output();
}

/// The times of a time series written as local times, as `date` reads them in that zone.
std::int64_t localSeconds(const std::string& timeZone, const std::string& time)
{
    const ProcessResult result = run({"env", "TZ=" + timeZone, "date", "-d", time, "+%s"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return std::stoll(result.output);
}

TEST_F(GatewayService, RunsAFileSourceAndKeepsWhatItFound)
{
    writeFile(root / "series.csv", "Unique ID,Name,Measurement,Unit,Value,Time\n"
                                   "u1,CRAC 1,Inlet,C,\"21,5\",2026-07-01 12:00\n"
                                   "u1,CRAC 1,Inlet,C,22,2026-07-01 12:15\n"
                                   "u2,CRAC 2,Inlet,C,19, 2026-01-15 08:00 \n"
                                   "u2,CRAC 2,Inlet,C,20,tomorrow\n");
    writeFile(root / "bad.json", "{\"rows\": [");
    const std::string options =
        "<FileOptions><File_Options><Headings_Map Unique_ID=\"Unique ID\" Name=\"Name\" Measurement_Name=\"Measurement\" "
        "Measurement_Unit=\"Unit\" Measurement_Value=\"Value\" Timestamp=\"Time\"/><Options Measurement_Name=\"From "
        "Column\" Measurement_Units=\"From Column\"/><Timestamp_Format>yyyy-MM-dd HH:mm</Timestamp_Format>"
        "</File_Options></FileOptions>";
    for (const std::string timeZone : {"America/New_York", "Asia/Kolkata"}) {
        std::filesystem::remove_all(data());
        start(timeZone);
        const QJsonObject added = python({"add", dataSource("Series", "File",
                                                            "<Filename>" + (root / "series.csv") +
                                                                "</Filename><Room_Name>Hall</Room_Name><Data_Type>Time "
                                                                "Series</Data_Type>" + options)});
        const QString id = added["sources"][0][0].toString();
        const QJsonObject discovered = python({"run", id.toStdString(), "discover"});
        EXPECT_THAT(discovered["status"][1].toString().toStdString(),
                    HasSubstr("Discovery succeeded: 1 group, 2 devices, 0 connections."));
        const QJsonObject monitored = python({"run", id.toStdString(), "monitor"});
        EXPECT_THAT(monitored["status"][1].toString().toStdString(),
                    HasSubstr("Monitoring succeeded: 3 values of 2 devices."));
        const QJsonObject devices = monitored["devices"].toObject();
        ASSERT_EQ(devices.size(), 2) << timeZone;
        EXPECT_EQ(devices["u1"]["owner"].toString(), "Hall");
        EXPECT_EQ(devices["u1"]["Room"].toString(), "Hall");
        const auto point = [&](std::int64_t seconds, const char* value) {
            return QString("%1,%2").arg(seconds).arg(value);
        };
        EXPECT_EQ(devices["u1"]["samples"]["Inlet"].toString(),
                  point(localSeconds(timeZone, "2026-07-01 12:00"), "21.5") + ";" +
                      point(localSeconds(timeZone, "2026-07-01 12:15"), "22"))
            << timeZone;
        EXPECT_EQ(devices["u2"]["samples"]["Inlet"].toString(), point(localSeconds(timeZone, "2026-01-15 08:00"), "19"));

        // Sources that cannot be read say why; what was found stays as it was.
        for (const auto& [type, options, message] :
             {std::tuple{"File", "<Filename>" + (root / "gone.csv") + "</Filename>", "File does not exist."},
              std::tuple{"File", "<Filename>" + (root / "bad.json") + "</Filename>", "Failed to read file: it is not JSON ("},
              std::tuple{"ODBC", std::string("<ODBC_Connection_Name>NoSuchDSN</ODBC_Connection_Name>"),
                         "[unixODBC][Driver Manager]Data source name not found"}}) {
            const QJsonObject broken = python({"add", dataSource("Broken", type, options)});
            const QString failing = broken["sources"][1][0].toString();
            const QJsonObject failed = python({"run", failing.toStdString(), "discover"});
            EXPECT_THAT(failed["status"][1].toString().toStdString(), HasSubstr(std::string("Discovery failed. ") + message));
            EXPECT_EQ(failed["devices"], monitored["devices"]);
            python({"delete", failing.toStdString()});
        }

        const QJsonObject before = python({"listing"});
        EXPECT_EQ(stop(), 0) << service->output();
        const ProcessResult lint = run({"xmllint", "--noout", projectFile()});
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
        start(timeZone);
        EXPECT_EQ(python({"listing"}), before);
        stop();
    }
}

// A small file of a wide header and many short rows is held as the cells that it has, not as its rows times its
// columns: 3,000 headers and 3,000 rows of one cell, 35 kB, were nine million cells and 520 MB of the server's.
TEST_F(GatewayService, ASmallFileTakesTheServerNoMemoryForTheCellsThatItDoesNotHave)
{
    std::string csv = "Name";
    for (int column = 1; column < 3000; ++column)
        csv += ",C" + std::to_string(column);
    csv += "\n";
    for (int row = 0; row < 3000; ++row)
        csv += "d" + std::to_string(row) + "\n";
    writeFile(root / "wide.csv", csv);
    start();
    const QJsonObject added = python({"add", dataSource("Wide", "File",
                                                        "<Filename>" + (root / "wide.csv") +
                                                            "</Filename><Room_Name>Hall</Room_Name><FileOptions>"
                                                            "<File_Options><Headings_Map Name=\"Name\"/></File_Options>"
                                                            "</FileOptions>")});
    const QJsonObject ran = python({"run", added["sources"][0][0].toString().toStdString(), "discover"});
    EXPECT_THAT(ran["status"][1].toString().toStdString(), HasSubstr("Discovery succeeded: 1 group, 3000 devices"));
    // JSON rows that each name a key of their own are cells of one table: 3,000 of them, 40 kB, would be four and a
    // half million. Such a file is refused.
    std::string json = "[";
    for (int row = 0; row < 3000; ++row)
        json += (row == 0 ? "{\"k" : ",{\"k") + std::to_string(row) + "\":1}";
    writeFile(root / "keys.json", json + "]");
    const QJsonObject keyed = python({"add", dataSource("Keys", "File", "<Filename>" + (root / "keys.json") +
                                                                            "</Filename><Room_Name>Hall</Room_Name>")});
    const QJsonObject refused = python({"run", keyed["sources"][1][0].toString().toStdString(), "discover"});
    EXPECT_THAT(refused["status"][1].toString().toStdString(),
                HasSubstr("Discovery failed. Failed to read file: its rows name keys of their own, and as a table they "
                          "would hold more than 1048576 cells."));
    if (Support::measuresResources) {
        const std::string status = readFile("/proc/" + std::to_string(service->id()) + "/status");
        EXPECT_LT(std::stod(status.substr(status.find("VmHWM:") + 6)) / 1024, 150.0) << "its peak";
    }
    EXPECT_EQ(stop(), 0) << service->output();
}

// Rows of a database without a unique ID are each a device, however many give one name; those of one unique ID are one.
// The next discovery finds the same devices again and adds none.
TEST_F(GatewayService, AnODBCSourceKeepsEachRowWithoutAUniqueIDAsADevice)
{
    const std::string database = root / "racks.db";
    const ProcessResult made = run({"sqlite3", database, R"(
        CREATE TABLE racks (id TEXT, name TEXT);
        INSERT INTO racks VALUES ('', 'Rack PDU'), (NULL, 'Rack PDU'), ('p1', 'PDU 1'), ('p1', 'PDU 1 again');)"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    writeFile(root / "odbc.ini",
              "[RackDB]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase=" + database + "\n");
    environment.push_back("ODBCINI=" + (root / "odbc.ini"));
    start();
    const QJsonObject added = python(
        {"add", dataSource("Racks", "ODBC",
                           "<ODBC_Connection_Name>RackDB</ODBC_Connection_Name><ODBCOptions><ODBC_Options><Room_Name>Hall"
                           "</Room_Name><DiscoveryQueries><ODBC_Discovery_Query Name=\"PDUs\" Type=\"Device\" "
                           "ID_Field=\"id\" Name_Field=\"name\" Device_Type=\"PDU\"><SQL_Query>SELECT id, name FROM "
                           "racks ORDER BY rowid</SQL_Query></ODBC_Discovery_Query></DiscoveryQueries></ODBC_Options>"
                           "</ODBCOptions>")});
    const std::string id = added["sources"][0][0].toString().toStdString();
    for (int pass = 0; pass < 2; ++pass) {
        const QJsonObject ran = python({"run", id, "discover"});
        EXPECT_THAT(ran["status"][1].toString().toStdString(), HasSubstr("Discovery succeeded: 1 group, 3 devices"));
    }
    EXPECT_EQ(stop(), 0) << service->output();
    const ProcessResult names =
        run({"/usr/bin/python3", "-c",
             "import sys, xml.etree.ElementTree as ET\n"
             "print(sorted((d.findtext('Unique_ID') or '') + '/' + d.findtext('Name', '') "
             "for d in ET.parse(sys.argv[1]).iter('Device')))",
             projectFile()});
    EXPECT_EQ(names.output, "['/Rack PDU', '/Rack PDU', 'p1/PDU 1']\n");
}

// A Type column of kinds of device, where it takes "Device" or "Group", keeps every row out: the discovery names each
// with the reason. The source's room renamed, the next discovery leaves nothing of it in the old room, where another
// source's finds stay.
TEST_F(GatewayService, AFileSourceNamesTheRowsThatItLeavesOutAndARenamedRoomLeavesNothingInTheOld)
{
    start();
    writeFile(root / "racks.csv", "Name,Room,Type,Value: Power (kW)\nR1,Data hall,Cabinet,4\nR2,Data hall,Cabinet,3\n"
                                  "G1,Data hall,Group,\nS1,Data hall,Device,1\n");
    const auto racks = [&](const std::string& room, const std::string& type) {
        return dataSource("Racks", "File",
                          "<Filename>" + (root / "racks.csv") + "</Filename><Room_Name>" + room +
                              "</Room_Name><FileOptions><File_Options><Headings_Map Name=\"Name\" " + type +
                              "/></File_Options></FileOptions>");
    };
    const QJsonObject added = python({"add", racks("Data hall", "Type=\"Type\"")});
    const std::string id = added["sources"][0][0].toString().toStdString();
    python({"run", id, "discover"});
    const QJsonObject typed = python({"listing"});
    EXPECT_EQ(typed["sources"][0][3].toString().toStdString(),
              "Discovery succeeded: 2 groups, 1 device, 0 connections. 2 rows left out: the Type column holds "
              "\"Cabinet\", where it takes \"Device\" or \"Group\" (a kind of device goes under Device Type): rows 1 "
              "(R1), 2 (R2).");

    // Another source's find in the same room, which the renaming leaves.
    writeFile(root / "pdus.csv", "Name\nP1\n");
    const QJsonObject pdus = python({"add", dataSource("PDUs", "File",
                                                       "<Filename>" + (root / "pdus.csv") +
                                                           "</Filename><Room_Name>Data hall</Room_Name><FileOptions>"
                                                           "<File_Options><Headings_Map Name=\"Name\"/></File_Options>"
                                                           "</FileOptions>")});
    const std::string other = pdus["sources"][1][0].toString().toStdString();
    python({"run", other, "discover"});

    python({"update", id, racks("Hall B", "Device_Type=\"Type\"")});
    python({"run", id, "discover"});
    const QJsonObject moved = python({"listing"});
    EXPECT_THAT(moved["sources"][0][3].toString().toStdString(),
                HasSubstr("Discovery succeeded: 1 group, 4 devices, 0 connections. Removed 2 groups and devices "
                          "found before in rooms that it no longer names."));
    const QJsonObject devices = moved["devices"].toObject();
    EXPECT_EQ(devices.keys(), (QStringList{"G1", "P1", "R1", "R2", "S1"}));
    for (const char* name : {"G1", "R1", "R2", "S1"})
        EXPECT_EQ(devices[name]["Room"].toString(), "Hall B") << name;
    EXPECT_EQ(devices["P1"]["Room"].toString(), "Data hall");
    EXPECT_EQ(devices["R1"]["Device_Type"].toString(), "Cabinet");
}

// A monitoring run keeps each device within the budget of docs/push-interface.md, as a push does: a curve its newest
// 8,760 samples, a device 32 curves, and the run's outcome says how many values it left out.
TEST_F(GatewayService, AMonitoringRunKeepsEachDeviceWithinItsBudgetOfMeasuredValues)
{
    std::string rows = "Unique ID,Name,Measurement,Unit,Value,Time\n";
    for (int minute = 0; minute < 9000; ++minute)
        rows += QString("u1,CRAC 1,Inlet,C,%1,%2\n")
                    .arg(minute)
                    .arg(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)
                             .addSecs(60 * minute)
                             .toString("yyyy-MM-dd HH:mm"))
                    .toStdString();
    for (int value = 1; value <= 33; ++value)
        rows += "u1,CRAC 1,Value " + std::to_string(value) + ",C,1,2026-01-01 00:00\n";
    writeFile(root / "series.csv", rows);
    start();
    const QJsonObject added = python(
        {"add", dataSource("Series", "File",
                           "<Filename>" + (root / "series.csv") +
                               "</Filename><Room_Name>Hall</Room_Name><Data_Type>Time Series</Data_Type><FileOptions>"
                               "<File_Options><Headings_Map Unique_ID=\"Unique ID\" Name=\"Name\" Measurement_Name="
                               "\"Measurement\" Measurement_Unit=\"Unit\" Measurement_Value=\"Value\" Timestamp="
                               "\"Time\"/><Options Measurement_Name=\"From Column\" Measurement_Units=\"From Column\"/>"
                               "<Timestamp_Format>yyyy-MM-dd HH:mm</Timestamp_Format></File_Options></FileOptions>")});
    const std::string id = added["sources"][0][0].toString().toStdString();
    const QJsonObject discovered = python({"run", id, "discover"});
    ASSERT_THAT(discovered["status"][1].toString().toStdString(), HasSubstr("succeeded"));
    const QJsonObject monitored = python({"run", id, "monitor"});
    EXPECT_THAT(monitored["status"][1].toString().toStdString(),
                HasSubstr("2 measured values were left out: a device keeps 32 at most."));
    const QJsonObject samples = monitored["devices"]["u1"]["samples"].toObject();
    EXPECT_EQ(samples.size(), 32);
    const QStringList inlet = samples["Inlet"].toString().split(';');
    ASSERT_EQ(inlet.size(), 8760);
    EXPECT_EQ(inlet.front(), QString("%1,240").arg(1767225600 + 240 * 60)) << "the oldest 240 went";
    EXPECT_EQ(inlet.back(), QString("%1,8999").arg(1767225600 + 8999 * 60));
    EXPECT_EQ(stop(), 0);
}

TEST_F(GatewayService, AConfigurationThatDoesNotParseFailsItsTypesRuns)
{
    // An installation of its own: the programs' folder linked, with a "File-Config.json" cut off in its first array.
    const std::filesystem::path installed = std::filesystem::path(programPath("GatewayServer")).parent_path();
    const std::filesystem::path bin = root / "install/bin";
    std::filesystem::create_directories(bin / "config");
    for (const auto& entry : std::filesystem::directory_iterator(installed))
        if (entry.path().filename() != "config" && entry.path().filename() != "GatewayServer")
            std::filesystem::create_symlink(entry.path(), bin / entry.path().filename());
    for (const auto& entry : std::filesystem::directory_iterator(installed / "config"))
        std::filesystem::create_symlink(entry.path(), bin / "config" / entry.path().filename());
    std::filesystem::copy_file(installed / "GatewayServer", bin / "GatewayServer");
    writeFile(bin / "config/File-Config.json", "{\"DeviceTypes\": [");
    writeFile(root / "inventory.csv", "Name,Type\nA1,Cabinet\n");

    start("UTC", bin / "GatewayServer");
    EXPECT_THAT(service->output(), HasSubstr("Error Parsing "));
    const QJsonObject added = python({"add", dataSource("Inventory", "File",
                                                        "<Filename>" + (root / "inventory.csv") +
                                                            "</Filename><Room_Name>Hall</Room_Name>")});
    const std::string id = added["sources"][0][0].toString().toStdString();
    const QJsonObject ran = python({"run", id, "discover"});
    const std::string status = ran["status"][1].toString().toStdString();
    EXPECT_THAT(status, HasSubstr("Discovery failed. Error Parsing " + (bin / "config/File-Config.json").string()));
    EXPECT_THAT(status, testing::ContainsRegex("offset: [0-9]+"));
    EXPECT_TRUE(ran["devices"].toObject().isEmpty());
}

TEST_F(GatewayService, RefusesWhatItCannotTakeAndChangesNothing)
{
    start();
    python({"add", dataSource("Inventory", "File")});
    const std::string saved = readFile(projectFile());
    const QJsonObject seen = python({"hostile"});
    const QJsonArray refusals = seen["refusals"].toArray();
    ASSERT_EQ(refusals.size(), 5);
    EXPECT_THAT(refusals[0].toString().toStdString(), HasSubstr("the entity XML does not load"));
    EXPECT_THAT(refusals[1].toString().toStdString(), HasSubstr("the XML must hold one Data Source"));
    for (int index = 2; index < 5; ++index)
        EXPECT_THAT(refusals[index].toString().toStdString(), HasSubstr("there is no data source no-such-source"));
    EXPECT_EQ(readFile(projectFile()), saved);
}

// A text that the project cannot hold fails the run of the source that found it, or the request that names it, saying
// which field holds it; the server goes on, and its file stays one that xmllint reads. Each ended the server.
TEST_F(GatewayService, ATextThatTheProjectCannotHoldFailsItsRunOrItsRequestAndTheServerGoesOn)
{
    start();
    const std::string id = discoverPDUs();
    writeFile(root / "pdus.csv", "Unique ID,Name,Model\nu1,PDU 1,AP1\nu4,PDU \x01 4,AP4\n");
    const QJsonObject ran = python({"run", id, "discover"});
    EXPECT_THAT(ran["status"][1].toString().toStdString(),
                HasSubstr("Discovery failed. A device's &quot;Name&quot; holds a control character, or is not UTF-8"));
    EXPECT_FALSE(ran["devices"].toObject().contains("u4"));
    EXPECT_TRUE(ran["devices"].toObject().contains("u3")) << "what was found stays";

    const QJsonObject sensors = python({"sensor-texts"});
    const QJsonArray refused = sensors["refused"].toArray();
    ASSERT_EQ(refused.size(), 16);
    for (int index = 0; index < 16; ++index)
        EXPECT_THAT(refused[index].toString().toStdString(),
                    HasSubstr(std::string("the sensor's ") +
                              std::array{"serial", "name", "manufacturer", "model"}[index / 4] +
                              " holds a control character, or is not UTF-8"))
            << index;
    EXPECT_EQ(sensors["devices"], QJsonArray({"S1", "u1", "u2", "u3"}));
    EXPECT_EQ(stop(), 0) << service->output();
    const ProcessResult lint = run({"xmllint", "--noout", projectFile()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_EQ(readFile(projectFile()).find("zq"), std::string::npos);
}

// A file to import is held to the bound of a file read whole, a zipped one by what it unpacks to: a few hundred
// kilobytes that unpack to 300 MiB, alone or as a model zipped inside a zip, are refused before they are unpacked, as
// a plain file beyond the bound is before it is read, with the reason, and the devices that the gateway holds stay; a
// zipped file within the bound comes in.
TEST_F(GatewayService, AFileToImportIsHeldToTheBoundAZippedOneByWhatItUnpacksTo)
{
    start();
    const std::string writer = R"(
import io, sys, zipfile
def model(name, padding):
    return b'<Entities version="1"><Device_Group><Name>' + name.encode() + b'</Name></Device_Group>', padding
def zipped(name, padding):
    head, pad = model(name, padding)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        with archive.open("devices.xml", "w", force_zip64=True) as entry:
            entry.write(head)
            for _ in range(pad >> 20):
                entry.write(b" " * (1 << 20))
            entry.write(b"</Entities>")
    return out.getvalue()
folder, mib = sys.argv[1], 1 << 20
open(folder + "/bomb.gateway", "wb").write(zipped("Bomb hall", 300 * mib))
inner = zipped("Nested hall", 300 * mib)
out = io.BytesIO()
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
    archive.writestr("devices.room", inner)
open(folder + "/nested.gateway", "wb").write(out.getvalue())
open(folder + "/small.gateway", "wb").write(zipped("Small hall", mib))
)";
    const ProcessResult written = run({"python3", "-c", writer, root.path()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    ASSERT_LT(std::filesystem::file_size(root / "bomb.gateway"), 2u << 20);
    writeFile(root / "held.gateway",
              "<Entities version=\"1\"><Device_Group><Name>Held hall</Name></Device_Group></Entities>");
    ASSERT_EQ(request({"ImportFile", root / "held.gateway", ""}).second, "");
    // A plain file beyond the bound is refused as well, before it is read (here one of holes, which takes no disk).
    writeFile(root / "large.gateway", "");
    std::filesystem::resize_file(root / "large.gateway", (std::uintmax_t{256} << 20) + 1);
    for (const auto& [name, why] : {std::pair{"bomb", "unpacks to"}, std::pair{"nested", "unpacks to"},
                                    std::pair{"large", "holds"}}) {
        const std::string path = root / (std::string(name) + ".gateway");
        const auto [items, refused] = request({"ImportFile", path, ""});
        EXPECT_EQ(refused, "ImportFile: " + path + " " + why + " more than 256 MiB") << name;
        EXPECT_TRUE(items.contains("Held hall")) << name;
        EXPECT_EQ(items.size(), 1) << name;
    }
    const auto [items, refused] = request({"ImportFile", root / "small.gateway", ""});
    EXPECT_EQ(refused, "");
    EXPECT_TRUE(items.contains("Small hall"));
    EXPECT_TRUE(items.contains("Held hall"));
    EXPECT_EQ(stop(), 0) << service->output();
}

TEST_F(GatewayService, MovesAndModifiesDevicesByIDWhereTheDefinitionsAllowAndAnswersWithTheList)
{
    start();
    const std::string source = discoverPDUs();
    QJsonObject items;
    std::string refused;
    std::tie(items, refused) = request({"CreateDeviceGroup", "", "<Entities version=\"1\"><Device_Group><Name>Row A</Name>"
                                                             "</Device_Group></Entities>", ""});
    ASSERT_EQ(refused, "");
    const auto at = [&](const std::string& key, const char* member) {
        return items[QString::fromStdString(key)].toObject()[member].toString().toStdString();
    };
    const auto id = [&](const char* key) { return at(key, "id"); };
    const std::string hall = id("Hall"), row = id("Row A"), u1 = id("u1"), u2 = id("u2"), u3 = id("u3");
    ASSERT_FALSE(hall.empty() || row.empty() || u1.empty() || u3.empty()) << QJsonDocument(items).toJson().toStdString();
    EXPECT_EQ(at("u1", "owner"), "Hall");

    // Each move answers with the list; a refused one with its reason and the list as it was.
    const struct {
        std::vector<std::string> message;
        const char* moved;
        const char* owner;
        const char* refusal;
    } moves[] = {
        {{"MovedEntity", u1, row}, "u1", "Row A", ""},
        {{"MovedEntity", u1, ""}, "u1", "", ""},
        {{"MovedEntity", u2, u3}, "u2", "u3", ""},
        {{"MovedEntity", row, hall}, "Row A", "Hall", ""},
        {{"MovedEntity", row, u3}, "Row A", "Hall", "a Device cannot hold a Device Group"},
        {{"MovedEntity", hall, u3}, "Hall", "", "cannot go inside itself"},
        {{"MovedEntity", "no-such-id", ""}, "u1", "", "there is no device or group no-such-id"},
        {{"MovedEntity", u1, "no-such-owner"}, "u1", "", "there is no device or group no-such-owner to take it"},
        {{"MovedEntity", u1}, "u1", "", "it needs the ID"},
    };
    for (const auto& move : moves) {
        std::tie(items, refused) = request(move.message);
        EXPECT_EQ(at(move.moved, "owner"), move.owner) << move.message[1];
        if (*move.refusal)
            EXPECT_THAT(refused, HasSubstr(move.refusal));
        else
            EXPECT_EQ(refused, "");
    }
    EXPECT_EQ(at("u2", "owner"), "u3");

    // Properties by ID; the source that found a device is the server's, whatever a copy says.
    const auto device = [](const std::string& id, const std::string& tag, const std::string& values) {
        return "<" + tag + " id=\"" + id + "\">" + values + "</" + tag + ">";
    };
    const auto entities = [](const std::string& inside) { return "<Entities version=\"1\">" + inside + "</Entities>"; };
    std::tie(items, refused) = request(
        {"ModifiedEntities", entities(device(u1, "Device", "<Name>PDU One</Name><Model>AP9</Model><Unique_ID>u1</Unique_ID>"
                                                           "<Data_Source_ID>forged</Data_Source_ID>") +
                                      device(row, "Device_Group", "<Name>Row A</Name><Model>Aisle</Model>"))});
    EXPECT_EQ(refused, "");
    EXPECT_EQ(at("u1", "name"), "PDU One");
    EXPECT_EQ(at("u1", "model"), "AP9");
    EXPECT_EQ(at("u1", "source"), source);
    EXPECT_EQ(at("Row A", "model"), "Aisle");
    EXPECT_EQ(at("u2", "owner"), "u3") << "what holds a modified entity stays";

    // A curve's unit is a property; its values are what the server measured, which a stale copy does not undo.
    std::tie(items, refused) = request({"CreateTemperatureSensor", "S1", "Logger", "1,20,2,21 <m,C>", "", ""});
    const auto curve = [&] { return items["S1"].toObject()["curves"].toObject()["Temperature"].toArray(); };
    const QString samples = curve()[2].toString();
    EXPECT_EQ(samples, "3600,20;7200,21");
    std::tie(items, refused) = request(
        {"ModifiedEntities", entities(device(curve()[0].toString().toStdString(), "Measured_Curve",
                                             "<Name>Temperature</Name><Unit>F</Unit><Value_Curve>1,99</Value_Curve>"))});
    EXPECT_EQ(refused, "");
    EXPECT_EQ(curve()[1].toString(), "F");
    EXPECT_EQ(curve()[2].toString(), samples);

    // A request that names one it cannot take changes none.
    for (const auto& [payload, refusal] :
         {std::pair{entities(device(u3, "Device", "<Name>Changed</Name>") + device("no-such-id", "Device", "")),
                    "there is no device, group, connection or curve no-such-id"},
          std::pair{entities(device(u3, "Device_Group", "<Name>Changed</Name>")), "is a Device, not a Device Group"},
          std::pair{entities(device(u3, "Device", "<Name>Changed</Name>") + device(u3, "Device", "")), "named twice"},
          std::pair{std::string("<Entities"), "the entity XML does not load"}}) {
        std::tie(items, refused) = request({"ModifiedEntities", payload});
        EXPECT_THAT(refused, HasSubstr(refusal));
        EXPECT_EQ(at("u3", "name"), "PDU 3");
    }

    const QJsonObject before = python({"listing"});
    EXPECT_EQ(stop(), 0) << service->output();
    const ProcessResult lint = run({"xmllint", "--noout", projectFile()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    start();
    EXPECT_EQ(python({"listing"}), before);
}

TEST_F(GatewayService, KeepsAVersionInTheModelStoreAfterEachDiscoveryAndDeviceRequestAndReloadsFromTheNewest)
{
    ModelStoreTesting::StoreServerRun store;
    const std::string password = "gw-pass-9876";
    ASSERT_EQ(store.addUser("gw", password, "3,6"), 0);
    store.start();
    // The store list of the server's user; the certificate is self-signed, which the fourth column accepts.
    const ScopedVariable configuration("XDG_CONFIG_HOME", config());
    const auto listStore = [&] {
        writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
                  "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    };
    listStore();
    const auto versions = [&] { return std::stoi(store.sqlite("SELECT count(*) FROM versions").output); };
    const auto waitForVersions = [&](int count) {
        EXPECT_TRUE(waitUntil([&] { return versions() >= count; })) << service->output();
        EXPECT_EQ(versions(), count);
    };
    // The stored text of the newest version, read from the store's own files.
    const auto newest = [&] {
        const std::string file = store.sqlite("SELECT json_extract(manifest, '$.Files[0].Id') FROM versions ORDER BY "
                                              "revision DESC LIMIT 1").output;
        return readFile(store.dataFolder() + "/blobs/ModelFiles/" + file.substr(0, file.find('\n')));
    };
    const auto account = [](const std::string& flag, const std::string& values) {
        return "<Storage_Options><Store_In_Model_Store>" + flag + "</Store_In_Model_Store><User>gw</User>" + values +
               "</Storage_Options>";
    };
    start();
    ASSERT_EQ(python({"options", "storage", account("Yes", "<Password>" + password + "</Password>")})["refused"], QJsonValue());
    const std::string source = discoverPDUs();
    waitForVersions(1);
    EXPECT_THAT(store.sqlite("SELECT comment FROM versions").output, HasSubstr("PDUs: Discovery succeeded"));
    EXPECT_EQ(store.sqlite("SELECT name FROM models").output, "Gateway " + QSysInfo::machineHostName().toStdString() + "\n");
    EXPECT_THAT(newest(), HasSubstr("PDU 3"));
    EXPECT_THAT(newest(), Not(HasSubstr("Storage_Options"))) << "the account is not kept in the store";

    QJsonObject items = request({"GetDeviceList"}).first;
    const auto at = [&](const char* key, const char* member) {
        return items[key].toObject()[member].toString().toStdString();
    };
    const std::string hall = at("Hall", "id"), u1 = at("u1", "id"), u2 = at("u2", "id");
    ASSERT_FALSE(hall.empty() || u1.empty() || u2.empty());
    std::string refused;
    std::tie(items, refused) = request({"DeleteDevices", u1});
    ASSERT_EQ(refused, "");
    waitForVersions(2);
    EXPECT_THAT(newest(), Not(HasSubstr("PDU 1")));

    // A stopped store: the device goes here all the same, the store keeps what it had and the log says so.
    store.stop();
    std::tie(items, refused) = request({"DeleteDevices", u2});
    EXPECT_FALSE(items.contains("u2"));
    EXPECT_TRUE(waitUntil([&] { return service->output().find("The model store did not keep the project") != std::string::npos; }));
    std::tie(items, refused) = request({"ReloadFromModelStore", ""});
    EXPECT_THAT(refused, HasSubstr("the model store gave no version"));
    EXPECT_FALSE(items.contains("u2"));

    // Restarted, on a port of its own: a reload below the room brings back what the newest version has there.
    store.start();
    listStore();
    EXPECT_EQ(versions(), 2);
    std::tie(items, refused) = request({"ReloadFromModelStore", hall});
    EXPECT_EQ(refused, "");
    EXPECT_EQ(at("u2", "owner"), "Hall");
    EXPECT_EQ(at("u2", "id"), u2) << "it comes back under its own ID";
    EXPECT_FALSE(items.contains("u1"));
    waitForVersions(3);
    std::tie(items, refused) = request({"ReloadFromModelStore", "no-such-group"});
    EXPECT_THAT(refused, HasSubstr("there is no device or group no-such-group"));

    // A wrong password: nothing is stored or reloaded, and the store's refusal is logged.
    python({"options", "storage", account("Yes", "<Password>wrong</Password>")});
    request({"DeleteDevices", u2});
    EXPECT_TRUE(waitUntil([&] { return service->output().find("Login failed") != std::string::npos; }));
    std::tie(items, refused) = request({"ReloadFromModelStore", ""});
    EXPECT_THAT(refused, HasSubstr("Login failed"));
    EXPECT_FALSE(items.contains("u2"));
    EXPECT_EQ(versions(), 3);

    // The token of a session goes first; the password is not needed then.
    const ProcessResult login = store.curl({"-X", "POST", "-H", "Content-Type: application/json", "-d",
                                            R"({"user":"gw","password":")" + password + R"("})",
                                            store.url() + "/api/8/logIn"});
    const std::string token =
        QJsonDocument::fromJson(QByteArray::fromStdString(login.output))["token"].toString().toStdString();
    ASSERT_FALSE(token.empty()) << login.output;
    python({"options", "storage", account("Yes", "<Password>wrong</Password><Token>" + token + "</Token>")});
    std::tie(items, refused) = request({"ReloadFromModelStore", ""});
    EXPECT_EQ(refused, "");
    EXPECT_EQ(at("u2", "owner"), "Hall");
    EXPECT_EQ(at("u3", "owner"), "Hall");
    waitForVersions(4);

    // Unless the list says otherwise, the store's certificate is checked: this one is signed by nobody the server
    // trusts.
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
              "127.0.0.1," + std::to_string(store.port()) + ",1\n");
    std::tie(items, refused) = request({"ReloadFromModelStore", ""});
    EXPECT_THAT(refused, HasSubstr("the model store gave no version: SSL handshake failed"));
    EXPECT_EQ(at("u3", "owner"), "Hall");
    listStore();

    // Without the option nothing is stored or reloaded, and the log says so.
    python({"options", "storage", account("No", "")});
    std::tie(items, refused) = request({"ReloadFromModelStore", ""});
    EXPECT_THAT(refused, HasSubstr("Store In Model Store is not set"));
    request({"DeleteDevices", u2});
    EXPECT_EQ(versions(), 4);
    EXPECT_THAT(service->output(), HasSubstr("Store In Model Store is not set: the project is kept in its own file only"));

    EXPECT_EQ(stop(), 0);
    for (const std::string& secret : {password, token}) {
        EXPECT_THAT(service->output(), Not(HasSubstr(secret)));
        EXPECT_THAT(readFile(projectFile()), Not(HasSubstr(secret)));
        EXPECT_THAT(store.log(), Not(HasSubstr(secret)));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(store.dataFolder())) {
            if (entry.is_regular_file()) {
                EXPECT_THAT(readFile(entry.path()), Not(HasSubstr(secret))) << entry.path();
            }
        }
    }
}

// Every reader of the store reads the project's copy there: it holds what "GetDeviceList" gives, and nothing that
// the sources', templates' and options' requests give only to the server's account and the administrators. A reader
// of role 3 downloads it as the store's own clients do, and the reload takes the devices back from it.
TEST_F(GatewayService, TheModelStoresCopyHoldsTheDevicesAndNoSourceTemplateOrOption)
{
    ModelStoreTesting::StoreServerRun store;
    ASSERT_EQ(store.addUser("gw", "gw-pass-9876", "3,6"), 0);
    ASSERT_EQ(store.addUser("reader", "reader-pass-5432", "3"), 0);
    store.start();
    const ScopedVariable configuration("XDG_CONFIG_HOME", config());
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
              "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    start();
    const auto refused = [](const QJsonObject& answer) { return answer["refused"].toString().toStdString(); };
    ASSERT_EQ(refused(python({"options", "storage",
                              "<Storage_Options><Store_In_Model_Store>Yes</Store_In_Model_Store><User>gw</User>"
                              "<Password>gw-pass-9876</Password></Storage_Options>"})),
              "");
    ASSERT_EQ(
        refused(python({"options", "web",
                        "<Web_Services_Options><Web_Services_Port_Number>" + std::to_string(Support::reservedPort()) +
                            "</Web_Services_Port_Number><Sending_System_Key>push-key-2468</Sending_System_Key>"
                            "</Web_Services_Options>"})),
        "");
    ASSERT_EQ(refused(python({"options", "templates",
                              "<SNMP_Template><Name>PDU template</Name>"
                              "<Template_Mapping_ObjectId>1.3.6.1.4.1.318.7</"
                              "Template_Mapping_ObjectId></SNMP_Template>"})),
              "");
    discoverPDUs();
    ASSERT_EQ(refused(python({"add", dataSource("Building database", "URL",
                                                "<Server_Name>bms.example.internal</Server_Name><Port_Number>8443"
                                                "</Port_Number><User_Name>bms-reader</User_Name><Password>bms-pw-"
                                                "1357</Password><URL>https://bms.example.internal/rooms</URL>")})),
              "");
    const std::string folder = root / "devices-of-hall-2";
    std::filesystem::create_directories(folder);
    writeFile(folder + "/more.gateway",
              "<Entities version=\"1\"><Device_Group><Name>Hall 2</Name></Device_Group></Entities>");
    ASSERT_EQ(request({"ImportFile", folder + "/more.gateway", ""}).second, "");
    ASSERT_TRUE(waitUntil([&] { return store.sqlite("SELECT count(*) FROM versions").output == "2\n"; }))
        << service->output();

    // The reader, by the store's own calls.
    const auto call = [&](const std::string& token, const std::string& operation, const QJsonObject& body) {
        std::vector<std::string> arguments{"-X", "POST",
                                           "-H", "Content-Type: application/json",
                                           "-d", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString()};
        if (!token.empty())
            arguments.insert(arguments.end(), {"-H", "Authorization: Bearer " + token});
        arguments.push_back(store.url() + "/api/8/" + operation);
        const ProcessResult answered = store.curl(arguments);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answered.output)).object();
    };
    const std::string token =
        call("", "logIn", {{"user", "reader"}, {"password", "reader-pass-5432"}})["token"].toString().toStdString();
    ASSERT_FALSE(token.empty());
    const QString model =
        call(token, "hasModel", {{"name", "Gateway " + QSysInfo::machineHostName()}})["id"].toString();
    ASSERT_FALSE(model.isEmpty());
    const QJsonObject version = call(token, "getLatestRoomVersion", {{"model", model}})["version"].toObject();
    std::string fileId;
    for (const QJsonValue file : version["Manifest"]["Files"].toArray())
        if (file["Category"].toString() == "ModelFiles")
            fileId = file["Id"].toString().toStdString();
    ASSERT_FALSE(fileId.empty()) << QJsonDocument(version).toJson().toStdString();
    const std::string copy =
        store.curl({"-H", "Authorization: Bearer " + token, store.url() + "/api/8/files/ModelFiles/" + fileId}).output;
    EXPECT_THAT(copy, HasSubstr("PDU 3"));
    EXPECT_THAT(copy, HasSubstr("Hall 2"));
    // The enciphered forms, as the project's own file holds them, are no more there than the clear ones.
    const std::string project = readFile(projectFile());
    std::vector<std::string> refusedToAReader{
        "Data_Source>",       "bms.example.internal", "bms-reader",        "pdus.csv",        "Web_Services_Options",
        "Sending_System_Key", "SNMP_Template",        "1.3.6.1.4.1.318.7", "Storage_Options", folder};
    const QRegularExpression enciphered("<(Password|Sending_System_Key)>([^<]+)<");
    for (auto found = enciphered.globalMatch(QString::fromStdString(project)); found.hasNext();)
        refusedToAReader.push_back(found.next().captured(2).toStdString());
    ASSERT_GE(refusedToAReader.size(), 13u) << project;
    const std::string described = QJsonDocument(version).toJson().toStdString();
    for (const std::string& text : refusedToAReader) {
        EXPECT_EQ(copy.find(text), std::string::npos) << text << " is in the copy";
        EXPECT_EQ(described.find(text), std::string::npos) << text << " is in the version: " << described;
    }
    EXPECT_THAT(described, HasSubstr("Imported more.gateway"));

    // What the reload takes back is all there: a device deleted while the store was down comes back under its own
    // ID, and the sources and options stay as they are here.
    const std::string u1 = request({"GetDeviceList"}).first["u1"].toObject()["id"].toString().toStdString();
    store.stop();
    ASSERT_EQ(request({"DeleteDevices", u1}).second, "");
    ASSERT_TRUE(waitUntil([&] { return service->output().find("The model store did not keep") != std::string::npos; }));
    store.start();
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
              "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    auto [reloaded, refusal] = request({"ReloadFromModelStore", ""});
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(reloaded["u1"].toObject()["id"].toString().toStdString(), u1);
    EXPECT_TRUE(reloaded.contains("Hall 2"));
    EXPECT_EQ(python({"listing"})["sources"].toArray().size(), 2) << service->output();
    EXPECT_THAT(readFile(projectFile()), HasSubstr("bms.example.internal"));
    EXPECT_EQ(stop(), 0);
}

/// The tray program enciphers the account with its user's key. A password or token that the server cannot decipher
/// with its own is refused; one in its file (the key file replaced since) is reported, and never ends the server.
TEST_F(GatewayService, ASecretEncipheredWithAnotherKeyIsRefusedOrReportedAndNeverEndsIt)
{
    std::string foreign;
    {
        const ScopedVariable keys("KV_ORVIX_KEY_FILE", root / "another-users-keys");
        foreign =
            "enciphered:" +
            QByteArray::fromStdString(encryptStoredString("tray-pass", CipherType::Twofish)).toBase64().toStdString();
    }
    const ScopedVariable configuration("XDG_CONFIG_HOME", config());
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"), "127.0.0.1,1,0\n");
    const auto account = [](const std::string& secrets) {
        return "<Storage_Options><Store_In_Model_Store>Yes</Store_In_Model_Store><User>gw</User>" + secrets +
               "</Storage_Options>";
    };
    start();
    for (const std::string& secrets : {"<Password>" + foreign + "</Password>", "<Token>" + foreign + "</Token>"}) {
        const QJsonObject answer = python({"options", "storage", account(secrets)});
        EXPECT_THAT(answer["refused"].toString().toStdString(), HasSubstr("password or token cannot be read here"))
            << service->output();
    }
    const QJsonArray held = python({"options", "storage"})["entities"].toArray();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].toObject()["User"].toString(), "") << "the options held stay";
    EXPECT_EQ(stop(), 0) << service->output();

    // The same account in the project's file.
    QString project = QString::fromStdString(readFile(projectFile()));
    const QRegularExpression options("<Storage_Options[^>]*/>|<Storage_Options.*</Storage_Options>",
                                     QRegularExpression::DotMatchesEverythingOption);
    ASSERT_TRUE(options.match(project).hasMatch()) << project.toStdString();
    project.replace(options, QString::fromStdString(account("<Password>" + foreign + "</Password>")));
    writeFile(projectFile(), project.toStdString());
    start();
    EXPECT_THAT(service->output(), HasSubstr("cannot be kept there: the storage options' password or token cannot be "
                                             "read here"));
    auto [items, refused] = request({"ReloadFromModelStore", ""});
    EXPECT_THAT(refused, HasSubstr("password or token cannot be read here"));
    std::tie(items, refused) = request({"CreateTemperatureSensor", "S1", "Logger", "1,20 <m,C>", "", ""});
    EXPECT_EQ(refused, "");
    EXPECT_TRUE(items.contains("S1"));
    EXPECT_TRUE(waitUntil([&] {
        return service->output().find("The project is not kept in the model store (Sensor S1)") != std::string::npos;
    })) << service->output();
    EXPECT_EQ(stop(), 0) << service->output();
    EXPECT_THAT(service->output(), Not(HasSubstr("tray-pass")));
}

// The suite's key file goes where only root may write: a user who runs the command there is told who makes it.
TEST(SuiteKeys, AUserWhoMayNotWriteWhereTheFileGoesIsToldThatTheAdministratorMakesItAsRoot)
{
    const TestAccount user("vxgkeys");
    if (!user.why.empty())
        GTEST_SKIP() << "No second account here: " << user.why;
    // A folder of root's that others may enter, as /etc, and one that they may not.
    const TempDir root;
    std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(root / "private");
    std::filesystem::permissions(root / "private", std::filesystem::perms::owner_all);
    for (const std::string& suiteFile : {root / "etc/Orvix/keys", root / "private/etc/Orvix/keys"}) {
        const ProcessResult refused = run(user.as({"env", "KV_ORVIX_SUITE_KEY_FILE=" + suiteFile,
                                                   programPath("GatewayServer"), "make-suite-keys", "nogroup"}));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output, "GatewayServer: Cannot use the suite's key file " + suiteFile +
                                      ": Permission denied; the administrator makes it, as root (sudo GatewayServer "
                                      "make-suite-keys GROUP).\n");
    }
    EXPECT_FALSE(std::filesystem::exists(root / "etc"));
    EXPECT_FALSE(std::filesystem::exists(root / "private/etc"));
}

TEST_F(GatewayService, AnotherAccountNeitherReadsNorReplacesTheOptions)
{
    const TestAccount other("vxgother");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start();
    const std::string web = "<Web_Services_Options><Web_Services_Port_Number>20901</Web_Services_Port_Number>"
                            "</Web_Services_Options>";
    const auto asOther = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"/usr/bin/python3", std::string(GATEWAY_TEST_DIR) + "/client.py",
                                         std::to_string(port)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProcessResult ran = run(other.as(command));
        return QJsonDocument::fromJson(QByteArray::fromStdString(ran.output.substr(ran.output.rfind('{')))).object();
    };
    for (const std::vector<std::string>& tried : {std::vector<std::string>{"options", "web", web},
                                                  {"options", "web"},
                                                  {"options", "storage"},
                                                  {"options", "templates"}})
        EXPECT_THAT(asOther(tried)["refused"].toString().toStdString(), HasSubstr("Refused: ")) << tried[1];
    EXPECT_NE(python({"options", "web"})["entities"].toArray()[0].toObject()["Web_Services_Port_Number"].toString(),
              "20901");
    EXPECT_EQ(stop(), 0);
}

// The settings file holds the SNMP agents' default community in the clear, and an administrator's editor wrote it for
// every account to read: from its start the server keeps it to its owner, where another account read the community.
// A settings file with no community stays as it was written.
TEST_F(GatewayService, ItsSettingsThatHoldTheDefaultCommunityAreItsAccountsAlone)
{
    const TestAccount other("vxgreader");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    const std::string file = config() + "/Orvix/Services/GatewayServer.ini";
    for (const bool community : {false, true}) {
        settings = community ? "[SNMP]\nDefault%20Community=site-secret\n" : "";
        writeFile(file, "Port=" + std::to_string(port) + "\n" + settings);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        ASSERT_EQ(run(other.as({"cat", file})).exitCode, 0) << "another account reads the file as it was written";
        start();
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, community ? 0600u : 0644u) << community;
        const ProcessResult read = run(other.as({"cat", file}));
        EXPECT_EQ(read.exitCode != 0, community) << read.output;
        EXPECT_THAT(read.output, Not(HasSubstr("site-secret")));
        EXPECT_EQ(stop(), 0) << service->output();
    }
}

/// The server run by root, the files of a request's read by an administrator: a member of the group that its settings
/// name.
class RequestedFiles : public GatewayService {
protected:
    void SetUp() override
    {
        if (!admin.why.empty())
            GTEST_SKIP() << "No second account here: " << admin.why;
        settings = "AdministratorGroup=" + admin.group + "\n";
        start();
        ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    }

    /// A file that "ImportFile" takes, of one device group.
    static std::string group(const std::string& name)
    {
        return "<Entities version=\"1\"><Device_Group><Name>" + name + "</Name></Device_Group></Entities>";
    }

    const TestAccount admin{"vxgadmin", "vxgadmins"};
};

// A file that a request names is read as the requester may read it, not with the server's rights: an administrator
// imports no file of the server's account that it may not read, nor one through a link to such a file (whose first
// line the refusal does not quote), and a File source that it runs reads none either; what it may read comes in.
TEST_F(RequestedFiles, AFileThatARequestNamesIsReadAsItsRequesterMayRead)
{
    const std::string secret = root / "secret.gateway";
    const std::string notes = root / "notes.gateway";
    const std::string open = root / "open.gateway";
    writeFile(secret, group("Secret hall"));
    writeFile(notes, "<owner-first-line-4471>\nmore of it\n");
    writeFile(open, group("Open hall"));
    writeFile(root / "secret.csv", "Unique ID,Name\ns1,Secret PDU\n");
    for (const std::string& file : {secret, notes, root / "secret.csv"})
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    // The administrator's own folder, with a link of its own to the owner's file.
    const std::string links = root / "links";
    std::filesystem::create_directory(links);
    std::filesystem::create_symlink(notes, links + "/notes.gateway");
    ASSERT_EQ(run({"chown", "-R", "-h", admin.name, links}).exitCode, 0);

    const auto asAdmin = [&](const std::vector<std::string>& arguments) { return pythonAs(admin, arguments); };
    for (const auto& [path, refusal] : std::vector<std::pair<std::string, std::string>>{
             {secret, admin.name + " may not read " + secret}, {links + "/notes.gateway", admin.name + " may not read "}}) {
        const QJsonObject answer = asAdmin({"request", "ImportFile", path, ""});
        EXPECT_THAT(answer["refused"].toString().toStdString(), HasSubstr(refusal)) << path;
        EXPECT_THAT(answer["refused"].toString().toStdString(), Not(HasSubstr("owner-first-line"))) << path;
        EXPECT_FALSE(answer["items"].toObject().contains("Secret hall")) << path;
    }
    const QJsonObject imported = asAdmin({"request", "ImportFile", open, ""});
    EXPECT_EQ(imported["refused"].toString(), "");
    EXPECT_TRUE(imported["items"].toObject().contains("Open hall"));

    // A File source that the owner added reads, when the administrator runs it, only what the administrator may.
    const QJsonObject added = python(
        {"add", dataSource("Secret", "File",
                           "<Filename>" + (root / "secret.csv") +
                               "</Filename><Room_Name>Hall</Room_Name><FileOptions>"
                               "<File_Options><Headings_Map Unique_ID=\"Unique ID\" Name=\"Name\"/></File_Options>"
                               "</FileOptions>")});
    const std::string source = added["sources"][0][0].toString().toStdString();
    const QJsonObject ran = asAdmin({"run", source, "discover"});
    EXPECT_THAT(ran["status"][1].toString().toStdString(),
                HasSubstr("Discovery failed. " + admin.name + " may not read " + root / "secret.csv"));
    EXPECT_FALSE(ran["devices"].toObject().contains("s1"));
    EXPECT_FALSE(python({"listing"})["devices"].toObject().contains("s1"));
    // Its owner, who may read it, runs it.
    EXPECT_TRUE(python({"run", source, "discover"})["devices"].toObject().contains("s1"));
    EXPECT_EQ(stop(), 0) << service->output();
}

// The maps of a File source are files that it names too: they are read as the requester of the run may, as its data
// file is. Else an administrator's own rows, whose device types or measurement names are the first column of a file
// that only the server may read, would be given that file's second column as their names.
TEST_F(RequestedFiles, TheMapsOfAFileSourceAreReadAsItsRequesterMayRead)
{
    const std::string typeMap = root / "types.csv";
    const std::string nameMap = root / "names.csv";
    writeFile(typeMap, "k1,Secret Kind\n");
    writeFile(nameMap, "m1,Secret Name,C\n");
    writeFile(root / "rows.csv", "Unique ID,Device Type,Measurement,Value,Time\nd1,k1,m1,21,1782907200\n");
    for (const std::string& file : {typeMap, nameMap})
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(chmod((root / "rows.csv").c_str(), 0644), 0);
    const auto source = [&](const std::string& types, const std::string& names) {
        return dataSource(
            "Mapped", "File",
            "<Filename>" + (root / "rows.csv") +
                "</Filename><Room_Name>Hall</Room_Name><Data_Type>Time Series</Data_Type><FileOptions><File_Options>"
                "<Headings_Map Unique_ID=\"Unique ID\" Device_Type=\"Device Type\" Measurement_Name=\"Measurement\" "
                "Measurement_Value=\"Value\" Timestamp=\"Time\"/><Options Measurement_Name=\"From Column\" "
                "Measurement_Units=\"From Map\"/><Timestamp_Format>UnixSeconds</Timestamp_Format><Device_Type_Map>" +
                types + "</Device_Type_Map><Name_and_Unit_Map>" + names + "</Name_and_Unit_Map></File_Options>"
                "</FileOptions>");
    };
    const auto asAdmin = [&](const std::vector<std::string>& arguments) -> const QJsonObject {
        return pythonAs(admin, arguments);
    };
    const QJsonObject added = python({"add", source(typeMap, nameMap)});
    const std::string id = added["sources"][0][0].toString().toStdString();
    const QJsonObject discovered = asAdmin({"run", id, "discover"});
    EXPECT_THAT(discovered["status"][1].toString().toStdString(),
                HasSubstr("Discovery failed. " + admin.name + " may not read " + typeMap));
    EXPECT_THAT(QJsonDocument(discovered).toJson().toStdString(), Not(HasSubstr("Secret Kind")));

    // The owner, who may read both, runs it: the maps are read.
    const QJsonObject found = python({"run", id, "discover"});
    EXPECT_THAT(found["status"][1].toString().toStdString(), HasSubstr("Discovery succeeded: 1 group, 1 device"));
    EXPECT_THAT(QJsonDocument(found).toJson().toStdString(), HasSubstr("Secret Kind"));
    const QJsonObject measured = python({"run", id, "monitor"});
    EXPECT_THAT(measured["status"][1].toString().toStdString(), HasSubstr("Monitoring succeeded: 1 value of 1 device."));
    EXPECT_TRUE(measured["devices"]["d1"]["samples"].toObject().contains("Secret Name"))
        << QJsonDocument(measured).toJson().toStdString();

    // A monitoring run by the administrator reads no name of the map that only the server may read.
    const QJsonObject monitored = asAdmin({"run", id, "monitor"});
    EXPECT_THAT(monitored["status"][1].toString().toStdString(),
                HasSubstr("Monitoring failed. " + admin.name + " may not read " + typeMap));

    // Maps that the administrator may read are read on its runs; one that is not there translates nothing.
    ASSERT_EQ(chmod(typeMap.c_str(), 0644), 0);
    EXPECT_THAT(asAdmin({"run", id, "monitor"})["status"][1].toString().toStdString(),
                HasSubstr("Monitoring failed. " + admin.name + " may not read " + nameMap));
    ASSERT_EQ(chmod(nameMap.c_str(), 0644), 0);
    EXPECT_THAT(asAdmin({"run", id, "monitor"})["status"][1].toString().toStdString(),
                HasSubstr("Monitoring succeeded: 1 value of 1 device."));
    python({"update", id, source(root / "none.csv", nameMap)});
    const QJsonObject unmapped = asAdmin({"run", id, "discover"});
    EXPECT_THAT(unmapped["status"][1].toString().toStdString(), HasSubstr("Discovery succeeded"));
    EXPECT_THAT(QJsonDocument(unmapped).toJson().toStdString(), Not(HasSubstr("Secret Kind")));
    EXPECT_EQ(stop(), 0) << service->output();
}

// An ODBC connection string names its driver and database itself, where a data source name names one that this
// computer's ODBC was given: run for an administrator, a string that opens a database file of the server's account
// would read it with the server's rights. Only the owner runs one; a data source name is run for either.
TEST_F(RequestedFiles, AnODBCConnectionStringIsRunOnlyForTheOwner)
{
    const std::string database = root / "secret.db";
    const ProcessResult made =
        run({"sqlite3", database, "CREATE TABLE racks (id TEXT, name TEXT); INSERT INTO racks VALUES ('s1', 'Secret');"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(chmod(database.c_str(), 0600), 0);
    const auto source = [&](const std::string& connection) {
        return dataSource("Racks", "ODBC",
                          "<ODBC_Connection_Name>" + connection +
                              "</ODBC_Connection_Name><ODBCOptions><ODBC_Options><Room_Name>Hall</Room_Name>"
                              "<DiscoveryQueries><ODBC_Discovery_Query Name=\"Racks\" Type=\"Device\" ID_Field=\"id\" "
                              "Name_Field=\"name\" Device_Type=\"PDU\"><SQL_Query>SELECT id, name FROM racks"
                              "</SQL_Query></ODBC_Discovery_Query></DiscoveryQueries></ODBC_Options></ODBCOptions>");
    };
    const auto asAdmin = [&](const std::vector<std::string>& arguments) -> const QJsonObject {
        return pythonAs(admin, arguments);
    };
    std::vector<std::string> ids;
    for (const std::string& connection :
         {"DRIVER=SQLite3;Database=" + database, "driver={SQLite3};Database=" + database}) {
        const QJsonObject added = python({"add", source(connection)});
        ids.push_back(added["sources"][static_cast<int>(ids.size())][0].toString().toStdString());
        const QJsonObject ran = asAdmin({"run", ids.back(), "discover"});
        EXPECT_THAT(ran["status"][1].toString().toStdString(),
                    HasSubstr("Discovery failed. Its ODBC Connection Name is a connection string")) << connection;
        EXPECT_FALSE(ran["devices"].toObject().contains("s1")) << connection;
    }
    EXPECT_TRUE(python({"run", ids.front(), "discover"})["devices"].toObject().contains("s1"));
    EXPECT_EQ(stop(), 0) << service->output();
}

// A type is found whatever the case of its name, and so is what a source of it reads: a File source named "file",
// "FILE" or "url" reads only what its requester may, as one named "File" does, and so does a URL source's map.
TEST_F(RequestedFiles, ATypeNamedInAnotherCaseReadsOnlyWhatItsRequesterMay)
{
    writeFile(root / "secret.csv", "Unique ID,Name\ns1,Secret PDU\n");
    ASSERT_EQ(chmod((root / "secret.csv").c_str(), 0600), 0);
    int index = 0;
    for (const char* type : {"file", "FILE", "url", "exchangeset"}) {
        const QJsonObject added = python(
            {"add", dataSource("Secret", type,
                               "<Filename>" + (root / "secret.csv") +
                                   "</Filename><Room_Name>Hall</Room_Name><FileOptions>"
                                   "<File_Options><Headings_Map Unique_ID=\"Unique ID\" Name=\"Name\"/></File_Options>"
                                   "</FileOptions>")});
        const std::string source = added["sources"][index++][0].toString().toStdString();
        const QJsonObject ran = pythonAs(admin, {"run", source, "discover"});
        EXPECT_THAT(ran["status"][1].toString().toStdString(), Not(HasSubstr("Discovery succeeded"))) << type;
        EXPECT_FALSE(ran["devices"].toObject().contains("s1")) << type;
    }
    // A URL source reads its maps from files as a File source does.
    const QJsonObject added = python(
        {"add", dataSource("Mapped", "URL",
                           "<URL>http://127.0.0.1:1/rows.csv</URL><Data_Format>CSV</Data_Format><FileOptions>"
                           "<File_Options><Device_Type_Map>" + (root / "secret.csv") +
                               "</Device_Type_Map></File_Options></FileOptions>")});
    const QJsonObject ran = pythonAs(admin, {"run", added["sources"][index][0].toString().toStdString(), "discover"});
    EXPECT_THAT(ran["status"][1].toString().toStdString(),
                HasSubstr("Discovery failed. " + admin.name + " may not read " + root / "secret.csv"));
    EXPECT_EQ(stop(), 0) << service->output();
}

// ImportFile answers as the kernel answers its requester: through a link of the requester's own into a folder that it
// may not search, a name that is there and one that is not are refused alike; a file whose bits let every account
// read it but whose access list denies the requester is refused, as the requester's own programs are; one whose
// access list grants what its bits deny comes in.
TEST_F(RequestedFiles, ImportFileAnswersAsTheKernelAnswersTheRequester)
{
    const std::string closed = root / "closed";
    std::filesystem::create_directory(closed);
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    writeFile(closed + "/there.gateway", group("Closed hall"));
    const std::string links = root / "links";
    std::filesystem::create_directory(links);
    for (const char* name : {"there", "gone"})
        std::filesystem::create_symlink(closed + "/" + name + ".gateway", links + "/" + name + ".gateway");
    ASSERT_EQ(run({"chown", "-R", "-h", admin.name, links}).exitCode, 0);
    const std::string denied = root / "denied.gateway";
    const std::string granted = root / "granted.gateway";
    writeFile(denied, group("Denied hall"));
    writeFile(granted, group("Granted hall"));
    ASSERT_EQ(chmod(denied.c_str(), 0644), 0);
    ASSERT_EQ(chmod(granted.c_str(), 0600), 0);
    const ProcessResult listed = run({"setfacl", "-m", "u:" + admin.name + ":---", denied});
    if (listed.exitCode != 0)
        GTEST_SKIP() << "No access lists here: " << listed.output;
    ASSERT_EQ(run({"setfacl", "-m", "u:" + admin.name + ":r--", granted}).exitCode, 0);
    // The kernel's own answer for the administrator's programs.
    EXPECT_NE(run(admin.as({"cat", denied})).exitCode, 0);
    EXPECT_EQ(run(admin.as({"cat", granted})).exitCode, 0);

    const auto import = [&](const std::string& path) { return pythonAs(admin, {"request", "ImportFile", path, ""}); };
    std::vector<std::string> throughLinks;
    for (const char* name : {"there", "gone"}) {
        const std::string path = links + "/" + name + ".gateway";
        throughLinks.push_back(import(path)["refused"].toString().replace(QString::fromStdString(path), "PATH")
                                   .toStdString());
    }
    EXPECT_EQ(throughLinks[0], throughLinks[1]);
    EXPECT_THAT(throughLinks[0], HasSubstr(admin.name + " may not open the folder " + closed));
    const QJsonObject refused = import(denied);
    EXPECT_THAT(refused["refused"].toString().toStdString(), HasSubstr(admin.name + " may not read " + denied));
    EXPECT_FALSE(refused["items"].toObject().contains("Denied hall"));
    const QJsonObject imported = import(granted);
    EXPECT_EQ(imported["refused"].toString(), "");
    EXPECT_TRUE(imported["items"].toObject().contains("Granted hall"));
    EXPECT_EQ(stop(), 0) << service->output();
}

/// The tray program of one user enciphers the account with the suite's keys; the server, run by a user of its own as
/// its system unit runs it, reads it: with the suite's file open to its group, and with the copy that systemd hands
/// the unit. Nothing else gives it keys: it makes none of its own.
TEST_F(GatewayService, RunByAUserOfItsOwnItReadsTheAccountThatAUsersProgramEnciphered)
{
    ASSERT_EQ(geteuid(), 0u) << "the server is run as another user, which only root may";
    const std::string suiteFile = root / "etc/Orvix/keys";
    const ScopedVariable suite("KV_ORVIX_SUITE_KEY_FILE", suiteFile);
    const ScopedVariable noNamedFile("KV_ORVIX_KEY_FILE", std::nullopt);
    const ProcessResult made = run({programPath("GatewayServer"), "make-suite-keys", "nogroup"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_THAT(made.output, HasSubstr("Made " + suiteFile + ", mode 0640"));
    const ProcessResult again = run({programPath("GatewayServer"), "make-suite-keys", "nogroup"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.output, HasSubstr("Cannot use the suite's key file " + suiteFile + ": it exists already"));

    ModelStoreTesting::StoreServerRun store;
    const std::string password = "gw-pass-5531";
    ASSERT_EQ(store.addUser("gw", password, "3,6"), 0);
    store.start();
    const ScopedVariable configuration("XDG_CONFIG_HOME", config());
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
              "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    const std::string enciphered =
        "enciphered:" +
        QByteArray::fromStdString(encryptStoredString(password, CipherType::Twofish)).toBase64().toStdString();
    writeFile(config() + "/Orvix/Services/GatewayServer.ini", "");
    std::filesystem::create_directories(data());
    chmod(root.path().c_str(), 0755);
    const ProcessResult owned = run({"chown", "-R", "nobody:nogroup", config(), data()});
    ASSERT_EQ(owned.exitCode, 0) << owned.output;
    // The program with what it loads and reads beside it, as installed, in a folder that "nobody" reaches wherever
    // the build lies.
    const std::string installed = root / "bin";
    std::filesystem::create_directory(installed);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(programPath("GatewayServer")).parent_path()))
        if (entry.path().filename() == "GatewayServer" || entry.path().filename() == "config" ||
            entry.path().extension() == ".so")
            std::filesystem::copy(entry.path(), installed + "/" + entry.path().filename().string(),
                                  std::filesystem::copy_options::recursive);
    runAs = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    environment = {"KV_ORVIX_SUITE_KEY_FILE=" + suiteFile};
    const auto versions = [&] { return std::stoi(store.sqlite("SELECT count(*) FROM versions").output); };

    start("UTC", installed + "/GatewayServer");
    EXPECT_THAT(readFile("/proc/" + std::to_string(service->id()) + "/status"), HasSubstr("Uid:\t65534\t"));
    const QJsonObject answer =
        python({"options", "storage",
                "<Storage_Options><Store_In_Model_Store>Yes</Store_In_Model_Store><User>gw</User><Password>" +
                    enciphered + "</Password></Storage_Options>"});
    EXPECT_FALSE(answer.contains("refused")) << answer["refused"].toString().toStdString() << service->output();
    discoverPDUs();
    EXPECT_TRUE(waitUntil([&] { return versions() == 1; })) << "the store took the deciphered password\n"
                                                            << service->output();
    EXPECT_EQ(stop(), 0) << service->output();

    // As the unit runs it: a copy of the file that only the server's user reads, named by KV_ORVIX_KEY_FILE. The
    // password comes from the project's file now.
    const std::string credentials = root / "credentials";
    std::filesystem::create_directory(credentials);
    std::filesystem::copy_file(suiteFile, credentials + "/keys");
    ASSERT_EQ(run({"chown", "-R", "nobody:nogroup", credentials}).exitCode, 0);
    chmod((credentials + "/keys").c_str(), 0400);
    chmod(credentials.c_str(), 0500);
    environment = {"KV_ORVIX_SUITE_KEY_FILE=" + root / "no-suite-file", "KV_ORVIX_KEY_FILE=" + credentials + "/keys"};
    start("UTC", installed + "/GatewayServer");
    const std::string u1 = request({"GetDeviceList"}).first["u1"].toObject()["id"].toString().toStdString();
    ASSERT_FALSE(u1.empty());
    EXPECT_EQ(request({"DeleteDevices", u1}).second, "");
    EXPECT_TRUE(waitUntil([&] { return versions() == 2; })) << service->output();
    EXPECT_EQ(stop(), 0) << service->output();

    EXPECT_FALSE(std::filesystem::exists(config() + "/Orvix/keys"));
    EXPECT_THAT(service->output(), Not(HasSubstr(password)));
    EXPECT_THAT(readFile(projectFile()), Not(HasSubstr(password)));
}

/// Monitoring keeps no version, so the newest one may lack the latest values: a reload keeps what was measured here.
TEST_F(GatewayService, AReloadFromTheModelStoreKeepsTheValuesMeasuredSinceTheNewestVersion)
{
    ModelStoreTesting::StoreServerRun store;
    ASSERT_EQ(store.addUser("gw", "gw-pass-5432", "3,6"), 0);
    store.start();
    const ScopedVariable configuration("XDG_CONFIG_HOME", config());
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
              "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    const auto versions = [&] { return std::stoi(store.sqlite("SELECT count(*) FROM versions").output); };
    start();
    python({"options", "storage",
            "<Storage_Options><Store_In_Model_Store>Yes</Store_In_Model_Store><User>gw</User>"
            "<Password>gw-pass-5432</Password></Storage_Options>"});
    const std::string heading = "Unique ID,Name,Measurement,Unit,Value,Time\n";
    writeFile(root / "series.csv", heading + "u1,CRAC 1,Inlet,C,21,2026-07-01 12:00\n"
                                             "u2,CRAC 2,Inlet,C,19,2026-07-01 12:00\n");
    const QJsonObject added = python(
        {"add",
         dataSource("Series", "File",
                    "<Filename>" + (root / "series.csv") +
                        "</Filename><Room_Name>Hall</Room_Name><Data_Type>Time Series</Data_Type><FileOptions>"
                        "<File_Options><Headings_Map Unique_ID=\"Unique ID\" Name=\"Name\" Measurement_Name="
                        "\"Measurement\" Measurement_Unit=\"Unit\" Measurement_Value=\"Value\" Timestamp=\"Time\"/>"
                        "<Options Measurement_Name=\"From Column\" Measurement_Units=\"From Column\"/>"
                        "<Timestamp_Format>yyyy-MM-dd HH:mm</Timestamp_Format></File_Options></FileOptions>")});
    const std::string source = added["sources"][0][0].toString().toStdString();
    python({"run", source, "discover"});
    python({"run", source, "monitor"});
    ASSERT_TRUE(waitUntil([&] { return versions() == 1; })) << service->output();
    // Values that no version holds: a new time for both, and a curve that u2 did not have.
    writeFile(root / "series.csv", heading + "u1,CRAC 1,Inlet,C,22,2026-07-01 12:15\n"
                                             "u2,CRAC 2,Inlet,C,20,2026-07-01 12:15\n"
                                             "u2,CRAC 2,Outlet,C,30,2026-07-01 12:15\n");
    const QJsonObject monitored = python({"run", source, "monitor"});
    const QJsonObject measured = monitored["devices"].toObject();
    EXPECT_EQ(measured["u1"]["samples"]["Inlet"].toString(), "1782907200,21;1782908100,22");
    EXPECT_EQ(measured["u2"]["samples"]["Outlet"].toString(), "1782908100,30");
    EXPECT_EQ(versions(), 1);

    const auto [items, refused] = request({"ReloadFromModelStore", ""});
    EXPECT_EQ(refused, "");
    for (const char* device : {"u1", "u2"})
        for (const char* quantity : {"Inlet", "Outlet"})
            EXPECT_EQ(items[device]["curves"][quantity][2].toString(), measured[device]["samples"][quantity].toString())
                << device << " " << quantity;
    EXPECT_TRUE(waitUntil([&] { return versions() == 2; })) << service->output();

    // A device that the version holds inside another, but that stands elsewhere here now, comes back as a copy: the
    // one that holds it keeps its ID and what was measured since.
    const auto id = [&](const char* key) { return items[key]["id"].toString().toStdString(); };
    const std::string hall = id("Hall"), u1 = id("u1"), u2 = id("u2");
    ASSERT_EQ(request({"MovedEntity", u2, u1}).second, "");
    ASSERT_TRUE(waitUntil([&] { return versions() == 3; })) << service->output();
    store.stop();
    ASSERT_EQ(request({"MovedEntity", u2, ""}).second, "");
    writeFile(root / "series.csv", heading + "u1,CRAC 1,Inlet,C,23,2026-07-01 12:30\n");
    const QJsonObject remeasured = python({"run", source, "monitor"})["devices"].toObject();
    const QString latest = remeasured["u1"]["samples"]["Inlet"].toString();
    EXPECT_EQ(latest, "1782907200,21;1782908100,22;1782909000,23");
    store.start();
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
              "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    const auto [after, refusal] = request({"ReloadFromModelStore", hall});
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(after["u1"]["id"].toString().toStdString(), u1);
    EXPECT_EQ(after["u1"]["curves"]["Inlet"][2].toString().toStdString(), latest.toStdString());
    EXPECT_EQ(after["u2"]["id"].toString().toStdString(), u2);
    EXPECT_EQ(after["u2"]["owner"].toString(), "");
    EXPECT_EQ(stop(), 0);
}

/// The store's calls wait in event loops of their own: requests that come meanwhile are kept one after the other, in
/// their order, in the one model.
TEST_F(GatewayService, RequestsThatComeWhileTheStoreWorksAreKeptInTheirOrder)
{
    ModelStoreTesting::StoreServerRun store;
    ASSERT_EQ(store.addUser("gw", "gw-pass-5432", "3,6"), 0);
    store.start();
    const ScopedVariable configuration("XDG_CONFIG_HOME", config());
    writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
              "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    start();
    python({"options", "storage",
            "<Storage_Options><Store_In_Model_Store>Yes</Store_In_Model_Store><User>gw</User>"
            "<Password>gw-pass-5432</Password></Storage_Options>"});
    constexpr int count = 8;
    EXPECT_EQ(python({"burst", std::to_string(count)})["refused"].toArray().size(), 0);
    const auto versions = [&] { return std::stoi(store.sqlite("SELECT count(*) FROM versions").output); };
    EXPECT_TRUE(waitUntil([&] { return versions() >= count; })) << service->output();
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(versions(), count) << service->output();
    EXPECT_EQ(store.sqlite("SELECT count(*) FROM models").output, "1\n");
    std::string expected;
    for (int n = 1; n <= count; ++n)
        expected += "Sensor S" + std::to_string(n) + "\n";
    EXPECT_EQ(store.sqlite("SELECT comment FROM versions ORDER BY revision").output, expected);
    const std::string file = store
                                 .sqlite("SELECT json_extract(manifest, '$.Files[0].Id') FROM versions ORDER BY "
                                         "revision DESC LIMIT 1")
                                 .output;
    const std::string newest = readFile(store.dataFolder() + "/blobs/ModelFiles/" + file.substr(0, file.find('\n')));
    for (int n = 1; n <= count; ++n)
        EXPECT_THAT(newest, HasSubstr("Logger " + std::to_string(n) + "<"));
}

TEST_F(GatewayService, ItsUnitPassesSystemdsCheck)
{
    const std::string unit = readFile(SYSTEMD_UNIT);
    const std::size_t at = unit.find("ExecStart=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = unit.find('\n', at);
    EXPECT_THAT(unit.substr(at, end - at), testing::EndsWith("/bin/GatewayServer"));
    EXPECT_THAT(unit, HasSubstr("DynamicUser=yes"));
    // The suite's key file, handed over as a copy that the server's user reads; without it the unit does not start.
    EXPECT_THAT(unit, HasSubstr("\nLoadCredential=keys:" SUITE_KEY_FILE "\n"));
    EXPECT_THAT(unit, testing::ContainsRegex("\nEnvironment=.* KV_ORVIX_KEY_FILE=%d/keys\n"));
    EXPECT_THAT(unit, HasSubstr("\nAssertPathExists=" SUITE_KEY_FILE "\n"));
    writeFile(root / "unit/GatewayServer.service",
              unit.substr(0, at) + "ExecStart=" + programPath("GatewayServer") + unit.substr(end));
    const ProcessResult check = run({"systemd-analyze", "verify", root / "unit/GatewayServer.service"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");
}

} // namespace
