#include "EntityModel/DataFactory.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/GatewayTypes.h"
#include "Gateway/RealTimeDataSource.h"
#include "Support/Environment.h"

#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace Gateway;
using namespace IntegrationKit;
using testing::ElementsAre;
using testing::Pair;

namespace {

const EntityModel::DataFactory& factory()
{
    static const EntityModel::DataFactory definitions{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                                       Support::sourcePath("config/MeasuredDataDefinition.xml")}};
    return definitions;
}

std::unique_ptr<Device> device(const QString& uniqueId, const QString& name, const QString& type)
{
    auto made = std::make_unique<Device>();
    made->initDevice({}, name, {}, uniqueId, {{"Device Type", type}}, "Source");
    return made;
}

DiscoveredDevice record(std::unique_ptr<Device> device, const QString& room, const QString& owner = {})
{
    return {std::move(device), owner, "Room", room, {}};
}

/// The least source: it finds one device, and its monitoring records one value on each device.
class ProbeSource : public RealTimeDataSource {
public:
    using RealTimeDataSource::RealTimeDataSource;
    using RealTimeDataSource::getDiscoverySummary;
    using RealTimeDataSource::getServerNameLabel;
    using RealTimeDataSource::getSynchronisationTimesSummary;

    QString getSummary() override { return getDiscoverySummary(getOptionsEntity()); }
    QString getName() const override { return "Probe"; }
    bool discoverDevices(Interruptor*, std::string&) override
    {
        addDiscoveredDevice(record(device("u1", "A", "Rack PDU"), "Hall"));
        return true;
    }
    bool monitorDevices(std::vector<Device*>& devices, Interruptor*, std::string&) override
    {
        for (Device* each : devices)
            each->addMonitorTimeValue("Power", 1, 0);
        return true;
    }
};

TEST(DiscoveredItems, MergesDevicesByRoomAndUniqueIdElseByRoomTypeAndName)
{
    struct Case {
        const char* what;
        QString firstId, firstName, firstType, firstRoom;
        QString secondId, secondName, secondType, secondRoom;
        std::size_t held;
    };
    const Case cases[] = {
        {"same ID and room", "u1", "A", "PDU", "Hall", "u1", "B", "UPS", "Hall", 1},
        {"same ID, other room", "u1", "A", "PDU", "Hall", "u1", "A", "PDU", "Lab", 2},
        {"other ID", "u1", "A", "PDU", "Hall", "u2", "A", "PDU", "Hall", 2},
        {"no ID, same name and type", "", "A", "PDU", "Hall", "", "A", "PDU", "Hall", 1},
        {"no ID, same name, other type", "", "A", "PDU", "Hall", "", "A", "UPS", "Hall", 2},
        {"one ID, same name", "u1", "A", "PDU", "Hall", "", "A", "PDU", "Hall", 2},
    };
    for (const Case& each : cases) {
        DiscoveredItems items;
        Device* first = items.addDevice(record(device(each.firstId, each.firstName, each.firstType), each.firstRoom));
        first->addMonitorTimeValue("Power", 1, 100);
        auto second = device(each.secondId, each.secondName, each.secondType);
        second->addMonitorTimeValue("Power", 2, 200);
        Device* held = items.addDevice(record(std::move(second), each.secondRoom, "Row 1"));
        EXPECT_EQ(items.devices().size(), each.held) << each.what;
        if (each.held == 1) {
            EXPECT_EQ(held, first) << each.what;
            EXPECT_EQ(first->getDeviceName(), each.secondName) << each.what;
            EXPECT_EQ(first->getMonitorSeries().at("Power").samples.size(), 2u) << each.what;
            EXPECT_EQ(items.devices().front().ownerKey, "Row 1") << each.what;
        }
        EXPECT_EQ(items.getDevice(each.secondId, each.secondName, each.secondRoom, each.secondType), held) << each.what;
    }
}

TEST(DiscoveredItems, TakesADeviceHandedOverAgainInPlace)
{
    DiscoveredItems items;
    Device* held = items.addDevice(record(device("u1", "A", "PDU"), "Hall"));
    Device* found = items.getDevice("u1", "", "Hall", "");
    ASSERT_EQ(found, held);
    found->initDevice({}, "A2", "10.0.0.1", "u1", {{"Device Type", "PDU"}}, "Source");
    EXPECT_EQ(items.addDevice(record(std::unique_ptr<Device>(found), "Hall", "Cabinet 4")), held);
    ASSERT_EQ(items.devices().size(), 1u);
    EXPECT_EQ(items.devices().front().ownerKey, "Cabinet 4");
    EXPECT_EQ(held->getDeviceIp(), "10.0.0.1");
    EXPECT_EQ(items.getDevice("", "A", "Hall", "PDU"), nullptr);
}

