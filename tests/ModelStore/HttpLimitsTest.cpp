// The store under idle, slow, unauthenticated and pipelining clients, judged from outside by a Python client that
// reads the server's memory and processor time in /proc.
#include "ModelStore/StoreServerRun.h"
#include "ModelStoreServer/LoginThrottle.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"
#include "Support/SecondNamespace.h"

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

using ModelStoreTesting::StoreServerRun;

namespace {

/// A store with the HTTP settings given, and the legitimate request that every scenario makes: the version check,
/// which needs no login.
class StoreUnderPressure : public testing::Test {
protected:
    void start(const std::string& settings, std::vector<std::string> prefix = {})
    {
        Support::writeFile(store.dir() / "config/Orvix/Services/ModelStoreServer.ini", "[Http]\n" + settings);
        store.start(std::move(prefix));
    }
    QJsonObject scenario(const std::string& name, std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), {std::to_string(store.pid()), name, "--cafile", store.certificate(),
                                             "--path", "/api/8/checkAPIVersion", "--body", R"({"api": 8})"});
        return Support::runJsonScenario(Support::sourcePath("tests/ServiceLayer/http_pressure.py"), store.port(),
                                        arguments, store.log());
    }

    /// The scenario run as another account beside the legitimate client: one that needs no certificate.
    std::unique_ptr<Support::Process> scenarioAs(const Support::TestAccount& account, const std::string& name,
                                                 std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(),
                         {"/usr/bin/python3", Support::sourcePath("tests/ServiceLayer/http_pressure.py"),
                          std::to_string(store.port()), std::to_string(store.pid()), name});
        return std::make_unique<Support::Process>(account.as(arguments));
    }

    StoreServerRun store;
};

