// The network data sources through the kit: SNMP and SmarRack against simulated agents, each on a loopback address of
// its own at the standard port; ping against loopback addresses; IPMI through the script that stands for ipmiutil;
// browsing on a scripted tree; the push source and the registry.
#include "Gateway/Network/NetworkSources.h"

#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/DataSourceConfig.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/GatewayTypes.h"
#include "Gateway/Network/ServerNameList.h"
#include "SimulatedAgent.h"
#include "Support/Environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <random>
#include <regex>
#include <thread>

using namespace Gateway;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pair;

namespace {

EntityModel::DataFactory& factory()
{
    static EntityModel::DataFactory definitions{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                                 Support::sourcePath("config/MeasuredDataDefinition.xml")}};
    return definitions;
}

/// A loopback address that no other test of this run uses: 127.R.R.R.
std::string ownLoopbackAddress()
{
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> part(2, 250);
    return "127." + std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
           std::to_string(part(random));
}

constexpr const char* agentRecords = R"(1.3.6.1.2.1.1.1.0|4|Rack PDU model 7
1.3.6.1.2.1.1.5.0|4|pdu-7
1.3.6.1.4.1.99999.1.1.1|2|215
1.3.6.1.4.1.99999.1.1.2|2|1200
1.3.6.1.4.1.99999.3.1.1|2|100
1.3.6.1.4.1.99999.3.1.2|2|200
1.3.6.1.4.1.99999.3.1.3|2|300
1.3.6.1.4.1.99999.4.1|4|n/a
1.3.6.1.4.1.99999.9.1.0|4|yes
1.3.6.1.4.1.99999.9.2.0|4|pdu-by-template
)";

// Slot 10 and height 2; a row whose name is empty and whose height has no digits; a second table index.
constexpr const char* smarRackRecords = R"(1.3.6.1.2.1.1.1.0|4|SmarRack controller
1.3.6.1.2.1.1.5.0|4|SmartRackPro
1.3.6.1.4.1.48719.1.1.1.13.0|4|Digitalor
1.3.6.1.4.1.48719.1.1.1.14.0|4|SR-42
1.3.6.1.4.1.48719.1.1.1.15.0|4|Hall A
1.3.6.1.4.1.48719.1.1.2.1.1.2.1.1|4|10
1.3.6.1.4.1.48719.1.1.2.1.1.2.1.2|4|5
1.3.6.1.4.1.48719.1.1.2.1.1.2.2.1|4|30
1.3.6.1.4.1.48719.1.1.2.1.1.3.1.1|4|server-a
1.3.6.1.4.1.48719.1.1.2.1.1.3.1.2|4|
1.3.6.1.4.1.48719.1.1.2.1.1.3.2.1|4|switch-c
1.3.6.1.4.1.48719.1.1.2.1.1.4.1.1|4|2
1.3.6.1.4.1.48719.1.1.2.1.1.4.1.2|4|x
1.3.6.1.4.1.48719.1.1.2.1.1.4.2.1|4|1
1.3.6.1.4.1.48719.1.1.2.1.1.8.1.1|4|Maker
1.3.6.1.4.1.48719.1.1.2.1.1.9.1.1|4|M1
1.3.6.1.4.1.48719.1.1.2.1.1.10.1.1|4|label-a
1.3.6.1.4.1.48719.1.1.2.1.1.10.1.2|4|label-b
1.3.6.1.4.1.48719.1.1.2.1.1.10.2.1|4|label-c
)";

constexpr const char* notRackRecords = R"(1.3.6.1.2.1.1.1.0|4|Almost a rack
1.3.6.1.2.1.1.5.0|4x|536d6172745261636b50726f20
)";

/// A "Data Source" of the type, with its SNMP options for the range from `start` to `end`.
class Options {
public:
    Options(const char* type, const std::string& start, const std::string& end)
        : root_(factory().createNewEntity(Gateway_Project_t))
    {
        EntityModel::EntityEditor::initialise(&factory());
        source_ = &root_->link(Data_Sources_t).insert(factory().createNewEntity(Data_Source_t, "Lab source"));
        source_->setValue(Data_Source_Type_t, type);
        source_->setValue(EntityModel::TypeRef("Room Name"), "Lab");
        source_->setValue(EntityModel::TypeRef("Start IP Address"), start);
        source_->setValue(EntityModel::TypeRef("End IP Address"), end);
        snmp_ = &source_->link(EntityModel::TypeRef("SNMPDiscoveryOptions"))
                     .insert(factory().createNewEntity(EntityModel::TypeRef("SNMP Discovery Options")));
        snmp_->setValue(EntityModel::TypeRef("Start IP Address"), start);
        snmp_->setValue(EntityModel::TypeRef("End IP Address"), end);
        snmp_->setValue(EntityModel::TypeRef("SNMP Timeout"), "0.3");
    }
    ~Options() { EntityModel::EntityEditor::initialise(nullptr); }

    EntityModel::Entity& source() const { return *source_; }
    EntityModel::Entity& snmp() const { return *snmp_; }
    EntityModel::Entity* addTemplate(const std::string& name, const std::string& mapping)
    {
        EntityModel::Entity& made = root_->link(EntityModel::TypeRef("SNMP Templates"))
                                        .insert(factory().createNewEntity(EntityModel::TypeRef("SNMP Template"), name));
        made.setValue(EntityModel::TypeRef("Template Mapping ObjectId"), mapping);
        made.setValue(EntityModel::TypeRef("Device Type"), "PDU");
        templates_.push_back(&made);
        return &made;
    }
    EntityModel::Entity& addMapping(EntityModel::Entity& tmpl, const std::string& name,
                                    const std::vector<std::pair<const char*, std::string>>& values)
    {
        EntityModel::Entity& made = tmpl.link(EntityModel::TypeRef("ObjectID Mappings"))
                                        .insert(factory().createNewEntity(EntityModel::TypeRef("ObjectID Map"), name));
        for (const auto& [attribute, value] : values)
            made.setValue(EntityModel::TypeRef(attribute), value);
        return made;
    }
    std::vector<EntityModel::Entity*>& templates() { return templates_; }

private:
    EntityModel::EntityPtr root_;
    EntityModel::Entity* source_ = nullptr;
    EntityModel::Entity* snmp_ = nullptr;
    std::vector<EntityModel::Entity*> templates_;
};

