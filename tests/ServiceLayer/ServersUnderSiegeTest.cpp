#include "Support/GatewayProject.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/SecondNamespace.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <atomic>
#include <map>
#include <thread>

namespace {

using namespace Support;

/// The lines of a log that hold `text`.
std::vector<std::string> lines(const std::string& log, const std::string& text)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        if (std::string_view(log).substr(start, end - start).find(text) != std::string_view::npos)
            found.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return found;
}
using testing::HasSubstr;
using testing::Not;

/// Every server of the suite that speaks the framed protocol, as a child process on a loopback port of its own, with
/// its folders in a temporary one; the peers are Debian's Python, which knows only the frame's description.
class ServerUnderSiege : public testing::TestWithParam<const char*> {
protected:
    std::string program() const { return GetParam(); }
    std::string settingsFile() const { return root / ("config/Orvix/Services/" + program() + ".ini"); }

    void writeSettings(const std::string& extra) const
    {
        writeFile(settingsFile(), "Port=" + std::to_string(port) + "\n" + extra);
    }

    void start(const std::vector<std::string>& under = {})
    {
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        std::vector<std::string> command{"env", "XDG_CONFIG_HOME=" + (root / "config"),
                                         "XDG_DATA_HOME=" + (root / "data"), "XDG_RUNTIME_DIR=" + (root / "run")};
        command.insert(command.end(), under.begin(), under.end());
        if (program() == "GatewayServer")
            giveGatewayAWebServicesPortOfItsOwn(root / "data");
        command.push_back(programPath(program()));
        service = std::make_unique<Process>(command);
        ASSERT_TRUE(service->waitForOutput("Listening on 127.0.0.1 port")) << service->output();
    }

    QJsonObject siege(const std::vector<std::string>& arguments) const
    {
        return runJsonScenario(std::string(SERVICE_TEST_DIR) + "/siege.py", port, arguments, service->output());
    }

    void expectStops() const
    {
        service->signal(SIGTERM);
        EXPECT_EQ(service->wait().exitCode, 0) << service->output();
    }

    TempDir root;
    int port = reservedPort();
    std::unique_ptr<Process> service;
};

TEST_P(ServerUnderSiege, HalfSentFramesWithoutAHelloHoldLittleMemoryAndAClientIsServedThroughout)
{
    writeSettings("HelloTimeout=60\nMaxConnectionsPerAddress=1000\n");
    start();
    const QJsonObject seen = siege({"flood", std::to_string(service->id())});
    // Served throughout means answered in every round within the client's own five seconds, while the half-sent
    // peers are held for a minute: a server that served it only as they timed out would take 60. How much less
    // than five a busy machine gives it is for the benchmarks, not for this test.
    EXPECT_LT(seen["worst"].toDouble(), 5.0) << "seconds for a greeting and a status";
    if (Support::measuresResources) {
        EXPECT_LT(seen["peak_kb"].toInt(), 100 * 1024);
    }
    EXPECT_EQ(seen["held"].toInt(), 100) << "small half-sent hellos wait for their time-out";
    expectStops();
}

TEST_P(ServerUnderSiege, HalfSentFramesAfterTheHelloAreBoundedByTheirRequestAndTheServerAndAClientIsServed)
{
    // Greeted peers of this computer's (this account, the server's owner) push frames that they never finish: the
    // request's row bounds each, the server's budget all together.
    const std::map<std::string, std::string> largest{{"QuorvaneSolverQueue", "addJob"},
                                                     {"SchedulerServer", "ModifiedEntities"},
                                                     {"LibraryService", "GetLibraryStatus"},
                                                     {"GatewayServer", "ModifiedEntities"}};
    writeSettings("MaxConnectionsPerAddress=1000\n");
    start();
    const QJsonObject seen = siege({"greeted", std::to_string(service->id()), largest.at(program())});
    EXPECT_LT(seen["worst"].toDouble(), 5.0) << "seconds for a greeting and a status, of the frames' minute";
    if (Support::measuresResources) {
        EXPECT_LT(seen["peak_kb"].toInt(), 100 * 1024) << QJsonDocument(seen).toJson().toStdString();
    }
    EXPECT_GT(seen["closed"].toInt(), 0) << "the budget is reached";
    expectStops();
}

