// The gateway's push interface as a sending system and an attacker meet it: the documented curl session, its key,
// its bounds, and idle, slow and unauthenticated clients judged by a Python client that reads the server's /proc.
#include "Support/GatewayProject.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

using testing::HasSubstr;

namespace {

const std::string pushKey = "sending system key 1";

/// The real gateway server with the HTTP settings given and its interface on a port of the test's own, the key and
/// the bound on sending systems set through its options as Helmstead sets them.
class PushInterface : public testing::Test {
protected:
    void start(const std::string& httpSettings = "", std::vector<std::string> prefix = {},
               const std::string& options = "<Sending_System_Key>" + pushKey + "</Sending_System_Key>")
    {
        Support::writeFile(root / "config/Orvix/Services/GatewayServer.ini",
                           "Port=" + std::to_string(port) + "\n[Http]\n" + httpSettings);
        Support::giveGatewayAWebServicesPortOfItsOwn(root / "data");
        prefix.insert(prefix.end(), {"env", "XDG_CONFIG_HOME=" + root / "config", "XDG_DATA_HOME=" + root / "data",
                                     Support::programPath("GatewayServer")});
        service = std::make_unique<Support::Process>(prefix);
        ASSERT_TRUE(service->waitForOutput("Listening on port")) << service->output();
        setOptions(pushPort, options);
        ASSERT_TRUE(service->waitForOutput("Web services listening on port " + std::to_string(pushPort)))
            << service->output();
    }
    void TearDown() override
    {
        if (service) {
            service->signal(SIGTERM);
            service->wait();
        }
    }
    QJsonObject setOptions(int webPort, const std::string& options)
    {
        return Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/client.py"), port,
                                        {"options", "web",
                                         "<Web_Services_Options><Web_Services_Port_Number>" + std::to_string(webPort) +
                                             "</Web_Services_Port_Number>" + options + "</Web_Services_Options>"},
                                        service->output());
    }
    /// The answer's body and then its status, on a line of its own.
    std::string push(const std::string& operation, const std::string& body, const std::string& key = pushKey,
                     int at = 0) const
    {
        return Support::run({"curl", "-s", "-w", "\n%{http_code}", "-H", "Authorization: Bearer " + key, "-d", body,
                             "http://127.0.0.1:" + std::to_string(at ? at : pushPort) + "/" + operation})
            .output;
    }
    std::string connect(const std::string& system) const
    {
        return push("connect", R"({"sendingSystemId": ")" + system + R"("})");
    }
    QJsonObject scenario(const std::string& name, std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(),
                         {std::to_string(service->id()), name, "--path", "/connect", "--body",
                          R"({"sendingSystemId": "BMS-7"})", "--header", "Authorization: Bearer " + pushKey});
        return Support::runJsonScenario(Support::sourcePath("tests/ServiceLayer/http_pressure.py"), pushPort, arguments,
                                        service->output());
    }

    Support::TempDir root;
    int port = Support::reservedPort();
    int pushPort = Support::reservedPort();
    std::unique_ptr<Support::Process> service;
};

/// The lines of the first shell block of a document.
std::vector<std::string> shellBlock(const std::string& document)
{
    std::ifstream in(Support::sourcePath(document));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```"))
            inside = !inside && lines.empty() ? line == "```sh" : false;
        else if (inside)
            lines.push_back(line);
        if (!inside && !lines.empty())
            break;
    }
    return lines;
}

TEST_F(PushInterface, theDocumentedCurlSessionRunsAsWritten)
{
    start();
    std::vector<std::string> lines = shellBlock("docs/push-interface.md");
    ASSERT_GT(lines.size(), 5u);
    // Its first line names the address and the key: here those of the test.
    ASSERT_THAT(lines[0], HasSubstr("GATEWAY="));
    lines[0] = "GATEWAY=127.0.0.1:" + std::to_string(pushPort) + " KEY='" + pushKey + "'";
    std::string script = "set -e\n";
    for (const std::string& line : lines)
        script += line + "; echo\n";
    const Support::ProcessResult ran = Support::run({"bash", "-c", script});
    ASSERT_EQ(ran.exitCode, 0) << ran.output << service->output();
    EXPECT_THAT(ran.output, HasSubstr("{\"done\":true}\n{\"done\":true}\n{\"done\":true}\n{\"done\":true}\n"));
    EXPECT_THAT(ran.output, HasSubstr(R"({"rooms":[["hall-1","Hall 1","Floor 2"]]})"));
    EXPECT_THAT(ran.output,
                HasSubstr(R"({"devices":[{"Device Name":"Cabinet 1","Device Type":"Cabinet","Unique ID":"cab-1"}]})"));
}