std::vector<QString> deviceNames(const IntegrationKit::RealTimeDataSource& source)
{
    std::vector<QString> names;
    for (const IntegrationKit::DiscoveredDevice& record : source.getDiscoveredItems().devices())
        names.push_back(record.device->getDeviceName());
    return names;
}

const MonitorSeries& seriesOf(const Device& device, const QString& name)
{
    static const MonitorSeries none;
    const auto found = device.getMonitorSeries().find(name);
    return found == device.getMonitorSeries().end() ? none : found->second;
}

class AgentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            agent_ = new SNMPTest::SimulatedAgent(std::map<std::string, std::string>{{"public", agentRecords}},
                                                  ownLoopbackAddress());
            rack_ = new SNMPTest::SimulatedAgent(std::map<std::string, std::string>{{"public", smarRackRecords}},
                                                 ownLoopbackAddress());
            notRack_ = new SNMPTest::SimulatedAgent(std::map<std::string, std::string>{{"public", notRackRecords}},
                                                    ownLoopbackAddress());
        } catch (const std::exception& e) {
            startError_ = e.what();
        }
    }
    static void TearDownTestSuite()
    {
        for (SNMPTest::SimulatedAgent** each : {&agent_, &rack_, &notRack_}) {
            delete *each;
            *each = nullptr;
        }
    }
    void SetUp() override { ASSERT_TRUE(agent_ && rack_ && notRack_) << startError_; }

    static SNMPTest::SimulatedAgent* agent_;
    static SNMPTest::SimulatedAgent* rack_;
    static SNMPTest::SimulatedAgent* notRack_;
    static std::string startError_;
};

SNMPTest::SimulatedAgent* AgentTest::agent_ = nullptr;
SNMPTest::SimulatedAgent* AgentTest::rack_ = nullptr;
SNMPTest::SimulatedAgent* AgentTest::notRack_ = nullptr;
std::string AgentTest::startError_;

TEST_F(AgentTest, snmpDiscoveryGivesTheFirstMatchingTemplateAndReadsTheAgent)
{
    Options options("SNMP", agent_->host(), agent_->host());
    options.addTemplate("B", "1.3.6.1.4.1.99999.9.1.0");
    options.addTemplate("0 never tested", "");
    EntityModel::Entity* a = options.addTemplate("A", ".1.3.6.1.4.1.99999.9.1.0");
    a->setValue(EntityModel::TypeRef("Device Name ObjectId"), "1.3.6.1.4.1.99999.9.2.0");
    SNMPRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    source.cloneTemplates(options.templates());

    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    const auto& items = source.getDiscoveredItems();
    ASSERT_EQ(items.groups().size(), 1u);
    EXPECT_EQ(items.groups()[0].name, "Lab");
    EXPECT_EQ(items.groups()[0].groupType, "Room");
    ASSERT_EQ(items.devices().size(), 1u) << error;
    const Device& device = *items.devices()[0].device;
    EXPECT_EQ(device.getSNMPTemplate(), "A");
    EXPECT_EQ(device.getDeviceName(), "pdu-by-template");
    EXPECT_EQ(device.getDeviceIp().toStdString(), agent_->host());
    EXPECT_THAT(device.getExtraValues(), testing::IsSupersetOf({Pair(QString("Model"), QString("Rack PDU model 7")),
                                                                Pair(QString("Device Type"), QString("PDU"))}));
    EXPECT_EQ(items.devices()[0].ownerKind, "Room");
}

TEST_F(AgentTest, snmpDiscoveryOfASilentHostLeavesOneMessagePerTestedTemplateAndTheProbes)
{
    // No agent on this address: each of the two tested templates and the probe time out.
    Options options("SNMP", ownLoopbackAddress(), "");
    options.snmp().setValue(EntityModel::TypeRef("End IP Address"),
                            options.snmp().text(EntityModel::TypeRef("Start IP Address")));
    options.snmp().setValue(EntityModel::TypeRef("SNMP Timeout"), "0.1");
    options.addTemplate("A", "1.3.6.1.4.1.99999.9.1.0");
    options.addTemplate("B", "1.3.6.1.4.1.99999.9.1.0");
    SNMPRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    source.cloneTemplates(options.templates());
    std::string error;
    // No host answered: the discovery found nothing, and fails saying so.
    EXPECT_FALSE(source.discoverDevices(nullptr, error));
    EXPECT_TRUE(source.getDiscoveredItems().devices().empty());
    // Under the host's address, which a range of many would otherwise leave the reader to guess.
    EXPECT_EQ(error, "No host answered (1 asked): " + options.snmp().text(EntityModel::TypeRef("Start IP Address")) +
                         ": Timeout: No ResponseTimeout: No ResponseTimeout: No Response\n");
}