// Another account's 40 greeted peers send requests as fast as the server takes them and read nothing of the answers:
// each peer's further requests wait while a mebibyte of its answers does, the peers that have taken nothing for
// longest are closed once all hold more than the send budget (here 8 MiB), and the log says whose they were. The
// server stays small and answers this account within a second throughout.
TEST_P(ServerUnderSiege, PeersThatReadNoAnswersAreHeldToTheSendBudgetAndAnotherAccountIsServed)
{
    const TestAccount other("vxsunread");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    writeSettings("MaxConnectionsPerAddress=1000\nSendBudget=8\n");
    start();
    Process flood(other.as({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/siege.py", std::to_string(port),
                            "unread", "GetStatus", "100000", "40", "15"}));
    ASSERT_TRUE(flood.waitForOutput("greeted")) << flood.output();
    const QJsonObject seen = siege({"times", "40"});
    // A second in the optimised build; the sanitizers' build runs the server slower by its known factor.
    EXPECT_LT(seen["worst"].toDouble(), 1.0 * Support::sanitizerSlowdown) << QJsonDocument(seen).toJson().toStdString();
    ASSERT_EQ(flood.wait().exitCode, 0) << flood.output();
    const QJsonObject flooded = lastJsonLine(flood.output());
    EXPECT_GT(flooded["closed"].toInt(), 0) << flood.output();
    EXPECT_LT(flooded["closed"].toInt(), 40) << "the peers within the budget stay";
    EXPECT_THAT(service->output(), HasSubstr("Closed " + other.name + "@desk7 (siege) from 127.0.0.1: it has not taken"));
    if (Support::measuresResources) {
        EXPECT_LT(service->peakResidentMiB(), 150.0);
    }
    // The log is bounded for the caller too: a server that refuses its requests (the scheduler keeps its status from
    // other accounts) logs the first few of each connection whole and counts the rest, and tells their number when
    // the connection goes. Some 2 KiB of lines a connection, where a line a request was megabytes a second.
    const std::string caller = other.name + "@desk7";
    ASSERT_TRUE(waitUntil([&] { return lines(service->output(), "Disconnected: " + caller).size() == 40; }))
        << lines(service->output(), "Disconnected: " + caller).size() << " of 40 disconnected";
    std::size_t logged = 0;
    for (const std::string& line : lines(service->output(), caller))
        logged += line.size() + 1;
    EXPECT_LT(logged, 40u * 2048) << "bytes of the log that name " << caller;
    const std::vector<std::string> told = lines(service->output(), "requests in all to " + caller);
    const bool refused = service->output().find("Refused \"GetStatus\" to " + caller) != std::string::npos;
    EXPECT_EQ(refused, program() == "SchedulerServer");
    if (refused) {
        EXPECT_EQ(lines(service->output(), "the 11th request refused to this connection").size(), told.size());
        ASSERT_FALSE(told.empty()) << service->output().substr(0, 20000);
        long long counted = 0;
        for (const std::string& line : told) {
            const std::size_t at = line.find("Refused ") + 8;
            counted += std::stoll(line.substr(at));
            EXPECT_THAT(line, HasSubstr("(siege) from 127.0.0.1, "));
        }
        EXPECT_GT(counted, 40 * 11) << "refusals told";
    } else {
        EXPECT_TRUE(told.empty());
    }
    expectStops();
}

