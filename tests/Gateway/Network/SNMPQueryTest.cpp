// SNMP requests against a simulated agent on a loopback port, compared with what net-snmp's own snmpget and snmpwalk
// read from it, over both versions.
#include "Gateway/Network/SNMPQuery.h"

#include "SimulatedAgent.h"
#include "Foundation/FileSystem/Environment.h"
#include "Support/Environment.h"
#include "Support/Process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>

using namespace Gateway;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

namespace {

// The objects of the simulated agent: type codes are BER's (2 INTEGER, 4 OCTET STRING, 65 Counter32).
constexpr const char* records = R"(1.3.6.1.2.1.1.1.0|4|Test agent description
1.3.6.1.2.1.1.5.0|4|rack-host-1
1.3.6.1.2.1.1.6.0|4|Room 2
1.3.6.1.4.1.99999.1.1.1|2|215
1.3.6.1.4.1.99999.1.1.2|2|-5
1.3.6.1.4.1.99999.1.1.3|4|23.5 C
1.3.6.1.4.1.99999.1.1.4|4|n/a
1.3.6.1.4.1.99999.1.2.1|65|12
1.3.6.1.4.1.99999.2.4294967295.0|4|beyond 31 bits
)";

using SNMPTest::freeUdpPort;
using SNMPTest::SimulatedAgent;

/// The values that net-snmp's own program prints for `oid`, without the quotes of texts.
std::vector<std::string> valuesRead(const std::string& program, const std::string& version, const std::string& address,
                                    const std::string& oid, const std::string& format = "-Oqv")
{
    const Support::ProcessResult result = Support::run({program, "-v" + version, "-c", "public", format, address, oid});
    std::vector<std::string> values;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        values.push_back(line.size() >= 2 && line.front() == '"' ? line.substr(1, line.size() - 2) : line);
    return values;
}

class SNMPQueryTest : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        try {
            agent_ = new SimulatedAgent(std::map<std::string, std::string>{{"public", records}});
        } catch (const std::exception& e) {
            startError_ = e.what();
        }
    }
    // A simulator that does not start fails every test, rather than skipping it.
    void SetUp() override { ASSERT_TRUE(agent_) << startError_; }
    static void TearDownTestSuite()
    {
        delete agent_;
        agent_ = nullptr;
    }
    // Half a second: a time-out that loses its fraction would make every request fail.
    SNMPQuery query() const { return {agent_->address(), GetParam(), "public", 0.5}; }

    static SimulatedAgent* agent_;
    static std::string startError_;
};

SimulatedAgent* SNMPQueryTest::agent_ = nullptr;
std::string SNMPQueryTest::startError_;