TEST(DiscoveredItems, KeepsSeriesInTimeOrderAndAValueAtATimeHeldReplacesIt)
{
    Device measured;
    for (auto [time, value] : {std::pair{300, 3.0}, {100, 1.0}, {200, 2.0}, {100, 10.0}})
        measured.addMonitorTimeValue("Inlet", value, time);
    measured.setMonitorUnits("Inlet", "Temperature", "C");
    const MonitorSeries& series = measured.getMonitorSeries().at("Inlet");
    std::vector<std::pair<std::int64_t, double>> samples;
    for (const MonitorSample& sample : series.samples)
        samples.emplace_back(sample.time, sample.value);
    EXPECT_THAT(samples, ElementsAre(Pair(100, 10.0), Pair(200, 2.0), Pair(300, 3.0)));
    EXPECT_EQ(series.unit, "C");
    EXPECT_EQ(series.flag, "No");
}

TEST(DiscoveredItems, DescribedGroupsWinOverImpliedOnesAndConnectionsAreKeptOnce)
{
    DiscoveredItems items;
    items.addGroup({.name = "Rack 12", .groupType = "Rack", .parentGroup = "Row B", .room = "Hall", .implied = true});
    items.addGroup({.name = "Rack 12", .groupType = "Cabinet", .manufacturer = "Make", .room = "Hall"});
    items.addGroup({.name = "Rack 12", .groupType = "Rack", .parentGroup = "Hall", .room = "Hall", .implied = true});
    ASSERT_EQ(items.groups().size(), 1u);
    EXPECT_EQ(items.groups().front().groupType, "Cabinet");
    EXPECT_EQ(items.groups().front().parentGroup, "Row B");
    EXPECT_FALSE(items.groups().front().implied);

    items.addConnection({.ownerName = "PDU 1", .ownerType = "PDU", .connectedId = "b3", .connectedType = "Breaker",
                         .room = "Hall", .values = {{"Phase Type", "A"}}});
    items.addConnection({.ownerId = "PDU 1", .ownerType = "PDU", .connectedName = "b3", .connectedType = "Breaker",
                         .room = "Hall", .values = {{"Phase Type", "B"}}});
    ASSERT_EQ(items.connections().size(), 1u);
    const DiscoveredConnection& connection = items.connections().front();
    EXPECT_EQ(connection.ownerId, "PDU 1");
    EXPECT_EQ(connection.connectedName, "b3");
    EXPECT_THAT(connection.values, ElementsAre(Pair("Phase Type", "B")));
}

TEST(RealTimeDataSource, AnswersForWhatASourceLeavesAlone)
{
    EntityModel::EntityPtr options = factory().createNewEntity(Data_Source_t, "Hall <1>");
    options->setValue(Server_Name_t, "db.local");
    options->setValue(Port_Number_t, "1433");
    options->setValue(Password_t, "secret");
    ProbeSource source;
    source.initialiseOptions(options.get());
    std::string error;
    EXPECT_FALSE(source.requiresLoginPage() || source.requiresOptionsPage() || source.requiresTransformPage() ||
                 source.requiresDiscoveryOptionsPage() || source.requiresMonitoringOptionsPage());
    EXPECT_TRUE(source.validateLoginOptions(error) && source.validateOptions(error) &&
                source.validateDiscoveryOptions(error) && source.validateMonitoringOptions(error));
    EXPECT_TRUE(source.canConfigure() && source.canDiscover() && source.canMonitor());
    EXPECT_FALSE(source.canFeedbackData());
    EXPECT_EQ(source.getLoginOptions(), options.get());
    EXPECT_EQ(source.getLabel(false), "Hall <1>");
    EXPECT_EQ(source.getLabel(true), "Hall <1> (Probe)");
    EXPECT_EQ(source.getServerNameLabel(true), "db.local:1433");

    EXPECT_TRUE(source.isEnabled());
    source.setEnabled(false);
    EXPECT_FALSE(source.isEnabled());
    EXPECT_EQ(options->text(Enabled_t), "No");

    std::vector<Device*> devices;
    int count = -1;
    EXPECT_FALSE(source.feedbackUpdatedDevices(devices, nullptr, error, count));
    EXPECT_EQ(error, "The data source Probe cannot write values back.");
    EXPECT_EQ(count, 0);

    // Values are escaped, passwords left out.
    const QString summary = source.getSummary();
    EXPECT_TRUE(summary.contains("<td>Name</td><td>Hall &lt;1&gt;</td>")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("<td>Port Number</td><td>1433</td>")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("secret")) << summary.toStdString();

    EXPECT_TRUE(source.getSynchronisationTimesSummary().isEmpty());
    options->setValue(EntityModel::AttributePath(Synchronisation_t) /= Last_Outcome_t, "Failed: <no file>");
    EXPECT_EQ(source.getSynchronisationTimesSummary(),
              "<table><tr><td>Last Outcome</td><td>Failed: &lt;no file&gt;</td></tr></table>");

    ASSERT_TRUE(source.discoverDevices(nullptr, error));
    EXPECT_EQ(source.getDiscoveredItems().devices().size(), 1u);
    source.clearDiscoveredDevices();
    EXPECT_TRUE(source.getDiscoveredItems().empty());
}