// Two other accounts' peers read none of their answers: the first's two hold some 2 MiB unsent between them, within
// what the second's share (5 of the 8 MiB here) leaves; the second's 40 then send as fast as the server takes them.
// The second's peers that have taken nothing for longest are closed, never the first's, and this account is answered
// within a second throughout.
TEST_P(ServerUnderSiege, OneAccountsUnreadAnswersHoldItsShareOfTheSendBudgetAndAnotherAccountKeepsItsConnections)
{
    const TestAccount first("vxsshare");
    const TestAccount second("vxsshare");
    if (!first.why.empty() || !second.why.empty())
        GTEST_SKIP() << "No second account here: " << first.why << second.why;
    writeSettings("SendBudget=8\nCallerSendBudget=5\n");
    start();
    const auto flood = [&](const TestAccount& account, int peers, int seconds) {
        return std::make_unique<Process>(
            account.as({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/siege.py", std::to_string(port),
                        "unread", "GetStatus", "100000", std::to_string(peers), std::to_string(seconds)}));
    };
    const std::unique_ptr<Process> few = flood(first, 2, 25);
    ASSERT_TRUE(few->waitForOutput("greeted")) << few->output();
    // Both greeted, and given a moment to leave their mebibyte each unsent: were the connections closed by how long
    // their peers have taken nothing alone, the first's would go first.
    const auto heldByTheFirst = [&] {
        return lines(service->output(), "Connected: " + first.name + "@desk7").size() == 2;
    };
    ASSERT_TRUE(waitUntil(heldByTheFirst)) << service->output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::unique_ptr<Process> many = flood(second, 40, 12);
    ASSERT_TRUE(many->waitForOutput("greeted")) << many->output();
    const QJsonObject seen = siege({"times", "30"});
    EXPECT_LT(seen["worst"].toDouble(), 1.0 * Support::sanitizerSlowdown) << QJsonDocument(seen).toJson().toStdString();
    ASSERT_EQ(many->wait().exitCode, 0) << many->output();
    ASSERT_EQ(few->wait().exitCode, 0) << few->output();
    EXPECT_GT(lastJsonLine(many->output())["closed"].toInt(), 0) << many->output();
    // A connection closed for what it has not taken leaves nothing of it to the system: it is reset, not left to
    // wait for a window that its peer never opens.
    EXPECT_EQ(lastJsonLine(many->output())["lingering"].toInt(), 0) << many->output();
    EXPECT_EQ(lastJsonLine(few->output())["closed"].toInt(), 0) << few->output();
    EXPECT_THAT(service->output(), HasSubstr("Closed " + second.name + "@desk7 (siege) from 127.0.0.1: it has not taken"));
    EXPECT_THAT(service->output(), Not(HasSubstr("Closed " + first.name + "@desk7")));
    if (Support::measuresResources) {
        EXPECT_LT(service->peakResidentMiB(), 150.0);
    }
    expectStops();
}

// Another account's three peers read none of their answers and hold some 3 MiB unsent, within its share of 5 MiB; then
// a stranger of another computer with no key, one peer in each of seven networks, does the same. The strangers hold
// at most half of the 8 MiB budget together (5 MiB, one caller's share), and are closed beyond it; what they hold and
// the account's together still go beyond the budget, and it is the strangers' that go then too: the account keeps its
// connections. (Counted each by its network alone, the seven held some 8 MiB between them, each network less than
// the account, and it was the account's connections that were closed.)
TEST_P(ServerUnderSiege, StrangersOfManyNetworksHoldHalfTheSendBudgetTogetherAndAnAccountKeepsItsConnections)
{
    const TestAccount first("vxsshare");
    if (!first.why.empty())
        GTEST_SKIP() << "No second account here: " << first.why;
    SecondNamespace far(root, 1, 7);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("ListenAddresses=127.0.0.1, " + far.nearAddress + "\nSendBudget=8\nCallerSendBudget=5\n");
    start();
    Process few(first.as({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/siege.py", std::to_string(port),
                          "unread", "GetStatus", "100000", "3", "25"}));
    ASSERT_TRUE(few.waitForOutput("greeted")) << few.output();
    ASSERT_TRUE(waitUntil([&] { return lines(service->output(), "Connected: " + first.name + "@desk7").size() == 3; }))
        << service->output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string sources;
    for (const std::string& address : far.otherAddresses)
        sources += (sources.empty() ? "" : ",") + address;
    const std::string out = root.path();
    writeFile(root / "inside.sh", "/usr/bin/python3 '" + std::string(SERVICE_TEST_DIR) + "/siege.py' " +
                                      std::to_string(port) + " unread-from " + far.nearAddress + " " + sources +
                                      " GetStatus 100000 7 12 > '" + out + "/strangers' 2>&1");
    far.runInside({"sh", root / "inside.sh"});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_EQ(few.wait().exitCode, 0) << few.output();
    const std::string strangers = readFile(root / "strangers");
    EXPECT_GT(lastJsonLine(strangers)["closed"].toInt(), 0) << strangers;
    EXPECT_EQ(lastJsonLine(few.output())["closed"].toInt(), 0) << few.output();
    EXPECT_THAT(service->output(), Not(HasSubstr("Closed " + first.name + "@desk7")));
    expectStops();
}

