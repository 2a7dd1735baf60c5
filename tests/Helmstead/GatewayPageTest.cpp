#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/DataSourceConfig.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Helmstead/GatewayServicePage.h"
#include "ServiceGUI/ServiceActions.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "Support/GatewayProject.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QAction>
#include <QDialog>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "EventWait.h"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <sstream>

namespace {

using testing::ElementsAre;

/// The requests that the stand-in gateway server received, each "name item...".
std::vector<std::string> requests(const std::string& log)
{
    std::vector<std::string> seen;
    std::istringstream lines(Support::readFile(log));
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        std::string text = request["name"].toString().toStdString();
        for (const QJsonValue& item : request["items"].toArray())
            text += ' ' + item.toString().left(40).toStdString();
        seen.push_back(text);
    }
    return seen;
}

} // namespace

/// The gateway page on a stand-in gateway server of Python's, which writes down what it is asked.
TEST(GatewayPage, ShowsTheServersTabsAndSendsItsListRequestsRefreshesAndEdits)
{
    const Support::TempDir folder;
    const std::string log = folder / "requests.log";
    Support::writeFile(log, "");
    Support::Process peer({Support::pythonPath(), Support::sourcePath("tests/Helmstead/gateway_peer.py"), log});
    ASSERT_TRUE(Support::waitUntil([&] { return peer.output().find('\n') != std::string::npos; })) << peer.output();
    const int port = std::stoi(peer.output());
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("GatewayServer", ""),
                       "127.0.0.1," + std::to_string(port) + ",0\n");
    const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilesFor(EntityModel::Tools, false));
    EntityModel::EntityEditor::initialise(const_cast<EntityModel::DataFactory*>(&factory));

    ServiceGUI::ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
    ServiceGUI::ServiceTypeWidget* type = settings.findServiceTypeWidget("Gateway");
    ASSERT_NE(type, nullptr) << "the gateway's client constructor is filed";
    {
        GatewayServicePage page(nullptr, {type});
        page.resize(900, 600);
        page.show();
        ASSERT_TRUE(waitForEvents([&] { return page.tabs()->isVisible() && page.tabs()->count() == 2; }, 10000)) << "the tabs";
        ASSERT_EQ(page.tabs()->count(), 2);
        EXPECT_EQ(page.tabs()->tabText(0), "Data Sources");
        EXPECT_EQ(page.tabs()->tabText(1), "Devices");
        EXPECT_NE(page.iButtonButton()->menu(), nullptr);
        EXPECT_NE(page.importButton()->defaultAction(), nullptr);
        // The add menu offers the network types as well, in the registry's order, and never the push type.
        auto* sources = qobject_cast<Gateway::DataSourcesView*>(page.tabs()->widget(0));
        ASSERT_NE(sources, nullptr);
        std::vector<std::string> offered;
        for (const QAction* action : sources->addButton()->menu()->actions())
            offered.push_back(action->text().toStdString());
        EXPECT_THAT(offered, testing::IsSupersetOf({"SNMP", "IPMI", "Digitalor SmarRack", "File", "ODBC"}));
        EXPECT_THAT(offered, testing::Not(testing::Contains("WebServicePush")));
        EXPECT_LT(std::find(offered.begin(), offered.end(), "Digitalor SmarRack"),
                  std::find(offered.begin(), offered.end(), "SNMP"));
        // The page loaded the types' configurations from the programs' own folder: the IPMI type's monitored values.
        const Gateway::DataSourceConfig* ipmi = Gateway::DataSourceFactory::findPlugin("IPMI")->getConfiguration();
        ASSERT_NE(ipmi, nullptr);
        Gateway::MonitorValueDefinition cpu{.name = "CPU Temp"};
        EXPECT_TRUE(ipmi->lookupMonitorValue(cpu));
        EXPECT_EQ(cpu.label, "CPU Temperature");
        ASSERT_TRUE(waitForEvents([&] { return requests(log).size() >= 2; }));
        EXPECT_THAT(requests(log), ElementsAre("GetDataSourceList", "GetDeviceList"));

        // Refresh asks for the list of the tab shown.
        page.tabs()->setCurrentIndex(1);
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        page.tabs()->setCurrentIndex(0);
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForEvents([&] { return requests(log).size() >= 4; }));

        // An edit that moves three devices and modifies two: three "MovedEntity", then one "ModifiedEntities". The
        // room and its cabinet are not the gateway's kinds, and are not sent.
        EntityModel::EntityPtr room = factory.createNewEntity(EntityModel::TypeRef("Device Group"), "Hall");
        EntityModel::Entities moved;
        for (const char* name : {"A1", "A2", "A3"})
            moved.push_back(&room->addChild(factory.createNewEntity(EntityModel::TypeRef("Device"), name)));
        EntityModel::EntityPtr hall = factory.createNewEntity(EntityModel::TypeRef("Room"), "Hall B");
        EntityModel::Entity& cabinet = hall->addChild(factory.createNewEntity(EntityModel::TypeRef("Cabinet"), "B1"));
        moved.push_back(&cabinet);
        page.entitiesChanged({.moved = moved, .modified = {moved[0], &cabinet, moved[1]}});
        moved.pop_back();
        page.entitiesChanged({});
        ASSERT_TRUE(waitForEvents([&] { return requests(log).size() >= 8; }));
        QTest::qWait(200);
        const std::vector<std::string> seen = requests(log);
        ASSERT_EQ(seen.size(), 8u) << testing::PrintToString(seen);
        EXPECT_EQ(seen[2], "GetDeviceList");
        EXPECT_EQ(seen[3], "GetDataSourceList");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(seen[4 + i], "MovedEntity " + moved[i]->getID() + ' ' + room->getID());
        EXPECT_THAT(seen[7], testing::StartsWith("ModifiedEntities "));
        const std::string modified = Support::readFile(log);
        EXPECT_NE(modified.find(moved[1]->getID() + "\\\""), std::string::npos) << "both modified devices";
        EXPECT_EQ(modified.find(cabinet.getID()), std::string::npos) << "the cabinet is not the gateway's";

        // View Logs asks the server for its log ("GetServerLog"); this server answers nothing, which the window says.
        ASSERT_NE(page.viewLogsButton()->defaultAction(), nullptr);
        EXPECT_EQ(page.viewLogsButton()->defaultAction()->objectName(), "View Log");
        QTest::mouseClick(page.viewLogsButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForEvents([&] { return requests(log).size() >= 9; }));
        EXPECT_EQ(requests(log).back(), "GetServerLog");
        auto* actions = qobject_cast<ServiceGUI::ServiceActionsOrvixCPP*>(
            page.viewLogsButton()->defaultAction()->parent());
        ASSERT_NE(actions, nullptr);
        ASSERT_NE(actions->logDialog(), nullptr);
        EXPECT_TRUE(actions->logDialog()->isVisible());
        EXPECT_THAT(actions->logText()->toPlainText().toStdString(), testing::HasSubstr("Asking the server"));

        const std::filesystem::path pictures =
            std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output/Helmstead";
        std::filesystem::create_directories(pictures);
        EXPECT_TRUE(page.grab().save(QString::fromStdString((pictures / "gateway-page.png").string())));
    }
    EntityModel::EntityEditor::initialise(nullptr);
    peer.signal(SIGTERM);
    peer.wait();
}

