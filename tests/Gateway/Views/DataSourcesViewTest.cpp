// The data-sources tab against the real gateway server: added through the wizard, enabled, run, exported.

#include "EntityModel/UpdateManager.h"
#include "Gateway/GatewayEntityUpdater.h"
#include "ModalDriver.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/ListView.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/SearchBar.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Network/NetworkSources.h"
#include "Gateway/Network/SimulatedAgent.h"
#include "Gateway/RealTimeDataSource.h"
#include "Gateway/Views/ChangeManagementDialog.h"
#include "Gateway/Views/DataSourceWidget.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/DeviceEntityMenu.h"
#include "Gateway/Views/DevicesView.h"
#include "Gateway/Views/GatewayActions.h"
#include "Gateway/Views/RealTimeDataWizard.h"
#include "Gateway/Views/RoomSelectionPropertyEditor.h"
#include "Gateway/Views/TemplateEditorDialog.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/ModelStoreLoginDialog.h"
#include "Support/GatewayProject.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QToolBox>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>

using namespace Gateway;
using testing::HasSubstr;

namespace {

/// The gateway server as a child process on a free loopback port, its settings and data in the test's folder, and
/// the tab wired to its client as the gateway's actions wire them.
class DataSources : public testing::Test {
protected:
    void SetUp() override
    {
        // The tab's own settings (the folders its file dialogs remember) in the test's folder: the tests of this
        // program run side by side, and each checks what it wrote there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(root / "user"));
        port = Support::reservedPort();
        Support::writeFile(root / "config/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n");
        Support::giveGatewayAWebServicesPortOfItsOwn(root / "data");
        server = std::make_unique<Support::Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + root / "config", "XDG_DATA_HOME=" + root / "data",
                                     "KV_ORVIX_KEY_FILE=" + root / "keys", Support::programPath("GatewayServer")});
        ASSERT_TRUE(server->waitForOutput("Listening on port")) << server->output();
        factory = std::make_unique<EntityModel::DataFactory>(EntityModel::dataDefinitionFilePaths(
            {"GatewayServer/config/GatewayDataDefinition", "MeasuredDataImportTool/config/MeasuredDataDefinition"}));
        EntityModel::EntityEditor::initialise(factory.get());
        Support::writeFile(csv(), "Name,Device Type\nRack A,Server\nRack B,Server\n");
        // The network types' sources, as the gateway page registers them.
        static const bool registered = (registerNetworkDataSources(), true);
        (void)registered;
        // The server's lists are gateway files of the gateway's own version, which only its updater reads.
        EntityModel::UpdateManager::registerUpdater(std::make_unique<Gateway::GatewayEntityUpdater>(*factory));
        client = std::make_unique<GatewayClient>(nullptr, "DataSourcesViewTest");
        ASSERT_TRUE(client->connectToServer("127.0.0.1", port));
        view = std::make_unique<DataSourcesView>(nullptr, factory.get(), "127.0.0.1");
        QObject::connect(client.get(), &GatewayClient::receivedDataSourceList, view.get(),
                         &DataSourcesView::slot_receivedDataSourceList);
        QObject::connect(client.get(), &GatewayClient::updateDataSourceStatus, view.get(),
                         &DataSourcesView::slot_updateDataSourceStatus);
        const auto send = [this](const char* type) {
            return [this, type](const QString& first, const QString& second = {}) {
                sent << type;
                std::vector<std::string> items{first.toStdString()};
                if (!second.isNull())
                    items.push_back(second.toStdString());
                client->sendRequest(type, items);
            };
        };
        QObject::connect(view.get(), &DataSourcesView::createDataSource,
                         [send](const QString& text) { send(Message::addNewDataSource)(text); });
        QObject::connect(view.get(), &DataSourcesView::updatedDataSource,
                         [this, send](const QString& id, const QString& text) {
                             view->setWaitingForResponse(true);
                             send(Message::updatedDataSource)(id, text);
                         });
        for (const auto& [signal, type] :
             {std::pair{&DataSourcesView::runDataSourceMonitor, Message::runDataSourceMonitor},
              std::pair{&DataSourcesView::runDataSourceDiscover, Message::runDataSourceDiscover},
              std::pair{&DataSourcesView::getDataSourceStatus, Message::getDataSourceStatus},
              std::pair{&DataSourcesView::deleteDataSource, Message::deleteDataSource}})
            QObject::connect(view.get(), signal, [send, type](const QString& id) { send(type)(id); });
    }
    void TearDown() override
    {
        view.reset();
        client.reset();
        EntityModel::EntityEditor::initialise(nullptr);
        EntityModel::UpdateManager::clear();
        if (server) {
            server->signal(SIGTERM);
            server->wait();
        }
    }
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }
    DataSourceWidget* onlyPage() const
    {
        return view->sourceList()->count() == 1 ? qobject_cast<DataSourceWidget*>(view->sourceList()->widget(0))
                                                : nullptr;
    }
    std::string csv() const { return root / "racks.csv"; }
    /// Types the value into its row's editor and ends it with Enter, as a user does.
    static void typeWithEnter(DavoroDED::PropertySheet& sheet, const char* name, const std::string& text)
    {
        QTreeWidgetItem* row = sheet.itemOf(EntityModel::TypeRef(name));
        ASSERT_NE(row, nullptr) << name;
        sheet.setCurrentItem(row, 1);
        sheet.editItem(row, 1);
        QTest::qWait(50);
        auto* line = sheet.viewport()->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr) << name;
        line->setText(QString::fromStdString(text));
        QTest::keyClick(line, Qt::Key_Return);
        QTest::qWait(50);
    }
    /// Adds a File source of the racks' file through the wizard's three pages, as the user does.
    void addThroughWizard()
    {
        whenModal<IntegrationKit::RealTimeDataWizard>([this](IntegrationKit::RealTimeDataWizard* wizard) {
            ASSERT_EQ(wizard->pageIds().size(), 3);
            // Next validates the page shown: no file is refused with the source's reason.
            wizard->button(QWizard::NextButton)->click();
            auto* error = wizard->currentPage()->findChild<QLabel*>("PageError");
            ASSERT_NE(error, nullptr);
            EXPECT_THAT(error->text().toStdString(), HasSubstr("Filename"));
            EXPECT_EQ(wizard->currentPage()->objectName(), "Login");
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Filename"), csv()));
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Name"), "Rack sheet"));
            wizard->button(QWizard::NextButton)->click();
            ASSERT_EQ(wizard->currentPage()->objectName(), "Transform");
            wizard->button(QWizard::NextButton)->click();
            ASSERT_EQ(wizard->currentPage()->objectName(), "Options");
            sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_NE(sheet->entity(), nullptr);
            ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath("Headings Map.Name"), "Name"));
            ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath("Headings Map.Device Type"), "Device Type"));
            wizard->button(QWizard::FinishButton)->click();
        });
        view->slot_addNewDataSource("File");
    }

    Support::TempDir root;
    // This user's cipher keys, which the server, run as this user, reads too.
    const Support::ScopedVariable keys{"KV_ORVIX_KEY_FILE", root / "keys"};
    int port = 0;
    std::unique_ptr<Support::Process> server;
    std::unique_ptr<EntityModel::DataFactory> factory;
    std::unique_ptr<GatewayClient> client;
    std::unique_ptr<DataSourcesView> view;
    QStringList sent;
};

