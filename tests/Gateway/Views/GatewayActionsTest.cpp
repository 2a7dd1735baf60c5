// The gateway's actions: the messages that the views' requests become, and the editors of the server's options.

#include "ModalDriver.h"
#include "ModelStore/StoreServerRun.h"

#include "EntityGUI/ListView.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/DevicesView.h"
#include "Gateway/Views/GatewayActions.h"
#include "Gateway/Views/GatewayServiceClientConstructor.h"
#include "Gateway/Views/TemplateEditorDialog.h"
#include "ServiceGUI/ServicePage.h"
#include "ServiceLayer/ServiceServer.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>

#include <filesystem>

using namespace Gateway;
using namespace EntityModel;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::string_view optionDefinitions = R"(<Definitions version="1">
    <entity name="Storage Options"> <yesno name="Store In Model Store" default="No"/> <text name="User"/>
      <password name="Password"/> <password name="Token"/> </entity>
    <entity name="Web Services Options"> <integer name="Web Services Port Number" default="20852"/> </entity>
    <entity name="SNMP Template"> <text name="Name"/> <list name="Maps" of="ObjectID Map"/> </entity>
    <entity name="ObjectID Map"> <text name="Name"/> <text name="OID"/> </entity>
    <entity name="Data Source"> <text name="Name"/> <text name="Data Source Type"/> </entity>
    <entity name="Device"> <text name="Name"/> </entity>
  </Definitions>)";

/// The suite's server base in this process, keeping what it is sent: it answers no gateway request.
class Recorder : public ServiceServer {
public:
    Recorder() : ServiceServer("GatewayServer", 0) {}
    void slot_handleMessage(const ServiceMessage& message) override
    {
        received.emplace_back(message.getId(), message.items());
        ServiceServer::slot_handleMessage(message);
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> received;
};

class Actions : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home / "config"));
        Support::writeFile(home / "Options.xml", optionDefinitions);
        factory = std::make_unique<DataFactory>(home / "Options.xml");
        EntityEditor::initialise(factory.get());
        const int port = Support::reservedPort();
        Support::writeFile(home / "config/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n");
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
        actions = std::make_unique<GatewayActions>(&window, nullptr);
        actions->setClientSource([this] { return connected ? static_cast<ServiceClient*>(&client) : nullptr; });
        actions->buildGatewayMenus(factory.get());
        QObject::connect(actions.get(), &GatewayActions::editorOpened, [this](QDialog*) { ++editors; });
    }
    void TearDown() override
    {
        actions.reset();
        EntityEditor::initialise(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }
    /// What reached the server since the last look.
    std::vector<std::pair<std::string, std::vector<std::string>>> received(std::size_t count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.received.size() >= count; }, 5000));
        QTest::qWait(50);
        auto taken = recorder.received;
        recorder.received.clear();
        return taken;
    }
    std::string xml(const Entities& entities) { return EntitySaver(*factory).toXml(entities); }

    Support::TempDir home;
    std::unique_ptr<DataFactory> factory;
    Recorder recorder;
    GatewayClient client{nullptr, "GatewayActionsTest"};
    bool connected = true;
    QWidget window;
    std::unique_ptr<GatewayActions> actions;
    int editors = 0;
};

using Items = std::vector<std::string>;