TEST_F(StoreUnderPressure, pipelinedRequestsAreAnsweredInTheirOrder)
{
    start("");
    const QJsonArray answers = scenario("pipelined")["answers"].toArray();
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0][0].toInt(), 200);
    EXPECT_EQ(answers[1][0].toInt(), 400);
    EXPECT_EQ(answers[1][1]["error"].toString(), "The request is not a JSON object");
    EXPECT_EQ(answers[2][0].toInt(), 200);

    // A login is answered when its password has been checked off the server's thread, still in its place.
    ASSERT_EQ(store.addUser("alice", "alice's own", "3"), 0);
    const QJsonArray logins = scenario("pipelined", {"--path", "/api/8/logIn", "--body",
                                                     R"({"user": "alice", "password": "alice's own"})"})["answers"]
                                  .toArray();
    ASSERT_EQ(logins.size(), 3);
    EXPECT_EQ(logins[0][0].toInt(), 200);
    EXPECT_EQ(logins[0][1]["user"].toString(), "alice");
    EXPECT_EQ(logins[1][0].toInt(), 400);
    EXPECT_EQ(logins[2][0].toInt(), 200);
    EXPECT_NE(logins[0][1]["token"], logins[2][1]["token"]);
}

TEST_F(StoreUnderPressure, halfSentBodiesWithoutALoginHoldLittleMemoryAndDelayNoOne)
{
    start("");
    const QJsonObject found = scenario("half-bodies", {"--count", "200", "--seconds", "3"});
    if (Support::measuresResources) {
        EXPECT_LT(found["resident"].toDouble(), 100) << store.log();
    }
    // Served throughout: answered in every round within the client's own five seconds while the small bodies are
    // held half-sent to the end, for which the store waits up to its minute's transfer time-out. A store that served
    // it only as they timed out, or that waited for a body on its own thread, would take that minute; how much less
    // than five seconds a busy machine gives it is for the benchmarks.
    EXPECT_LT(found["slowest"].toDouble(), 5.0) << "seconds for the version check";
    // The small bodies wait within their time-out; the large ones were refused before they were read.
    EXPECT_EQ(found["held_open"].toInt(), 100);
}

// A body that the store refuses is neither read nor kept: the store answers, stops reading and closes, however fast
// the peer sends. A store that read a refused body on to its end would take every one whole, and one that waited for
// it on its own thread would hold the version check beyond the client's five seconds.
TEST_F(StoreUnderPressure, wholeBodiesWithoutALoginAreAnsweredAndClosedUnread)
{
    start("");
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

// A peer that sends on after its body was refused, as curl does until its write fails, reads the answer: the store
// holds such a connection, unread, for a moment, where one closed at once was reset and curl's upload refused for a
// full disk said "000". Each of five clients sends two more pieces 20 ms apart once the refusal has come; a client
// that the computer held back for half a second proves nothing either way.
TEST_F(StoreUnderPressure, aPeerThatSendsOnAfterItsBodyWasRefusedHasReadTheAnswer)
{
    start("");
    const QJsonObject found = scenario("refused-while-sending", {"--count", "5", "--seconds", "0.5"});
    int timely = 0;
    for (const QJsonValue& each : found["results"].toArray()) {
        const QJsonObject result = each.toObject();
        EXPECT_EQ(result["status"].toInt(), 401);
        if (!result["late"].toBool()) {
            ++timely;
            EXPECT_TRUE(result["went"].toBool()) << "the store reset the connection as it answered";
        }
    }
    EXPECT_GT(timely, 0) << "none of the five clients sent within half a second of its answer";
}

// A logged-in user (of the least role) holds the store's memory with large bodies only within the budgets: of the
// eight bodies of 60 MiB that it announces from as many connections, pushing 60 MiB of each, the first is held and
// the others are refused with 503 at once, since a caller holds at most 64 MiB; the version check is answered
// throughout.
TEST_F(StoreUnderPressure, largeBodiesOfALoggedInUserAreHeldWithinTheCallersBudgetAndTheRestRefused)
{
    ASSERT_EQ(store.addUser("bob", "bob's own", "1"), 0);
    start("");
    const QJsonObject found =
        scenario("logged-bodies", {"--count", "8", "--seconds", "4", "--push-mib", "60", "--login",
                                   R"({"user": "bob", "password": "bob's own"})"});
    const QJsonArray statuses = found["statuses"].toArray();
    ASSERT_EQ(statuses.size(), 8);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QJsonValue(503)), 7) << store.log();
    if (Support::measuresResources) {
        EXPECT_LT(found["resident"].toDouble(), 200) << "MB";
    }
    EXPECT_LT(found["slowest"].toDouble(), 5.0) << "seconds for the version check";
}

// A body held in memory comes at 64 KiB a second or more: one of 256 KiB, given 16 KiB a second (which each window
// of the transfer time-out takes), is refused with 408 once its two seconds and four more have passed.
TEST_F(StoreUnderPressure, aLoggedInUsersBodyThatTricklesIsRefusedAtItsDeadline)
{
    ASSERT_EQ(store.addUser("bob", "bob's own", "1"), 0);
    start("TransferTimeout=2\n");
    const QJsonObject found =
        scenario("trickle", {"--kib", "256", "--login", R"({"user": "bob", "password": "bob's own"})"});
    EXPECT_EQ(found["status"].toInt(), 408) << store.log();
    EXPECT_LT(found["took"].toDouble(), 12.0);
    EXPECT_LT(found["sent"].toInt(), 256 * 1024);
}

// A logged-in user's 16 connections send JSON bodies of 3.9 MiB, within the body budget, one after another: a large
// body is read as JSON off the store's thread, one at a time, and each caller then has its share of the thread, a
// turn for each request of its in the order of the callers that wait, so that another's version check is answered
// within a second (some 0.03 s here), and the store holds the bodies that it takes and what reading one of them
// makes, not what sixteen make at once. Each body was read on the thread as it came, whoever sent it, and the
// version check waited 2.8 s at worst behind the user's.
TEST_F(StoreUnderPressure, aUsersLargeJsonBodiesHoldBackNoOtherCallersRequest)
{
    ASSERT_EQ(store.addUser("bob", "bob's own", "1"), 0);
    start("");
    const QJsonObject found =
        scenario("json-bodies", {"--count", "16", "--seconds", "8", "--kib", "3994", "--login",
                                 R"({"user": "bob", "password": "bob's own"})"});
    EXPECT_GT(found["statuses"].toObject()["200"].toInt(), 16) << store.log().substr(0, 2000);
    // The sanitizers' build decrypts the user's 62 MiB of TLS on the store's thread too slowly to judge a second by.
    if (Support::measuresResources) {
        EXPECT_LT(found["slowest"].toDouble(), 1.0) << "seconds for the version check";
        // The bodies are read as JSON one at a time: each takes some 30 MB so (16 bytes a value), and 16 at once
        // would take the store past 500 MB.
        EXPECT_LT(found["resident"].toDouble(), 250) << "MB";
    }
}

// What reading a JSON body holds is bounded, whoever sends it: a user's four connections sending bodies of 15 MiB, an
// array of one-digit numbers within the body budget, are refused with 413 naming the budget of a reading before any
// is read, while another's version check is answered within a second; the largest body that the programs send, a
// batch of 3,000 assets, is read and answered. Each body was read whole, at some 160 MB a reading, and the four took
// the store to 258 MB.
TEST_F(StoreUnderPressure, aJsonBodyWhoseReadingWouldHoldMoreThanItsBudgetIsRefusedUnread)
{
    ASSERT_EQ(store.addUser("bob", "bob's own", "1"), 0);
    start("");
    const QJsonObject found = scenario("json-bodies", {"--count", "4", "--seconds", "6", "--kib", "15360", "--login",
                                                       R"({"user": "bob", "password": "bob's own"})"});
    const QJsonObject statuses = found["statuses"].toObject();
    EXPECT_GE(statuses["413"].toInt(), 4) << store.log().substr(0, 2000);
    EXPECT_EQ(statuses.size(), 1) << QJsonDocument(statuses).toJson().toStdString();
    if (Support::measuresResources) {
        EXPECT_LT(found["slowest"].toDouble(), 1.0) << "seconds for the version check";
        // The four bodies held, 60 MiB, and the store's own 30 MB.
        EXPECT_LT(store.peakResidentMiB(), 140) << "MiB at the store's peak";
    }

    // The refusal says what the reading would take and which setting bounds it.
    const QJsonObject login =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(
                store.curl({"-d", R"({"user": "bob", "password": "bob's own"})", store.url() + "/api/8/logIn"}).output))
            .object();
    const std::string token = "Authorization: Bearer " + login["token"].toString().toStdString();
    const auto sent = [&](const std::string& body) {
        Support::writeFile(store.dir() / "body.json", body);
        return store
            .curl({"-H", token, "-H", "Content-Type: application/json", "--data-binary",
                   "@" + (store.dir() / "body.json"), "-w", "\n%{http_code}", store.url() + "/api/8/checkAPIVersion"})
            .output;
    };
    std::string numbers = R"({"api": 8, "numbers": [)";
    while (numbers.size() < (15u << 20))
        numbers += "0,";
    const std::string refused = sent(numbers + "0]}");
    EXPECT_THAT(refused, testing::ContainsRegex("would take up to 2[0-9][0-9] MiB to read, beyond the 96 MiB that the "
                                                "store gives its reading \\(Http/JsonBudget\\)"));
    EXPECT_THAT(refused, testing::EndsWith("\n413"));
    std::string assets = R"({"api": 8, "assets": [)";
    for (int i = 0; i < 3000; ++i)
        assets += std::string(i > 0 ? "," : "") + R"({"Name": "Rack )" + std::to_string(i) +
                  R"(", "Type": "Rack", "Owner Entity ID": "{0a1b2c3d-1234-5678-9abc-def012345678}", "Power": 1234.5})";
    EXPECT_THAT(sent(assets + "]}"), testing::EndsWith("\n200"));
}

// Two lengths leave the request's end in doubt: neither is taken.
TEST_F(StoreUnderPressure, contentLengthsThatDisagreeAreRefusedAtOnce)
{
    start("");
    const QJsonObject found = scenario("conflicting-lengths");
    EXPECT_EQ(found["status"].toInt(), 400);
    EXPECT_EQ(found["answer"]["error"].toString(), "The request's Content-Length headers disagree");
    // At once: well within the minute's transfer time-out that a store waiting for the first length's body would
    // run into, of which the client waits ten seconds before it gives up.
    EXPECT_LT(found["seconds"].toDouble(), 5.0);
    EXPECT_TRUE(found["closed"].toBool());
}

// A client that waits to be told before it sends its body ("Expect: 100-continue", as curl asks for large uploads) is
// told once the store is to read it, and then answered; one whose body is refused hears only the refusal and sends
// nothing. Curl, waiting for the whole header time-out below before it gives up, shows the interim answer or its lack.
TEST_F(StoreUnderPressure, aClientThatAsksBeforeItSendsItsBodyIsToldToGoOnUnlessTheBodyIsRefused)
{
    start("HeaderTimeout=30\n");
    const auto asked = [this](const std::string& path, const std::string& body) {
        Support::writeFile(store.dir() / "body.json", body);
        return store.curl({"-v", "--expect100-timeout", "30", "--max-time", "20", "-H", "Expect: 100-continue", "-H",
                           "Content-Type: application/json", "--data-binary", "@" + (store.dir() / "body.json"),
                           "-w", "\nstatus %{http_code}\n", store.url() + path})
            .output;
    };
    const std::string told = asked("/api/8/checkAPIVersion", R"({"api": 8})");
    EXPECT_THAT(told, testing::HasSubstr("< HTTP/1.1 100 Continue"));
    EXPECT_THAT(told, testing::HasSubstr("status 200"));

    // Beyond what a caller without a login may send: refused before it is read, and curl sends none of it.
    const std::string refused = asked("/api/8/listModels", "{\"pad\": \"" + std::string(64 * 1024, 'x') + "\"}");
    EXPECT_THAT(refused, testing::HasSubstr("status 401"));
    EXPECT_THAT(refused, testing::Not(testing::HasSubstr("100 Continue")));
}

// A wrong login of a name that no user has costs the password check that one of a user's name costs, so that the
// time of the answer does not tell which names are users'.
TEST_F(StoreUnderPressure, aLoginOfANameThatIsNotKnownTakesAsLongAsAWrongPassword)
{
    for (int user = 0; user < 4; ++user)
        ASSERT_EQ(store.addUser("user" + std::to_string(user), "the right one", "3"), 0);
    start("");
    // Four of each: a caller's tenth failure makes it wait.
    const QJsonObject found = scenario("login-timing", {"--count", "4", "--users", "4"});
    EXPECT_EQ(found["statuses"].toArray(), QJsonArray{401});
    // Each check takes the same work; the bound leaves room for a loaded machine, not for a check left out (a
    // tenth of the time).
    EXPECT_GT(found["unknown"].toDouble(), 0.5 * found["known"].toDouble())
        << found["unknown"].toDouble() << " s for an unknown name, " << found["known"].toDouble() << " s for a user";
}

// Another account's wrong passwords of a user make that account wait, not the user: the user's first failures count
// for each caller, and only many from all callers together keep the user out wherever it logs in from. Counted for
// the user alone, five wrong passwords from another account kept the user's right password refused (429).
TEST_F(StoreUnderPressure, anotherAccountsWrongPasswordsOfAUserKeepThatAccountWaitingAndNotTheUser)
{
    const Support::TestAccount other("vxslogin");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    ASSERT_EQ(store.addUser("bob", "bob's own", "3"), 0);
    start("");
    // The other account cannot read the store's certificate, and has no need to.
    const auto login = [&](const std::vector<std::string>& prefix, const std::string& password) {
        std::vector<std::string> command = prefix;
        for (const std::string& word :
             {std::string("curl"), std::string("-sk"), std::string("-o"), std::string("/dev/null"), std::string("-w"),
              std::string("%{http_code}"), std::string("-H"), std::string("Content-Type: application/json"),
              std::string("--data-binary"), R"({"user": "bob", "password": ")" + password + R"("})",
              store.url() + "/api/8/logIn"})
            command.push_back(word);
        return Support::run(command).output;
    };
    const std::vector<std::string> asOther = other.as({});
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(login(asOther, "guess"), "401");
    EXPECT_EQ(login(asOther, "bob's own"), "429") << "the other account waits";
    EXPECT_EQ(login({}, "bob's own"), "200") << "bob does not";
}

// Many callers' failures of one user, each within its own few, keep the user out from everywhere once they come to
// the user's bound over all callers: guessing from many addresses is slowed too.
TEST(LoginThrottle, aUsersFailuresFromManyCallersTogetherKeepItOutAndOneCallersOnlyThatCaller)
{
    ModelStoreServer::LoginThrottle::Settings settings;
    settings.freeFailuresPerUser = 2;
    settings.freeFailuresPerUserInAll = 6;
    ModelStoreServer::LoginThrottle throttle(settings);
    const auto now = ModelStoreServer::LoginThrottle::Clock::now();
    throttle.failed("bob", "mallory", now);
    throttle.failed("bob", "mallory", now);
    EXPECT_GT(throttle.waitFor("bob", "mallory", now).count(), 0);
    EXPECT_EQ(throttle.waitFor("bob", "bob", now).count(), 0);
    for (const char* caller : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        throttle.failed("bob", caller, now);
    EXPECT_EQ(throttle.waitFor("bob", "bob", now).count(), 0) << "five of six";
    throttle.failed("bob", "10.0.0.4", now);
    EXPECT_GT(throttle.waitFor("bob", "bob", now).count(), 0);
    EXPECT_EQ(throttle.waitFor("alice", "bob", now).count(), 0);
}

// Another account's 200 connections, each from loopback addresses of its own, send wrong logins one after another:
// of names that no user has, a new one each time, or of twelve users in turn. By its addresses every attempt would
// be a new caller's, and checked in the order it came. They are that account's, counted as one caller: a few are
// checked, the rest refused at once, and this account's version check and right login are answered meanwhile within
// a few checks' time.
TEST_F(StoreUnderPressure, oneAccountsWrongLoginsFromManyAddressesAreItsOwnAndARightLoginIsAnswered)
{
    constexpr int users = 12;
    for (int user = 0; user < users; ++user)
        ASSERT_EQ(store.addUser("user" + std::to_string(user), "the right one", "3"), 0);
    ASSERT_EQ(store.addUser("alice", "alice's own", "3,6"), 0);
    start("");
    const auto watched = [&](const std::string& seconds, bool login) {
        std::vector<std::string> arguments{"--seconds", seconds};
        if (login)
            arguments.insert(arguments.end(), {"--path", "/api/8/logIn", "--body",
                                               R"({"user": "alice", "password": "alice's own"})"});
        return scenario("answered", arguments)["slowest"].toDouble();
    };
    // What one check takes on this machine now.
    const double alone = watched("0.01", true);
    // An account of its own for each, since the first leaves its account waiting.
    for (const std::string names : {"1", "12"}) {
        SCOPED_TRACE(names == "1" ? "names of no user" : "names of twelve users");
        const Support::TestAccount other(names == "1" ? "vxsnames" : "vxsusers");
        if (!other.why.empty())
            GTEST_SKIP() << "No second account here: " << other.why;
        const std::unique_ptr<Support::Process> spray = scenarioAs(
            other, "name-spray", {"--unverified", "--count", "200", "--users", names, "--seconds", "10"});
        ASSERT_TRUE(spray->waitForOutput("holding")) << spray->output();
        // The version check needs no password; a login queued behind the account's two hundred checks, two at a
        // time, would wait seconds.
        EXPECT_LT(watched("2", false), std::max(1.0, 4 * alone)) << "a right login alone took " << alone << " s";
        EXPECT_LT(watched("4", true), std::max(1.0, 4 * alone)) << "a right login alone took " << alone << " s";
        ASSERT_EQ(spray->wait().exitCode, 0) << spray->output();
        const QJsonObject statuses = Support::lastJsonLine(spray->output())["statuses"].toObject();
        EXPECT_LT(statuses["401"].toInt(), 40) << spray->output();
        EXPECT_GT(statuses["429"].toInt(), 0) << spray->output();
    }
}

// Another account's 256 connections from nine loopback addresses send the version check over and over and read none
// of the answers. A connection reads its next request only while little of what it was sent waits for its peer, and
// reads little ahead meanwhile: another's requests are answered within a second, with the store small. Before, each
// connection was answered until a mebibyte waited in its socket beside the kernel's megabytes, and read a mebibyte
// ahead: the store went to 400 MB and spent seconds of its thread on them.
TEST_F(StoreUnderPressure, oneAccountsUnreadAnswersHoldItsShareAndAnotherIsAnswered)
{
    const Support::TestAccount other("vxsunread");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start("");
    const std::unique_ptr<Support::Process> unread = scenarioAs(
        other, "unread-answers",
        {"--unverified", "--count", "256", "--seconds", "10", "--path", "/api/8/checkAPIVersion", "--body",
         R"({"api": 8})"});
    ASSERT_TRUE(unread->waitForOutput("holding")) << unread->output();
    const QJsonObject found = scenario("answered", {"--seconds", "6"});
    EXPECT_LT(found["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "seconds for the version check";
    if (Support::measuresResources) {
        EXPECT_LT(found["resident"].toDouble(), 150.0) << "MB";
    }
    ASSERT_EQ(unread->wait().exitCode, 0) << unread->output();
}

// A user of another account stores a file of 8 MiB, and then its 256 connections from nine loopback addresses each
// ask for it and read none of it: what each holds of the download is bounded with what the kernel holds for it, and
// another's requests are answered meanwhile, with the store small. Counting its socket's buffer alone, up to a
// mebibyte, each held three, and the store went to 790 MB.
TEST_F(StoreUnderPressure, oneAccountsUnreadDownloadsHoldLittleAndAnotherIsAnswered)
{
    const Support::TestAccount other("vxsdown");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    ASSERT_EQ(store.addUser("bob", "bob's own", "6"), 0);
    start("");
    const std::unique_ptr<Support::Process> unread =
        scenarioAs(other, "unread-downloads",
                   {"--unverified", "--count", "256", "--seconds", "8", "--push-mib", "8", "--login",
                    R"({"user": "bob", "password": "bob's own"})"});
    ASSERT_TRUE(unread->waitForOutput("holding")) << unread->output();
    const QJsonObject found = scenario("answered", {"--seconds", "5"});
    EXPECT_LT(found["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "seconds for the version check";
    if (Support::measuresResources) {
        EXPECT_LT(found["resident"].toDouble(), 150.0) << "MB";
    }
    ASSERT_EQ(unread->wait().exitCode, 0) << unread->output();
}

TEST_F(StoreUnderPressure, idleAndSlowConnectionsAreClosedByTheTimeOuts)
{
    // The connections are all of this account, which their number allows.
    start("IdleTimeout=1\nHeaderTimeout=1.5\nMaxConnectionsPerCaller=2000\n");
    // The connections keep coming for ten seconds, twice the client's own time-out, so that a store that served it
    // only once they had gone would fail however short their time-outs.
    const QJsonObject found = scenario("idle-and-slow", {"--count", "1500", "--seconds", "10"});
    EXPECT_EQ(found["opened"].toInt(), 1500);
    EXPECT_EQ(found["still_open"].toInt(), 0);
    EXPECT_LT(found["slowest"].toDouble(), 5.0) << "seconds for the version check";
}

// A caller is its account, whatever addresses of this computer it comes from: another account's eight connections from
// two addresses fill its bound of five, and this account is answered meanwhile. (The bound's older name is read.)
TEST_F(StoreUnderPressure, aFullAccountIsRefusedWhileAnotherIsServed)
{
    const Support::TestAccount other("vxsfull");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start("MaxConnectionsPerAddress=5\n");
    const std::unique_ptr<Support::Process> full =
        scenarioAs(other, "per-address", {"--count", "8", "--expect", "3", "--hold", "--seconds", "3"});
    ASSERT_TRUE(full->waitForOutput("holding")) << full->output();
    EXPECT_LT(scenario("answered", {"--seconds", "1"})["slowest"].toDouble(), 5.0);
    ASSERT_EQ(full->wait().exitCode, 0) << full->output();
    EXPECT_EQ(Support::lastJsonLine(full->output())["closed"].toInt(), 3) << full->output();
}

// Another account's 2,100 TLS connections from nine loopback addresses, each sending its headers a byte every five
// seconds and opened again once the header time-out (30 s) has closed it: that account holds no more than its 256
// connections, and another's requests are answered within a second throughout, with the store small.
TEST_F(StoreUnderPressure, oneAccountsSlowHeadersFromManyAddressesHoldItsOwnBoundAndAnotherIsAnswered)
{
    const Support::TestAccount other("vxsslow");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start("");
    const std::unique_ptr<Support::Process> slow =
        scenarioAs(other, "slow-headers", {"--unverified", "--count", "2100", "--every", "5", "--seconds", "12"});
    ASSERT_TRUE(slow->waitForOutput("holding")) << slow->output();
    const QJsonObject found = scenario("answered", {"--seconds", "8"});
    EXPECT_LT(found["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "seconds for the version check";
    if (Support::measuresResources) {
        EXPECT_LT(found["resident"].toDouble(), 150.0) << "MB";
    }
    ASSERT_EQ(slow->wait().exitCode, 0) << slow->output();
    const QJsonObject held = Support::lastJsonLine(slow->output());
    EXPECT_LE(held["open"].toInt(), 256) << slow->output();
    EXPECT_GT(held["refused"].toInt(), 2100 - 256) << slow->output();
}

// Eight other accounts' 240 TLS connections each, every one sending its headers a byte every five seconds and opened
// again once it is closed: each TLS session holds some 75 KB for its life, and the store holds no more of them than
// fit its bound. (Before it was bounded so, 1,920 of them took the store from 23 to 164 MB.)
TEST_F(StoreUnderPressure, theTlsConnectionsOfEightAccountsAreBoundedInAllAndHoldLittleMemory)
{
    std::vector<std::unique_ptr<Support::TestAccount>> accounts;
    for (int i = 0; i < 8; ++i) {
        accounts.push_back(std::make_unique<Support::TestAccount>("vxstls"));
        if (!accounts.back()->why.empty())
            GTEST_SKIP() << "No second account here: " << accounts.back()->why;
    }
    start("");
    std::vector<std::unique_ptr<Support::Process>> slow;
    for (const auto& account : accounts)
        slow.push_back(scenarioAs(*account, "slow-headers",
                                  {"--unverified", "--count", "240", "--every", "5", "--seconds", "12"}));
    for (const auto& each : slow)
        ASSERT_TRUE(each->waitForOutput("holding")) << each->output();
    int open = 0;
    for (const auto& each : slow) {
        ASSERT_EQ(each->wait().exitCode, 0) << each->output();
        const QJsonObject held = Support::lastJsonLine(each->output());
        EXPECT_LE(held["open"].toInt(), 240) << each->output();
        open += held["open"].toInt();
    }
    EXPECT_LE(open, 1280);
    EXPECT_GT(open, 1000) << "the bound is reached";
    if (Support::measuresResources) {
        EXPECT_LT(store.peakResidentMiB(), 150.0) << "with " << open << " open";
    }
}

// A stranger of another computer, with no login: 1,400 TLS connections from five addresses of one network, each
// sending its headers a byte every five seconds and opened again once it is closed, hold that network's 256
// connections, and a peer of another network is answered within a second throughout, as this computer's accounts
// are. (Counted by their addresses, the five held all 1,280 TLS connections, and the other network's peer was
// refused each time.)
TEST_F(StoreUnderPressure, aStrangersConnectionsFromManyAddressesOfOneNetworkHoldItsBoundAndAnotherNetworkIsAnswered)
{
    Support::SecondNamespace far(store.dir(), 5, 1);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    store.writeSettings("Address=0.0.0.0\n[Http]\n");
    store.start();
    const std::string pressure = "/usr/bin/python3 '" + Support::sourcePath("tests/ServiceLayer/http_pressure.py") +
                                 "' " + std::to_string(store.port()) + " " + std::to_string(store.pid()) + " ";
    std::string sources;
    for (const std::string& address : far.farAddresses)
        sources += (sources.empty() ? "" : ",") + address;
    const std::string out = store.dir().path();
    const std::string script =
        pressure + "slow-headers --unverified --host " + far.nearAddress + " --sources " + sources +
        " --count 1400 --every 5 --seconds 14 > '" + out + "/stranger' & until grep -q holding '" + out +
        "/stranger'; do sleep 0.1; done; touch '" + out + "/held'; " + pressure + "answered --unverified --host " +
        far.nearAddress + " --source " + far.otherAddresses[0] +
        " --path /api/8/checkAPIVersion --body '{\"api\": 8}' --seconds 8 > '" + out + "/beside' 2>&1; wait";
    Support::writeFile(store.dir() / "inside.sh", script);
    std::atomic<bool> ended = false;
    std::thread inside([&] {
        far.runInside({"sh", store.dir() / "inside.sh"});
        ended = true;
    });
    const bool held =
        Support::waitUntil([&] { return std::filesystem::exists(store.dir() / "held") || ended; }) && !ended;
    QJsonObject local;
    if (held)
        local = scenario("answered", {"--seconds", "6"});
    inside.join();
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_TRUE(held) << store.log().substr(0, 4000);
    EXPECT_LT(local["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << "seconds for the version check";
    const std::string beside = Support::readFile(store.dir() / "beside");
    ASSERT_TRUE(Support::lastJsonLine(beside).contains("slowest")) << beside;
    EXPECT_LT(Support::lastJsonLine(beside)["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown) << beside;
    const std::string stranger = Support::readFile(store.dir() / "stranger");
    const QJsonObject strangers = Support::lastJsonLine(stranger);
    EXPECT_LE(strangers["open"].toInt(), 256) << stranger;
    EXPECT_GT(strangers["open"].toInt(), 200) << stranger;
    EXPECT_GT(strangers["refused"].toInt(), 1400 - 256) << stranger;
}

// A user of another computer logs in with her password and leaves her connection idle, or opens a connection with the
// token of her login and leaves that idle; a stranger of her network and of another, with no login, then opens 60
// connections that send their headers slowly, more than the unproved share (20 of 40) holds, so that the less-held
// network's newcomers take the places of the more-held one's. Her connection is hers from her login, or her token, on,
// no network's: it is never closed for a stranger, and her next request on it is answered. (Counted for her network for
// its whole life, it was the first to go.)
TEST_F(StoreUnderPressure, aRemoteUsersIdleConnectionIsHersOnceSheLoggedInAndNoStrangerTakesItsPlace)
{
    Support::SecondNamespace far(store.dir(), 3, 1);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    store.writeSettings("Address=0.0.0.0\n[Http]\nMaxConnections=40\nMaxConnectionsPerCaller=16\n");
    store.start();
    ASSERT_EQ(store.addUser("alice", "alices-own", "3"), 0);
    const std::string pressure = "/usr/bin/python3 '" + Support::sourcePath("tests/ServiceLayer/http_pressure.py") +
                                 "' " + std::to_string(store.port()) + " " + std::to_string(store.pid()) + " ";
    // Three of every four of the stranger's connections come from her network.
    const std::string sources =
        far.farAddresses[0] + "," + far.farAddresses[1] + "," + far.farAddresses[2] + "," + far.otherAddresses[0];
    const std::string out = store.dir().path();
    // Her connection proved by her login, then by her token alone.
    std::string script;
    for (const std::string way : {"login", "token"})
        script += pressure + "idle-user --unverified --host " + far.nearAddress + " --source " + far.farAddress +
                  (way == "token" ? " --hold" : "") +
                  " --login '{\"user\": \"alice\", \"password\": \"alices-own\"}'" +
                  " --path /api/8/checkAPIVersion --body '{\"api\": 8}' --seconds 10 > '" + out + "/" + way +
                  "' 2>&1 & until grep -q 'holding\\|login' '" + out + "/" + way + "'; do sleep 0.1; done; " +
                  pressure + "slow-headers --unverified --host " + far.nearAddress + " --sources " + sources +
                  " --count 60 --every 1 --seconds 4 > '" + out + "/stranger-" + way + "' 2>&1; wait; sleep 1; ";
    Support::writeFile(store.dir() / "inside.sh", script);
    far.runInside({"sh", store.dir() / "inside.sh"});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    for (const std::string way : {"login", "token"}) {
        SCOPED_TRACE(way);
        const std::string stranger = Support::readFile(store.dir() / ("stranger-" + way));
        const QJsonObject strangers = Support::lastJsonLine(stranger);
        EXPECT_GT(strangers["refused"].toInt() + strangers["opened"].toInt() - strangers["open"].toInt(), 0)
            << "the stranger went beyond the unproved share: " << stranger;
        const std::string user = Support::readFile(store.dir() / way);
        const QJsonObject answer = Support::lastJsonLine(user);
        EXPECT_EQ(answer["login"].toInt(), 200) << user;
        EXPECT_EQ(answer["status"].toInt(), 200) << user << store.log().substr(0, 2000);
    }
}

// Another account's 200 connections, each holding 60 KiB of a request's headers without their end: they hold that
// account's 8 MiB of unfinished headers and no more, those beyond it are answered 503 and closed, and another's
// requests are answered meanwhile.
TEST_F(StoreUnderPressure, oneAccountsUnfinishedHeadersHoldItsShareOfTheHeaderBudgetAndTheRestAreRefused)
{
    const Support::TestAccount other("vxslong");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start("");
    const std::unique_ptr<Support::Process> heavy =
        scenarioAs(other, "long-headers", {"--unverified", "--count", "200", "--seconds", "3"});
    ASSERT_TRUE(heavy->waitForOutput("holding")) << heavy->output();
    EXPECT_LT(scenario("answered", {"--seconds", "2"})["slowest"].toDouble(), 1.0 * Support::sanitizerSlowdown);
    ASSERT_EQ(heavy->wait().exitCode, 0) << heavy->output();
    const QJsonObject held = Support::lastJsonLine(heavy->output());
    EXPECT_EQ(held["made"].toInt(), 200) << heavy->output();
    // 8 MiB holds 136 requests' 61,467 bytes of headers.
    EXPECT_LE(held["open"].toInt(), 136) << heavy->output();
    EXPECT_GT(held["open"].toInt(), 100) << heavy->output();
    // Those that were refused while they sent may have missed their answer.
    EXPECT_EQ(held["refused"].toInt() + held["closed"].toInt(), 200 - held["open"].toInt()) << heavy->output();
    EXPECT_GT(held["refused"].toInt(), 0) << heavy->output();
}

// A request that no login sent, whose path fills its headers' 64 KiB, goes into the store's log as a line of a few
// kilobytes and says how much of it was left out: written whole, each such request wrote its 60,000 characters.
TEST_F(StoreUnderPressure, aLongPathThatAnyoneSendsIsCutInTheLog)
{
    start("");
    const std::string path = "/api/8/" + std::string(60000, 'x');
    const std::string status = store.curl({"-o", "/dev/null", "-w", "%{http_code}", store.url() + path}).output;
    EXPECT_EQ(status.substr(0, 1), "4") << status;
    ASSERT_TRUE(Support::waitUntil([&] { return store.log().find("/api/8/xxxxxxxx") != std::string::npos; }))
        << store.log().substr(0, 2000);
    EXPECT_THAT(store.log(), testing::HasSubstr("xxx... (51815 characters more)"));
    std::istringstream log(store.log());
    for (std::string line; std::getline(log, line);)
        EXPECT_LT(line.size(), 20000u) << line.substr(0, 200);
}

// Another account with no login of the store asks for a path of 8,000 characters over and over on 64 connections, each
// answered 404: its lines take 256 KiB of the log in their minute, one line says that the rest are passed over, and
// once the minute is out one line tells how many. (Each request wrote a line of 8 KB before, 132 MB a second.)
TEST_F(StoreUnderPressure, oneAccountsRequestsTakeItsShareOfTheLogAndTheRestAreCounted)
{
    const Support::TestAccount other("vxslogs");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start("");
    const std::unique_ptr<Support::Process> flood = scenarioAs(
        other, "long-paths", {"--unverified", "--count", "64", "--kib", "8", "--seconds", "5"});
    ASSERT_EQ(flood->wait().exitCode, 0) << flood->output();
    const QJsonObject found = Support::lastJsonLine(flood->output());
    const int answered = found["answered"].toInt();
    EXPECT_EQ(found["statuses"].toObject()["404"].toInt(), answered) << flood->output();
    ASSERT_GT(answered, 100) << "more than the share holds";
    const std::string caller = "account " + std::to_string(other.uid);
    const std::string told = "about " + caller + " in the minute from its first";
    ASSERT_TRUE(Support::waitUntil([&] { return store.log().find(told) != std::string::npos; }))
        << store.log().substr(0, 4000);
    std::istringstream log(store.log());
    std::size_t bytes = 0, written = 0, passed = 0, spent = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find(" GET /AAAA") != std::string::npos) {
            bytes += line.size() + 1;
            ++written;
        } else if (line.find(told) != std::string::npos) {
            passed = std::stoul(line.substr(line.find("Passed over ") + 12));
        } else if (line.find("The lines about " + caller + " pass") != std::string::npos) {
            ++spent;
        }
    }
    EXPECT_LT(bytes, 256u * 1024 + 32 * 1024) << "bytes of the log about " << caller;
    EXPECT_EQ(spent, 1u);
    EXPECT_EQ(written + passed, static_cast<std::size_t>(answered)) << "every request written or counted";
    EXPECT_EQ(store.stop(), 0);
}

// The connections that strangers hold leave the store the descriptors that its files and its database need: a user
// who is logged in still sends and reads a file meanwhile.
TEST_F(StoreUnderPressure, atTheDescriptorLimitItIdlesAndServesAgainWhenDescriptorsFree)
{
    ASSERT_EQ(store.addUser("alice", "alice's own", "3,6"), 0);
    start("", {"prlimit", "--nofile=64", "--"});
    const QJsonObject found =
        scenario("descriptor-limit", {"--count", "300", "--seconds", "3", "--login",
                                      R"({"user": "alice", "password": "alice's own", "application": "test"})"});
    if (Support::measuresResources) {
        EXPECT_LT(found["share"].toDouble(), 0.1);
    }
    EXPECT_TRUE(found["resumed"].toBool()) << store.log();
    const QJsonObject user = found["user"].toObject();
    EXPECT_EQ(user["new_file"].toInt(), 200) << store.log();
    EXPECT_EQ(user["upload"].toInt(), 200) << store.log();
    EXPECT_EQ(user["download"].toInt(), 200);
    EXPECT_TRUE(user["same"].toBool()) << user["error"].toString().toStdString();
}

} // namespace

namespace {

// What the store agrees to, asked by openssl's own client for one suite at a time: TLS 1.3, and of TLS 1.2 only the
// suites with a key agreed afresh (ECDHE, DHE) that seal what they carry. The store offered a key exchange by its RSA
// key, and CBC with SHA-1, besides.
TEST_F(StoreUnderPressure, onlySuitesWithForwardSecrecyAndSealedRecordsAreAgreed)
{
    start("");
    struct Offer {
        std::vector<std::string> options;
        bool agreed;
    };
    const std::vector<Offer> offers{
        {{"-tls1_3"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, true},
        {{"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, false}, // no DH parameters: ECDHE alone is agreed
        {{"-tls1_2", "-cipher", "AES256-GCM-SHA384"}, false},      // the server's RSA key carries the secret
        {{"-tls1_2", "-cipher", "AES128-SHA"}, false},             // and CBC with SHA-1
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA"}, false},   // fresh keys, CBC with SHA-1
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256"}, false} // fresh keys, CBC
    };
    for (const Offer& offer : offers) {
        std::vector<std::string> command{"sh", "-c",
                                         "echo | openssl s_client -connect 127.0.0.1:" + std::to_string(store.port()) +
                                             " -CAfile " + store.certificate() + " -verify_return_error"};
        for (const std::string& option : offer.options)
            command.back() += " " + option;
        command.back() += " 2>&1";
        const Support::ProcessResult result = Support::run(command);
        const bool agreed = result.output.find("Verification: OK") != std::string::npos &&
                            result.output.find("Cipher is (NONE)") == std::string::npos;
        EXPECT_EQ(agreed, offer.agreed) << command.back() << "\n" << result.output.substr(0, 3000);
    }
}

} // namespace