TEST_F(PushInterface, takesOnlyTheKeyOfItsOptionsAndABoundedNumberOfSendingSystems)
{
    start("", {},
          "<Sending_System_Key>" + pushKey + "</Sending_System_Key><Most_Sending_Systems>2</Most_Sending_Systems>");
    EXPECT_THAT(push("connect", R"({"sendingSystemId": "A"})", "guessed"), HasSubstr("key is missing or wrong"));
    EXPECT_THAT(push("connect", R"({"sendingSystemId": "A"})", ""), HasSubstr("\n401"));
    // A body beyond a few kilobytes without the key is refused before it is read.
    const Support::ProcessResult large =
        Support::run({"bash", "-c",
                      "head -c 10000000 /dev/zero | curl -s -w '\\n%{http_code}' --data-binary @- http://127.0.0.1:" +
                          std::to_string(pushPort) + "/connect"});
    EXPECT_THAT(large.output, HasSubstr("\n401"));

    EXPECT_THAT(connect("A"), HasSubstr("\n200"));
    EXPECT_THAT(connect("B"), HasSubstr("\n200"));
    EXPECT_THAT(connect("C"), HasSubstr("raise \\\"Most Sending Systems\\\".\"}\n429"));
    // One that is kept connects again; its oldest identifiers end once it holds eight.
    const std::string first = connect("A");
    const std::string id = first.substr(first.find(":\"") + 2, 36);
    const std::string addRoom = R"({"connectionId": ")" + id + R"(", "name": "Hall"})";
    EXPECT_THAT(push("addRoom", addRoom), HasSubstr("\n200"));
    for (int i = 0; i < 8; ++i)
        EXPECT_THAT(connect("A"), HasSubstr("\n200"));
    EXPECT_THAT(push("addRoom", addRoom), HasSubstr("connect first.\"}\n403"));
}

TEST_F(PushInterface, withoutAKeyInItsOptionsItTakesNoSendingSystem)
{
    start("", {}, "");
    EXPECT_THAT(push("connect", R"({"sendingSystemId": "A"})", ""),
                HasSubstr("set a \\\"Sending System Key\\\".\"}\n403"));
}

TEST_F(PushInterface, aNewPortThatCannotBeBoundLeavesTheInterfaceWhereItWas)
{
    start();
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int other = Support::reservedPort();
    address.sin_port = htons(static_cast<uint16_t>(other));
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    setOptions(other, "<Sending_System_Key>" + pushKey + "</Sending_System_Key>");
    EXPECT_TRUE(service->waitForOutput("It listens on port " + std::to_string(pushPort) + " still."))
        << service->output();
    EXPECT_THAT(connect("A"), HasSubstr("\n200"));
    ::close(taken);
}

TEST_F(PushInterface, pipelinedRequestsAreAnsweredInTheirOrder)
{
    start();
    const QJsonArray answers = scenario("pipelined")["answers"].toArray();
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0][0].toInt(), 200);
    EXPECT_EQ(answers[1][0].toInt(), 400);
    EXPECT_EQ(answers[2][0].toInt(), 200);
    EXPECT_NE(answers[0][1]["connectionId"], answers[2][1]["connectionId"]);
}

TEST_F(PushInterface, unauthenticatedBodiesAndIdleAndSlowClientsHoldUpNoSendingSystem)
{
    // A sending system is answered within its client's own five seconds: a gateway that read the small bodies and
    // served it only as they timed out would take the minute of its transfer time-out, and one that served it only
    // once the idle and slow connections had gone would wait out the ten seconds that they keep coming.
    // The connections are all of this account, which their number allows.
    start("IdleTimeout=1\nHeaderTimeout=1.5\nMaxConnectionsPerCaller=2000\n");
    const QJsonObject half = scenario("half-bodies", {"--count", "200", "--seconds", "3"});
    if (Support::measuresResources) {
        EXPECT_LT(half["resident"].toDouble(), 100);
    }
    EXPECT_LT(half["slowest"].toDouble(), 5.0);
    EXPECT_EQ(half["held_open"].toInt(), 0); // without the key, none is read at all

    const QJsonObject idle = scenario("idle-and-slow", {"--count", "1500", "--seconds", "10"});
    EXPECT_EQ(idle["opened"].toInt(), 1500);
    EXPECT_EQ(idle["still_open"].toInt(), 0);
    EXPECT_LT(idle["slowest"].toDouble(), 5.0);
}