TEST_F(Actions, RequestsBecomeMessagesWithTheirItemsInOrder)
{
    struct Case {
        std::function<void()> request;
        std::string name;
        Items items;
    };
    GatewayActions& a = *actions;
    const std::vector<Case> cases{
        {[&] { a.slot_importFile("P", "F"); }, Message::importFile, {"F", "P"}},
        {[&] { a.slot_createNewGroup("D-1", "<group/>", "D-1,D-2"); },
         Message::createDeviceGroup,
         {"D-1", "<group/>", "D-1,D-2"}},
        {[&] { a.slot_deleteDevices("D-1,D-2"); }, Message::deleteDevices, {"D-1,D-2"}},
        {[&] { a.slot_reloadFromModelStore(""); }, Message::reloadFromModelStore, {""}},
        {[&] { a.slot_updatedDataSource("S-1", "<x/>"); }, Message::updatedDataSource, {"S-1", "<x/>"}},
        {[&] { a.slot_runDataSourceMonitor("S-1"); }, Message::runDataSourceMonitor, {"S-1"}},
        {[&] { a.slot_newHumiditySensor("41", "Door, top", "1,2 <m,%>", "Dallas", "iButton"); },
         Message::createHumiditySensor,
         {"41", "Door, top", "1,2 <m,%>", "Dallas", "iButton"}},
        {[&] { a.slot_getStorageOptions(); }, Message::getStorageOptions, {}},
    };
    for (const Case& c : cases) {
        c.request();
        const auto got = received(1);
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].first, c.name);
        EXPECT_EQ(got[0].second, c.items) << c.name;
    }

    // A delete puts the data-sources view into its waiting state; without a connection nothing happens at all.
    auto* sources = qobject_cast<DataSourcesView*>(a.getWidget("Data Sources View"));
    ASSERT_NE(sources, nullptr);
    sources->setWaitingForResponse(false);
    connected = false;
    a.slot_deleteDataSource("S-1");
    EXPECT_FALSE(sources->isWaitingForResponse());
    connected = true;
    a.slot_deleteDataSource("S-1");
    EXPECT_TRUE(sources->isWaitingForResponse());
    EXPECT_EQ(received(1).size(), 1u);

    // The views and Import are made once; their states follow the connection.
    QWidget* devices = a.getWidget("Devices View");
    QAction* import = a.getAction("Import");
    a.buildGatewayMenus(factory.get());
    EXPECT_EQ(a.getWidget("Devices View"), devices);
    EXPECT_EQ(a.getAction("Import"), import);
    connected = false;
    a.refreshActionStates();
    for (const char* key : {"SNMP Templates", "Web Services Options", "Storage Options", "Import"})
        EXPECT_FALSE(a.getAction(key)->isEnabled()) << key;
    EXPECT_FALSE(a.getMenu("iButton")->isEnabled());
    EXPECT_FALSE(devices->isEnabled());
    connected = true;
    a.refreshActionStates();
    EXPECT_TRUE(a.getAction("Import")->isEnabled());
    EXPECT_TRUE(sources->isEnabled());
}

TEST_F(Actions, OneAnswerOpensOneEditorAndAcceptingSendsWhatTheEditorGivesBack)
{
    actions->getAction("SNMP Templates")->trigger();
    actions->getAction("SNMP Templates")->trigger();
    EXPECT_EQ(received(2).size(), 2u);
    EntityPtr first = factory->createNewEntity(TypeRef("SNMP Template"), "APC PDU");
    EntityEditor::createEntity(TypeRef("ObjectID Map"), *first, {}, "Load");
    EntityPtr second = factory->createNewEntity(TypeRef("SNMP Template"), "Eaton UPS");
    EntityPtr stray = factory->createNewEntity(TypeRef("Device"), "not a template");
    whenModal<IntegrationKit::TemplateEditorDialog>([](IntegrationKit::TemplateEditorDialog* dialog) {
        EXPECT_EQ(dialog->templateList()->entities().size(), 2u);
        EXPECT_EQ(dialog->mapList()->entities().size(), 1u);
        dialog->templateList()->propertySheet()->editValue(TypeRef("Name"), "APC PDU 2");
        dialog->accept();
    });
    emit client.editSNMPTemplates(QString::fromStdString(xml({first.get(), second.get(), stray.get()})));
    EXPECT_EQ(editors, 1);
    const auto sent = received(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, Message::updatedSNMPTemplates);
    const std::vector<EntityPtr> back = EntityLoader(*factory).parseModels(sent[0].second.at(0));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->getName(), "APC PDU 2");
    EXPECT_EQ(back[0]->getChildren().size(), 1u);

    // Templates that come unasked, as the server sends them to everyone after a change, open nothing.
    emit client.editSNMPTemplates(QString::fromStdString(xml({first.get()})));
    EXPECT_EQ(editors, 1);

    // Cancelled: nothing is sent. No web-service options still open a dialog.
    actions->getAction("SNMP Templates")->trigger();
    received(1);
    whenModal<QDialog>([](QDialog* dialog) { dialog->reject(); });
    emit client.editSNMPTemplates(QString::fromStdString(xml({first.get()})));
    actions->getAction("Web Services Options")->trigger();
    received(1);
    whenModal<QDialog>([](QDialog* dialog) { dialog->reject(); });
    emit client.editWebServiceOptions(QString::fromStdString(xml({})));
    EXPECT_EQ(editors, 3);
    QTest::qWait(100);
    EXPECT_TRUE(recorder.received.empty());
}