/// The page on the real gateway server: what its observer sends for a device moved into a group, modified, and moved
/// out again is what the server does to its own devices.
TEST(GatewayPage, TheServerTakesThePagesMovesAndModifications)
{
    const Support::TempDir folder;
    const int port = Support::reservedPort();
    Support::writeFile(folder / "config/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n");
    Support::giveGatewayAWebServicesPortOfItsOwn(folder / "data");
    Support::Process server({"env", "XDG_CONFIG_HOME=" + folder / "config", "XDG_DATA_HOME=" + folder / "data",
                             Support::programPath("GatewayServer")});
    ASSERT_TRUE(server.waitForOutput("Listening on port")) << server.output();
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("GatewayServer", ""),
                       "127.0.0.1," + std::to_string(port) + ",0\n");
    // Every server's kinds, as Helmstead's factory has them.
    const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilesFor(EntityModel::Tools | EntityModel::Servers, false));
    EntityModel::EntityEditor::initialise(const_cast<EntityModel::DataFactory*>(&factory));
    ServiceGUI::ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
    {
        GatewayServicePage page(nullptr, {settings.findServiceTypeWidget("Gateway")});
        page.show();
        ASSERT_TRUE(waitForEvents([&] { return page.tabs()->count() == 2; }, 10000));

        // A group and a device, imported by the server from a file, and the lists that every client is then sent.
        const EntityModel::DataFactory& gateway = *EntityModel::EntityEditor::getDataFactory();
        EntityModel::EntityPtr row = gateway.createNewEntity(EntityModel::TypeRef("Device Group"), "Row A");
        EntityModel::EntityPtr pdu = gateway.createNewEntity(EntityModel::TypeRef("Device"), "PDU 1");
        Support::writeFile(folder / "items.gateway", EntityModel::EntitySaver(gateway).toXml({row.get(), pdu.get()}));
        Gateway::GatewayClient watcher(nullptr, "GatewayPageTest");
        std::vector<EntityModel::EntityPtr> listed;
        QObject::connect(&watcher, &Gateway::GatewayClient::receivedDeviceList, [&](const QString& xml) {
            listed = EntityModel::EntityLoader(gateway).parseModels(xml.toStdString());
        });
        ASSERT_TRUE(watcher.connectToServer("127.0.0.1", port));
        ASSERT_TRUE(watcher.sendRequest(Gateway::Message::importFile, {folder / "items.gateway", ""}));
        ASSERT_TRUE(waitForEvents([&] { return listed.size() == 2; })) << server.output();
        // The page's copy: the device goes into the group and is renamed there, then back to the top.
        EntityModel::Entity& moved = row->link(EntityModel::TypeRef("Devices")).insert(std::move(pdu));
        moved.setValue(EntityModel::TypeRef("Name"), "PDU One");
        pdu.reset();
        const EntityModel::ID id = moved.getID();
        // Where the server's list has the device under that name: the name of its owner, "" at the top.
        const auto where = [&](const std::string& name) -> std::optional<std::string> {
            for (const EntityModel::EntityPtr& top : listed)
                for (const EntityModel::Entity* entity : top->getSubtree())
                    if (entity->getID() == id && entity->getName() == name)
                        return entity->getOwnerEntity() ? entity->getOwnerEntity()->getName() : "";
            return std::nullopt;
        };
        // A task renamed on the scheduler's page is in the same change set, but it is not the gateway's to take; nor
        // is a source that a wizard is making, with its file options, which the gateway does not hold yet.
        EntityModel::EntityPtr task = gateway.createNewEntity(EntityModel::TypeRef("Task"), "Nightly solve");
        EntityModel::EntityPtr source = gateway.createNewEntity(EntityModel::TypeRef("Data Source"), "Racks");
        EntityModel::Entity& fileOptions = source->link(EntityModel::TypeRef("FileOptions"))
                                               .insert(gateway.createNewEntity(EntityModel::TypeRef("File Options")));
        page.entitiesChanged({.moved = {&moved}, .modified = {task.get(), source.get(), &fileOptions, &moved}});
        EXPECT_TRUE(waitForEvents([&] { return where("PDU One") == std::optional<std::string>("Row A"); }))
            << server.output();
        EntityModel::EntityPtr out = moved.detach();
        page.entitiesChanged({.moved = {out.get()}});
        EXPECT_TRUE(waitForEvents([&] { return where("PDU One") == std::optional<std::string>(""); })) << server.output();
        EXPECT_EQ(server.output().find("refused"), std::string::npos) << server.output();
    }
    EntityModel::EntityEditor::initialise(nullptr);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait().exitCode, 0);
}