// A name that does not resolve is no host: no template asks anyone for it, and it leaves no message.
TEST_F(AgentTest, snmpDiscoveryPassesOverANameWithoutAnAddress)
{
    Options options("SNMP", "", "");
    options.snmp().setValue(EntityModel::TypeRef("IP Definition Type"), "DNS Names");
    options.snmp().setValue(EntityModel::TypeRef("DNS Names"), "no-such-host.invalid\n" + agent_->host());
    options.snmp().setValue(EntityModel::TypeRef("SNMP Timeout"), "0.1");
    options.addTemplate("A", "1.3.6.1.4.1.99999.9.1.0");
    SNMPRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    source.cloneTemplates(options.templates());
    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(source.getDiscoveredItems().devices().size(), 1u);
    const Device& device = *source.getDiscoveredItems().devices()[0].device;
    EXPECT_EQ(device.getDeviceIp().toStdString(), agent_->host());
    EXPECT_EQ(device.getSNMPTemplate(), "A");
}

TEST_F(AgentTest, snmpMonitoringRecordsScalarsColumnsAndChildren)
{
    Options options("SNMP", agent_->host(), agent_->host());
    EntityModel::Entity* tmpl = options.addTemplate("PDU", "1.3.6.1.4.1.99999.9.1.0");
    options.addMapping(*tmpl, "Inlet",
                       {{"ObjectId", "1.3.6.1.4.1.99999.1.1.1"},
                        {"Monitor Variable Name", "Inlet"},
                        {"Unit Type", "Temperature"},
                        {"Temperature Unit", "C"},
                        {"Multiplier", "0.1"}});
    options.addMapping(*tmpl, "Fan",
                       {{"ObjectId", "1.3.6.1.4.1.99999.1.1.2"},
                        {"Monitor Variable Name", "Fan Speed"},
                        {"Unit Type", "Other"},
                        {"Other Unit", "rpm"}});
    options.addMapping(*tmpl, "Outlets",
                       {{"ObjectId", "1.3.6.1.4.1.99999.3.1"},
                        {"Monitor Variable Name", "Power"},
                        {"Unit Type", "Power"},
                        {"Power Unit", "W"}});
    options.addMapping(*tmpl, "Outlet sensors",
                       {{"ObjectId", "1.3.6.1.4.1.99999.3.1"},
                        {"Monitor Variable Name", "Power"},
                        {"Unit Type", "Power"},
                        {"Child Device", "Yes"}});
    options.addMapping(*tmpl, "Status", {{"ObjectId", "1.3.6.1.4.1.99999.4.1"}, {"Monitor Variable Name", "Status"}});
    SNMPRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    source.cloneTemplates(options.templates());

    Device host;
    host.initDevice({}, "pdu-7", QString::fromStdString(agent_->host()), "pdu-7", {{"Device Type", "PDU"}}, "Lab");
    host.setSNMPTemplate("PDU");
    Device lost;
    lost.initDevice({}, "old", "127.0.0.1", "old", {}, "Lab");
    lost.setSNMPTemplate("Gone");
    // One that no template matched at its discovery: it is told apart from one whose template went, and the way to
    // give it one is named.
    Device bare;
    bare.initDevice({}, "bare", "127.0.0.1", "bare", {}, "Lab");
    std::vector<Device*> devices{&lost, &bare, &host};
    std::string error;
    ASSERT_TRUE(source.monitorDevices(devices, nullptr, error));

    EXPECT_THAT(error,
                HasSubstr("Failed to load SNMP Template for Device: old, Template: Gone\nDevice: bare "
                          "(127.0.0.1) has no SNMP template, as none of the gateway's SNMP Templates matched it "
                          "when it was discovered: add one whose Template Mapping ObjectId it answers (Settings, "
                          "SNMP Templates) and discover it again.\n"));
    EXPECT_TRUE(bare.getMonitorSeries().empty());
    // "n/a" has no number: no value, and the mapping says so.
    EXPECT_THAT(error, HasSubstr("SNMP Error for Value: Status, for Device: pdu-7, "));
    EXPECT_FALSE(host.getMonitorSeries().count("Status"));
    ASSERT_EQ(seriesOf(host, "Inlet").samples.size(), 1u);
    EXPECT_DOUBLE_EQ(seriesOf(host, "Inlet").samples[0].value, 21.5);
    EXPECT_EQ(seriesOf(host, "Inlet").unit, "C");
    EXPECT_EQ(seriesOf(host, "Fan Speed").unitType, "Fan Speed");
    EXPECT_EQ(seriesOf(host, "Fan Speed").unit, "rpm");
    for (const auto& [name, value] : {std::pair{"Power1", 100.0}, {"Power2", 200.0}, {"Power3", 300.0}}) {
        ASSERT_EQ(seriesOf(host, name).samples.size(), 1u) << name;
        EXPECT_EQ(seriesOf(host, name).samples[0].value, value);
    }
    EXPECT_FALSE(host.getMonitorSeries().count("Power"));

    std::vector<Device*> children;
    for (const IntegrationKit::DiscoveredDevice& record : source.getDiscoveredItems().devices()) {
        children.push_back(record.device.get());
        EXPECT_EQ(record.ownerKey, "pdu-7");
        EXPECT_EQ(record.ownerKind, "PDU");
        EXPECT_TRUE(record.device->getUniqueId().startsWith(QString::fromStdString(agent_->host()) + "-"));
        EXPECT_FALSE(source.isPrimaryDiscoveredDevice(record.device.get()));
    }
    EXPECT_THAT(deviceNames(source), ElementsAre("Power 0", "Power 1", "Power 2"));
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(seriesOf(*children[1], "Power").samples.at(0).value, 200.0);
    EXPECT_EQ(children[0]->getDeviceType(), "Sensor");

    // A second run that is given the children (as the server keeps them) finds them by their keys and makes none.
    std::vector<Device> kept{*children[0], *children[1], *children[2]};
    source.clearDiscoveredDevices();
    std::vector<Device*> again{&host, &kept[0], &kept[1], &kept[2]};
    error.clear();
    ASSERT_TRUE(source.monitorDevices(again, nullptr, error));
    EXPECT_TRUE(source.getDiscoveredItems().devices().empty());
    EXPECT_EQ(seriesOf(kept[2], "Power").samples.size(), 1u); // time 0 again: the run's start, replaced
    EXPECT_EQ(seriesOf(kept[2], "Power").samples[0].value, 300.0);
}