// Another account's 2,100 connections from nine loopback addresses, each sending its headers a byte every five seconds
// and opened again once the header time-out (30 s) has closed it: that account holds no more than its 256
// connections, and the sending system's /connect with its key is answered within a second throughout.
TEST_F(PushInterface, oneAccountsSlowHeadersFromManyAddressesHoldItsOwnBoundAndTheKeysConnectIsAnswered)
{
    const Support::TestAccount other("vxspush");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start();
    Support::Process slow(other.as({"/usr/bin/python3", Support::sourcePath("tests/ServiceLayer/http_pressure.py"),
                                    std::to_string(pushPort), std::to_string(service->id()), "slow-headers", "--count",
                                    "2100", "--every", "5", "--seconds", "8"}));
    ASSERT_TRUE(slow.waitForOutput("holding")) << slow.output();
    const QJsonObject found = scenario("answered", {"--seconds", "8"});
    EXPECT_LT(found["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "seconds for /connect";
    if (Support::measuresResources) {
        EXPECT_LT(found["resident"].toDouble(), 150.0) << "MB";
    }
    ASSERT_EQ(slow.wait().exitCode, 0) << slow.output();
    EXPECT_LE(Support::lastJsonLine(slow.output())["open"].toInt(), 256) << slow.output();
}

// Its bounds as docs/push-interface.md gives them: with the key, a body of 16 MiB is read, a larger one refused
// unread, also with the connections' limits of the settings; without it, a body sent whole is answered and the
// connection closed, unread.
TEST_F(PushInterface, takesBodiesUpTo16MiBAndClosesOnABodyItRefuses)
{
    start("IdleTimeout=30\n");
    const auto sent = [&](long long bytes) {
        return Support::run({"bash", "-c",
                             "head -c " + std::to_string(bytes) +
                                 " /dev/zero | tr '\\0' ' ' | curl -s -w '\\n%{http_code}' -H 'Authorization: Bearer " +
                                 pushKey + "' --data-binary @- http://127.0.0.1:" + std::to_string(pushPort) +
                                 "/connect"})
            .output;
    };
    EXPECT_THAT(sent(16LL << 20), HasSubstr("\n400")); // read, and no JSON object
    EXPECT_THAT(sent((17LL << 20)), HasSubstr("The request is too large\"}\n413"));

    for (const char* mebibytes : {"4", "8"}) {
        const QJsonObject found =
            scenario("whole-bodies", {"--count", "200", "--seconds", "3", "--push-mib", mebibytes});
        if (Support::measuresResources) {
            EXPECT_LT(found["resident"].toDouble(), 100) << mebibytes << " MiB";
        }
        EXPECT_LT(found["slowest"].toDouble(), 5.0) << mebibytes << " MiB";
        EXPECT_EQ(found["closed"].toInt(), 200) << mebibytes << " MiB";
        EXPECT_EQ(found["sent_whole"].toInt(), 0) << mebibytes << " MiB bodies were read to their end";
    }
}

// Another account's five connections with the key each announce a body of 16 MiB and send all but its last MiB: the
// first four are held unfinished, 64 MiB, that account's budget, and the fifth is refused with 503 at once; meanwhile
// the test's own /connect is answered within a second and its own body of 16 MiB is read whole (400: no JSON object),
// since the rest of the whole budget is other callers'.
TEST_F(PushInterface, oneAccountsBodiesAreHeldWithinItsBudgetAndAnotherCallersAreStillRead)
{
    const Support::TestAccount other("vxspush");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start();
    Support::Process bodies(other.as({"/usr/bin/python3", Support::sourcePath("tests/ServiceLayer/http_pressure.py"),
                                      std::to_string(pushPort), std::to_string(service->id()), "logged-bodies",
                                      "--path", "/connect", "--body", R"({"sendingSystemId": "BMS-7"})", "--header",
                                      "Authorization: Bearer " + pushKey, "--count", "5", "--announce-mib", "16",
                                      "--push-mib", "15", "--seconds", "6"}));
    ASSERT_TRUE(bodies.waitForOutput("holding")) << bodies.output();
    const QJsonObject found = scenario("answered", {"--seconds", "2"});
    EXPECT_LT(found["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "seconds for /connect";
    if (Support::measuresResources) {
        EXPECT_LT(found["resident"].toDouble(), 150.0) << "MB";
    }
    const std::string mine =
        Support::run({"bash", "-c",
                      "head -c " + std::to_string(16LL << 20) +
                          " /dev/zero | tr '\\0' ' ' | curl -s -w '\\n%{http_code}' -H 'Authorization: Bearer " +
                          pushKey + "' --data-binary @- http://127.0.0.1:" + std::to_string(pushPort) + "/connect"})
            .output;
    EXPECT_THAT(mine, HasSubstr("\n400")) << service->output();

    ASSERT_EQ(bodies.wait().exitCode, 0) << bodies.output();
    const QJsonArray statuses = Support::lastJsonLine(bodies.output())["statuses"].toArray();
    ASSERT_EQ(statuses.size(), 5) << bodies.output();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QJsonValue(0)), 4) << bodies.output();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QJsonValue(503)), 1) << bodies.output();
}