/// The largest request of each server that another account may send: what a peer of that account holds a frame of.
const std::map<std::string, std::string> largestRequest{{"QuorvaneSolverQueue", "addJob"},
                                                        {"SchedulerServer", "ModifiedEntities"},
                                                        {"LibraryService", "GetLibraryStatus"},
                                                        {"GatewayServer", "ModifiedEntities"}};

// Another account's 2,100 peers from nine loopback addresses (233 an address, below the 256 of a caller), each
// greeted and then silent: that account holds its 256 connections and no more, whatever its addresses, and this
// account is answered within a second throughout.
TEST_P(ServerUnderSiege, OneAccountsSilentPeersFromManyAddressesHoldItsOwnBoundAndAnotherAccountIsAnswered)
{
    const TestAccount other("vxsmany");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    writeSettings({});
    start();
    Process held(other.as({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/siege.py", std::to_string(port),
                           "hold", "2100", "-", "8"}));
    ASSERT_TRUE(held.waitForOutput("holding")) << held.output();
    const QJsonObject seen = siege({"times", "30"});
    EXPECT_LT(seen["worst"].toDouble(), 1.0 * Support::sanitizerSlowdown) << QJsonDocument(seen).toJson().toStdString();
    ASSERT_EQ(held.wait().exitCode, 0) << held.output();
    const QJsonObject peers = lastJsonLine(held.output());
    EXPECT_EQ(peers["open"].toInt(), 256) << held.output();
    EXPECT_EQ(peers["closed"].toInt(), 2100 - 256) << held.output();
    // Told so, those that read it before the close.
    EXPECT_GT(peers["too_many_connections"].toInt(), 0) << held.output();
    if (Support::measuresResources) {
        EXPECT_LT(service->peakResidentMiB(), 150.0);
    }
    expectStops();
}