TEST_F(DataSources, AddedThroughTheWizardReachesTheServerAndEnablingRunsIt)
{
    view->show();
    client->sendRequest(Message::getDataSourceList);
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 1; }));
    EXPECT_FALSE(view->isWaitingForResponse());
    EXPECT_EQ(view->sourceList()->count(), 0);

    addThroughWizard();
    EXPECT_TRUE(view->isWaitingForResponse());
    ASSERT_TRUE(waitFor([&] { return view->sourceList()->count() == 1 && !view->isWaitingForResponse(); }));
    DataSourceWidget* page = onlyPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(view->sourceList()->itemText(0), "Rack sheet");
    EXPECT_EQ(sent, (QStringList{Message::addNewDataSource, Message::getDataSourceStatus}));
    ASSERT_TRUE(waitFor([&] { return page->summary()->toPlainText().contains("racks.csv"); }))
        << page->summary()->toPlainText().toStdString();

    // Untick, then tick: the update, the monitor run and the discovery run, in that order.
    auto* enabled = page->findChild<QCheckBox*>("Enabled");
    ASSERT_NE(enabled, nullptr);
    ASSERT_TRUE(enabled->isChecked());
    sent.clear();
    enabled->click();
    EXPECT_EQ(sent, (QStringList{Message::updatedDataSource}));
    EXPECT_FALSE(page->findChild<QPushButton*>("Discover Now")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return onlyPage() && onlyPage() != page && !view->isWaitingForResponse(); }));
    EXPECT_EQ(view->sourceList()->itemText(0), "Rack sheet [Disabled]");
    page = onlyPage();
    sent.clear();
    page->findChild<QCheckBox*>("Enabled")->click();
    EXPECT_EQ(sent,
              (QStringList{Message::updatedDataSource, Message::runDataSourceMonitor, Message::runDataSourceDiscover}));
    // The server read the file and the page shows the outcome in its status; the devices tab shows what it found.
    ASSERT_TRUE(waitFor([&] {
        return onlyPage() && view->sourceList()->itemText(0) == "Rack sheet" &&
               onlyPage()->summary()->toPlainText().contains("Discovery succeeded");
    })) << (onlyPage() ? onlyPage()->summary()->toPlainText().toStdString() : "no page")
        << server->output();
    EXPECT_TRUE(onlyPage()->findChild<QPushButton*>("Discover Now")->isEnabled());
    // The gateway's status gives the times and the outcome of the last runs, which the page shows once, also when
    // its source came in a list that holds them too (as a window opened later gets it).
    const int reloads = view->reloads();
    client->sendRequest(Message::getDataSourceList);
    ASSERT_TRUE(waitFor([&] {
        return view->reloads() > reloads && onlyPage() &&
               onlyPage()->summary()->toPlainText().contains("Rack sheet"); // the status's heading
    }));
    for (const char* told : {"Last Discovery", "Last Outcome", "Discovery succeeded"})
        EXPECT_EQ(onlyPage()->summary()->toPlainText().count(told), 1)
            << told << ": " << onlyPage()->summary()->toPlainText().toStdString();
    // Run again a second later: the page's options still hold the times of the list, the status the new ones, which
    // alone are shown.
    QTest::qWait(1100);
    QSignalSpy statuses(client.get(), &GatewayClient::updateDataSourceStatus);
    onlyPage()->findChild<QPushButton*>("Discover Now")->click();
    ASSERT_TRUE(waitFor([&] { return !statuses.isEmpty(); })) << server->output();
    QTest::qWait(100);
    EXPECT_EQ(onlyPage()->summary()->toPlainText().count("Last Discovery"), 1)
        << onlyPage()->summary()->toPlainText().toStdString();

    // A change management option added and accepted goes to the server, which keeps it with the source.
    QSignalSpy lists(client.get(), &GatewayClient::receivedDataSourceList);
    sent.clear();
    whenModal<ChangeManagementDialog>([](ChangeManagementDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("Add"), Qt::LeftButton);
        EXPECT_TRUE(dialog->findChild<DavoroDED::PropertySheet*>()->editValue(EntityModel::TypeRef("Name"), "Weekly"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    onlyPage()->findChild<QPushButton*>("Change Management...")->click();
    EXPECT_EQ(sent, (QStringList{Message::updatedDataSource}));
    ASSERT_TRUE(waitFor([&] { return !lists.isEmpty(); }));
    const auto kept = EntityModel::EntityLoader(*factory).parseModels(lists.last().at(0).toString().toStdString());
    ASSERT_EQ(kept.size(), 1u);
    const EntityModel::Attribute* options = kept[0]->findAttribute(EntityModel::TypeRef("Change Management Options"));
    ASSERT_TRUE(options && options->getLink());
    ASSERT_EQ(options->getLink()->getEntities().size(), 1u);
    EXPECT_EQ(options->getLink()->getEntities()[0]->getName(), "Weekly");

    DevicesView devices(nullptr, factory.get());
    QObject::connect(client.get(), &GatewayClient::receivedDeviceList, &devices, &DevicesView::slot_receivedDeviceList);
    devices.show();
    client->sendRequest(Message::getDeviceList);
    ASSERT_TRUE(waitFor([&] { return devices.repopulations() >= 1; }));
    QStringList names;
    for (int i = 0; i < devices.tree()->topLevelItemCount(); ++i)
        names << devices.tree()->topLevelItem(i)->text(0);
    names.sort();
    EXPECT_EQ(names, (QStringList{"Rack A", "Rack B"}));

    // Grouped on the server: the group holds both racks; deleting it takes them along. An unknown ID changes nothing.
    QSignalSpy deviceLists(client.get(), &GatewayClient::receivedDeviceList);
    std::vector<EntityModel::EntityPtr> held;
    // The devices and groups of the newest list, wherever they stand in it.
    const auto ofType = [&](const char* type) {
        held = EntityModel::EntityLoader(*factory).parseModels(deviceLists.last().at(0).toString().toStdString());
        EntityModel::Entities found;
        std::function<void(EntityModel::Entity&)> visit = [&](EntityModel::Entity& entity) {
            if (entity.is(EntityModel::TypeRef(type)))
                found.push_back(&entity);
            for (EntityModel::Entity* child : entity.getChildren())
                visit(*child);
        };
        for (const auto& entity : held)
            visit(*entity);
        return found;
    };
    client->sendRequest(Message::getDeviceList);
    ASSERT_TRUE(waitFor([&] { return !deviceLists.isEmpty(); }));
    std::vector<std::string> racks;
    for (const EntityModel::Entity* rack : ofType("Device"))
        racks.push_back(rack->getID());
    ASSERT_EQ(racks.size(), 2u) << deviceLists.last().at(0).toString().toStdString();
    EntityModel::EntityPtr row = factory->createNewEntity(EntityModel::TypeRef("Device Group"), "Row 1");
    deviceLists.clear();
    client->sendRequest(
        Message::createDeviceGroup,
        {"", EntityModel::EntitySaver(*factory).toXml(EntityModel::Entities{row.get()}), racks[0] + "," + racks[1]});
    ASSERT_TRUE(waitFor([&] { return !deviceLists.isEmpty(); }));
    {
        const EntityModel::Entities groups = ofType("Device Group");
        const auto made = std::find_if(groups.begin(), groups.end(), [](auto* g) { return g->getName() == "Row 1"; });
        ASSERT_NE(made, groups.end());
        EXPECT_EQ((*made)->link(EntityModel::TypeRef("Devices")).size(), 2u);
        EXPECT_EQ(ofType("Device").size(), 2u);
    }
    deviceLists.clear();
    client->sendRequest(Message::deleteDevices, {racks[0] + ",no-such-device"});
    ASSERT_TRUE(waitFor([&] { return !deviceLists.isEmpty(); })) << "a refusal is answered with the list";
    EXPECT_EQ(ofType("Device").size(), 2u);
    deviceLists.clear();
    client->sendRequest(Message::deleteDevices, {row->getID()});
    ASSERT_TRUE(waitFor([&] { return !deviceLists.isEmpty(); }));
    EXPECT_EQ(ofType("Device").size(), 0u);
    for (const EntityModel::Entity* group : ofType("Device Group"))
        EXPECT_NE(group->getName(), "Row 1");
}

TEST_F(DataSources, EditedSNMPTemplatesReachTheServerAndItsNextMonitorUsesThem)
{
    // The agent on the standard port of a loopback address of its own, as the SNMP source asks.
    const std::string address = "127.63." + std::to_string(port % 200 + 2) + "." + std::to_string(port / 200 % 200 + 2);
    const SNMPTest::SimulatedAgent agent(
        std::map<std::string, std::string>{
            {"public", "1.3.6.1.2.1.1.1.0|4|Rack PDU\n1.3.6.1.2.1.1.5.0|4|pdu-9\n1.3.6.1.4.1.99999.1.1.1|2|215\n"}},
        address);
    // The server's template reads the inlet in tenths.
    using EntityModel::TypeRef;
    EntityModel::EntityPtr pdu = factory->createNewEntity(TypeRef("SNMP Template"), "PDU");
    pdu->setValue(TypeRef("Template Mapping ObjectId"), "1.3.6.1.2.1.1.5.0");
    pdu->setValue(TypeRef("Device Type"), "PDU");
    EntityModel::Entity& inlet =
        EntityModel::EntityEditor::createEntity(TypeRef("ObjectID Map"), *pdu, TypeRef("ObjectID Mappings"), "Inlet");
    for (const auto& [name, value] : std::map<std::string, std::string>{{"ObjectId", "1.3.6.1.4.1.99999.1.1.1"},
                                                                        {"Monitor Variable Name", "Inlet"},
                                                                        {"Unit Type", "Temperature"},
                                                                        {"Temperature Unit", "C"},
                                                                        {"Multiplier", "0.1"}})
        inlet.setValue(TypeRef(name), value);
    const EntityModel::EntitySaver saver(*factory);
    ASSERT_TRUE(client->sendRequest(Message::updatedSNMPTemplates, {saver.toXml(EntityModel::Entities{pdu.get()})}));

    // The editor, opened from the server's answer, makes the multiplier 1; its acceptance sends the templates back.
    QWidget window;
    GatewayActions actions(&window, nullptr);
    actions.setClientSource([this] { return static_cast<ServiceClient*>(client.get()); });
    int editors = 0;
    QObject::connect(&actions, &GatewayActions::editorOpened, [&](QDialog*) { ++editors; });
    whenModal<IntegrationKit::TemplateEditorDialog>([](IntegrationKit::TemplateEditorDialog* dialog) {
        ASSERT_EQ(dialog->templateList()->entities().size(), 1u);
        ASSERT_EQ(dialog->mapList()->entities().size(), 1u);
        EXPECT_TRUE(dialog->mapList()->propertySheet()->editValue(TypeRef("Multiplier"), "1"));
        dialog->accept();
    });
    actions.getAction("SNMP Templates")->trigger();
    ASSERT_TRUE(waitFor([&] { return editors == 1 && !QApplication::activeModalWidget(); }));
    QTest::qWait(500);
    EXPECT_EQ(editors, 1) << "the server's answer to the change opens no second editor";

    // A new SNMP source on the agent, added through the wizard's two pages, then discovered and monitored by the
    // server from its page's buttons.
    QSignalSpy statuses(client.get(), &GatewayClient::updateDataSourceStatus);
    view->show();
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        ASSERT_EQ(wizard->currentPage()->objectName(), "Login");
        EXPECT_TRUE(sheet->editValue(TypeRef("Name"), "PDUs"));
        EXPECT_TRUE(sheet->editValue(TypeRef("Room Name"), "Lab"));
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentPage()->objectName(), "Options");
        sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        for (const auto& [name, value] : std::map<std::string, std::string>{{"SNMP Version", "2c"},
                                                                            {"SNMP Timeout", "0.5"},
                                                                            {"Start IP Address", address},
                                                                            {"End IP Address", address}})
            EXPECT_TRUE(sheet->editValue(TypeRef(name), value)) << name;
        wizard->button(QWizard::FinishButton)->click();
    });
    view->slot_addNewDataSource("SNMP");
    ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); })) << server->output();
    const std::string id = onlyPage()->id().toStdString();
    const auto reached = [&](const char* outcome) {
        return waitFor([&] {
            for (const QList<QVariant>& status : statuses)
                if (status.at(0).toString().contains(outcome))
                    return true;
            return false;
        });
    };
    DataSourceWidget* page = onlyPage();
    ASSERT_NE(page->findChild<QPushButton*>("Configure..."), nullptr);
    page->findChild<QPushButton*>("Discover Now")->click();
    ASSERT_TRUE(reached("Discovery succeeded")) << server->output();
    page->findChild<QPushButton*>("Monitor Now")->click();
    ASSERT_TRUE(reached("Monitoring succeeded")) << server->output();

    QSignalSpy devices(client.get(), &GatewayClient::receivedDeviceList);
    ASSERT_TRUE(client->sendRequest(Message::getDeviceList));
    ASSERT_TRUE(waitFor([&] { return !devices.isEmpty(); }));
    const QString list = devices.last().at(0).toString();
    const QRegularExpression curve("<Value_Curve>([^<]*)</Value_Curve>");
    const QString values = curve.match(list).captured(1);
    EXPECT_TRUE(values.contains(",215")) << list.toStdString();
    EXPECT_FALSE(values.contains(",21.5")) << "the edited multiplier, not the first one";
}