TEST_F(Actions, AnOptionsAnswerOfSeveralEntitiesIsEditedWhole)
{
    EntityPtr web = factory->createNewEntity(TypeRef("Web Services Options"));
    EntityPtr storage = factory->createNewEntity(TypeRef("Storage Options"));
    const TypeRef port("Web Services Port Number"), user("User");
    const auto answer = QString::fromStdString(xml({web.get(), storage.get()}));
    const auto sheets = [](QDialog* dialog) {
        auto* options = qobject_cast<DavoroDED::OptionsDialog*>(dialog);
        return options ? options->propertySheets() : std::vector<DavoroDED::PropertySheet*>{};
    };

    // Cancelled after edits in both sheets: nothing is sent, and the edits are taken back.
    actions->getAction("Web Services Options")->trigger();
    received(1);
    whenModal<QDialog>([&](QDialog* dialog) {
        const auto both = sheets(dialog);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_TRUE(both[0]->editValue(port, "20900"));
        EXPECT_TRUE(both[1]->editValue(user, "alice"));
        dialog->reject();
        EXPECT_EQ(both[0]->entity()->findAttribute(port)->toString(), "20852");
        EXPECT_EQ(both[1]->entity()->findAttribute(user)->toString(), "");
    });
    emit client.editWebServiceOptions(answer);
    QTest::qWait(100);
    EXPECT_TRUE(recorder.received.empty());

    // Accepted: every entity of the answer goes back, each with its edits.
    actions->getAction("Web Services Options")->trigger();
    received(1);
    whenModal<QDialog>([&](QDialog* dialog) {
        const auto both = sheets(dialog);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_TRUE(both[1]->editValue(user, "alice"));
        dialog->accept();
    });
    emit client.editWebServiceOptions(answer);
    const auto sent = received(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, Message::updatedWebServiceOptions);
    const std::vector<EntityPtr> back = EntityLoader(*factory).parseModels(sent[0].second.at(0));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->findAttribute(port)->toString(), "20852");
    EXPECT_TRUE(back[1]->is(TypeRef("Storage Options")));
    EXPECT_EQ(back[1]->findAttribute(user)->toString(), "alice");
}

TEST_F(Actions, AnAnswerThatDoesNotReadAsEntitiesIsSaidAndNothingIsEdited)
{
    actions->getAction("Web Services Options")->trigger();
    received(1);
    QString title;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        box->accept();
    });
    emit client.editWebServiceOptions("<Entities><entity type=");
    EXPECT_EQ(title, "Options not read");
    EXPECT_EQ(editors, 0);
    QTest::qWait(100);
    EXPECT_TRUE(recorder.received.empty());
}

/// A server's row that lends the test's actions, as the service page's row lends its instance's.
class InstanceRow : public ServiceGUI::ServiceInstanceWidgetBase {
public:
    InstanceRow(ServiceGUI::ServiceInstanceAbstract* instance, GatewayActions* actions)
        : ServiceInstanceWidgetBase(instance, nullptr), actions_(actions)
    {
    }
    ServiceGUI::ServiceActionsOrvixCPP* getServiceInstanceActions() const override { return actions_; }

private:
    GatewayActions* actions_;
};