// A stranger of another computer with no key: 2,100 greeted, silent peers from eight addresses of one network hold
// 256 connections, that network's bound, and a peer of another network is greeted beside them; then 1,500 more from
// five other networks (300 each) take the strangers' share to its 1,024, half the server's, and no further: this
// account is answered within a second throughout, and a peer of yet another network finds room, one of the largest
// network's connections giving way. (Counted by their addresses, the eight held all 2,048 and refused everyone.)
TEST_P(ServerUnderSiege, StrangersAreCountedByTheirNetworksAndTogetherLeaveHalfTheConnectionsToOthers)
{
    SecondNamespace far(root, 8, 7);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("ListenAddresses=127.0.0.1, " + far.nearAddress + "\n");
    start();
    const std::string siegePy = "/usr/bin/python3 '" + std::string(SERVICE_TEST_DIR) + "/siege.py' " +
                                std::to_string(port) + " ";
    const auto joined = [](const std::vector<std::string>& addresses, std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i)
            text += (text.empty() ? "" : ",") + addresses[i];
        return text;
    };
    const std::string out = root.path();
    const std::string waitFor = "until grep -q holding '%'; do sleep 0.1; done; ";
    const auto waiting = [&](const std::string& file) {
        std::string line = waitFor;
        line.replace(line.find('%'), 1, file);
        return line;
    };
    const std::string script =
        siegePy + "hold-from " + far.nearAddress + " " + joined(far.farAddresses, 0, 8) + " 2100 25 > '" + out +
        "/one' & " + waiting(out + "/one") + siegePy + "greeted-at " + far.nearAddress + " " + far.otherAddresses[0] +
        " > '" + out + "/beside'; " + siegePy + "hold-from " + far.nearAddress + " " +
        joined(far.otherAddresses, 1, 6) + " 1500 20 > '" + out + "/five' & " + waiting(out + "/five") +
        "touch '" + out + "/held'; until [ -e '" + out + "/asked' ]; do sleep 0.1; done; " + siegePy + "greeted-at " +
        far.nearAddress + " " + far.otherAddresses[6] + " > '" + out + "/another'; touch '" + out +
        "/done'; wait";
    Support::writeFile(root / "inside.sh", script);
    std::atomic<bool> ended = false;
    std::thread inside([&] {
        far.runInside({"sh", root / "inside.sh"});
        ended = true;
    });
    const bool held = waitUntil([&] { return std::filesystem::exists(root / "held") || ended; }) && !ended;
    QJsonObject seen;
    if (held)
        seen = siege({"times", "30"});
    writeFile(root / "asked", "");
    inside.join();
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_TRUE(held) << service->output().substr(0, 4000);
    EXPECT_LT(seen["worst"].toDouble(), 1.0 * Support::sanitizerSlowdown) << QJsonDocument(seen).toJson().toStdString();
    const QJsonObject one = lastJsonLine(readFile(root / "one"));
    const QJsonObject five = lastJsonLine(readFile(root / "five"));
    // The eight addresses are one caller; the five networks take what is left of the share, none beyond its bound.
    EXPECT_LE(one["open"].toInt(), 256) << readFile(root / "one");
    EXPECT_GT(one["too_many_of_the_network"].toInt(), 0) << readFile(root / "one");
    EXPECT_TRUE(lastJsonLine(readFile(root / "beside"))["greeted"].toBool()) << readFile(root / "beside");
    // The last peer's room was made by one of theirs, and it has gone since.
    EXPECT_EQ(one["open"].toInt() + five["open"].toInt(), 1024 - 1) << readFile(root / "five");
    for (const QJsonValue each : five["networks"].toObject())
        EXPECT_LE(each.toInt(), 256) << readFile(root / "five");
    EXPECT_GT(five["too_many_strangers"].toInt(), 0) << readFile(root / "five");
    const QJsonObject another = lastJsonLine(readFile(root / "another"));
    EXPECT_TRUE(another["greeted"].toBool()) << readFile(root / "another");
    expectStops();
}

// The same stranger with IPv6: 600 greeted, silent peers from eight addresses of one /64 (a host may take any of its
// segment's) are one caller and hold its 256 connections, and a peer of another /64 is greeted beside them.
TEST_P(ServerUnderSiege, StrangersOfIPv6AreCountedByTheirSixtyFourBitNetworks)
{
    SecondNamespace far(root, 8, 1, true);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("ListenAddresses=127.0.0.1, " + far.nearAddress6 + "\n");
    start();
    const std::string siegePy = "/usr/bin/python3 '" + std::string(SERVICE_TEST_DIR) + "/siege.py' " +
                                std::to_string(port) + " ";
    std::string sources;
    for (const std::string& address : far.farAddresses6)
        sources += (sources.empty() ? "" : ",") + address;
    const std::string out = root.path();
    Support::writeFile(root / "inside.sh",
                       siegePy + "hold-from " + far.nearAddress6 + " " + sources + " 600 3 > '" + out + "/one' & " +
                           "until grep -q holding '" + out + "/one'; do sleep 0.1; done; " + siegePy +
                           "greeted-at " + far.nearAddress6 + " " + far.otherAddresses6[0] + " > '" + out +
                           "/beside'; wait");
    const ProcessResult inside = far.runInside({"sh", root / "inside.sh"});
    if (inside.exitCode == 91)
        GTEST_SKIP() << "The namespace takes no IPv6 address: " << inside.output;
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_EQ(inside.exitCode, 0) << inside.output << service->output().substr(0, 4000);
    const QJsonObject one = lastJsonLine(readFile(root / "one"));
    EXPECT_EQ(one["open"].toInt(), 256) << readFile(root / "one");
    EXPECT_EQ(one["too_many_of_the_network"].toInt(), 600 - 256) << readFile(root / "one");
    EXPECT_TRUE(lastJsonLine(readFile(root / "beside"))["greeted"].toBool()) << readFile(root / "beside");
    expectStops();
}