TEST_F(AgentTest, smarRackFindsCabinetsAndTheirEquipment)
{
    // The range holds the cabinet, a host whose name differs by a trailing space, and the plain agent.
    for (const char* version : {"1", "2c"}) {
        SCOPED_TRACE(version);
        DigitalorSmarRackRealTimeDataSource source;
        Options options("Digitalor SmarRack", "", "");
        options.snmp().setValue(EntityModel::TypeRef("IP Definition Type"), "DNS Names");
        options.snmp().setValue(EntityModel::TypeRef("DNS Names"),
                                notRack_->host() + "\n" + rack_->host() + "\n" + agent_->host());
        options.snmp().setValue(EntityModel::TypeRef("SNMP Version"), version);
        source.initialiseOptions(&options.source());
        std::string error;
        ASSERT_TRUE(source.discoverDevices(nullptr, error));
        EXPECT_EQ(error, "");
        EXPECT_THAT(deviceNames(source),
                    ElementsAre(QString::fromStdString(rack_->host()), "server-a", "", "switch-c"));
        const auto& devices = source.getDiscoveredItems().devices();
        ASSERT_EQ(devices.size(), 4u);
        EXPECT_THAT(
            devices[0].device->getExtraValues(),
            ElementsAre(Pair(QString("Device Type"), QString("Cabinet")), Pair(QString("Location"), QString("Hall A")),
                        Pair(QString("Manufacturer"), QString("Digitalor")), Pair(QString("Model"), QString("SR-42")),
                        Pair(QString("U Slots Start From"), QString("Top"))));
        EXPECT_THAT(devices[1].device->getExtraValues(),
                    ElementsAre(Pair(QString("Device Type"), QString("IT Equipment")),
                                Pair(QString("Height"), QString("2 U")), Pair(QString("Location"), QString("Slot 11")),
                                Pair(QString("Manufacturer"), QString("Maker")),
                                Pair(QString("Model"), QString("M1"))));
        // An empty name takes the label as its host name; a height without digits gives no location.
        EXPECT_EQ(devices[2].device->getUniqueId(), "label-b");
        EXPECT_THAT(devices[2].device->getExtraValues(),
                    ElementsAre(Pair(QString("Device Type"), QString("IT Equipment")),
                                Pair(QString("Height"), QString("x U"))));
        EXPECT_EQ(devices[3].device->getExtraValues().at("Location"), "Slot 30");
        for (std::size_t i = 1; i < devices.size(); ++i) {
            EXPECT_EQ(devices[i].ownerKind, "Cabinet");
            EXPECT_EQ(devices[i].ownerKey, QString::fromStdString(rack_->host()));
        }
    }
}

// A cabinet that answers every index of its equipment table, with a name of its own for each, once kept the discovery
// and added items for ever: it ends at the bound, with a message that names the cabinet.
TEST(SmarRackSourceTest, aCabinetWhoseTableNeverEndsIsBounded)
{
    const std::string host = ownLoopbackAddress();
    Support::Process agent({"/usr/bin/python3", NETWORK_TEST_DIR "/endless_agent.py", host + ":161", "4"});
    ASSERT_TRUE(agent.waitForOutput("ready")) << agent.output();
    DigitalorSmarRackRealTimeDataSource source;
    Options options("Digitalor SmarRack", host, host);
    source.initialiseOptions(&options.source());
    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    EXPECT_EQ(error, "The cabinet " + host + " lists more than 1024 items; those beyond are not added.\n");
    const auto& devices = source.getDiscoveredItems().devices();
    ASSERT_EQ(devices.size(), 1u + DigitalorSmarRackRealTimeDataSource::mostCabinetItems);
    EXPECT_EQ(devices.back().device->getUniqueId(), "xxxx.1024");
}

// The community is the agents' password: the options' community is what the source asks with, what the gateway saves
// holds it enciphered, the summary leaves it out, and a source written before, with the community in the clear, reads
// and asks as it did, and is saved enciphered from then on.
// A slow agent, which answers each step of a subtree without end within the time-out, once held the discovery, and
// the gateway's one thread for its sources, for hours whatever stop was asked: a walk ends at the bound of the
// server's setting, and says so, or within a time-out of a stop.
TEST(SNMPSourceTest, aSlowAgentHoldsTheDiscoveryNoLongerThanTheWalksBoundOrAStop)
{
    using Clock = std::chrono::steady_clock;
    for (const bool stopped : {false, true}) {
        const std::string host = ownLoopbackAddress();
        Support::Process agent({"/usr/bin/python3", NETWORK_TEST_DIR "/endless_agent.py", host + ":161", "4", "0.2"});
        ASSERT_TRUE(agent.waitForOutput("ready")) << agent.output();
        Support::TempDir config;
        Support::writeFile(config / "Orvix/Services/GatewayServer.ini",
                           stopped ? "" : "[SNMP]\nWalk%20Seconds=1.5\n");
        Support::ScopedVariable home{"XDG_CONFIG_HOME", config.path()};
        Options options("SNMP", host, host);
        options.snmp().setValue(EntityModel::TypeRef("SNMP Timeout"), "1");
        options.addTemplate("Endless", "1.3.6.1.4.1.99999");
        SNMPRealTimeDataSource source;
        source.initialiseOptions(&options.source());
        source.cloneTemplates(options.templates());
        IntegrationKit::Interruptor stop;
        std::string error;
        const Clock::time_point began = Clock::now();
        auto discovery = std::async(std::launch::async, [&] { return source.discoverDevices(&stop, error); });
        Clock::time_point asked = began;
        if (stopped) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            asked = Clock::now();
            stop.interrupt();
        }
        // Without its bound the walk would take its 10,000 steps, 2,000 s: a silenced agent ends it sooner.
        const bool ended = discovery.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!ended)
            agent.signal(SIGKILL);
        ASSERT_TRUE(discovery.get());
        const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
        ASSERT_TRUE(ended) << "the walk did not end within 30 s; stopped " << stopped;
        if (stopped) {
            EXPECT_LT(seconds, 1.0) << "a stop ends the walk within the time-out";
            EXPECT_THAT(error, HasSubstr("The request was stopped."));
        } else {
            // The template's walk and the probe's two, sysDescr.0 and sysName.0 (below which this agent's subtrees
            // go on too), each ran to its bound.
            EXPECT_GE(seconds, 3 * 1.5);
            EXPECT_LT(seconds, 3 * 1.5 + 5);
            const std::string bound = "took more than 1.5 s (the gateway server's setting SNMP/Walk Seconds)";
            std::size_t said = 0;
            for (std::size_t at = error.find(bound); at != std::string::npos; at = error.find(bound, at + 1))
                ++said;
            EXPECT_EQ(said, 3u) << error;
            ASSERT_EQ(source.getDiscoveredItems().devices().size(), 1u) << error;
            EXPECT_EQ(source.getDiscoveredItems().devices()[0].device->getSNMPTemplate(), "Endless");
        }
    }
}