TEST_F(Actions, SettingsWidgetPacksTheOptionButtonsToTheLeft)
{
    ServiceGUI::ServiceInstanceAbstract instance(nullptr, {"127.0.0.1", 8332});
    InstanceRow row(&instance, actions.get());
    std::unique_ptr<QWidget> settings(GatewayServiceClientConstructor().createSettingsWidget(&row, true));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(GatewayServiceClientConstructor().createSettingsWidget(&row, false), nullptr);
    settings->resize(900, 40);
    settings->show();
    QTest::qWait(50);
    std::vector<QToolButton*> buttons;
    for (const char* key : {"SNMP Templates", "Web Services Options", "Storage Options"}) {
        auto* button = settings->findChild<QToolButton*>(key);
        ASSERT_NE(button, nullptr) << key;
        buttons.push_back(button);
    }
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    EXPECT_LT(buttons[1]->x(), buttons[2]->x());
    const int right = buttons[2]->geometry().right();
    settings->resize(1800, 40);
    QTest::qWait(50);
    EXPECT_EQ(buttons[2]->geometry().right(), right) << "packed to the left when widened";
    // The buttons follow their actions' state without being made again.
    connected = false;
    actions->refreshActionStates();
    for (const QToolButton* button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    connected = true;
    actions->refreshActionStates();
    EXPECT_TRUE(buttons[2]->isEnabled());
    // Pressing a button asks the server for its options.
    buttons[2]->click();
    const auto sent = received(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, Message::getStorageOptions);
    EXPECT_EQ(GatewayServiceClientConstructor().serviceName(), "GatewayServer");
}

/// The tray program's client shows a message of a name that the gateway does not send, only in the development setting.
TEST_F(Actions, AnUnknownMessageIsShownOnlyInTheDevelopmentSetting)
{
    const Support::TempDir tree;
    std::unique_ptr<ServiceClient> client(GatewayServiceClientConstructor().createClient("Helmstead", nullptr));
    QStringList shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() + ": " + box->text();
            box->accept();
        }
    });
    closer.start(20);
    {
        const Support::ScopedVariable root("KV_ORVIX_DEV_ROOT", tree / ""), studio("KV_ORVIX_DEV_STUDIO", "");
        emit client->messageReceived(ServiceMessage::text("TaskList", "<Scheduler/>"));
        emit client->messageReceived(ServiceMessage(Message::synchroniseAcknowledged));
        emit client->messageReceived(ServiceMessage::bytes(Message::dataSourceStatus, {"DS-1", "Discovered"}));
    }
    emit client->messageReceived(ServiceMessage::text("RoomTree", "<Room/>"));
    closer.stop();
    EXPECT_EQ(shown, QStringList{"Unknown Message Type: Unknown message type received: TaskList"});
}

TEST_F(Actions, ChangeUserLogsInToTheStoreAndTheAcceptedOptionsCarryTheAccount)
{
    ModelStoreTesting::StoreServerRun store;
    ASSERT_EQ(store.addUser("carol", "s3cret-pass", "3,6"), 0);
    store.start();
    Support::writeFile(ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
                       "127.0.0.1," + std::to_string(store.port()) + ",1\n");
    const QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withStore = trusted;
    withStore.addCaCertificates(QString::fromStdString(store.certificate()));
    QSslConfiguration::setDefaultConfiguration(withStore);

    actions->getAction("Storage Options")->trigger();
    received(1);
    // An answer without entities opens nothing.
    emit client.editStorageOptions(QString::fromStdString(xml({})));
    EXPECT_EQ(editors, 0);

    actions->getAction("Storage Options")->trigger();
    received(1);
    EntityPtr storage = factory->createNewEntity(TypeRef("Storage Options"));
    whenModal<DavoroDED::OptionsDialog>([&](DavoroDED::OptionsDialog* dialog) {
        auto* change = dialog->findChild<QPushButton*>("Change User");
        ASSERT_NE(change, nullptr);
        EXPECT_FALSE(change->isEnabled());
        ASSERT_TRUE(dialog->propertySheet()->editValue(TypeRef("Store In Model Store"), "Yes"));
        EXPECT_TRUE(change->isEnabled());
        // Change User's own login checks the store's certificate as the login dialog does: here it is not trusted.
        QSslConfiguration::setDefaultConfiguration(trusted);
        QString refusal;
        whenModal<QDialog>([&](QDialog* login) {
            login->findChild<QLineEdit*>("userName")->setText("carol");
            login->findChild<QLineEdit*>("password")->setText("s3cret-pass");
            whenModal<QMessageBox>([&](QMessageBox* box) {
                refusal = box->text();
                box->accept();
            });
            login->accept();
        });
        change->click();
        EXPECT_THAT(refusal.toStdString(), HasSubstr("SSL"));
        EXPECT_EQ(getStringValue(dialog->propertySheet()->entity(), TypeRef("User")), "");
        QSslConfiguration::setDefaultConfiguration(withStore);
        // A refused password keeps the login open; cancelling it changes nothing.
        whenModal<QDialog>([&](QDialog* login) {
            login->findChild<QLineEdit*>("userName")->setText("carol");
            login->findChild<QLineEdit*>("password")->setText("wrong");
            login->findChild<QAbstractButton*>("logIn")->click();
            EXPECT_TRUE(login->isVisible());
            login->reject();
        });
        change->click();
        Entity* shown = dialog->propertySheet()->entity();
        EXPECT_EQ(getStringValue(shown, TypeRef("User")), "");
        whenModal<QDialog>([&](QDialog* login) {
            login->findChild<QLineEdit*>("userName")->setText("carol");
            login->findChild<QLineEdit*>("password")->setText("s3cret-pass");
            login->findChild<QAbstractButton*>("logIn")->click();
        });
        change->click();
        EXPECT_EQ(getStringValue(shown, TypeRef("User")), "carol");
        EXPECT_EQ((*shown)[AttributePath(TypeRef("Password"))].passwordVal(), "s3cret-pass");
        EXPECT_FALSE((*shown)[AttributePath(TypeRef("Token"))].passwordVal().empty());
        dialog->accept();
    });
    emit client.editStorageOptions(QString::fromStdString(xml({storage.get()})));
    QSslConfiguration::setDefaultConfiguration(trusted);
    const auto sent = received(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, Message::updatedStorageOptions);
    const std::string& text = sent[0].second.at(0);
    EXPECT_THAT(text, HasSubstr("carol"));
    EXPECT_THAT(text, Not(HasSubstr("s3cret-pass"))) << "the password travels enciphered";
    const std::vector<EntityPtr> back = EntityLoader(*factory).parseModels(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ((*back[0])[AttributePath(TypeRef("Password"))].passwordVal(), "s3cret-pass");
    EXPECT_TRUE(back[0]->isYes(TypeRef("Store In Model Store")));
}

} // namespace