TEST_F(DataSources, LoggerCurvesBecomeSensorsOfTheServerKeyedByTheirSerial)
{
    using EntityModel::TypeRef;
    QSignalSpy lists(client.get(), &GatewayClient::receivedDeviceList);
    std::vector<EntityModel::EntityPtr> held;
    const auto sensors = [&] {
        held = EntityModel::EntityLoader(*factory).parseModels(lists.last().at(0).toString().toStdString());
        EntityModel::Entities found;
        for (const auto& entity : held) {
            if (entity->is(TypeRef("Device")))
                found.push_back(entity.get());
            for (EntityModel::Entity* device : entity->getOwnedChildEntitiesOfType(TypeRef("Device")))
                found.push_back(device);
        }
        return found;
    };
    const std::string serial = "5A00000012345641";
    // The curve text of the logger reader: hours since 1970 whatever its unit text says.
    ASSERT_TRUE(client->sendRequest(
        Message::createTemperatureSensor,
        {serial, "Inlet logger", "100.000000,21.500000,100.166667,21.000000 <m,C>", "Maxim", "DS1923"}));
    ASSERT_TRUE(client->sendRequest(Message::createHumiditySensor,
                                    {serial, "Inlet logger", "100.000000,40.000000 <m,%>", "Maxim", "DS1923"}));
    ASSERT_TRUE(waitFor([&] { return lists.size() >= 2; }));
    EntityModel::Entities found = sensors();
    ASSERT_EQ(found.size(), 1u) << "one sensor for both quantities of one logger\n" << server->output();
    EntityModel::Entity& sensor = *found[0];
    EXPECT_EQ(sensor.findAttribute(TypeRef("Unique ID"))->toString(), serial);
    EXPECT_EQ(sensor.findAttribute(TypeRef("Device Type"))->toString(), "Sensor");
    EXPECT_EQ(sensor.findAttribute(TypeRef("Model"))->toString(), "DS1923");
    std::map<std::string, EntityModel::Curve> curves;
    for (const EntityModel::Entity* curve : sensor.link(TypeRef("Measured Curves")).getEntities())
        curves[curve->getName()] = curve->curve(TypeRef("Value Curve"));
    ASSERT_EQ(curves.size(), 2u);
    ASSERT_EQ(curves["Temperature"].size(), 2u);
    EXPECT_NEAR(curves["Temperature"][0].x, 360000, 1e-6);
    EXPECT_NEAR(curves["Temperature"][1].x, 360600, 1);
    EXPECT_EQ(curves["Temperature"][1].y, 21.0);
    ASSERT_EQ(curves["Humidity"].size(), 1u);
    EXPECT_EQ(curves["Humidity"][0].y, 40.0);

    // A curve that is not pairs of numbers is refused and answered with the list as it was.
    lists.clear();
    ASSERT_TRUE(client->sendRequest(Message::createTemperatureSensor, {"1100000012345621", "", "100.0 <m,C>", "", ""}));
    ASSERT_TRUE(waitFor([&] { return !lists.isEmpty(); }));
    EXPECT_EQ(sensors().size(), 1u);
}

TEST_F(DataSources, GatewayFilesImportedByTheServerComeBackEqual)
{
    using EntityModel::TypeRef;
    EntityModel::EntityPtr rack = factory->createNewEntity(TypeRef("Device"), "Imported rack");
    rack->setValue(TypeRef("Unique ID"), "r-77");
    rack->setValue(TypeRef("Device Type"), "Server");
    EntityModel::EntityPtr source = factory->createNewEntity(TypeRef("Data Source"), "Imported sheet");
    source->setValue(TypeRef("Data Source Type"), "File");
    source->setValue(TypeRef("Filename"), "/nowhere/racks.csv");
    const EntityModel::EntitySaver saver(*factory);
    const std::string file = root / "exported.gateway";
    saver.saveEntities({rack.get(), source.get()}, file);
    EXPECT_EQ(Support::run({"xmllint", "--noout", file}).exitCode, 0);

    QSignalSpy devices(client.get(), &GatewayClient::receivedDeviceList);
    QSignalSpy sources(client.get(), &GatewayClient::receivedDataSourceList);
    ASSERT_TRUE(client->sendRequest(Message::importFile, {file, ""}));
    ASSERT_TRUE(waitFor([&] { return !devices.isEmpty() && !sources.isEmpty(); })) << server->output();
    // Each read back from the server's lists, saved again, is the entity that was exported.
    const auto found = [&](const QSignalSpy& spy, const EntityModel::Entity& wanted) {
        for (const auto& entity :
             EntityModel::EntityLoader(*factory).parseModels(spy.last().at(0).toString().toStdString())) {
            EntityModel::Entity* match =
                entity->getID() == wanted.getID() ? entity.get() : entity->findEntity(wanted.getID());
            if (match)
                return saver.toXml(EntityModel::Entities{match});
        }
        return std::string("not found");
    };
    EXPECT_EQ(found(devices, *rack), saver.toXml(EntityModel::Entities{rack.get()}));
    EXPECT_EQ(found(sources, *source), saver.toXml(EntityModel::Entities{source.get()}));

    // Another kind of file is refused and answered with the device list; nothing is added.
    const std::string other = root / "exported.sondrel";
    std::filesystem::copy_file(file, other);
    devices.clear();
    ASSERT_TRUE(client->sendRequest(Message::importFile, {other, ""}));
    ASSERT_TRUE(waitFor([&] { return !devices.isEmpty(); }));
    EXPECT_THAT(server->output(), HasSubstr("only .gateway entity files are imported"));
    std::size_t racks = 0;
    for (const auto& entity :
         EntityModel::EntityLoader(*factory).parseModels(devices.last().at(0).toString().toStdString()))
        racks +=
            entity->getOwnedChildEntitiesOfType(TypeRef("Device")).size() + (entity->is(TypeRef("Device")) ? 1 : 0);
    EXPECT_EQ(racks, 1u);
}

TEST_F(DataSources, ChangeUserResumesTheTokenFirstThenThePasswordAndTheServerKeepsNoSecretInTheClear)
{
    using EntityModel::AttributePath;
    using EntityModel::TypeRef;
    ModelStoreTesting::StoreServerRun store;
    ASSERT_EQ(store.addUser("carol", "s3cret-pass", "3,6"), 0);
    ASSERT_EQ(store.addUser("dave", "dave-pass", "3,6"), 0);
    store.start();
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
                       "127.0.0.1," + std::to_string(store.port()) + ",1\n");
    const QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withStore = trusted;
    withStore.addCaCertificates(QString::fromStdString(store.certificate()));
    QSslConfiguration::setDefaultConfiguration(withStore);

    // The store's log names each operation and its answer: the account operations since the last look.
    std::size_t looked = 0;
    const auto accountOperations = [&](std::size_t expected) {
        std::vector<std::string> all;
        Support::waitUntil([&] {
            all.clear();
            const std::string log = store.log();
            static const std::regex line("POST /api/8/(logIn|resumeSession|logOut) (\\d+)");
            for (auto at = std::sregex_iterator(log.begin(), log.end(), line); at != std::sregex_iterator(); ++at)
                all.push_back((*at)[1].str() + " " + (*at)[2].str());
            return all.size() >= looked + expected;
        });
        std::vector<std::string> fresh(all.begin() + std::ptrdiff_t(std::min(looked, all.size())), all.end());
        looked = all.size();
        return fresh;
    };
    const auto post = [&](const std::string& operation, const std::string& token, const std::string& body) {
        return store.curl({"-X", "POST", "-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                           "-d", body, store.url() + "/api/8/" + operation});
    };
    const auto endSession = [&](const QString& token) {
        post("logOut", token.toStdString(), "{\"token\":\"" + token.toStdString() + "\"}");
    };

    QWidget window;
    GatewayActions actions(&window, nullptr);
    actions.setClientSource([this] { return static_cast<ServiceClient*>(client.get()); });
    // What happens at the store between the login dialog's own login and Change User's, given the dialog's token.
    std::function<void(const QString&)> between;
    QObject::connect(&actions, &GatewayActions::editorOpened, [&](QDialog* opened) {
        if (auto* login = dynamic_cast<ModelServer::ModelStoreLoginDialog*>(opened))
            QObject::connect(login, &QDialog::finished, [&between, login] {
                if (between)
                    std::exchange(between, {})(login->token());
            });
    });
    const auto logInAs = [](const QString& user, const QString& password) {
        whenModal<QDialog>([=](QDialog* login) {
            login->findChild<QLineEdit*>("userName")->setText(user);
            login->findChild<QLineEdit*>("password")->setText(password);
            login->findChild<QAbstractButton*>("logIn")->click();
        });
    };

    std::string kept;
    whenModal<DavoroDED::OptionsDialog>([&](DavoroDED::OptionsDialog* dialog) {
        auto* change = dialog->findChild<QPushButton*>("Change User");
        ASSERT_NE(change, nullptr);
        ASSERT_TRUE(dialog->propertySheet()->editValue(TypeRef("Store In Model Store"), "Yes"));
        EntityModel::Entity* shown = dialog->propertySheet()->entity();
        const auto account = [shown] {
            return EntityModel::getStringValue(shown, TypeRef("User")) + " " +
                   (*shown)[AttributePath(TypeRef("Password"))].passwordVal();
        };
        const auto token = [shown] { return (*shown)[AttributePath(TypeRef("Token"))].passwordVal(); };
        accountOperations(0);

        // The login dialog's session is resumed by its token: the password is not sent again.
        logInAs("carol", "s3cret-pass");
        change->click();
        EXPECT_EQ(accountOperations(2), (std::vector<std::string>{"logIn 200", "resumeSession 200"}));
        EXPECT_EQ(account(), "carol s3cret-pass");
        const std::string resumed = token();
        EXPECT_FALSE(resumed.empty());

        // A token that no longer holds: then the password, and the new session's token is the one kept.
        between = endSession;
        logInAs("carol", "s3cret-pass");
        change->click();
        EXPECT_EQ(accountOperations(4),
                  (std::vector<std::string>{"logIn 200", "logOut 200", "resumeSession 401", "logIn 200"}));
        kept = token();
        EXPECT_NE(kept, resumed);
        EXPECT_THAT(post("resumeSession", "", "{\"user\":\"carol\",\"token\":\"" + kept + "\"}").output,
                    HasSubstr("\"user\":\"carol\""));
        accountOperations(1);

        // Both refused: the store's reason is shown and the account stays as it was.
        between = [&](const QString& ended) {
            endSession(ended);
            store.addUser("dave", "changed-pass", "3,6");
        };
        QStringList warnings;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            warnings << box->windowTitle() + ": " + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        logInAs("dave", "dave-pass");
        change->click();
        EXPECT_EQ(accountOperations(4),
                  (std::vector<std::string>{"logIn 200", "logOut 200", "resumeSession 401", "logIn 401"}));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_THAT(warnings[0].toStdString(), HasSubstr("Login Failed: "));
        EXPECT_THAT(warnings[0].toStdString(), HasSubstr("wrong user name or password"));
        EXPECT_EQ(account(), "carol s3cret-pass");
        EXPECT_EQ(token(), kept);
        dialog->accept();
    });
    QSignalSpy stored(client.get(), &GatewayClient::editStorageOptions);
    actions.getAction("Storage Options")->trigger();
    // The server's answer opens the editor; once accepted, the server keeps the options and sends them to all.
    ASSERT_TRUE(waitFor([&] { return stored.size() >= 2; })) << server->output();
    QSslConfiguration::setDefaultConfiguration(trusted);
    const auto back = EntityModel::EntityLoader(*factory).parseModels(stored.last().at(0).toString().toStdString());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(EntityModel::getStringValue(back[0].get(), TypeRef("User")), "carol");
    EXPECT_EQ((*back[0])[AttributePath(TypeRef("Password"))].passwordVal(), "s3cret-pass");
    EXPECT_EQ((*back[0])[AttributePath(TypeRef("Token"))].passwordVal(), kept);
    const std::string project = Support::readFile(root / "data/Orvix/GatewayServer/GatewayProject.xml");
    EXPECT_THAT(project, HasSubstr("<User>carol</User>"));
    EXPECT_THAT(project, testing::Not(HasSubstr("s3cret-pass")));
    EXPECT_THAT(project, testing::Not(HasSubstr(kept)));
}

TEST_F(DataSources, PagesOfferWhatTheirSourceCanDoAndAListWaitsForAnOpenWizard)
{
    using EntityModel::TypeRef;
    std::vector<EntityModel::EntityPtr> kept;
    const auto source = [&](const char* name, const char* type, const char* enabled) {
        kept.push_back(factory->createNewEntity(TypeRef("Data Source"), name));
        kept.back()->setValue(TypeRef("Data Source Type"), type);
        kept.back()->setValue(TypeRef("Enabled"), enabled);
        return kept.back().get();
    };
    const EntityModel::Entities all{source("On", "File", "Yes"), source("Off", "File", "No"),
                                    source("Push", "WebServicePush", "Yes"), source("Unknown", "No Such Type", "Yes")};
    const EntityModel::EntitySaver saver(*factory);
    view->show();
    view->slot_receivedDataSourceList(QString::fromStdString(saver.toXml(all)));
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 1; }));

    struct Case {
        const EntityModel::Entity* entity;
        QStringList buttons;
        bool runs;
    };
    const QStringList runnable{
        "Configure...", "Change Management...", "Discover Now", "Monitor Now", "Enabled", "Export...", "Delete..."};
    for (const Case& c :
         {Case{all[0], runnable, true}, Case{all[1], runnable, false}, Case{all[2], {"Export...", "Delete..."}, false},
          Case{all[3], {"Export...", "Delete..."}, false}}) {
        DataSourceWidget* page = view->widgets().at(c.entity->getID());
        QStringList shown;
        for (const QAbstractButton* button : page->findChildren<QAbstractButton*>())
            shown << button->objectName();
        EXPECT_EQ(shown, c.buttons) << c.entity->getName();
        if (auto* discover = page->findChild<QPushButton*>("Discover Now")) {
            EXPECT_EQ(discover->isEnabled(), c.runs) << c.entity->getName();
        }
    }
    EXPECT_EQ(view->widgets().at(all[1]->getID())->title(), "Off [Disabled]");

    // While a page's wizard is open its page is busy: a list that comes then is shown once the wizard closes.
    DataSourceWidget* on = view->widgets().at(all[0]->getID());
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        EXPECT_TRUE(on->isBusy());
        view->slot_receivedDataSourceList(QString::fromStdString(saver.toXml({all[0], all[1]})));
        QTest::qWait(800);
        EXPECT_EQ(view->reloads(), 1);
        wizard->reject();
    });
    on->findChild<QPushButton*>("Configure...")->click();
    EXPECT_FALSE(on->isBusy());
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 2; }));
    EXPECT_EQ(view->sourceList()->count(), 2);
}