TEST_F(AgentTest, theCommunityOfTheOptionsIsKeptEncipheredAndAskedWith)
{
    const SNMPTest::SimulatedAgent secret(std::map<std::string, std::string>{{"site-secret", agentRecords}},
                                          ownLoopbackAddress());
    Options options("SNMP", secret.host(), secret.host());
    options.snmp().setValue(EntityModel::TypeRef("SNMP Community"), "site-secret");
    const std::string saved = EntityModel::EntitySaver(factory()).toXml(options.source());
    EXPECT_THAT(saved, Not(HasSubstr("site-secret")));
    const std::string before = std::regex_replace(saved, std::regex("enciphered:[A-Za-z0-9+/=]+"), "site-secret");
    ASSERT_THAT(before, HasSubstr("site-secret")) << saved;

    for (const std::string* text : {&saved, &before}) {
        SCOPED_TRACE(text == &saved ? "as saved" : "as written before");
        std::vector<EntityModel::EntityPtr> loaded = EntityModel::EntityLoader(factory()).parseModels(*text);
        ASSERT_EQ(loaded.size(), 1u);
        SNMPRealTimeDataSource source;
        source.initialiseOptions(loaded.front().get());
        std::string error;
        ASSERT_TRUE(source.discoverDevices(nullptr, error));
        ASSERT_EQ(source.getDiscoveredItems().devices().size(), 1u) << error;
        EXPECT_EQ(source.getDiscoveredItems().devices()[0].device->getExtraValues().at("Model"), "Rack PDU model 7");
        EXPECT_THAT(source.getSummary().toStdString(), Not(HasSubstr("site-secret")));
        EXPECT_THAT(EntityModel::EntitySaver(factory()).toXml(*loaded.front()), Not(HasSubstr("site-secret")));
    }
}

TEST(SNMPOptionsTest, theSNMPOptionsAreMadeBelowTheSourceOnceAndKept)
{
    EntityModel::EntityPtr options = factory().createNewEntity(Data_Source_t, "Bare");
    for (const bool smarRack : {false, true}) {
        std::unique_ptr<IntegrationKit::RealTimeDataSource> source;
        if (smarRack)
            source = std::make_unique<DigitalorSmarRackRealTimeDataSource>();
        else
            source = std::make_unique<SNMPRealTimeDataSource>();
        source->setDataFactory(&factory());
        source->initialiseOptions(options.get());
        std::string error;
        EntityModel::Entity* made = source->getOptions(error, false);
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->is(EntityModel::TypeRef("SNMP Discovery Options")));
        EXPECT_EQ(options->link(EntityModel::TypeRef("SNMPDiscoveryOptions")).getEntity(), made);
        EXPECT_EQ(source->getOptions(error, true), made);
    }
    // Without options there is nothing to hang them from: discovery finds the room alone.
    SNMPRealTimeDataSource none;
    std::string error;
    EXPECT_EQ(none.getOptions(error, false), nullptr);
    EXPECT_TRUE(none.discoverDevices(nullptr, error));
    EXPECT_EQ(none.getDiscoveredItems().groups().size(), 1u);
    EXPECT_TRUE(none.getDiscoveredItems().devices().empty());
}