namespace {

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output/Gateway";
}

TEST_F(Actions, ScreenshotsOfTheOptionEditors)
{
    const auto templates = screenshotFolder() / "snmp-templates.png";
    const auto storageShot = screenshotFolder() / "storage-options.png";
    const auto webShot = screenshotFolder() / "web-service-options.png";
    if (Support::underXvfb()) {
        std::filesystem::create_directories(screenshotFolder());
        actions->getAction("SNMP Templates")->trigger();
        actions->getAction("Storage Options")->trigger();
        EntityPtr pdu = factory->createNewEntity(TypeRef("SNMP Template"), "APC PDU");
        EntityEditor::createEntity(TypeRef("ObjectID Map"), *pdu, {}, "Load")
            .setValue(TypeRef("OID"), "1.3.6.1.4.1.318");
        EntityPtr ups = factory->createNewEntity(TypeRef("SNMP Template"), "Eaton UPS");
        whenModal<IntegrationKit::TemplateEditorDialog>([&](IntegrationKit::TemplateEditorDialog* dialog) {
            QTest::qWait(150);
            EXPECT_TRUE(dialog->grab().save(QString::fromStdString(templates.string())));
            dialog->reject();
        });
        emit client.editSNMPTemplates(QString::fromStdString(xml({pdu.get(), ups.get()})));
        EntityPtr storage = factory->createNewEntity(TypeRef("Storage Options"));
        storage->setValue(TypeRef("Store In Model Store"), "Yes");
        storage->setValue(TypeRef("User"), "carol");
        whenModal<DavoroDED::OptionsDialog>([&](DavoroDED::OptionsDialog* dialog) {
            QTest::qWait(150);
            EXPECT_TRUE(dialog->grab().save(QString::fromStdString(storageShot.string())));
            dialog->reject();
        });
        emit client.editStorageOptions(QString::fromStdString(xml({storage.get()})));
        actions->getAction("Web Services Options")->trigger();
        EntityPtr web = factory->createNewEntity(TypeRef("Web Services Options"));
        whenModal<DavoroDED::OptionsDialog>([&](DavoroDED::OptionsDialog* dialog) {
            QTest::qWait(150);
            EXPECT_TRUE(dialog->grab().save(QString::fromStdString(webShot.string())));
            dialog->reject();
        });
        emit client.editWebServiceOptions(QString::fromStdString(xml({web.get()})));
        EXPECT_EQ(editors, 3);
        return;
    }
    for (const auto& file : {templates, storageShot, webShot})
        std::filesystem::remove(file);
    const Support::ProcessResult run = Support::runUnderXvfb();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto& file : {templates, storageShot, webShot})
        EXPECT_TRUE(Support::isPng(file)) << file << run.output;
}

} // namespace
