// The store under idle, slow, unauthenticated and pipelining clients, judged from outside by a Python client that
// reads the server's memory and processor time in /proc.
#include "ModelStore/StoreServerRun.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"

#include <QJsonArray>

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
}

TEST_F(StoreUnderPressure, halfSentBodiesWithoutALoginHoldLittleMemoryAndDelayNoOne)
{
    start("");
    const QJsonObject found = scenario("half-bodies", {"--count", "200", "--seconds", "3"});
    EXPECT_LT(found["resident"].toDouble(), 100) << store.log();
    EXPECT_LT(found["slowest"].toDouble(), 1.0);
    // The small bodies wait within their time-out; the large ones were refused before they were read.
    EXPECT_EQ(found["held_open"].toInt(), 100);
}

TEST_F(StoreUnderPressure, idleAndSlowConnectionsAreClosedByTheTimeOuts)
{
    start("IdleTimeout=1\nHeaderTimeout=1.5\n");
    const QJsonObject found = scenario("idle-and-slow", {"--count", "1500", "--seconds", "4"});
    EXPECT_EQ(found["opened"].toInt(), 1500);
    EXPECT_EQ(found["still_open"].toInt(), 0);
    EXPECT_LT(found["slowest"].toDouble(), 1.0);
}

TEST_F(StoreUnderPressure, aFullAddressIsRefusedWhileOthersAreServed)
{
    start("MaxConnectionsPerAddress=5\n");
    const QJsonObject found = scenario("per-address", {"--count", "8"});
    EXPECT_EQ(found["closed"].toInt(), 3);
}

TEST_F(StoreUnderPressure, atTheDescriptorLimitItIdlesAndServesAgainWhenDescriptorsFree)
{
    start("", {"prlimit", "--nofile=64", "--"});
    const QJsonObject found = scenario("descriptor-limit", {"--count", "300", "--seconds", "3"});
    EXPECT_LT(found["share"].toDouble(), 0.1);
    EXPECT_TRUE(found["resumed"].toBool()) << store.log();
}

} // namespace