// Peers that hold all but 16 bytes of a 64 KiB frame each: the first account's 1,000 hold its 256 connections, and
// their frames 16 MiB of the 24 MiB budget; a second account's 300 find room for the rest of the budget alone, and
// those beyond it are closed. This account is answered within a second throughout, and the server stays small.
TEST_P(ServerUnderSiege, UnfinishedSmallFramesCountInTheFrameBudgetOfAllAndOfEachAccount)
{
    const TestAccount first("vxsframe");
    const TestAccount second("vxsframe");
    if (!first.why.empty() || !second.why.empty())
        GTEST_SKIP() << "No second account here: " << first.why << second.why;
    writeSettings({});
    start();
    const auto holder = [&](const TestAccount& account, int count) {
        return std::make_unique<Process>(
            account.as({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/siege.py", std::to_string(port), "hold",
                        std::to_string(count), largestRequest.at(program()), "8"}));
    };
    const std::unique_ptr<Process> many = holder(first, 1000);
    ASSERT_TRUE(many->waitForOutput("holding")) << many->output();
    const std::unique_ptr<Process> few = holder(second, 300);
    ASSERT_TRUE(few->waitForOutput("holding")) << few->output();
    const QJsonObject seen = siege({"times", "30"});
    EXPECT_LT(seen["worst"].toDouble(), 1.0 * Support::sanitizerSlowdown) << QJsonDocument(seen).toJson().toStdString();
    ASSERT_EQ(many->wait().exitCode, 0) << many->output();
    ASSERT_EQ(few->wait().exitCode, 0) << few->output();
    const QJsonObject firsts = lastJsonLine(many->output());
    const QJsonObject seconds = lastJsonLine(few->output());
    EXPECT_EQ(firsts["open"].toInt(), 256) << many->output();
    EXPECT_EQ(firsts["closed"].toInt(), 1000 - 256) << many->output();
    // What the first leaves of the budget, some 8.1 MiB, holds 131 such frames; those of the peers that it closed may
    // have held part of it for a moment.
    EXPECT_GT(seconds["open"].toInt(), 100) << few->output();
    EXPECT_LE(seconds["open"].toInt(), 131) << few->output();
    EXPECT_EQ(seconds["closed"].toInt(), 300 - seconds["open"].toInt()) << few->output();
    EXPECT_GT(seconds["too_many_frames"].toInt(), 0) << few->output();
    if (Support::measuresResources) {
        EXPECT_LT(service->peakResidentMiB(), 150.0);
    }
    expectStops();
}

// Another account's connections, one after another as fast as the server greets them, each with a machine and a
// program of 3,000 characters: each line about them quotes 256 characters of each name, and together they take 256
// KiB of the log in their minute; one line says that the rest are passed over, and once the minute is out one line
// tells how many. (Each connection wrote both names whole in its two lines before, some 7 MB a second.)
TEST_P(ServerUnderSiege, OneAccountsGreetingsWithLongNamesTakeItsShareOfTheLogAndTheRestAreCounted)
{
    const TestAccount other("vxslog");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    writeSettings({});
    start();
    Process flood(other.as(
        {"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/siege.py", std::to_string(port), "greetings", "6"}));
    ASSERT_EQ(flood.wait().exitCode, 0) << flood.output();
    const int greeted = lastJsonLine(flood.output())["greeted"].toInt();
    // Two lines of some 600 bytes a connection: more than the share holds.
    ASSERT_GT(greeted, 400) << flood.output();
    const std::string caller = "account " + std::to_string(other.uid);
    const std::string told = "about " + caller + " in the minute from its first";
    ASSERT_TRUE(waitUntil([&] { return !lines(service->output(), told).empty(); }))
        << service->output().substr(0, 4000);
    const std::string log = service->output();
    std::size_t bytes = 0;
    const std::vector<std::string> written = lines(log, other.name + "@m");
    for (const std::string& line : written) {
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 300);
        bytes += line.size() + 1;
    }
    EXPECT_THAT(log, HasSubstr("pppp... (2744 characters more)"));
    EXPECT_LT(bytes, 256u * 1024 + 4096) << "bytes of the log about " << caller;
    EXPECT_EQ(lines(log, "The lines about " + caller + " pass the 256 KiB").size(), 1u);
    // What was written and what was passed over are every line of the connections.
    const std::string passed = lines(log, told).front();
    const std::size_t at = passed.find("Passed over ") + 12;
    EXPECT_EQ(written.size() + std::stoul(passed.substr(at)), 2u * greeted) << passed;
    expectStops();
}