TEST(RealTimeDataSource, KeepsTheRoomsOnItsOptionsThroughTheRoomHelper)
{
    EntityModel::EntityPtr options = factory().createNewEntity(Data_Source_t, "Rooms");
    RoomHelper helper;
    helper.addRoom(*options, "Hall A", "r1", "London");
    helper.addRoom(*options, "Hall A again", "r1", "London");
    helper.addRoom(*options, "Lab", "", "");
    helper.addRoom(*options, "Lab", "", "");
    helper.addRoom(*options, "O'Hare", "r3", "");
    EXPECT_EQ(options->text(Rooms_t), "3");
    EXPECT_TRUE(helper.getChosenRooms(*options).empty());
    helper.setChosen(*options, "r3", true);
    helper.setChosen(*options, "Lab", true);
    EXPECT_THAT(helper.getChosenRooms(*options), ElementsAre(Pair("Lab", ""), Pair("O'Hare", "r3")));
    EXPECT_EQ(helper.lookupAddress("127.0.0.1"), "127.0.0.1");
}

TEST(GatewayClient, TurnsEachAnswerIntoItsSignalWithTheTextUnchanged)
{
    GatewayClient client(nullptr, "KitTest");
    const std::pair<const char*, void (GatewayClient::*)(const QString&)> answers[] = {
        {Message::deviceList, &GatewayClient::receivedDeviceList},
        {Message::roomDeviceList, &GatewayClient::receivedRoomDeviceList},
        {Message::dataSourceList, &GatewayClient::receivedDataSourceList},
        {Message::liveUpdate, &GatewayClient::receivedLiveUpdate},
        {Message::roomList, &GatewayClient::receivedRoomList},
        {Message::snmpTemplates, &GatewayClient::editSNMPTemplates},
        {Message::webServiceOptions, &GatewayClient::editWebServiceOptions},
        {Message::storageOptions, &GatewayClient::editStorageOptions},
        {Message::dataSourceStatus, &GatewayClient::updateDataSourceStatus},
    };
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& [type, signal] : answers)
        spies.push_back(std::make_unique<QSignalSpy>(&client, signal));
    // A second client registers the same names again.
    GatewayClient second(nullptr, "KitTest");
    for (std::size_t index = 0; index < std::size(answers); ++index) {
        const ServiceMessage arrived = ServiceMessageFactory::deliver(
            ServiceMessage::bytes(answers[index].first, {"DS-1", "<p>Discovered 3 devices</p>"}));
        client.slot_handleMessage(arrived);
        for (std::size_t other = 0; other < spies.size(); ++other)
            ASSERT_EQ(spies[other]->count(), other <= index ? 1 : 0) << answers[index].first;
        EXPECT_EQ(spies[index]->front().front().toString(), "DS-1\n<p>Discovered 3 devices</p>");
    }
    client.slot_handleMessage(ServiceMessage(Message::synchroniseAcknowledged));
    client.slot_handleMessage(ServiceMessage::text("TaskList", "<Scheduler/>"));
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 1);
    EXPECT_FALSE(client.sendRequest(Message::getDeviceList));
}

} // namespace