TEST(PingSourceTest, findsTheLoopbackHostsThatAnswer)
{
    Options options("Ping", "127.0.0.1", "127.0.0.3");
    PingRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    ASSERT_EQ(error, "");
    std::vector<QString> addresses;
    for (const IntegrationKit::DiscoveredDevice& record : source.getDiscoveredItems().devices())
        addresses.push_back(record.device->getDeviceIp());
    EXPECT_THAT(addresses, ElementsAre("127.0.0.1", "127.0.0.2", "127.0.0.3"));
    EXPECT_EQ(source.getDiscoveredItems().groups().size(), 1u);
    // A range's host has no name: its address is its key.
    EXPECT_EQ(source.getDiscoveredItems().devices()[1].device->getUniqueId(), "127.0.0.2");

    // An end below the start names no host: the room alone, and no failure.
    Options backwards("Ping", "127.0.0.3", "127.0.0.1");
    PingRealTimeDataSource none;
    none.initialiseOptions(&backwards.source());
    EXPECT_TRUE(none.discoverDevices(nullptr, error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(none.getDiscoveredItems().devices().empty());
    EXPECT_EQ(none.getDiscoveredItems().groups().size(), 1u);

    for (const char* silent : {"", "not an address", "255.255.255.255"})
        EXPECT_FALSE(PingRealTimeDataSource::echo(silent, 100, error)) << silent;

    // An interruptor that says stop from the start leaves only the group.
    IntegrationKit::Interruptor stop;
    stop.interrupt();
    PingRealTimeDataSource stopped;
    stopped.initialiseOptions(&options.source());
    EXPECT_TRUE(stopped.discoverDevices(&stop, error));
    EXPECT_TRUE(stopped.getDiscoveredItems().devices().empty());
    EXPECT_EQ(stopped.getDiscoveredItems().groups().size(), 1u);
}

/// A browsed network written out: the entries of each container.
class ScriptedBrowser : public NetworkBrowser {
public:
    std::map<std::string, std::vector<NetworkResource>> tree;
    std::vector<std::string> opened;
    /// Said stop to when the container of that name is opened.
    std::pair<std::string, IntegrationKit::Interruptor*> stopAt;
    bool open(const std::string& container, std::vector<NetworkResource>& entries) override
    {
        opened.push_back(container);
        if (stopAt.second && container == stopAt.first)
            stopAt.second->interrupt();
        const auto found = tree.find(container);
        if (found == tree.end())
            return false;
        entries = found->second;
        return true;
    }
};

TEST(WNetSourceTest, addsEveryServerMetLowerCased)
{
    using Kind = NetworkResource::Kind;
    auto browser = std::make_unique<ScriptedBrowser>();
    browser->tree[""] = {{Kind::Container, "WORKGROUP"}, {Kind::Container, "LAB"}, {Kind::Container, "MISSING"}};
    browser->tree["WORKGROUP"] = {{Kind::Server, "\\\\FILESERVER"}, {Kind::Server, ""}, {Kind::Server, "Print-1"}};
    browser->tree["LAB"] = {{Kind::Server, "\\\\FileServer"}, {Kind::Other, "LAB/share"}};
    browser->tree["LAB/share"] = {};
    ScriptedBrowser* seen = browser.get();
    Options options("WNet", "", "");
    WNetRealTimeDataSource source(std::move(browser));
    source.initialiseOptions(&options.source());
    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    EXPECT_EQ(error, "");
    // Each time a server is met it is handed over; the kit merges those of one name.
    EXPECT_THAT(seen->opened, ElementsAre("", "WORKGROUP", "LAB", "LAB/share", "MISSING"));
    EXPECT_THAT(deviceNames(source), ElementsAre("fileserver", "print-1"));
    EXPECT_EQ(source.getDiscoveredItems().devices()[0].device->getDataSourceLabel(), "WNet Scan");

    // A stop met inside a container keeps what was found before it, and opens nothing more.
    IntegrationKit::Interruptor stop;
    auto again = std::make_unique<ScriptedBrowser>(*seen);
    again->opened.clear();
    again->stopAt = {"LAB", &stop};
    again->tree["LAB"][0].remoteName = "\\\\LAB-ONLY";
    ScriptedBrowser* walked = again.get();
    WNetRealTimeDataSource stopped(std::move(again));
    stopped.initialiseOptions(&options.source());
    ASSERT_TRUE(stopped.discoverDevices(&stop, error));
    EXPECT_THAT(deviceNames(stopped), ElementsAre("fileserver", "print-1"));
    EXPECT_THAT(walked->opened, ElementsAre("", "WORKGROUP", "LAB"));
    EXPECT_EQ(stopped.getDiscoveredItems().groups().size(), 1u);

    // A browser whose container holds itself is walked eight levels below the top and no deeper.
    auto looped = std::make_unique<ScriptedBrowser>();
    looped->tree[""] = {{Kind::Container, "LOOP"}};
    looped->tree["LOOP"] = {{Kind::Container, "LOOP"}, {Kind::Server, "\\\\INSIDE"}};
    ScriptedBrowser* loop = looped.get();
    WNetRealTimeDataSource looping(std::move(looped));
    looping.initialiseOptions(&options.source());
    ASSERT_TRUE(looping.discoverDevices(nullptr, error));
    EXPECT_EQ(loop->opened.size(), 9u);
    EXPECT_THAT(deviceNames(looping), ElementsAre("inside"));
}

TEST(PushSourceTest, summariesRunsAndTheRegistry)
{
    struct Visible : PushRealTimeDataSource {
        using PushRealTimeDataSource::getVersionSummary;
    };
    Options options("WebServicePush", "", "");
    Visible source;
    EXPECT_EQ(source.getSummary(), source.getVersionSummary()); // no options: no sending system
    source.initialiseOptions(&options.source());
    EXPECT_EQ(source.getSummary(), "<br>" + source.getVersionSummary());
    options.source().setValue(EntityModel::TypeRef("Sending System Id"), "BMS <1>");
    EXPECT_EQ(source.getSummary(), "BMS &lt;1&gt;<br>" + source.getVersionSummary());
    IntegrationKit::Interruptor stop;
    stop.interrupt();
    std::string error = "kept";
    std::vector<Device*> none;
    EXPECT_TRUE(source.discoverDevices(&stop, error));
    EXPECT_TRUE(source.monitorDevices(none, &stop, error));
    EXPECT_EQ(error, "kept");
    EXPECT_TRUE(source.getDiscoveredItems().empty());

    registerNetworkDataSources();
    const std::vector<std::string> offered = DataSourceFactory::selectableDataSourceTypes();
    EXPECT_THAT(offered, testing::IsSupersetOf({"SNMP", "IPMI", "Digitalor SmarRack"}));
    EXPECT_THAT(offered, testing::Not(testing::Contains("WebServicePush")));
    EXPECT_EQ(DataSourceFactory::dataSourceIconName("webservicepush"), "WebServicePush");
    for (const char* type : {"SNMP", "IPMI", "Digitalor SmarRack", "WebServicePush"}) {
        options.source().setValue(Data_Source_Type_t, type);
        std::unique_ptr<IntegrationKit::RealTimeDataSource> made(
            DataSourceFactory::createDataSourceFromOptions(&options.source()));
        ASSERT_TRUE(made) << type;
        EXPECT_EQ(made->getName(), type);
    }
}

class IPMISourceTest : public testing::Test {
protected:
    /// Monitors `server` (at 10.0.0.7) with the monitor values of `definitions`, the JSON array's objects.
    void monitor(Device& server, const std::string& definitions, std::string& error)
    {
        Support::writeFile(dir_ / "IPMI-Config.json", "{\"monitorValues\": [" + definitions + "]}");
        const DataSourceConfig configuration(QString::fromStdString(dir_ / "IPMI-Config.json"));
        IPMIRealTimeDataSource source;
        source.setConfiguration(&configuration);
        server.initDevice({}, "s1", "10.0.0.7", "s1", {}, "Lab");
        std::vector<Device*> devices{&server};
        ASSERT_TRUE(source.monitorDevices(devices, nullptr, error));
    }

    Support::TempDir dir_;
    Support::ScopedVariable path_{"PATH", std::string(NETWORK_TEST_DIR) + ":" + std::getenv("PATH")};
    Support::ScopedVariable log_{"IPMI_FAKE_LOG", dir_ / "log"};
    Support::ScopedVariable mode_{"IPMI_FAKE", std::nullopt};
};

TEST_F(IPMISourceTest, discoversWithDeviceFactsAndMonitorsTheDefinedSensors)
{
    Options options("IPMI", "10.0.0.7", "10.0.0.7");
    options.source().setValue(EntityModel::TypeRef("Username"), "admin");
    options.source().setValue(EntityModel::TypeRef("Password"), "s3cret");
    IPMIRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    EXPECT_THAT(error, HasSubstr("warning: one host did not answer"));
    // The script's second row names no address: it is a device all the same, as every row found is.
    ASSERT_EQ(source.getDiscoveredItems().devices().size(), 2u);
    const Device& found = *source.getDiscoveredItems().devices()[0].device;
    EXPECT_EQ(found.getDeviceIp(), "10.0.0.7");
    EXPECT_EQ(found.getExtraValues().at("Manufacturer"), "Maker Inc.");
    EXPECT_EQ(found.getExtraValues().at("Device Type"), "IT Equipment");
    EXPECT_THAT(Support::readFile(dir_ / "log"), testing::Not(HasSubstr("s3cret ")));

    Support::writeFile(dir_ / "IPMI-Config.json", R"({"monitorValues": [
        {"name": "CPU Temp", "unitType": "Temperature", "defaultUnit": "C", "label": "CPU"},
        {"name": "5V", "unitType": "Voltage", "defaultUnit": "mV", "label": "Supply"},
        {"name": "Fan 1", "unitType": "Other", "defaultUnit": "rpm", "label": "Fan"}]})");
    const DataSourceConfig configuration(QString::fromStdString(dir_ / "IPMI-Config.json"));
    source.setConfiguration(&configuration);
    Device server;
    server.initDevice({}, "s1", "10.0.0.7", "s1", {}, "Lab");
    Device noAddress;
    noAddress.initDevice({}, "s2", {}, "s2", {}, "Lab");
    std::vector<Device*> devices{&noAddress, &server};
    error.clear();
    ASSERT_TRUE(source.monitorDevices(devices, nullptr, error));
    ASSERT_EQ(seriesOf(server, "CPU").samples.size(), 1u);
    EXPECT_EQ(seriesOf(server, "CPU").samples[0].value, 45.0);
    EXPECT_EQ(seriesOf(server, "CPU").unit, "C");
    EXPECT_EQ(seriesOf(server, "Supply").samples.at(0).value, 5.02);
    EXPECT_EQ(seriesOf(server, "Supply").unit, "V");
    EXPECT_FALSE(server.getMonitorSeries().count("Fan")); // its status is not "OK"
    EXPECT_TRUE(noAddress.getMonitorSeries().empty());
    EXPECT_THAT(error, HasSubstr("Device error from 10.0.0.7 "));
}