TEST_F(DataSources, ListsAreCoalescedWaitWhileHiddenAndStatusesFindTheirPage)
{
    EntityModel::EntityPtr a = factory->createNewEntity(EntityModel::TypeRef("Data Source"), "alpha");
    a->setValue(EntityModel::TypeRef("Data Source Type"), "File");
    EntityModel::EntityPtr b = factory->createNewEntity(EntityModel::TypeRef("Data Source"), "Beta");
    b->setValue(EntityModel::TypeRef("Data Source Type"), "File");
    EntityModel::EntityPtr c = factory->createNewEntity(EntityModel::TypeRef("Data Source"), "Gamma");
    EntityModel::EntityPtr other = factory->createNewEntity(EntityModel::TypeRef("Device"), "Other");
    const EntityModel::EntitySaver saver(*factory);
    const QString two = QString::fromStdString(saver.toXml(EntityModel::Entities{a.get(), b.get()}));
    const QString four =
        QString::fromStdString(saver.toXml(EntityModel::Entities{a.get(), b.get(), c.get(), other.get()}));

    view->slot_receivedDataSourceList(two);
    QTest::qWait(700);
    EXPECT_EQ(view->reloads(), 0) << "hidden";
    view->show();
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 1; }));
    view->slot_receivedDataSourceList(two);
    view->slot_receivedDataSourceList(four);
    QTest::qWait(800);
    EXPECT_EQ(view->reloads(), 2);
    EXPECT_EQ(view->sourceList()->count(), 3);
    // The reload in the active window showed its progress over the list's four entities, and closed it.
    auto* progress = view->findChild<QProgressDialog*>("Update Data Source Progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->labelText(), "Update Data Sources...");
    EXPECT_EQ(progress->value(), 4);
    EXPECT_EQ(progress->maximum(), 4);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(view->sourceList()->minimumHeight(), 390);

    // A status: the ID, a line break and the text; one that begins with a line break is ignored.
    DataSourceWidget* beta = view->widgets().at(b->getID());
    view->slot_updateDataSourceStatus(QString::fromStdString(b->getID()) + "\nAll <b>well</b>");
    EXPECT_THAT(beta->summary()->toPlainText().toStdString(), HasSubstr("All well"));
    EXPECT_THAT(beta->summary()->toPlainText().toStdString(), HasSubstr("Filename")) << "the summary first";
    view->slot_updateDataSourceStatus("\n" + QString::fromStdString(b->getID()));
    EXPECT_THAT(beta->summary()->toPlainText().toStdString(), HasSubstr("All well"));
    view->slot_updateDataSourceStatus(QString::fromStdString(c->getID()) + "\nno plug-in");
    EXPECT_EQ(view->widgets().at(c->getID())->summary()->toPlainText(), "no plug-in");

    // The search ignores case.
    QTest::keyClicks(view->searchBar(), "ALP");
    QTest::qWait(100);
    ASSERT_EQ(view->sourceList()->count(), 1);
    EXPECT_EQ(view->sourceList()->itemText(0), "alpha");
    view->searchBar()->clear();
    QTest::qWait(100);
    EXPECT_EQ(view->sourceList()->count(), 3);

    // A list that comes while another loads (as the load shows its progress) is shown once that load is done.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const OnNextShow during(progress, [&] { view->slot_receivedDataSourceList(two); });
    view->slot_receivedDataSourceList(four);
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 4; })) << view->reloads();
    EXPECT_TRUE(during.done());
    EXPECT_EQ(view->sourceList()->count(), 2);

    // Titles and search are upper-cased code point by code point, as the suite's lists compare names: "ß" stays
    // itself, so "ss" does not find it where "ß" does.
    b->setValue(EntityModel::TypeRef("Name"), "Straße");
    view->slot_receivedDataSourceList(QString::fromStdString(saver.toXml(EntityModel::Entities{a.get(), b.get()})));
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 5; })) << view->reloads();
    QTest::keyClicks(view->searchBar(), "ss");
    QTest::qWait(100);
    EXPECT_EQ(view->sourceList()->count(), 0);
    view->searchBar()->setText(QString::fromUtf8("ß"));
    QTest::qWait(100);
    ASSERT_EQ(view->sourceList()->count(), 1);
    EXPECT_EQ(view->sourceList()->itemText(0), QString::fromUtf8("Straße"));
}

// A page with a status shows the times of the source's last runs once, whether its summary lists them itself (as
// those of a file, a document, a database or a network agent do) or not.
TEST_F(DataSources, AStatusShowsTheTimesOfTheLastRunsOnce)
{
    using EntityModel::AttributePath;
    using EntityModel::TypeRef;
    for (const char* type : {"File", "URL", "ODBC", "SNMP", "IPMI", "WebServicePush"}) {
        EntityModel::EntityPtr entity = factory->createNewEntity(TypeRef("Data Source"), type);
        entity->setValue(TypeRef("Data Source Type"), type);
        entity->setValue(AttributePath(TypeRef("Synchronisation")) /= TypeRef("Last Discovery"), "2026-12-31T09:00:00Z");
        entity->setValue(AttributePath(TypeRef("Synchronisation")) /= TypeRef("Last Outcome"), "Discovery succeeded.");
        DataSourceWidget page(nullptr, entity.get(), factory.get());
        ASSERT_NE(page.dataSource(), nullptr) << type;
        page.showStatus("<p>Ready</p>");
        const QString shown = page.summary()->toPlainText();
        EXPECT_EQ(shown.count("2026-12-31T09:00:00Z"), 1) << type << ": " << shown.toStdString();
        EXPECT_EQ(shown.count("Discovery succeeded."), 1) << type << ": " << shown.toStdString();
        // The summary first, then the status.
        EXPECT_TRUE(shown.trimmed().endsWith("Ready")) << type << ": " << shown.toStdString();
    }
}