// What a peer sends goes into the log as one line: line ends, a made-up line of the log, a carriage return and a
// terminal's escape in its hello's machine are written escaped.
TEST_P(ServerUnderSiege, AHelloThatHoldsLineEndsAndEscapesWritesOneLineOfTheLog)
{
    writeSettings({});
    start();
    ASSERT_TRUE(siege({"forge"})["forged"].toBool());
    ASSERT_TRUE(waitUntil([&] { return service->output().find("Disconnected: ") != std::string::npos; }))
        << service->output();
    const std::string output = service->output();
    EXPECT_THAT(output, HasSubstr("@desk7\\n2027-01-01T00:00:00.000Z [Error] Job 7: removed by the administrator"
                                  "\\r\\x1b[2Kdesk7\\x85\\u2028"));
    for (const char* forged : {"\n2027-01-01T00:00:00.000Z [Error]", "\r", "\x1b"})
        EXPECT_THAT(output, Not(HasSubstr(forged))) << output;
    expectStops();
}

TEST_P(ServerUnderSiege, IdleAndHalfSentConnectionsAreClosedByTheTimeOutsButAGreetedIdleOneStays)
{
    // The peers are all of this account, which their number allows.
    writeSettings("HelloTimeout=2\nFrameTimeout=2\nMaxConnectionsPerCaller=2000\n");
    start();
    const QJsonObject seen = siege({"idle", "1500"});
    EXPECT_EQ(seen["still_open"].toInt(), 0);
    EXPECT_LT(seen["closed_after"].toDouble(), 15.0);
    EXPECT_TRUE(seen["greeted_idle_served"].toBool());
    expectStops();
}

TEST_P(ServerUnderSiege, AtTheDescriptorLimitConnectionsAreRefusedWithoutSpinningAndServiceResumes)
{
    // The peers that fill the server hold it at its limit to the end: were their hello time-out to cut them (on a
    // slow machine, the peers' connecting and the scenario take that long), the server would rightly take the
    // extra peers that come later whole, and they would wait for their own hello time-out.
    writeSettings("MaxConnections=5000\nMaxConnectionsPerCaller=5000\nHelloTimeout=60\n");
    start({"prlimit", "--nofile=300:4096"});
#ifdef __SANITIZE_ADDRESS__
    // The undefined-behaviour sanitizer checks a dynamic type that it has not met yet by asking the system for a
    // pipe, and in a process with no descriptor free it takes the object for a broken one and stops the server. Its
    // build leaves the server one descriptor, so that its own bound refuses the extra peers there; the optimised
    // build has its accepts fail.
    const std::string spare = "1";
#else
    const std::string spare = "0";
#endif
    const QJsonObject seen = siege({"limit", std::to_string(service->id()), spare});
    if (Support::measuresResources) {
        EXPECT_LT(seen["cpu"].toDouble(), 0.10) << "of a core";
    }
    EXPECT_GT(seen["extra"].toInt(), 100);
    EXPECT_EQ(seen["refused"].toInt(), seen["extra"].toInt()) << "none waits unanswered";
    // Served again once they have gone: answered within the client's own five seconds, not within a second of a busy
    // machine.
    ASSERT_TRUE(seen["served"].isDouble()) << service->output();
    EXPECT_LT(seen["served"].toDouble(), 5.0);
    expectStops();
}