// Host names are asked one by one at their addresses, and a name that gives no address is asked nothing. Every
// address found is a device of its own, also one found twice and every row that names none. A search that finds no one
// and says nothing is no failure.
TEST_F(IPMISourceTest, discoversTheNamedHostsAndAnEmptySearchStillGivesTheRoom)
{
    Options options("IPMI", "10.0.0.1", "10.0.0.9");
    options.source().setValue(EntityModel::TypeRef("IP Definition Type"), "DNS Names");
    options.source().setValue(EntityModel::TypeRef("DNS Names"),
                              "localhost\nno-such-host.invalid\n127.0.0.5\nlocalhost");
    IPMIRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    std::vector<std::string> addresses;
    for (const IntegrationKit::DiscoveredDevice& record : source.getDiscoveredItems().devices())
        addresses.push_back(record.device->getDeviceIp().toStdString());
    EXPECT_THAT(addresses, ElementsAre("127.0.0.1", "", "127.0.0.5", "", "127.0.0.1", ""));
    const std::string log = Support::readFile(dir_ / "log");
    std::vector<std::string> searched;
    for (std::size_t at = log.find("discover -b "); at != std::string::npos; at = log.find("discover -b ", at + 1))
        searched.push_back(log.substr(at, log.find('\n', at) - at));
    EXPECT_THAT(searched, ElementsAre("discover -b 127.0.0.1 ", "discover -b 127.0.0.5 ", "discover -b 127.0.0.1 "));

    Support::ScopedVariable mode{"IPMI_FAKE", "none"};
    options.source().setValue(EntityModel::TypeRef("IP Definition Type"), "Any other text");
    IPMIRealTimeDataSource empty;
    empty.initialiseOptions(&options.source());
    error.clear();
    ASSERT_TRUE(empty.discoverDevices(nullptr, error));
    EXPECT_EQ(error, "");
    EXPECT_THAT(Support::readFile(dir_ / "log"), HasSubstr("discover -b 10.0.0.1 -e 10.0.0.9 "));
    ASSERT_EQ(empty.getDiscoveredItems().groups().size(), 1u);
    EXPECT_EQ(empty.getDiscoveredItems().groups()[0].name, "Lab");
    EXPECT_TRUE(empty.getDiscoveredItems().devices().empty());
}