TEST_F(DataSources, ExportedSourceReadsBackEqualAndAFailedExportSaysWhy)
{
    view->show();
    addThroughWizard();
    ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); }));
    DataSourceWidget* page = onlyPage();
    const std::string path = root / "source.gateway";
    QStringList filters;
    whenModal<QFileDialog>([path, &filters](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
        line->setText(QString::fromStdString(path));
        QTest::keyClick(line, Qt::Key_Return);
    });
    page->findChild<QPushButton*>("Export...")->click();
    EXPECT_EQ(Support::run({"xmllint", "--noout", path}).exitCode, 0);
    const std::vector<EntityModel::EntityPtr> back = EntityModel::EntityLoader(*factory).loadModels(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0]->isEqual(*page->dataSource()->getOptionsEntity()));
    // The dialog shows each filter with its blanks collapsed.
    EXPECT_EQ(filters, QStringList{"OrvixGateway Files (*.gateway)"});
    {
        // In the development setting the test files are offered too; cancelled, nothing is written.
        const Support::ScopedVariable dev("KV_ORVIX_DEV_ROOT", root / ""), studio("KV_ORVIX_DEV_STUDIO", "");
        whenModal<QFileDialog>([&filters](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            dialog->reject();
        });
        page->findChild<QPushButton*>("Export...")->click();
        EXPECT_EQ(filters,
                  (QStringList{"OrvixGateway Files (*.gateway)", "OrvixGateway Test Files (*.datasource)"}));
        EXPECT_FALSE(page->isBusy());
    }

    // A folder that is a file cannot be written into, not even by root.
    QStringList shown;
    Support::writeFile(root / "plain", "");
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        whenModal<QMessageBox>([&](QMessageBox* box) {
            shown << box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
        line->setText(QString::fromStdString(root / "plain/source.gateway"));
        QTest::keyClick(line, Qt::Key_Return);
    });
    page->findChild<QPushButton*>("Export...")->click();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Export failed");
    EXPECT_FALSE(page->isBusy());

    // Deleted on the server and imported again from the exported file: the same source comes back.
    whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    page->findChild<QPushButton*>("Delete...")->click();
    ASSERT_TRUE(waitFor([&] { return view->sourceList()->count() == 0 && !view->isWaitingForResponse(); }));
    ASSERT_TRUE(client->sendRequest(Message::importFile, {path, ""}));
    ASSERT_TRUE(waitFor([&] { return onlyPage() != nullptr; })) << server->output();
    const EntityModel::EntitySaver saver(*factory);
    EXPECT_EQ(onlyPage()->savedText().toStdString(), saver.toXml(EntityModel::Entities{back[0].get()}));
}

TEST_F(DataSources, ADeviceExportedFromTheMenuAndImportedAgainComesBackEqual)
{
    QWidget window;
    GatewayActions actions(&window, nullptr);
    actions.setClientSource([this] { return static_cast<ServiceClient*>(client.get()); });
    actions.buildGatewayMenus(factory.get());
    auto* devices = qobject_cast<DevicesView*>(actions.getWidget("Devices View"));
    ASSERT_NE(devices, nullptr);
    QObject::connect(client.get(), &GatewayClient::receivedDeviceList, devices, &DevicesView::slot_receivedDeviceList);
    devices->show();
    window.show();
    ASSERT_TRUE(client->sendRequest(
        Message::createTemperatureSensor,
        {"5A00000012345641", "Door logger", "100.000000,21.500000,101.000000,22.000000 <m,C>", "Maxim", "DS1921"}));
    const auto sensor = [devices]() -> EntityModel::Entity* {
        for (EntityModel::Entity* shown : devices->tree()->topEntities())
            if (shown->getName() == "Door logger")
                return shown;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return sensor() && !devices->isWaitingForResponse(); })) << server->output();
    const EntityModel::EntitySaver saver(*factory);
    const std::string exported = saver.toXml(EntityModel::Entities{sensor()});
    const auto menuEntry = [devices](const QString& text) -> QAction* {
        for (QAction* action : devices->entityMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    const auto chooseFile = [](const std::string& path) {
        whenModal<QFileDialog>([path](QFileDialog* dialog) {
            auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
            line->setText(QString::fromStdString(path));
            QTest::keyClick(line, Qt::Key_Return);
        });
    };

    // Exported from the sensor's menu: a name typed without the extension is written with it, the name that the
    // import's dialog lists and the gateway imports, and the folder kept names that file.
    devices->tree()->selectEntities({sensor()});
    for (const std::string& path : {root / "plain", root / "sensor.gateway"}) {
        devices->entityMenu()->fill(sensor());
        chooseFile(path);
        ASSERT_NE(menuEntry("Export..."), nullptr);
        menuEntry("Export...")->trigger();
        const std::string written = path.ends_with(".gateway") ? path : path + ".gateway";
        EXPECT_EQ(Support::run({"xmllint", "--noout", written}).exitCode, 0) << written;
        EXPECT_EQ(DavoroDED::FileDialogPreferences::getDefaultPath("OrvixGateway").toStdString(), written);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "plain"));

    // Deleted on the server, then imported through the page's Import at the top level: the same sensor is back.
    whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    QTest::keyRelease(devices, Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return !sensor() && !devices->isWaitingForResponse(); }));
    devices->entityMenu()->fill(nullptr);
    chooseFile(root / "plain.gateway");
    actions.getAction("Import")->trigger();
    ASSERT_TRUE(waitFor([&] { return sensor() != nullptr; })) << server->output();
    EXPECT_EQ(saver.toXml(EntityModel::Entities{sensor()}), exported);

    // A file that the gateway refuses is refused in the window too, with the gateway's reason; nothing comes in. A
    // reason that quotes markup of the file's is shown as the text it is, not rendered as a link.
    Support::writeFile(root / "broken.gateway", "<Entities version=\"1\"><Device>");
    Support::writeFile(root / "notes.txt", "Rack A\n");
    Support::writeFile(root / "linked.gateway",
                       "<Entities version=\"1\"><a href=\"https://support.example.invalid/\">help</a></Entities>");
    for (const auto& [file, reason] : {std::pair{root / "broken.gateway", std::string("broken.gateway")},
                                       std::pair{root / "notes.txt", std::string("only .gateway entity files")},
                                       std::pair{root / "linked.gateway", std::string("<a>")}}) {
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        chooseFile(file);
        actions.getAction("Import")->trigger();
        ASSERT_TRUE(waitFor([&] { return !title.isEmpty(); })) << file << server->output();
        EXPECT_EQ(title, "Failed to import file");
        EXPECT_THAT(text.toStdString(), HasSubstr(reason));
        EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
        // The window would take that one for markup, were its format left to the window to guess.
        EXPECT_EQ(Qt::mightBeRichText(text), file.ends_with("linked.gateway")) << text.toStdString();
    }
    EXPECT_EQ(devices->tree()->topEntities().size(), 1u);
}

// Add New Data Source > File, as the user picks it: the File source's own page, under a title that says what it is.
TEST_F(DataSources, ANewFileOrUrlSourceOpensItsOwnPageAndANamelessOneIsCalledByItsFile)
{
    view->show();
    client->sendRequest(Message::getDataSourceList);
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 1; }));
    auto* add = view->findChild<QPushButton*>("Add New Data Source");
    ASSERT_NE(add, nullptr);
    const auto pick = [add](const QString& type) {
        for (QAction* action : add->menu()->actions())
            if (action->text() == type)
                return action->trigger();
        ADD_FAILURE() << "no " << type.toStdString() << " in the menu";
    };
    const auto rows = [](const DavoroDED::PropertySheet* sheet) {
        QStringList names;
        for (int row = 0; row < sheet->topLevelItemCount(); ++row)
            names << sheet->topLevelItem(row)->text(0);
        return names;
    };
    const struct {
        QString type, window, page;
        QStringList fields;
    } cases[] = {
        {"File", "New File Data Source", "Data File", {"Name", "Filename", "Row Path", "Data Type", "Room Name"}},
        {"URL",
         "New URL Data Source",
         "Address",
         {"Name", "URL", "Data Format", "Row Path", "URL Authentication", "Username", "Password", "Data Type",
          "Room Name"}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.type.toStdString());
        bool shown = false;
        whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
            shown = true;
            EXPECT_EQ(wizard->windowTitle().toStdString(), expected.window.toStdString());
            EXPECT_EQ(wizard->currentPage()->title().toStdString(), expected.page.toStdString());
            EXPECT_FALSE(wizard->currentPage()->subTitle().isEmpty());
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(rows(sheet).join(", ").toStdString(), expected.fields.join(", ").toStdString());
            if (expected.type != "File") {
                wizard->reject();
                return;
            }
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Filename"), csv()));
            wizard->button(QWizard::NextButton)->click();
            ASSERT_EQ(wizard->currentPage()->objectName(), "Transform");
            wizard->button(QWizard::NextButton)->click();
            sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath("Headings Map.Name"), "Name"));
            wizard->button(QWizard::FinishButton)->click();
        });
        pick(expected.type);
        EXPECT_TRUE(shown);
    }
    // The File source, left without a name, is listed by its file.
    ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); }));
    EXPECT_EQ(view->sourceList()->itemText(0).toStdString(), "racks.csv");
}