// Each field within its bound, as docs/push-interface.md gives it, is taken; one beyond it is refused with 400 and its
// name, and is neither kept in the project nor logged: four connects whose ID is 15 MiB leave the server, its project
// and its log as they were.
TEST_F(PushInterface, aFieldBeyondItsBoundIsRefusedAndNeitherKeptNorLogged)
{
    start();
    const std::string longest(256, 'i');
    EXPECT_THAT(connect(longest), HasSubstr("\n200"));
    const std::string first = connect("BMS-7");
    const std::string id = first.substr(first.find(":\"") + 2, 36);
    const auto with = [&](const std::string& fields) { return R"({"connectionId": ")" + id + "\", " + fields + "}"; };
    const std::string device = R"("room": "Hall", "properties": {"Device Name": "Cabinet 1", "Note": ")";
    for (const auto& [operation, body, taken] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"connect", R"({"sendingSystemId": ")" + longest + "i\"}", false},
             {"connect", R"({"sendingSystemId": "BMS-8", "dataSourceName": ")" + longest + "n\"}", false},
             {"addRoom", with(R"("name": ")" + longest + "\""), true},
             {"addRoom", with(R"("name": ")" + longest + "n\""), false},
             {"addRoom", with(R"("name": "Hall", "location": ")" + longest + "l\""), false},
             {"addDevice", with(device + std::string(4096, 'v') + "\"}"), true},
             {"addDevice", with(device + std::string(4097, 'v') + "\"}"), false},
             {"addDevice", with(R"("room": "Hall", "properties": {")" + longest + R"(k": "v"})"), false},
         }) {
        const std::string answer = push(operation, body);
        if (taken) {
            EXPECT_THAT(answer, HasSubstr("\n200")) << operation;
        } else {
            EXPECT_THAT(answer, HasSubstr("more than the")) << operation;
            EXPECT_THAT(answer, HasSubstr("\n400")) << operation;
        }
    }

    const std::string project = root / "data/Orvix/GatewayServer/GatewayProject.xml";
    const auto residentMiB = [&] {
        const std::string status = Support::readFile("/proc/" + std::to_string(service->id()) + "/status");
        return std::stod(status.substr(status.find("VmRSS:") + 6)) / 1024;
    };
    const double residentBefore = residentMiB();
    const auto projectBefore = std::filesystem::file_size(project);
    const std::string huge = root / "huge.json";
    Support::writeFile(huge, R"({"sendingSystemId": ")" + std::string(15 << 20, 'x') + "\"}");
    for (int i = 0; i < 4; ++i)
        EXPECT_THAT(
            Support::run({"curl", "-s", "-w", "\n%{http_code}", "-H", "Authorization: Bearer " + pushKey,
                          "--data-binary", "@" + huge, "http://127.0.0.1:" + std::to_string(pushPort) + "/connect"})
                .output,
            HasSubstr("15728640 characters, more than the 256 that it may.\"}\n400"));
    EXPECT_LT(std::filesystem::file_size(project), projectBefore + 4096);
    if (Support::measuresResources) {
        EXPECT_LT(residentMiB(), residentBefore + 100);
    }
    std::istringstream log(service->output());
    for (std::string line; std::getline(log, line);)
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 200);
}

// The holder of the key connects as fast as it is answered, 2,000 times on one connection, with a system's name of
// 256 characters: the lines that its pushes make take its account's 256 KiB of the gateway's log, and one line says
// that the rest are passed over. The push interface's requests took no share: a line a connect, some 600 KB here.
TEST_F(PushInterface, aCallersPushesTakeItsShareOfTheLog)
{
    start();
    const std::string system(256, 's');
    const Support::ProcessResult sent = Support::run({"/usr/bin/python3", "-c", R"(
import http.client, json, sys
connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=30)
body = json.dumps({"sendingSystemId": sys.argv[3]})
taken = 0
for _ in range(2000):
    connection.request("POST", "/connect", body, {"Authorization": "Bearer " + sys.argv[2]})
    answer = connection.getresponse()
    answer.read()
    taken += answer.status == 200
print(taken)
)",
                                                      std::to_string(pushPort), pushKey, system});
    ASSERT_EQ(sent.exitCode, 0) << sent.output;
    EXPECT_EQ(sent.output, "2000\n");
    const std::string caller = "account " + std::to_string(geteuid());
    ASSERT_TRUE(Support::waitUntil([&] {
        return service->output().find("The lines about " + caller + " pass the 256 KiB") != std::string::npos;
    })) << service->output().substr(0, 3000);
    std::istringstream log(service->output());
    std::size_t bytes = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find(system) != std::string::npos)
            bytes += line.size() + 1;
    EXPECT_LT(bytes, 256u * 1024 + 4096);
}

