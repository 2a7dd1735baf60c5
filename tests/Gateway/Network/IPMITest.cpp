// IPMI discovery and monitoring through a script that stands for ipmiutil, first on the search path: it prints the
// outputs that the parsers must read, and records how it was started.
#include "Gateway/Network/IPMIDiscover.h"
#include "Gateway/Network/IPMIMonitor.h"
#include "Gateway/Network/ServerNameList.h"

#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Gateway;
using testing::HasSubstr;
using testing::Not;

namespace {

class IPMITest : public testing::Test {
protected:
    std::string log() const { return Support::readFile(dir_ / "log"); }

    Support::TempDir dir_;
    Support::ScopedVariable path_{"PATH", std::string(NETWORK_TEST_DIR) + ":" + std::getenv("PATH")};
    Support::ScopedVariable log_{"IPMI_FAKE_LOG", dir_ / "log"};
    Support::ScopedVariable mode_{"IPMI_FAKE", std::nullopt};
};

TEST_F(IPMITest, discoverReadsTheThirdFieldOfEachLine)
{
    ServerNameList hosts;
    std::string rangeError;
    hosts.addAddressRange("10.0.0.1", "10.0.0.2", rangeError);
    IPMIDiscover discover;
    discover.setHosts(hosts);
    discover.setRange("10.0.0.7", "10.0.0.7");
    QString error;
    EXPECT_TRUE(discover.discover({}, error));
    QStringList found;
    discover.getFoundAddresses(found);
    // Each run: its error stream's line has no three fields; "found" gives the address, "no address" an empty one.
    EXPECT_EQ(found, (QStringList{"10.0.0.1", "", "10.0.0.2", "", "10.0.0.7", ""}));
    EXPECT_EQ(error.count("warning: one host did not answer\n"), 3);
    // The range of one address has no end.
    EXPECT_THAT(log(), HasSubstr("discover -b 10.0.0.7 \n"));
    discover.setRange("10.0.0.7", "10.0.0.9");
    discover.discover({}, error);
    EXPECT_THAT(log(), HasSubstr("discover -b 10.0.0.7 -e 10.0.0.9 \n"));

    // A stop once the first host was searched leaves the second host and the range unsearched.
    Support::writeFile(dir_ / "log", "");
    IPMIDiscover stopped;
    stopped.setHosts(hosts);
    stopped.setRange("10.0.0.7", "10.0.0.9");
    stopped.discover([&] { return log().find("discover -b 10.0.0.1") != std::string::npos; }, error);
    EXPECT_THAT(log(), HasSubstr("discover -b 10.0.0.1 \n"));
    EXPECT_THAT(log(), Not(HasSubstr("10.0.0.2")));
    EXPECT_THAT(log(), Not(HasSubstr("10.0.0.7")));
}

TEST_F(IPMITest, deviceInfoKeepsThePasswordOffTheCommandLine)
{
    IPMIDiscover discover;
    QMap<QString, QString> info;
    EXPECT_TRUE(discover.readDeviceInfo("10.0.0.5", "admin", "s3cret-word", info));
    EXPECT_EQ(info, (QMap<QString, QString>{{"Manufacturer", "Maker Inc."},
                                            {"Model", "X2"},
                                            {"Hardware ID", "00:11:22:33:44:55"},
                                            {"Device Type", "IT Equipment"}}));
    EXPECT_EQ(discover.activationError(), "session refused");

    const std::string runs = log();
    EXPECT_THAT(runs, HasSubstr("fru -N 10.0.0.5 -U admin -E -V 2 -b \npassword=s3cret-word\n"));
    EXPECT_THAT(runs, HasSubstr("lan -N 10.0.0.5 -U admin -E -V 2 -c \npassword=s3cret-word\n"));
    // The command lines, as /proc gave them, hold no password: it is only in the two environments.
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = runs.find(text); at != std::string::npos; at = runs.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("s3cret-word"), 2u);
    EXPECT_EQ(count("password=s3cret-word\n"), 2u);
    EXPECT_EQ(qEnvironmentVariable("IPMI_PASSWORD"), "");
}

TEST_F(IPMITest, monitorKeepsTheReadingsThatAreOK)
{
    IPMIMonitor monitor({});
    monitor.setTarget("10.0.0.5", "admin", "s3cret-word");
    monitor.start(QThread::LowPriority);
    ASSERT_TRUE(monitor.wait(60000));
    QList<IPMISensorReading> readings;
    monitor.getReadings(readings);
    ASSERT_EQ(readings.size(), 2);
    EXPECT_EQ(readings[0].type, "Temperature");
    EXPECT_EQ(readings[0].name, "CPU Temp");
    EXPECT_EQ(readings[0].reading, "45.00 degrees C");
    EXPECT_EQ(readings[1].name, "5V");
    EXPECT_EQ(readings[1].reading, "5.02 Volts");
    EXPECT_EQ(monitor.errorText(), "second");
    EXPECT_THAT(log(), HasSubstr("sensor -N 10.0.0.5 -U admin -E -V 2 -s \npassword=s3cret-word\n"));
}

TEST_F(IPMITest, aStopKillsARunningTool)
{
    Support::ScopedVariable mode("IPMI_FAKE", "hang");
    bool stop = false;
    const auto started = std::chrono::steady_clock::now();
    IPMIMonitor monitor([&] { return stop; });
    monitor.setTarget("10.0.0.5", "admin", "pw");
    monitor.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    ASSERT_TRUE(monitor.wait(10000));
    QList<IPMISensorReading> readings;
    monitor.getReadings(readings);
    EXPECT_TRUE(readings.isEmpty()); // even though the tool had printed one
    EXPECT_EQ(monitor.errorText(), "");

    IPMIDiscover discover;
    discover.setRange("10.0.0.1", "10.0.0.9");
    QString error;
    int asked = 0;
    discover.discover([&] { return ++asked > 1; }, error);
    QStringList found;
    discover.getFoundAddresses(found);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(IPMITest, aQueryThatDoesNotEndIsKilled)
{
    Support::ScopedVariable mode("IPMI_FAKE", "hang");
    const auto started = std::chrono::steady_clock::now();
    const IPMIToolOutput output = runIPMITool({{"sensor"}, {}, {}, std::chrono::milliseconds(1500)});
    EXPECT_FALSE(output.finished);
    EXPECT_THAT(output.failure, HasSubstr("did not end within 1 s"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(IPMITest, aMissingToolIsReported)
{
    Support::ScopedVariable path("PATH", dir_.path());
    IPMIDiscover discover;
    discover.setRange("10.0.0.1", "");
    QString error;
    EXPECT_FALSE(discover.discover({}, error));
    EXPECT_THAT(error.toStdString(), HasSubstr("ipmiutil could not be started"));

    IPMIMonitor monitor({});
    monitor.setTarget("10.0.0.5", "admin", "pw");
    monitor.start();
    ASSERT_TRUE(monitor.wait(60000));
    EXPECT_THAT(monitor.errorText().toStdString(), HasSubstr("ipmiutil could not be started"));

    IPMIDiscover nothing;
    error.clear();
    EXPECT_TRUE(nothing.discover({}, error));
    EXPECT_EQ(error, "");
}

} // namespace