// Every other kind that the menu offers opens its own first page too, with only the values that the kind reads there;
// none lists every value of a source under "Login".
TEST_F(DataSources, EveryKindOfTheAddMenuOpensItsOwnFirstPageWithOnlyItsValues)
{
    view->show();
    client->sendRequest(Message::getDataSourceList);
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 1; }));
    auto* add = view->findChild<QPushButton*>("Add New Data Source");
    ASSERT_NE(add, nullptr);
    const QStringList hosts{"IP Definition Type", "DNS Names", "Start IP Address", "End IP Address"};
    const std::map<QString, std::pair<QString, QStringList>> pages{
        {"File", {"Data File", {"Name", "Filename", "Row Path", "Data Type", "Room Name"}}},
        {"URL",
         {"Address",
          {"Name", "URL", "Data Format", "Row Path", "URL Authentication", "Username", "Password", "Data Type",
           "Room Name"}}},
        {"ODBC", {"Database", {"Name", "ODBC Connection Name", "Username", "Password"}}},
        {"Sensorium", {"Database", {"Name", "ODBC Connection Name", "Username", "Password"}}},
        {"StruxureWare DCO", {"Database", {"Name", "ODBC Connection Name", "Username", "Password"}}},
        {"Exchange Set", {"Exchange Set File", {"Name", "Filename"}}},
        {"SNMP", {"Room", {"Name", "Room Name"}}},
        {"Digitalor SmarRack", {"Room", {"Name", "Room Name"}}},
        {"IPMI", {"Hosts", QStringList{"Name"} + hosts + QStringList{"Username", "Password", "Room Name"}}},
        {"Ping", {"Hosts", QStringList{"Name"} + hosts + QStringList{"Room Name"}}},
        {"WNet", {"Room", {"Name", "Room Name"}}},
    };
    QStringList offered, notes;
    for (QAction* action : add->menu()->actions()) {
        if (action->isSeparator() || !action->isEnabled()) {
            notes << action->text();
            continue;
        }
        const QString type = action->text();
        offered << type;
        SCOPED_TRACE(type.toStdString());
        const auto expected = pages.find(type);
        ASSERT_NE(expected, pages.end()) << "a kind with no page of its own in this test";
        bool shown = false;
        whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
            shown = true;
            EXPECT_EQ(wizard->windowTitle().toStdString(), "New " + type.toStdString() + " Data Source");
            EXPECT_EQ(wizard->currentPage()->title().toStdString(), expected->second.first.toStdString());
            EXPECT_FALSE(wizard->currentPage()->subTitle().isEmpty());
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_NE(sheet, nullptr);
            QStringList rows;
            for (int row = 0; row < sheet->topLevelItemCount(); ++row)
                rows << sheet->topLevelItem(row)->text(0);
            EXPECT_EQ(rows.join(", ").toStdString(), expected->second.second.join(", ").toStdString());
            if (type == "IPMI" || type == "ODBC") {
                const std::filesystem::path folder =
                    std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
                    "test-output/Gateway";
                std::filesystem::create_directories(folder);
                QTest::qWait(150);
                EXPECT_TRUE(wizard->grab().save(
                    QString::fromStdString((folder / ("first-page-" + type.toStdString() + ".png")).string())));
            }
            wizard->reject();
        });
        action->trigger();
        EXPECT_TRUE(shown);
    }
    // The kinds of this system that are offered at all times.
    for (const char* type : {"File", "URL", "ODBC", "Sensorium", "StruxureWare DCO", "Exchange Set", "SNMP",
                             "Digitalor SmarRack", "IPMI"})
        EXPECT_TRUE(offered.contains(type)) << type << " in " << offered.join(", ").toStdString();
    // The kinds that run but are made elsewhere say so at the end, each with how it is had.
    // The menu and the wizard give a type the user's words, not its stored name run together.
    EXPECT_TRUE(notes.contains("Web Service Push: made when a sending system connects (Ctrl+Alt+P tests it)"))
        << notes.join(" | ").toStdString();
    EXPECT_EQ(notes.contains("Ping, WNet: start Helmstead and GatewayServer with KV_ORVIXGATEWAYUSEALLDATASOURCES set"),
              !offered.contains("Ping"))
        << notes.join(" | ").toStdString();
    // Nothing was added.
    EXPECT_EQ(view->sourceList()->count(), 0);
}

std::filesystem::path screenshotFolder();

// A file whose first column is "Name", as a newcomer's is: the wizard takes it as the identifying column, offers the
// file's columns for every heading, keeps a value typed with Enter on its page, and refuses a unit that is none.
TEST_F(DataSources, TheFileWizardOffersTheColumnsTakesNameAndRefusesAUnitThatIsNone)
{
    view->show();
    client->sendRequest(Message::getDataSourceList);
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 1; }));
    Support::writeFile(csv(), "Name,Device Type,Room\nRack A,Server,Hall\nRack B,Server,Hall\n");
    bool finished = false;
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        wizard->button(QWizard::NextButton)->click();
        EXPECT_EQ(wizard->currentPage()->findChild<QLabel*>("PageError")->text(), "Empty Filename provided");
        // The file's name typed and ended with Enter, as a user does: the value is taken, the page stays.
        auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        typeWithEnter(*sheet, "Filename", csv());
        EXPECT_EQ(wizard->currentPage()->objectName(), "Login");
        EXPECT_EQ(sheet->entity()->text("Filename"), csv());
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentPage()->objectName(), "Transform");
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentPage()->objectName(), "Options");
        sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        // Name is the file's "Name", Device Type its "Device Type", as a heading takes the column of its own name;
        // each heading is a choice of the file's columns.
        EXPECT_EQ(sheet->entity()->text("Headings Map.Name"), "Name");
        EXPECT_EQ(sheet->entity()->text("Headings Map.Device Type"), "Device Type");
        sheet->expandAll();
        QTest::qWait(100);
        std::filesystem::create_directories(screenshotFolder());
        EXPECT_TRUE(wizard->grab().save(
            QString::fromStdString((screenshotFolder() / "data-source-wizard-options-headings.png").string())));
        std::unique_ptr<DavoroDED::PropertyEditor> editor(
            sheet->createEditor(nullptr, sheet->itemOf(EntityModel::AttributePath("Headings Map.Device Type"))));
        ASSERT_NE(editor, nullptr);
        auto* box = editor->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        QStringList offered;
        for (int item = 0; item < box->count(); ++item)
            offered << box->itemText(item);
        EXPECT_EQ(offered, (QStringList{"Undefined", "Name", "Device Type", "Room"}));
        EXPECT_FALSE(sheet->editValue(EntityModel::AttributePath("Headings Map.Device Type"), "Hall"));
        ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath("Headings Map.Device Type"), "Device Type"));
        // A room's name where a unit goes is refused by Finish, which says what the option takes.
        ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Length Units"), "Hall"));
        wizard->button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard->currentPage()->objectName(), "Options");
        EXPECT_EQ(wizard->currentPage()->findChild<QLabel*>("PageError")->text().toStdString(),
                  "Length Units takes a unit of length (such as mm, m or in), From Column or From Column Header, not "
                  "\"Hall\".");
        ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Length Units"), "mm"));
        wizard->button(QWizard::FinishButton)->click();
        finished = true;
    });
    view->slot_addNewDataSource("File");
    EXPECT_TRUE(finished);
    ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); }));
    // The server keeps the source with the "Name" column as its names, and was sent nothing that it refused.
    DataSourceWidget* page = onlyPage();
    ASSERT_NE(page->dataSource(), nullptr);
    EXPECT_EQ(page->dataSource()->getOptionsEntity()->text("FileOptions.Headings Map.Name"), "Name");
    EXPECT_EQ(server->output().find("refused"), std::string::npos) << server->output();
}

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output/Gateway";
}

// A data file that is there but cannot be read (JSON that does not parse) passes the first page; the table's page
// says why it is empty, and refuses Next, rather than end the program. Once the file is put right the page shows it,
// and each time it is shown again it shows the file named then. Driven under Xvfb, where the page is kept as a picture.
TEST_F(DataSources, TheFileWizardSaysWhyItsTableCannotBeReadAndShowsTheFileNamedNow)
{
    const auto shot = screenshotFolder() / "data-source-wizard-transform-unreadable.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(shot);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(shot)) << run.output;
        return;
    }
    std::filesystem::create_directories(screenshotFolder());
    const std::string broken = root / "racks.json";
    Support::writeFile(broken, "[{\"Name\": \"Rack A\",");
    const std::string three = root / "three.csv";
    Support::writeFile(three, "Name,Device Type,Value: Power (kW)\nRack A,Server,4.5\nRack B,Server,3.2\nRack C,"
                              "Server,7.7\n");
    bool cancelled = false;
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Filename"), broken));
        ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Name"), "Racks"));
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentPage()->objectName(), "Transform");
        auto* error = wizard->currentPage()->findChild<QLabel*>("PageError");
        auto* table = wizard->currentPage()->findChild<QTableView*>("TransformTable");
        ASSERT_NE(table, nullptr);
        EXPECT_FALSE(error->isHidden());
        EXPECT_TRUE(error->text().startsWith("Failed to read file: it is not JSON (")) << error->text().toStdString();
        EXPECT_TRUE(!table->model() || table->model()->rowCount() == 0);
        QTest::qWait(150);
        EXPECT_TRUE(wizard->grab().save(QString::fromStdString(shot.string())));
        wizard->button(QWizard::NextButton)->click();
        EXPECT_EQ(wizard->currentPage()->objectName(), "Transform");
        EXPECT_TRUE(error->text().startsWith("Failed to read file: it is not JSON (")) << error->text().toStdString();

        // Back, the file put right: the page shows its rows and no error; the name typed first is still there.
        const auto showFile = [&](const std::string& file) {
            wizard->button(QWizard::BackButton)->click();
            ASSERT_EQ(wizard->currentPage()->objectName(), "Login");
            EXPECT_EQ(sheet->entity()->text("Name"), "Racks");
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Filename"), file));
            wizard->button(QWizard::NextButton)->click();
            ASSERT_EQ(wizard->currentPage()->objectName(), "Transform");
        };
        showFile(csv());
        EXPECT_TRUE(error->isHidden());
        ASSERT_NE(table->model(), nullptr);
        EXPECT_EQ(table->model()->rowCount(), 2);
        showFile(three);
        ASSERT_NE(table->model(), nullptr);
        EXPECT_EQ(table->model()->rowCount(), 3) << "the file named now, not the one shown before";
        // Each heading is shown whole, "Value: Power (kW)" too.
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            const QString heading = table->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(table->columnWidth(column), table->horizontalHeader()->fontMetrics().horizontalAdvance(heading))
                << heading.toStdString();
        }
        QTest::qWait(150);
        EXPECT_TRUE(wizard->grab().save(
            QString::fromStdString((screenshotFolder() / "data-source-wizard-transform-headings.png").string())));
        showFile(broken);
        EXPECT_FALSE(error->isHidden());
        EXPECT_TRUE(error->text().startsWith("Failed to read file: it is not JSON (")) << error->text().toStdString();
        EXPECT_TRUE(!table->model() || table->model()->rowCount() == 0) << "no rows of a file named before";
        wizard->reject();
        cancelled = true;
    });
    view->slot_addNewDataSource("File");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(view->sourceList()->count(), 0);
}