// Every text field of every request, each with a control character, NUL, a noncharacter or a lone surrogate (as JSON
// escapes and raw), a byte that begins no UTF-8 sequence, an overlong form or a surrogate's encoding, and a property
// named blank or with a ".": each is refused with 400 and the field's name, the gateway answers the next, the requests
// as described are taken after them, and the project's file, as Python reads it, holds nothing of them. One such push
// ended the gateway.
TEST_F(PushInterface, aTextThatTheProjectCannotHoldIsRefusedNamingItsFieldAndTheGatewayStaysUp)
{
    start();
    const QJsonObject found =
        Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/push_texts.py"), pushPort,
                                 {pushKey, root / "data/Orvix/GatewayServer/GatewayProject.xml"}, service->output());
    // 41 texts of seven operations, 12 forms of each, and three names of properties that no property may have.
    EXPECT_EQ(found["sent"].toInt(), 41 * 12 + 2 * 3);
    EXPECT_EQ(found["wrong"].toArray().size(), 0)
        << QJsonDocument(found["wrong"].toArray()).toJson().toStdString().substr(0, 4000) << service->output();
    EXPECT_EQ(found["alive"].toArray().size(), 7) << service->output();
    EXPECT_EQ(found["kept"].toArray().size(), 0) << QJsonDocument(found["kept"].toArray()).toJson().toStdString();
    EXPECT_FALSE(service->hasEnded()) << service->output();
}

// Random texts in every field of every push, for a while (20 s, or PUSH_FUZZ_SECONDS): each push is answered, a
// refusal names its field, and a second sending system's room list is answered throughout.
TEST_F(PushInterface, randomTextsInEveryFieldAreAnsweredWhileAnotherSendingSystemIsServed)
{
    start();
    const char* seconds = std::getenv("PUSH_FUZZ_SECONDS");
    const QJsonObject found =
        Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/push_fuzz.py"), pushPort,
                                 {pushKey, seconds ? seconds : "20"}, service->output());
    EXPECT_GT(found["sent"].toInt(), 0);
    EXPECT_EQ(found["wrong"].toArray().size(), 0)
        << QJsonDocument(found).toJson().toStdString().substr(0, 4000) << service->output().substr(0, 4000);
    const QJsonObject other = found["other"].toObject();
    EXPECT_GT(other["asked"].toInt(), 0);
    EXPECT_EQ(other["wrong"].toArray().size(), 0) << QJsonDocument(other).toJson().toStdString();
    EXPECT_LT(other["worst"].toDouble(), 1.0 * Support::sanitizerSlowdown) << QJsonDocument(found).toJson().toStdString();
    EXPECT_FALSE(service->hasEnded()) << service->output();
}