TEST_P(SNMPQueryTest, scalarsEqualWhatSnmpgetReads)
{
    SNMPQuery snmp = query();
    ASSERT_TRUE(snmp.isOpen());
    std::string error;
    for (const char* oid : {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0"})
        EXPECT_THAT(std::vector{snmp.getStringValue(oid, error)},
                    testing::Eq(valuesRead("snmpget", GetParam(), agent_->address(), oid)))
            << oid;
    EXPECT_EQ(snmp.getSysName(error), "rack-host-1");
    EXPECT_EQ(snmp.getSysDescr(error), "Test agent description");
    EXPECT_EQ(error, "");

    // One text only: the next object lies outside the scalar's subtree.
    std::vector<std::string> texts;
    const SNMPOid name = SNMPQuery::parseOID(".1.3.6.1.2.1.1.5.0");
    EXPECT_TRUE(snmp.getSNMPStringValue(name, name, texts, error));
    EXPECT_THAT(texts, ElementsAre("rack-host-1"));
}

TEST_P(SNMPQueryTest, aColumnWalksEveryRowAsSnmpwalkDoes)
{
    SNMPQuery snmp = query();
    const SNMPOid column = SNMPQuery::parseOID("1.3.6.1.4.1.99999.1.1");
    std::string error;
    std::vector<std::string> texts;
    EXPECT_TRUE(snmp.getSNMPStringValue(column, column, texts, error));
    EXPECT_EQ(texts, valuesRead("snmpwalk", GetParam(), agent_->address(), "1.3.6.1.4.1.99999.1.1"));

    // "n/a" holds no number and gives no value, where it was once recorded as 0. The identifiers are printed as
    // snmpwalk prints them.
    std::vector<SNMPNumericValue> values;
    EXPECT_TRUE(snmp.getSNMPNumericValue(column, column, values, error));
    std::vector<std::string> names;
    for (const SNMPNumericValue& value : values)
        names.push_back(value.first);
    const std::vector<std::string> lines =
        valuesRead("snmpwalk", GetParam(), agent_->address(), "1.3.6.1.4.1.99999.1.1", "-Oq");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(names, ElementsAre(lines[0].substr(0, lines[0].find(' ')), lines[1].substr(0, lines[1].find(' ')),
                                   lines[2].substr(0, lines[2].find(' '))));
    EXPECT_THAT(values, ElementsAre(Pair(testing::_, 215.0), Pair(testing::_, -5.0), Pair(testing::_, 23.5)));
    EXPECT_EQ(error, "");
}

TEST_P(SNMPQueryTest, typesWithoutAValueGiveAMessage)
{
    SNMPQuery snmp = query();
    const SNMPOid counters = SNMPQuery::parseOID("1.3.6.1.4.1.99999.1.2");
    std::string error;
    std::vector<std::string> texts;
    EXPECT_FALSE(snmp.getSNMPStringValue(counters, counters, texts, error));
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(error, "Failed to get a string value.");
    error.clear();
    std::vector<SNMPNumericValue> values;
    EXPECT_FALSE(snmp.getSNMPNumericValue(counters, counters, values, error));
    // Version 1 answers the column with noSuchName, and the walk from there has its own spelling.
    EXPECT_EQ(error, GetParam() == "1" ? "Failed to get a numberical value."
                                                     : "Failed to get a numerical value.");
}

TEST_P(SNMPQueryTest, subIdentifiersUseAll32Bits)
{
    SNMPQuery snmp = query();
    std::string error;
    EXPECT_EQ(snmp.getStringValue("1.3.6.1.4.1.99999.2.4294967295.0", error), "beyond 31 bits") << error;
}

INSTANTIATE_TEST_SUITE_P(Versions, SNMPQueryTest, testing::Values("1", "2c"));

TEST(SNMPQuery, parsesIdentifierTexts)
{
    struct Case {
        const char* text;
        SNMPOid oid;
    };
    const Case cases[] = {
        {"1.3.6.1.2.1.1.5.0", {1, 3, 6, 1, 2, 1, 1, 5, 0}},
        {".1.3.6.1.2.1.1.5.0", {1, 3, 6, 1, 2, 1, 1, 5, 0}},
        {"1..3", {1, 3}},
        {"1.x.3", {1, 0, 3}},
        {"1. 7.9abc", {1, 7, 9}},
        {"1.4294967295", {1, 4294967295u}},
        {"1.4294967296", {1, 0}},
        {"1.-5", {1, 0}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SNMPQuery::parseOID(c.text), c.oid) << c.text;
}

TEST(SNMPQuery, findsTheMibFilesBesideTheProgramOrInTheDevelopmentTree)
{
    const Support::ScopedVariable root("KV_ORVIX_DEV_ROOT", "/work/tree/source");
    {
        const Support::ScopedVariable studio("KV_ORVIX_DEV_STUDIO", std::nullopt);
        EXPECT_EQ(SNMPQuery::mibDirectory(), FileSystem::getApplicationDirectory() + "/mibs");
    }
    const Support::ScopedVariable studio("KV_ORVIX_DEV_STUDIO", "1");
    EXPECT_EQ(SNMPQuery::mibDirectory(), "/work/tree/tools/net-snmp/mibs");
}

TEST(SNMPQuery, keepsTheFractionOfTheTimeout)
{
    EXPECT_EQ(SNMPQuery::timeoutMicroseconds(0.5), 500000);
    EXPECT_EQ(SNMPQuery::timeoutMicroseconds(1.9), 1900000);
    EXPECT_EQ(SNMPQuery::timeoutMicroseconds(0.2), 200000);
}

TEST(SNMPQuery, aSilentAgentTimesOut)
{
    const auto start = std::chrono::steady_clock::now();
    SNMPQuery snmp("127.0.0.1:" + std::to_string(freeUdpPort()), "2c", "public", 0.2);
    std::string error;
    EXPECT_EQ(snmp.getSysName(error), "");
    EXPECT_EQ(error, "Timeout: No Response");
    // The library's retries at 0.2 s each, far below a second's time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(SNMPQuery, aWalkThatGoesBackEnds)
{
    const int port = freeUdpPort();
    Support::Process agent({"/usr/bin/python3", NETWORK_TEST_DIR "/backward_agent.py", std::to_string(port)});
    ASSERT_TRUE(agent.waitForOutput("ready")) << agent.output();
    for (const char* version : {"1", "2c"}) {
        SNMPQuery snmp("127.0.0.1:" + std::to_string(port), version, "public", 1.0);
        const SNMPOid table = SNMPQuery::parseOID("1.3.6.1.4.1.99999.1");
        std::string error;
        std::vector<SNMPNumericValue> values;
        EXPECT_TRUE(snmp.getSNMPNumericValue(table, table, values, error));
        EXPECT_THAT(values, ElementsAre(Pair("iso.3.6.1.4.1.99999.1.1", 7.0), Pair("iso.3.6.1.4.1.99999.1.2", 7.0)));
        EXPECT_THAT(error, HasSubstr("does not follow"));
    }
}

// An agent decides how long its subtree is: one whose subtree never ends, with large values or with none, ends the
// walk at the bounds, with what it collected and a message, where the walk once went on for ever.
TEST(SNMPQuery, aSubtreeWithoutEndIsBounded)
{
    for (const int size : {30000, 0}) {
        const int port = freeUdpPort();
        Support::Process agent({"/usr/bin/python3", NETWORK_TEST_DIR "/endless_agent.py", std::to_string(port),
                                std::to_string(size)});
        ASSERT_TRUE(agent.waitForOutput("ready")) << agent.output();
        SNMPQuery snmp("127.0.0.1:" + std::to_string(port), "2c", "public", 2.0);
        const SNMPOid table = SNMPQuery::parseOID("1.3.6.1.4.1.99999");
        std::string error;
        std::vector<std::string> texts;
        EXPECT_EQ(snmp.getSNMPStringValue(table, table, texts, error), size > 0) << size;
        EXPECT_THAT(error, HasSubstr("the walk ends there")) << size;
        std::size_t bytes = 0;
        for (const std::string& text : texts)
            bytes += text.size();
        if (size > 0) {
            EXPECT_GT(bytes, SNMPQuery::mostWalkBytes);
            EXPECT_LE(bytes, SNMPQuery::mostWalkBytes + static_cast<std::size_t>(size) + 16);
        } else {
            EXPECT_TRUE(texts.empty());
        }
    }
}

} // namespace