// In the page of a window of 900 x 600 beside Helmstead's side bar, a source's buttons do not fit one row: Export...
// and Delete... go below it, at the right, whole; a wider page has them back at the end of the row.
TEST_F(DataSources, ExportAndDeleteAreWholeOnANarrowPage)
{
    const auto picture = screenshotFolder() / "data-source-narrow.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(picture);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(picture)) << run.output;
        return;
    }
    view->resize(720, 540);
    view->show();
    EntityModel::EntityPtr snmp = factory->createNewEntity(EntityModel::TypeRef("Data Source"), "PDUs");
    snmp->setValue(EntityModel::TypeRef("Data Source Type"), "SNMP");
    ASSERT_TRUE(client->sendRequest(Message::addNewDataSource,
                                    {EntityModel::EntitySaver(*factory).toXml(EntityModel::Entities{snmp.get()})}));
    ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); }));
    QTest::qWait(300);
    DataSourceWidget* page = onlyPage();
    const auto placeOf = [&](const char* name) {
        const auto* button = page->findChild<QPushButton*>(name);
        return button ? QRect(button->mapTo(view.get(), QPoint(0, 0)), button->size()) : QRect();
    };
    QStringList shown;
    for (const QPushButton* button : page->findChildren<QPushButton*>())
        shown << button->text();
    ASSERT_TRUE(shown.contains("Configure...") && shown.contains("Discover Now")) << shown.join(", ").toStdString();
    for (const char* name : {"Configure...", "Discover Now", "Export...", "Delete..."})
        EXPECT_TRUE(view->rect().contains(placeOf(name))) << name << " at " << placeOf(name).right() << " of "
                                                          << view->width();
    EXPECT_GT(placeOf("Delete...").top(), placeOf("Configure...").bottom()) << "below the row";
    std::filesystem::create_directories(screenshotFolder());
    EXPECT_TRUE(view->grab().save(QString::fromStdString(picture.string())));
    view->resize(1100, 540);
    QTest::qWait(300);
    EXPECT_EQ(placeOf("Delete...").top(), placeOf("Configure...").top()) << "back in the row";
    EXPECT_GT(placeOf("Delete...").left(), placeOf("Configure...").right());
}

// The file is chosen with Browse..., which says nothing more of the empty name once it is given; each page shows only
// its own values, and a unit that is none is refused on its page as soon as Enter takes it. Under Xvfb, where the
// pages are kept as pictures.
TEST_F(DataSources, TheFileWizardBrowsesForItsFileAndRefusesAUnitOnItsPageAtEnter)
{
    const auto login = screenshotFolder() / "data-source-wizard-browse.png";
    const auto options = screenshotFolder() / "data-source-wizard-unit-refused.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(login);
        std::filesystem::remove(options);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(login)) << run.output;
        EXPECT_TRUE(Support::isPng(options)) << run.output;
        return;
    }
    std::filesystem::create_directories(screenshotFolder());
    view->show();
    bool finished = false;
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        const auto shoot = [wizard](const std::filesystem::path& file) {
            QTest::qWait(150);
            EXPECT_TRUE(wizard->grab().save(QString::fromStdString(file.string())));
        };
        auto* error = wizard->currentPage()->findChild<QLabel*>("PageError");
        wizard->button(QWizard::NextButton)->click();
        EXPECT_EQ(error->text(), "Empty Filename provided");
        EXPECT_FALSE(error->isHidden());
        auto* browse = wizard->currentPage()->findChild<QPushButton*>("Browse");
        ASSERT_NE(browse, nullptr);
        QStringList filters;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
            line->setText(QString::fromStdString(csv()));
            QTest::keyClick(line, Qt::Key_Return);
        });
        browse->click();
        EXPECT_EQ(filters, (QStringList{"CSV Files (*.csv)", "JSON Files (*.json)"}));
        auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        EXPECT_EQ(sheet->entity()->text("Filename"), csv());
        EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
        shoot(login);
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentPage()->objectName(), "Transform");
        sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        EXPECT_NE(sheet->itemOf(EntityModel::TypeRef("Derived Columns")), nullptr);
        EXPECT_EQ(sheet->itemOf(EntityModel::TypeRef("Length Units")), nullptr) << "a value of the next page";
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentPage()->objectName(), "Options");
        sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        error = wizard->currentPage()->findChild<QLabel*>("PageError");
        EXPECT_EQ(sheet->itemOf(EntityModel::TypeRef("Derived Columns")), nullptr) << "a value of the page before";
        // "Hall" typed as a user does, and taken by Enter: the page says at once what the option takes.
        typeWithEnter(*sheet, "Length Units", "Hall");
        const std::string refusal = "Length Units takes a unit of length (such as mm, m or in), From Column or From "
                                    "Column Header, not \"Hall\".";
        EXPECT_FALSE(error->isHidden());
        EXPECT_EQ(error->text().toStdString(), refusal);
        shoot(options);
        wizard->button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard->currentPage()->objectName(), "Options");
        EXPECT_EQ(error->text().toStdString(), refusal);
        ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Length Units"), "mm"));
        EXPECT_TRUE(error->isHidden());
        ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath("Headings Map.Name"), "Name"));
        wizard->button(QWizard::FinishButton)->click();
        finished = true;
    });
    view->slot_addNewDataSource("File");
    EXPECT_TRUE(finished);
    ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); }));
    EXPECT_EQ(onlyPage()->dataSource()->getOptionsEntity()->text("FileOptions.Length Units"), "mm");
}

// An address refused as it is typed is said on the page until the address that the field kept is typed again, or
// another is taken; the kept value of another field typed again leaves it said. Under Xvfb, where the page is kept as
// a picture.
TEST_F(DataSources, ARefusedAddressIsSaidUntilTheAddressKeptIsTypedAgain)
{
    const auto picture = screenshotFolder() / "data-source-wizard-address-refused.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(picture);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(picture)) << run.output;
        return;
    }
    std::filesystem::create_directories(screenshotFolder());
    view->show();
    bool shown = false;
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        shown = true;
        auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        auto* error = wizard->currentPage()->findChild<QLabel*>("PageError");
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(error, nullptr);
        typeWithEnter(*sheet, "Start IP Address", "127.0.0.1");
        EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
        typeWithEnter(*sheet, "Start IP Address", "127.0.0.999");
        EXPECT_FALSE(error->isHidden());
        EXPECT_THAT(error->text().toStdString(), HasSubstr("127.0.0.999"));
        EXPECT_EQ(sheet->entity()->text("Start IP Address"), "127.0.0.1");
        const QString refusal = error->text();
        // The user name that the field holds, typed again: the refusal is of the address, and stands.
        typeWithEnter(*sheet, "Username", sheet->entity()->text("Username"));
        EXPECT_FALSE(error->isHidden());
        EXPECT_EQ(error->text(), refusal);
        QTest::qWait(150);
        EXPECT_TRUE(wizard->grab().save(QString::fromStdString(picture.string())));
        // The address that the field kept, typed again: nothing is refused any more.
        typeWithEnter(*sheet, "Start IP Address", "127.0.0.1");
        EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
        // Refused again, then another address taken.
        typeWithEnter(*sheet, "Start IP Address", "127.0.0.999");
        EXPECT_FALSE(error->isHidden());
        typeWithEnter(*sheet, "Start IP Address", "127.0.0.2");
        EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
        wizard->reject();
    });
    view->slot_addNewDataSource("IPMI");
    EXPECT_TRUE(shown);
}

// The exchange set's file is chosen with Browse... too, among the XML files.
TEST_F(DataSources, TheExchangeSetWizardBrowsesForAnXMLFile)
{
    if (!Support::underXvfb()) {
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    view->show();
    QStringList filters;
    bool shown = false;
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        shown = true;
        auto* browse = wizard->currentPage()->findChild<QPushButton*>("Browse");
        EXPECT_NE(browse, nullptr);
        if (browse) {
            whenModal<QFileDialog>([&](QFileDialog* dialog) {
                filters = dialog->nameFilters();
                dialog->reject();
            });
            browse->click();
        }
        wizard->reject();
    });
    view->slot_addNewDataSource("ExchangeSet");
    EXPECT_TRUE(shown);
    EXPECT_EQ(filters, QStringList{"XML Files (*.xml)"});
}

// The source's room changed in its wizard: the next discovery leaves its devices in the new room alone.
TEST_F(DataSources, ARoomChangedInTheWizardLeavesNoDeviceInTheOldRoom)
{
    view->show();
    client->sendRequest(Message::getDataSourceList);
    ASSERT_TRUE(waitFor([&] { return view->reloads() == 1; }));
    const auto throughWizard = [&](const std::string& room, const std::function<void()>& open) {
        bool finished = false;
        whenModal<IntegrationKit::RealTimeDataWizard>([&, room](IntegrationKit::RealTimeDataWizard* wizard) {
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            if (sheet->entity()->text("Filename").empty()) {
                ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Filename"), csv()));
                ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Name"), "Rack sheet"));
            }
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Room Name"), room));
            wizard->button(QWizard::NextButton)->click();
            wizard->button(QWizard::NextButton)->click();
            ASSERT_EQ(wizard->currentPage()->objectName(), "Options");
            wizard->button(QWizard::FinishButton)->click();
            finished = true;
        });
        open();
        EXPECT_TRUE(finished) << room;
    };
    const auto discovered = [&](const std::string& said) {
        EXPECT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); }));
        onlyPage()->findChild<QPushButton*>("Discover Now")->click();
        EXPECT_TRUE(waitFor([&] {
            return onlyPage() && onlyPage()->summary()->toPlainText().contains(QString::fromStdString(said));
        })) << (onlyPage() ? onlyPage()->summary()->toPlainText().toStdString() : "no page")
            << server->output();
    };
    throughWizard("Hall A", [&] { view->slot_addNewDataSource("File"); });
    discovered("Discovery succeeded: 1 group, 2 devices");
    throughWizard("Hall B", [&] { onlyPage()->findChild<QPushButton*>("Configure...")->click(); });
    ASSERT_TRUE(waitFor([&] { return view->reloads() >= 3 && onlyPage() && !view->isWaitingForResponse(); }));
    discovered("Removed 3 groups and devices found before in rooms that it no longer names.");

    QSignalSpy lists(client.get(), &GatewayClient::receivedDeviceList);
    client->sendRequest(Message::getDeviceList);
    ASSERT_TRUE(waitFor([&] { return !lists.isEmpty(); }));
    const auto held = EntityModel::EntityLoader(*factory).parseModels(lists.last().at(0).toString().toStdString());
    QStringList rooms;
    for (const EntityModel::EntityPtr& top : held)
        for (const EntityModel::Entity* item : top->getSubtree())
            if (item->is(EntityModel::TypeRef("Device")))
                rooms << QString::fromStdString(item->getName() + " in " + item->text("Room"));
    rooms.sort();
    EXPECT_EQ(rooms.join(", ").toStdString(), "Rack A in Hall B, Rack B in Hall B");
}