// What a device keeps of the values pushed to it, as docs/push-interface.md gives it: a request carries at most
// 10,000 samples, a curve keeps its newest 8,760 and a device at most 32 curves; beyond a request's bound nothing is
// kept, and a device at its bound costs the server and its project's file no more than the bound allows.
TEST_F(PushInterface, aDeviceKeepsTheNewestSamplesOfABoundedNumberOfCurves)
{
    start();
    const std::string first = connect("BMS-7");
    const std::string id = first.substr(first.find(":\"") + 2, 36);
    const auto with = [&](const std::string& fields) { return R"({"connectionId": ")" + id + "\", " + fields + "}"; };
    ASSERT_THAT(push("addRoom", with(R"("name": "Hall")")), HasSubstr("\n200"));
    ASSERT_THAT(
        push("addDevice", with(R"("room": "Hall", "properties": {"Unique ID": "cab-1", "Device Type": "Cabinet"})")),
        HasSubstr("\n200"));
    constexpr long long start = 1767225600; // 2026-01-01 00:00 UTC
    // `count` samples of the value, one a second from `from` seconds after the start, each its own index.
    const auto measured = [&](const std::string& value, int from, int count) {
        std::string samples;
        for (int i = from; i < from + count; ++i)
            samples += (samples.empty() ? "[" : ",[") + std::to_string(i) + "," + std::to_string(start + i) + "]";
        const std::string body = root / "samples.json";
        std::string fields = R"("room": "Hall", "deviceUniqueId": "cab-1", "deviceType": "Cabinet", )";
        fields += R"("unitType": "Power", "unitValue": "kW", "valueName": ")" + value + R"(", "samples": [)";
        Support::writeFile(body, with(fields + samples + "]"));
        return Support::run({"curl", "-s", "-w", "\n%{http_code}", "-H", "Authorization: Bearer " + pushKey,
                             "--data-binary", "@" + body,
                             "http://127.0.0.1:" + std::to_string(pushPort) + "/addMonitoredValues"})
            .output;
    };
    // Each curve of the device in the project's file, by Python: its point count and first and last second.
    const std::string project = root / "data/Orvix/GatewayServer/GatewayProject.xml";
    const auto curves = [&] {
        const Support::ProcessResult read =
            Support::run({"python3", "-c",
                          "import json, sys, xml.etree.ElementTree as ET\n"
                          "found = {}\n"
                          "for curve in ET.parse(sys.argv[1]).getroot().iter('Measured_Curve'):\n"
                          "    text, _, unit = curve.findtext('Value_Curve', '').partition('<')\n"
                          "    numbers = text.replace(',', ' ').split()\n"
                          "    xs = [float(n) * (3600 if unit.startswith('h') else 1) for n in numbers[0::2]]\n"
                          "    found[curve.findtext('Name')] = [len(xs), round(min(xs)), round(max(xs))]\n"
                          "print(json.dumps(found))\n",
                          project});
        return QJsonDocument::fromJson(QByteArray::fromStdString(read.output)).object();
    };
    // A curve's count, first and last second, as text.
    const auto span = [](const QJsonValue& curve) {
        return QJsonDocument(curve.toArray()).toJson(QJsonDocument::Compact).toStdString();
    };
    const auto expected = [](long long count, long long from, long long to) {
        return "[" + std::to_string(count) + "," + std::to_string(from) + "," + std::to_string(to) + "]";
    };

    EXPECT_THAT(measured("Power", 0, 10'001), HasSubstr("10001 samples, more than the 10000 that it may.\"}\n400"));
    EXPECT_TRUE(curves().isEmpty()) << "nothing of a refused request is kept";
    EXPECT_THAT(measured("Power", 0, 10'000), HasSubstr("\n200"));
    EXPECT_EQ(span(curves()["Power"]), expected(8760, start + 1240, start + 9999));
    EXPECT_THAT(measured("Power", 10'000, 100), HasSubstr("\n200"));
    EXPECT_EQ(span(curves()["Power"]), expected(8760, start + 1340, start + 10'099));

    // The device at its bound: 32 curves of 8,760 samples each.
    for (int curve = 1; curve < 32; ++curve)
        ASSERT_THAT(measured("Value " + std::to_string(curve), 0, 8760), HasSubstr("\n200")) << curve;
    EXPECT_THAT(measured("Value 32", 0, 1), HasSubstr("keeps 32 measured values, the most that a device may: "
                                                      "\\\"Value 32\\\" is not one of them.\"}\n400"));
    EXPECT_THAT(measured("Value 31", 8760, 1), HasSubstr("\n200")) << "a curve that it keeps goes on";
    const QJsonObject kept = curves();
    EXPECT_EQ(kept.size(), 32);
    EXPECT_FALSE(kept.contains("Value 32"));
    EXPECT_EQ(span(kept["Value 31"]), expected(8760, start + 1, start + 8760));
    EXPECT_LT(std::filesystem::file_size(project), 6.5 * (1 << 20));
    if (Support::measuresResources) {
        const std::string status = Support::readFile("/proc/" + std::to_string(service->id()) + "/status");
        EXPECT_LT(std::stod(status.substr(status.find("VmRSS:") + 6)) / 1024, 100.0);
    }
}

// What all sending systems keep by pushes together: at most 300,000 samples, so that a push at that bound and an
// administrator's device list are each answered within a second, at under 150 MB. Past it a push of new samples is
// refused and says why, of every sending system, while the curves that are kept go on taking samples.
TEST_F(PushInterface, allSendingSystemsTogetherKeepABoundedNumberOfSamples)
{
    start();
    constexpr long long start = 1767225600; // 2026-01-01 00:00 UTC
    const auto session = [&](const std::string& system) {
        const std::string answer = connect(system);
        const std::string id = answer.substr(answer.find(":\"") + 2, 36);
        EXPECT_THAT(push("addRoom", R"({"connectionId": ")" + id + R"(", "name": "Hall"})"), HasSubstr("\n200"));
        return id;
    };
    const std::string bms7 = session("BMS-7"), bms8 = session("BMS-8");
    // `count` samples of the value of the device, one a second from `from` seconds after the start: the answer and its
    // status, and how many seconds it took.
    double took = 0;
    const auto measured = [&](const std::string& id, const std::string& device, const std::string& value, int from,
                              int count) {
        std::string samples;
        for (int i = from; i < from + count; ++i)
            samples += (samples.empty() ? "[" : ",[") + std::to_string(i) + "," + std::to_string(start + i) + "]";
        const std::string body = root / "samples.json";
        Support::writeFile(body, R"({"connectionId": ")" + id + R"(", "room": "Hall", "deviceUniqueId": ")" + device +
                                     R"(", "deviceType": "Cabinet", "valueName": ")" + value + R"(", "samples": [)" +
                                     samples + "]}");
        const std::string result = Support::run({"curl", "-s", "-w", "\n%{http_code}\n%{time_total}", "-H",
                                                 "Authorization: Bearer " + pushKey, "--data-binary", "@" + body,
                                                 "http://127.0.0.1:" + std::to_string(pushPort) + "/addMonitoredValues"})
                                       .output;
        took = std::stod(result.substr(result.rfind('\n') + 1));
        return result.substr(0, result.rfind('\n'));
    };

    // 34 curves of 8,760 samples and one of 2,160, of two sending systems: the bound exactly.
    for (int curve = 0; curve < 32; ++curve)
        ASSERT_THAT(measured(bms7, "cab-1", "V" + std::to_string(curve), 0, 8760), HasSubstr("\n200")) << curve;
    for (int curve = 0; curve < 2; ++curve)
        ASSERT_THAT(measured(bms8, "cab-2", "V" + std::to_string(curve), 0, 8760), HasSubstr("\n200")) << curve;
    ASSERT_THAT(measured(bms8, "cab-2", "V2", 0, 2160), HasSubstr("\n200"));
    // A second in the optimised build; the sanitizers' build runs the server slower by its known factor.
    EXPECT_LT(took, 1.0 * Support::sanitizerSlowdown) << "a push at the bound";

    EXPECT_THAT(measured(bms8, "cab-2", "V2", 2160, 1),
                HasSubstr("The sending systems' devices keep 300000 samples; 1 more would go beyond the 300000 that "
                          "the gateway keeps of pushes: push to the curves that it keeps, or remove devices of a "
                          "sending system.\"}\n400"));
    EXPECT_THAT(measured(bms7, "cab-3", "Power", 0, 1), HasSubstr("1 more would go beyond the 300000 that"))
        << "the bound holds over all sending systems";
    // A sample of a time that a curve holds replaces it; a full curve takes newer samples and drops its oldest.
    EXPECT_THAT(measured(bms8, "cab-2", "V2", 0, 2160), HasSubstr("\n200"));
    EXPECT_THAT(measured(bms7, "cab-1", "V0", 8760, 100), HasSubstr("\n200"));
    EXPECT_LT(took, 1.0 * Support::sanitizerSlowdown);

    const QJsonObject list = Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/client.py"), port,
                                                      {"timed-list"}, service->output());
    EXPECT_LT(list["seconds"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "an administrator's device list";
    EXPECT_LT(list["bytes"].toDouble(), 8.0 * (1 << 20));
    const std::string project = root / "data/Orvix/GatewayServer/GatewayProject.xml";
    EXPECT_LT(std::filesystem::file_size(project), 8.0 * (1 << 20));
    EXPECT_EQ(Support::readFile(project).find("cab-3"), std::string::npos) << "nothing of a refused push is kept";
    if (Support::measuresResources) {
        const std::string status = Support::readFile("/proc/" + std::to_string(service->id()) + "/status");
        EXPECT_LT(std::stod(status.substr(status.find("VmHWM:") + 6)) / 1024, 150.0) << "its peak";
    }
}

// What one sending system keeps by pushes: at most "Most Pushed Devices" devices and groups, rooms among them, and
// each of them at most 1,024 properties over all its pushes; what is already kept takes pushes on.
TEST_F(PushInterface, aSendingSystemKeepsABoundedNumberOfDevicesEachWithBoundedProperties)
{
    start("", {},
          "<Sending_System_Key>" + pushKey + "</Sending_System_Key><Most_Pushed_Devices>3</Most_Pushed_Devices>");
    const std::string first = connect("BMS-7");
    const std::string id = first.substr(first.find(":\"") + 2, 36);
    const auto with = [&](const std::string& fields) { return R"({"connectionId": ")" + id + "\", " + fields + "}"; };
    const auto device = [&](const std::string& uniqueId, const std::string& more = "") {
        return push("addDevice", with(R"("room": "Hall", "properties": {"Unique ID": ")" + uniqueId +
                                      R"(", "Device Type": "Cabinet")" + more + "}"));
    };
    // `count` properties named from `from` on, each after a comma.
    const auto properties = [](int from, int count) {
        std::string text;
        for (int i = from; i < from + count; ++i)
            text += ", \"P" + std::to_string(i) + "\": \"v\"";
        return text;
    };
    const std::string project = root / "data/Orvix/GatewayServer/GatewayProject.xml";
    const auto count = [&](const std::string& element) {
        return Support::run({"python3", "-c",
                             "import sys, xml.etree.ElementTree as ET\n"
                             "print(len(list(ET.parse(sys.argv[1]).getroot().iter(sys.argv[2]))))",
                             project, element})
            .output;
    };

    ASSERT_THAT(push("addRoom", with(R"("name": "Hall")")), HasSubstr("\n200"));
    ASSERT_THAT(device("cab-1", properties(0, 1020)), HasSubstr("\n200"));
    ASSERT_THAT(push("addDeviceGroup", with(R"("room": "Hall", "properties": {"Group Name": "Row A"})")),
                HasSubstr("\n200"));
    EXPECT_THAT(device("cab-2"), HasSubstr("keeps 3 devices and groups, the most that the Web Services Options allow "
                                           "(\\\"Most Pushed Devices\\\"): \\\"cab-2\\\" is not one of them.\"}\n400"));
    EXPECT_THAT(push("addRoom", with(R"("name": "Hall 2")")), HasSubstr("\n400"));
    EXPECT_THAT(push("addMonitoredValues",
                     with(R"("room": "Hall", "deviceUniqueId": "cab-9", "deviceType": "Cabinet", )"
                          R"("valueName": "Power", "samples": [[1, 1767225600]])")),
                HasSubstr("\n400"));
    EXPECT_EQ(count("Device"), "1\n");
    EXPECT_EQ(count("Device_Group"), "2\n");

    // cab-1 holds 1,020 properties of its own beside its type: five new names are one too many, four reach the bound.
    EXPECT_THAT(device("cab-1", properties(1020, 5)),
                HasSubstr("\\\"cab-1\\\" would hold 1025 properties, more than the 1024 that a device or group may."
                          "\"}\n400"));
    EXPECT_EQ(Support::readFile(project).find("P1020"), std::string::npos) << "nothing of a refused push is kept";
    EXPECT_THAT(device("cab-1", properties(1020, 4)), HasSubstr("\n200"));
    EXPECT_NE(Support::readFile(project).find("P1023"), std::string::npos);
}

// What the sending systems' devices and groups hold as text, as docs/push-interface.md counts it: at most 4 MiB of one
// sending system's and 16 MiB of all together, each refusal saying which and what is held (as Python counts it in the
// project's file), while what is kept takes pushes on. So at the bound a push and an administrator's device list are
// answered within a second, and ten listeners that never read, each sent the device list at every push, leave the
// server under 200 MB. Each system's devices of 100 properties of 4,000 characters went on to 10,000 devices, 43 GB.
TEST_F(PushInterface, whatSendingSystemsKeepAsTextIsBoundedForEachAndForAll)
{
    start();
    const std::string project = root / "data/Orvix/GatewayServer/GatewayProject.xml";
    const auto fill = [&](const std::string& system) {
        return Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/push_fill.py"), pushPort,
                                        {pushKey, project, system, "100", "4000", "10", std::to_string(port)},
                                        service->output());
    };
    // The characters held and those that one more device would add, as the refusal gives them.
    const auto figures = [](const QJsonObject& found) {
        const std::string refusal = found["refusal"][1].toString().toStdString();
        const std::size_t held = refusal.find(" hold "), more = refusal.find("; ");
        if (held == std::string::npos || more == std::string::npos)
            return std::pair<long long, long long>{-1, -1};
        return std::pair{std::stoll(refusal.substr(held + 6)), std::stoll(refusal.substr(more + 2))};
    };
    for (const std::string system : {"S1", "S2", "S3", "S4"}) {
        const QJsonObject found = fill(system);
        EXPECT_EQ(found["refusal"][0].toInt(), 400) << system << ": " << found["taken"].toInt() << " taken";
        EXPECT_THAT(found["refusal"][1].toString().toStdString(), HasSubstr("that a sending system may keep"))
            << system;
        const auto [held, more] = figures(found);
        EXPECT_EQ(held, static_cast<long long>(found["characters"][QString::fromStdString(system)].toDouble()))
            << system;
        EXPECT_LE(held, 4 << 20) << system;
        EXPECT_GT(held + more, 4 << 20) << system;
        EXPECT_EQ(found["again"].toInt(), 200) << system << ": a device kept, pushed again as it is";
        EXPECT_LT(found["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << system;
    }
    const QJsonObject last = fill("S5");
    EXPECT_THAT(last["refusal"][1].toString().toStdString(), HasSubstr("that the gateway keeps of pushes"));
    long long all = 0;
    for (const QJsonValue each : last["characters"].toObject())
        all += static_cast<long long>(each.toDouble());
    const auto [held, more] = figures(last);
    EXPECT_EQ(held, all);
    EXPECT_LE(held, 16 << 20);
    EXPECT_GT(held + more, 16 << 20);

    const QJsonObject list = Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/client.py"), port,
                                                      {"timed-list"}, service->output());
    EXPECT_LT(list["seconds"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "an administrator's device list";
    EXPECT_LT(std::filesystem::file_size(project), 18u << 20);
    if (Support::measuresResources) {
        const std::string status = Support::readFile("/proc/" + std::to_string(service->id()) + "/status");
        EXPECT_LT(std::stod(status.substr(status.find("VmHWM:") + 6)) / 1024, 200.0) << "its peak";
    }
}

TEST_F(PushInterface, atTheDescriptorLimitItIdlesAndServesAgainWhenDescriptorsFree)
{
    start("", {"prlimit", "--nofile=128", "--"});
    const QJsonObject found = scenario("descriptor-limit", {"--count", "400", "--seconds", "3"});
    if (Support::measuresResources) {
        EXPECT_LT(found["share"].toDouble(), 0.1);
    }
    EXPECT_TRUE(found["resumed"].toBool()) << service->output();
}

} // namespace