TEST_P(ServerUnderSiege, AReloadKeepsTheListenersThatStayAndThoseThatCannotBeReplaced)
{
    writeSettings({});
    start();
    const auto served = [&](const std::string& host) { return siege({"serve", host})["served"].isDouble(); };
    ASSERT_TRUE(served("::1"));

    writeSettings("ListenAddresses=127.0.0.1, 127.0.0.2\n");
    service->signal(SIGHUP);
    ASSERT_TRUE(service->waitForOutput("Listening on 127.0.0.2 port")) << service->output();
    EXPECT_TRUE(served("127.0.0.1"));
    EXPECT_TRUE(served("127.0.0.2"));
    EXPECT_FALSE(served("::1"));
    service->signal(SIGHUP); // nothing changed
    ASSERT_TRUE(waitUntil([&] {
        const std::string output = service->output();
        return output.find("Settings read again") != output.rfind("Settings read again");
    }));
    EXPECT_TRUE(served("127.0.0.1"));
    EXPECT_TRUE(served("127.0.0.2"));

    // 192.0.2.1 belongs to no computer: the reload cannot listen there and keeps both listeners.
    writeSettings("ListenAddresses=127.0.0.3, 192.0.2.1\n");
    service->signal(SIGHUP);
    ASSERT_TRUE(service->waitForOutput("Still listening on 127.0.0.1, 127.0.0.2 port")) << service->output();
    EXPECT_TRUE(served("127.0.0.1"));
    EXPECT_TRUE(served("127.0.0.2"));
    EXPECT_FALSE(served("127.0.0.3"));
    // Only this server's own port counts: a gateway also opens its web-service interface, whose port another test's
    // gateway may hold at the same time.
    EXPECT_THAT(service->output(),
                Not(HasSubstr("port " + std::to_string(port) + ": The bound address is already in use")));
    expectStops();
}

/// The gateway, whose notices carry its whole device list to every account of this computer.
class NoticesUnderSiege : public ServerUnderSiege {};

// Another account's ten greeted peers read nothing while the owner runs a discovery of 1,000 devices four times,
// each sending every peer the whole list (some 300 KB): once all of them hold more than the send budget (here 2 MiB)
// the peers that have taken nothing for longest are closed, and the log says whose they were. The gateway stays
// small and answers this account within a second throughout.
TEST_P(NoticesUnderSiege, NoticesToPeersThatReadNothingAreHeldToTheSendBudget)
{
    const TestAccount other("vxsnotice");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    writeSettings("SendBudget=2\n");
    start();
    Process idle(other.as({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/siege.py", std::to_string(port),
                           "unread", "GetStatus", "0", "10", "40"}));
    ASSERT_TRUE(idle.waitForOutput("greeted")) << idle.output();
    Process discover({"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/notices.py", "discover",
                      std::to_string(port), root.path(), "1000", "4"});
    const QJsonObject seen = siege({"times", "40"});
    // A second in the optimised build; the sanitizers' build runs the server slower by its known factor.
    EXPECT_LT(seen["worst"].toDouble(), 1.0 * Support::sanitizerSlowdown) << QJsonDocument(seen).toJson().toStdString();
    ASSERT_EQ(discover.wait().exitCode, 0) << discover.output() << service->output();
    EXPECT_GT(lastJsonLine(discover.output())["largest"].toInt(), 250000) << "bytes of the list";
    EXPECT_THAT(service->output(), HasSubstr("Closed " + other.name + "@desk7 (siege) from 127.0.0.1: it has not taken"));
    if (Support::measuresResources) {
        EXPECT_LT(service->peakResidentMiB(), 150.0);
    }
    idle.signal(SIGTERM);
    idle.wait();
    expectStops();
}

INSTANTIATE_TEST_SUITE_P(TheGateway, NoticesUnderSiege, testing::Values("GatewayServer"));

INSTANTIATE_TEST_SUITE_P(EveryFramedServer, ServerUnderSiege,
                         testing::Values("QuorvaneSolverQueue", "SchedulerServer", "LibraryService", "GatewayServer"));

} // namespace
