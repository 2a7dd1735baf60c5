#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

/// The real gateway server as a child process on a free loopback port, with its settings and data in a folder of
/// the test's own. Its clients are the suite's `GatewayClient` and Debian's Python, which knows only the frame.
class GatewayService : public testing::Test {
protected:
    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    std::string config() const { return root / "config"; }
    std::string data() const { return root / "data"; }
    std::string projectFile() const { return data() + "/Orvix/GatewayServer/GatewayProject.xml"; }

    void start()
    {
        writeFile(config() + "/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n");
        service = std::make_unique<Process>(std::vector<std::string>{
            "env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(), programPath("GatewayServer")});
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
        std::vector<std::string> command{"/usr/bin/python3", std::string(GATEWAY_TEST_DIR) + "/client.py",
                                         std::to_string(port)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProcessResult result = run(command);
        EXPECT_EQ(result.exitCode, 0) << result.output << (service ? service->output() : "");
        const std::size_t end = result.output.find_last_not_of('\n');
        const std::size_t start = result.output.rfind('\n', end);
        return QJsonDocument::fromJson(
                   QByteArray::fromStdString(result.output.substr(start == std::string::npos ? 0 : start + 1)))
            .object();
    }

    static std::string dataSource(const std::string& name, const std::string& type, const std::string& extra = {})
    {
        return "<Data_Source><Name>" + name + "</Name><Data_Source_Type>" + type + "</Data_Source_Type>" + extra +
               "</Data_Source>";
    }

    TempDir root;
    int port = freePort();
    std::unique_ptr<Process> service;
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
        {"add", dataSource("Plant &amp; DB", "ODBC", "<User_Name>ann</User_Name><Password>hunter2</Password>")});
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
    EXPECT_THAT(statuses[0].toStdString(), HasSubstr("Discovery failed. The data source type &quot;ODBC&quot; cannot be run here"));

    ASSERT_TRUE(client.sendRequest(Gateway::Message::getDeviceList));
    ASSERT_TRUE(client.waitForResponse(Gateway::Message::deviceList));
    ASSERT_EQ(devices.size(), 1);
    const QJsonObject before = python({"listing"});

    EXPECT_EQ(stop(), 0) << service->output();
    const ProcessResult lint = run({"xmllint", "--noout", projectFile()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_THAT(readFile(projectFile()), Not(HasSubstr("hunter2")));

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
    EXPECT_EQ(first(python({"options", "web", "<Web_Services_Options><Web_Services_Port_Number>20900"
                                              "</Web_Services_Port_Number></Web_Services_Options>"}))
                  ["Web_Services_Port_Number"]
                      .toString(),
              "20900");
    // Refused, and nothing changes: a template list that holds another type.
    EXPECT_THAT(python({"options", "templates", "<Device_Group/>"})["refused"].toString().toStdString(),
                HasSubstr("UpdatedSNMPTemplates"));

    EXPECT_EQ(stop(), 0) << service->output();
    start();
    const QJsonObject kept = python({"options", "templates"});
    ASSERT_EQ(kept["entities"].toArray().size(), 1);
    EXPECT_EQ(first(kept)["Template_Mapping_ObjectId"].toString(), "1.3.6.1.4.1.9.1");
    EXPECT_EQ(first(python({"options", "web"}))["Web_Services_Port_Number"].toString(), "20900");
}

TEST_F(GatewayService, RefusesWhatItCannotTakeAndChangesNothing)
{
    start();
    python({"add", dataSource("Inventory", "File")});
    const std::string saved = readFile(projectFile());
    const QJsonObject seen = python({"hostile"});
    const QJsonArray refusals = seen["refusals"].toArray();
    ASSERT_EQ(refusals.size(), 6);
    EXPECT_THAT(refusals[0].toString().toStdString(), HasSubstr("the entity XML does not load"));
    EXPECT_THAT(refusals[1].toString().toStdString(), HasSubstr("the XML must hold one Data Source"));
    for (int index = 2; index < 5; ++index)
        EXPECT_THAT(refusals[index].toString().toStdString(), HasSubstr("there is no data source no-such-source"));
    EXPECT_THAT(refusals[5].toString().toStdString(), HasSubstr("MovedEntity: this request is not served"));
    EXPECT_EQ(readFile(projectFile()), saved);
}

TEST_F(GatewayService, ItsUnitPassesSystemdsCheck)
{
    const std::string unit = readFile(SYSTEMD_UNIT);
    const std::size_t at = unit.find("ExecStart=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = unit.find('\n', at);
    EXPECT_THAT(unit.substr(at, end - at), testing::EndsWith("/bin/GatewayServer"));
    EXPECT_THAT(unit, HasSubstr("DynamicUser=yes"));
    writeFile(root / "unit/GatewayServer.service",
              unit.substr(0, at) + "ExecStart=" + programPath("GatewayServer") + unit.substr(end));
    const ProcessResult check = run({"systemd-analyze", "verify", root / "unit/GatewayServer.service"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");
}

} // namespace