TEST_F(IPMISourceTest, theFirstReadingOfASensorCountsAndOneWithoutANumberIsNoValue)
{
    Support::ScopedVariable mode{"IPMI_FAKE", "twice"};
    Device server;
    std::string error;
    monitor(server,
            R"({"name": "CPU Temp", "unitType": "Temperature", "defaultUnit": "F", "label": "CPU"},
               {"name": "Door", "unitType": "Other", "defaultUnit": "", "label": "Door"},
               {"name": "Fan 1", "unitType": "Other", "defaultUnit": "rpm", "label": "Fan"})",
            error);
    ASSERT_EQ(seriesOf(server, "CPU").samples.size(), 1u);
    EXPECT_EQ(seriesOf(server, "CPU").samples[0].value, 23.0);
    EXPECT_EQ(seriesOf(server, "CPU").unit, "C");
    EXPECT_EQ(seriesOf(server, "Fan").samples.at(0).value, 17.0);
    EXPECT_EQ(seriesOf(server, "Fan").unit, "rpm");
    EXPECT_FALSE(server.getMonitorSeries().count("Door"));

    // No configuration: nothing is recorded, and the run still succeeds.
    IPMIRealTimeDataSource bare;
    Device other;
    other.initDevice({}, "s2", "10.0.0.8", "s2", {}, "Lab");
    std::vector<Device*> one{&other};
    EXPECT_TRUE(bare.monitorDevices(one, nullptr, error));
    EXPECT_TRUE(other.getMonitorSeries().empty());
}

// The unit of a reading is the unit of the sensor type's quantity that its text names, in IPMI's words or as a symbol;
// a text that is no unit of that quantity, or a sensor type that names no quantity, keeps the text.
TEST_F(IPMISourceTest, aReadingsUnitComesFromItsSensorTypeAndItsUnitText)
{
    Support::ScopedVariable mode{"IPMI_FAKE", "units"};
    Device server;
    std::string error;
    monitor(server,
            R"({"name": "Inlet", "unitType": "Temperature", "defaultUnit": "C", "label": "Inlet"},
               {"name": "Fan 1", "unitType": "Other", "defaultUnit": "", "label": "Fan"},
               {"name": "PSU In", "unitType": "Current", "defaultUnit": "mA", "label": "Current"},
               {"name": "Odd", "unitType": "Temperature", "defaultUnit": "C", "label": "Odd"},
               {"name": "PSU", "unitType": "Power", "defaultUnit": "kW", "label": "Power"})",
            error);
    const std::pair<const char*, const char*> units[] = {
        {"Inlet", "K"}, {"Fan", "rpm"}, {"Current", "A"}, {"Odd", "Volts"}, {"Power", "W"}};
    for (const auto& [label, unit] : units)
        EXPECT_EQ(seriesOf(server, label).unit, unit) << label;
    EXPECT_EQ(seriesOf(server, "Inlet").samples.at(0).value, 295.15);
}

TEST_F(AgentTest, theDefaultCommunityIsTheServersSetting)
{
    Support::TempDir config;
    Support::writeFile(config / "Orvix/Services/GatewayServer.ini", "[SNMP]\nDefault%20Community=site-secret\n");
    Support::ScopedVariable home{"XDG_CONFIG_HOME", config.path()};
    EXPECT_EQ(defaultSNMPCommunity(), "site-secret");
    const SNMPTest::SimulatedAgent secret(std::map<std::string, std::string>{{"site-secret", smarRackRecords}},
                                          ownLoopbackAddress());
    Options options("Digitalor SmarRack", secret.host(), secret.host());
    DigitalorSmarRackRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    std::string error;
    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    EXPECT_EQ(source.getDiscoveredItems().devices().size(), 4u);
}

TEST_F(IPMISourceTest, aMissingIpmiutilFailsDiscoveryWithItsReason)
{
    Support::ScopedVariable path{"PATH", dir_.path()};
    Options options("IPMI", "10.0.0.7", "10.0.0.8");
    IPMIRealTimeDataSource source;
    source.initialiseOptions(&options.source());
    std::string error;
    EXPECT_FALSE(source.discoverDevices(nullptr, error));
    EXPECT_THAT(error, HasSubstr("ipmiutil"));
    EXPECT_TRUE(source.getDiscoveredItems().empty());

    // A device that cannot be read is named with the reason, and has no values.
    Device server;
    error.clear();
    monitor(server, R"({"name": "CPU Temp", "unitType": "Temperature", "defaultUnit": "C", "label": "CPU"})", error);
    EXPECT_THAT(error, HasSubstr("Device error from 10.0.0.7 ipmiutil could not be started"));
    EXPECT_TRUE(server.getMonitorSeries().empty());
}

} // namespace