// An ODBC source made as its user makes it, against a SQLite database reached through unixODBC: the rooms of the
// room query typed are offered at once and one must be chosen, and Enter on a query's value stays on its page.
TEST_F(DataSources, TheODBCWizardOffersTheRoomsOfItsRoomQueryAndKeepsItsQueryPagesOpenAtEnter)
{
    const std::string database = root / "inventory.db";
    const Support::ProcessResult made = Support::run(
        {"sqlite3", database, "CREATE TABLE rooms (name TEXT, id TEXT); INSERT INTO rooms VALUES ('Data hall', 'R1'), "
                              "('Lab', 'R2'); CREATE TABLE devices (name TEXT, room TEXT);"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Support::writeFile(root / "odbc.ini", "[Inventory]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
                                          "Database=" + database + "\n");
    const Support::ScopedVariable odbcIni{"ODBCINI", root / "odbc.ini"};
    view->show();
    bool finished = false;
    whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
        // A step that fails leaves the wizard: it is closed, not left waiting.
        const std::unique_ptr<QWizard, void (*)(QWizard*)> closer(wizard, [](QWizard* shown) {
            if (shown->isVisible())
                shown->reject();
        });
        const auto pageName = [wizard] { return wizard->currentPage()->objectName().toStdString(); };
        const auto errorText = [wizard] {
            auto* label = wizard->currentPage()->findChild<QLabel*>("PageError");
            return label && !label->isHidden() ? label->text().toStdString() : std::string();
        };
        // Next as a user presses it: the button takes the focus, which goes on to Finish where Next is hidden.
        const auto next = [wizard] { QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton); };
        auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("ODBC Connection Name"), "Inventory"));
        next();
        ASSERT_EQ(pageName(), "Options") << errorText();
        sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
        ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Select Room From Database"), "Yes"));
        typeWithEnter(*sheet, "SQL Query", "SELECT name, id FROM rooms");
        typeWithEnter(*sheet, "Location Name Field", "name");
        typeWithEnter(*sheet, "Location ID Field", "id");
        QTreeWidgetItem* rooms = sheet->itemOf(EntityModel::TypeRef("Rooms"));
        ASSERT_NE(rooms, nullptr);
        EXPECT_EQ(rooms->text(1), "None of 2 chosen");
        // None chosen would discover nothing and call that a success: Next says what to do.
        next();
        EXPECT_EQ(pageName(), "Options");
        EXPECT_EQ(errorText(), "Choose the rooms to discover under Rooms: none of the 2 rooms that the room query "
                               "gives is chosen.");
        std::unique_ptr<DavoroDED::PropertyEditor> editor(sheet->createEditor(nullptr, rooms));
        auto* list = editor->findChild<QListWidget*>();
        ASSERT_TRUE(list && list->count() == 2);
        EXPECT_EQ(list->item(0)->text(), "Data hall");
        list->item(0)->setCheckState(Qt::Checked);
        ASSERT_TRUE(sheet->commitEditor(*editor, rooms));
        EXPECT_EQ(sheet->itemOf(EntityModel::TypeRef("Rooms"))->text(1), "Data hall");
        next();
        ASSERT_EQ(pageName(), "Discovery Options") << errorText();

        const auto addQuery = [wizard] {
            auto* listView = wizard->currentPage()->findChild<DavoroDED::ListView*>();
            listView->findChild<QPushButton*>("Add")->click();
            return listView->findChild<DavoroDED::PropertySheet*>();
        };
        sheet = addQuery();
        typeWithEnter(*sheet, "Name Field", "name");
        ASSERT_TRUE(wizard->isVisible());
        EXPECT_EQ(pageName(), "Discovery Options");
        next();
        EXPECT_EQ(errorText(), "ODBC Discovery Query 1 has no Query defined.");
        typeWithEnter(*sheet, "SQL Query", "SELECT name FROM devices");
        EXPECT_EQ(errorText(), "");
        next();
        ASSERT_EQ(pageName(), "Monitoring Options") << errorText();
        // The last page: Enter takes the value and leaves Finish to the user.
        sheet = addQuery();
        typeWithEnter(*sheet, "SQL Query", "SELECT name FROM devices");
        ASSERT_TRUE(wizard->isVisible()) << "Enter finished the wizard";
        typeWithEnter(*sheet, "Device ID Field", "name");
        ASSERT_TRUE(wizard->isVisible()) << "Enter finished the wizard";
        wizard->button(QWizard::FinishButton)->click();
        finished = true;
    });
    view->slot_addNewDataSource("ODBC");
    EXPECT_TRUE(finished);
    ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); })) << server->output();
    // What the server sent back holds the value typed last, with Enter, before Finish.
    EntityModel::Entity* odbc = onlyPage()->dataSource()->getOptionsEntity()->link(EntityModel::TypeRef("ODBCOptions"))
                                    .getEntity();
    ASSERT_NE(odbc, nullptr);
    const auto monitors = odbc->link(EntityModel::TypeRef("MonitorQueries")).getEntities();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0]->text("Device ID Field"), "name");
}

TEST_F(DataSources, ScreenshotsOfTheTabAndTheWizard)
{
    const auto tab = screenshotFolder() / "data-sources.png";
    const std::vector<std::filesystem::path> pages{screenshotFolder() / "data-source-wizard-login.png",
                                                   screenshotFolder() / "data-source-wizard-transform.png",
                                                   screenshotFolder() / "data-source-wizard-options.png"};
    if (Support::underXvfb()) {
        std::filesystem::create_directories(screenshotFolder());
        view->resize(900, 600);
        view->show();
        whenModal<IntegrationKit::RealTimeDataWizard>([&](IntegrationKit::RealTimeDataWizard* wizard) {
            const auto shoot = [wizard](const std::filesystem::path& file) {
                QTest::qWait(150);
                EXPECT_TRUE(wizard->grab().save(QString::fromStdString(file.string())));
            };
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            sheet->editValue(EntityModel::TypeRef("Filename"), csv());
            sheet->editValue(EntityModel::TypeRef("Name"), "Rack sheet");
            shoot(pages[0]);
            wizard->button(QWizard::NextButton)->click();
            shoot(pages[1]);
            wizard->button(QWizard::NextButton)->click();
            sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            sheet->editValue(EntityModel::AttributePath("Headings Map.Name"), "Name");
            shoot(pages[2]);
            wizard->button(QWizard::FinishButton)->click();
        });
        view->slot_addNewDataSource("File");
        ASSERT_TRUE(waitFor([&] { return onlyPage() && !view->isWaitingForResponse(); }));
        // An SNMP source beside it, as the server lists it.
        EntityModel::EntityPtr snmp = factory->createNewEntity(EntityModel::TypeRef("Data Source"), "PDUs");
        snmp->setValue(EntityModel::TypeRef("Data Source Type"), "SNMP");
        ASSERT_TRUE(client->sendRequest(Message::addNewDataSource,
                                        {EntityModel::EntitySaver(*factory).toXml(EntityModel::Entities{snmp.get()})}));
        ASSERT_TRUE(waitFor([&] { return view->sourceList()->count() == 2 && !view->isWaitingForResponse(); }));
        QTest::qWait(300);
        ASSERT_TRUE(view->grab().save(QString::fromStdString(tab.string())));
        return;
    }
    std::filesystem::remove(tab);
    for (const auto& page : pages)
        std::filesystem::remove(page);
    const Support::ProcessResult run = Support::runUnderXvfb();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Support::isPng(tab)) << run.output;
    for (const auto& page : pages)
        EXPECT_TRUE(Support::isPng(page)) << page << run.output;
}

} // namespace

namespace {

TEST_F(DataSources, RoomsAreChosenInACheckListOfTheSharedRoomHelper)
{
    ASSERT_TRUE(DataSourceFactory::hasRoomHelperConstructor());
    std::unique_ptr<IntegrationKit::RoomHelper> helper(DataSourceFactory::callRoomHelperConstructor());
    ASSERT_NE(dynamic_cast<IntegrationKit::RoomSelectionPropertyEditor*>(helper.get()), nullptr);
    EXPECT_TRUE(DavoroDED::PropertySheet::hasPropertyEditor(EntityModel::TypeRef("Rooms")));
    // The helper that the sources of the registry receive is one such editor too.
    EntityModel::EntityPtr racks = factory->createNewEntity(EntityModel::TypeRef("Data Source"), "Racks");
    racks->setValue(EntityModel::TypeRef("Data Source Type"), "ODBC");
    const std::unique_ptr<IntegrationKit::RealTimeDataSource> made(
        DataSourceFactory::createDataSourceFromOptions(racks.get()));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<IntegrationKit::RoomSelectionPropertyEditor*>(made->getRoomHelper()), nullptr);

    EntityModel::EntityPtr source = factory->createNewEntity(EntityModel::TypeRef("Data Source"), "Rooms");
    helper->addRoom(*source, "Hall A", "A", "London");
    helper->addRoom(*source, "Hall B", "B", "Leeds");
    DavoroDED::PropertySheet sheet;
    sheet.setEntity(source.get());
    QTreeWidgetItem* row = sheet.itemOf(EntityModel::TypeRef("Rooms"));
    ASSERT_NE(row, nullptr);
    std::unique_ptr<DavoroDED::PropertyEditor> editor(sheet.createEditor(nullptr, row));
    auto* list = editor->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    list->item(1)->setCheckState(Qt::Checked);
    ASSERT_TRUE(sheet.commitEditor(*editor, row));
    const auto chosen = helper->getChosenRooms(*source);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, "Hall B");
    EXPECT_EQ(IntegrationKit::RoomSelectionPropertyEditor::getValueString((*source)[EntityModel::TypeRef("Rooms")]),
              "Hall B");

    // Opened in its row as a user opens it, the list shows every room, not the first in the row's height.
    helper->addRoom(*source, "Hall C", "C", "York");
    sheet.setEntity(source.get());
    sheet.resize(500, 400);
    sheet.show();
    row = sheet.itemOf(EntityModel::TypeRef("Rooms"));
    sheet.editItem(row, 1);
    QTest::qWait(50);
    auto* open = sheet.viewport()->findChild<QListWidget*>();
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->count(), 3);
    for (int item = 0; item < open->count(); ++item)
        EXPECT_TRUE(open->viewport()->rect().contains(open->visualItemRect(open->item(item))))
            << open->item(item)->text().toStdString();
}

} // namespace
