// "Test Web Services Interface" against the real gateway server's web-service interface on a free loopback port:
// driven through its widgets, and judged by the device list that the server then sends, and by curl.

#include "ModalDriver.h"

#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Network/DataSourceClient.h"
#include "Gateway/Views/WebServicePushTestDialog.h"
#include "EntityGUI/WhatsThis.h"
#include "Support/GatewayProject.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

using namespace Gateway;
using testing::HasSubstr;
using testing::Not;

namespace {

/// The sending systems' key of the options.
const std::string pushKey = "wizard key 7";

/// The gateway server, its web-service interface moved to a free port of its own, and a client that hears its lists.
class PushWizard : public testing::Test {
protected:
    void SetUp() override
    {
        Support::writeFile(root / "config/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(port) + "\n");
        Support::giveGatewayAWebServicesPortOfItsOwn(root / "data");
        server = std::make_unique<Support::Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + root / "config", "XDG_DATA_HOME=" + root / "data",
                                     Support::programPath("GatewayServer")});
        ASSERT_TRUE(server->waitForOutput("Listening on port")) << server->output();
        client = std::make_unique<GatewayClient>(nullptr, "PushWizardTest");
        QObject::connect(client.get(), &GatewayClient::receivedDeviceList,
                         [this](const QString& xml) { lists << xml; });
        QObject::connect(client.get(), &GatewayClient::editWebServiceOptions,
                         [this](const QString& xml) { options << xml; });
        ASSERT_TRUE(client->connectToServer("127.0.0.1", port));
        client->sendRequest(Message::updatedWebServiceOptions,
                            {"<Entities version=\"1\"><Web_Services_Options><Web_Services_Port_Number>" +
                             std::to_string(pushPort) + "</Web_Services_Port_Number><Sending_System_Key>" + pushKey +
                             "</Sending_System_Key></Web_Services_Options></Entities>"});
        ASSERT_TRUE(QTest::qWaitFor([this] { return !options.isEmpty(); }, 10000));
        ASSERT_TRUE(server->waitForOutput("Web services listening on port " + std::to_string(pushPort)))
            << server->output();
    }
    void TearDown() override
    {
        client.reset();
        if (server) {
            server->signal(SIGTERM);
            server->wait();
        }
    }
    /// The device list that the server sends next.
    std::string nextDeviceList()
    {
        lists.clear();
        client->sendRequest(Message::getDeviceList);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !lists.isEmpty(); }, 10000));
        return lists.isEmpty() ? std::string() : lists.back().toStdString();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(pushPort); }
    Support::ProcessResult curl(const std::string& operation, const std::string& body) const
    {
        return Support::run({"curl", "-s", "-w", "\n%{http_code}", "-H", "Content-Type: application/json", "-H",
                             "Authorization: Bearer " + pushKey, "-d", body, "http://" + host() + "/" + operation});
    }

    Support::TempDir root;
    int port = Support::reservedPort();
    int pushPort = Support::reservedPort();
    std::unique_ptr<Support::Process> server;
    std::unique_ptr<GatewayClient> client;
    QStringList lists, options;
};

/// Fills a page's combo box as a user picks an entry, then tells the page.
void choose(QComboBox* box, const QString& text)
{
    if (box->isEditable())
        box->setEditText(text);
    else
        box->setCurrentIndex(box->findText(text));
    emit box->activated(box->currentIndex());
}

void drive(WebServicePushTestDialog& wizard, const std::string& roomFile, QStringList& warnings)
{
    wizard.connectPage->systemId->setText("BMS-7");
    wizard.connectPage->systemVersion->setText("2.1");
    wizard.connectPage->sourceName->setText("Building system");
    wizard.connectPage->systemKey->setText(QString::fromStdString(pushKey));
    wizard.next();
    ASSERT_EQ(wizard.currentPage(), wizard.roomPage) << warnings.join("; ").toStdString();
    ASSERT_FALSE(wizard.data.connectionId.empty());

    wizard.roomPage->roomId->setText("hall-1");
    wizard.roomPage->roomName->setText("Typed hall");
    wizard.roomPage->roomLocation->setText("Floor 2");
    QTest::mouseClick(wizard.roomPage->addButton, Qt::LeftButton);
    wizard.roomPage->uploadFile(QString::fromStdString(roomFile));
    wizard.next();

    ASSERT_EQ(wizard.currentPage(), wizard.groupPage);
    EXPECT_EQ(wizard.groupPage->room->currentIndex(), -1); // nothing chosen before the first entry
    choose(wizard.groupPage->room, "Typed hall");
    choose(wizard.groupPage->ownerType, "Room");
    wizard.groupPage->ownerId->setText("hall-1");
    wizard.groupPage->textFields["Group Name"]->setText("Row B");
    wizard.groupPage->textFields["Unique ID"]->setText("row-b");
    choose(wizard.groupPage->choiceFields["Group Type"], "Row");
    QTest::mouseClick(wizard.groupPage->addButton, Qt::LeftButton);
    wizard.next();

    ASSERT_EQ(wizard.currentPage(), wizard.devicePage);
    choose(wizard.devicePage->room, "Typed hall");
    choose(wizard.devicePage->ownerType, "Room");
    wizard.devicePage->ownerId->setText("row-b");
    wizard.devicePage->textFields["Device Name"]->setText("PDU 4");
    wizard.devicePage->textFields["Unique ID"]->setText("pdu-4");
    wizard.devicePage->textFields["Manufacturer"]->setText("Maker");
    choose(wizard.devicePage->choiceFields["Device Type"], "PDU");
    QTest::mouseClick(wizard.devicePage->addButton, Qt::LeftButton);
    wizard.next();

    MonitorPage* monitor = wizard.monitorPage;
    ASSERT_EQ(wizard.currentPage(), monitor);
    choose(monitor->room, "Typed hall");
    choose(monitor->deviceType, "PDU");
    EXPECT_EQ(monitor->deviceId->count(), 1);
    EXPECT_EQ(monitor->deviceId->itemText(0), "pdu-4");
    choose(monitor->deviceId, "pdu-4");
    monitor->valueName->setText("Load");
    choose(monitor->unitType, "Power");
    EXPECT_GE(monitor->unitValue->findText("kW"), 0);
    choose(monitor->unitValue, "kW");
    monitor->value->setText("3.5");
    // Before 1970: sent as its own count of seconds.
    monitor->time->setDateTime(QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC));
    QTest::mouseClick(monitor->addButton, Qt::LeftButton);
}

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output/Gateway";
}

TEST_F(PushWizard, sendsRoomsGroupsDevicesAndValuesThatTheNextDeviceListHolds)
{
    const std::string roomFile = root / "site.room";
    Support::writeFile(roomFile, R"(<Room_Project Name="Site">
  <Room Name="File hall">
    <Raised_Floor>
      <Row Name="Row A">
        <Cabinet Name="Rack 1" Location_ID="A-01"/>
      </Row>
    </Raised_Floor>
  </Room>
</Room_Project>)");
    QStringList warnings;
    auto* watcher = new QTimer;
    QObject::connect(watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warnings << box->windowTitle() + ": " + box->text();
            box->accept();
        }
    });
    watcher->start(20);
    {
        WebServicePushTestDialog wizard(nullptr, QString::fromStdString(host()));
        wizard.show();
        drive(wizard, roomFile, warnings);
        if (Support::underXvfb()) {
            std::filesystem::create_directories(screenshotFolder());
            QTest::qWait(200);
            ASSERT_TRUE(wizard.grab().save(QString::fromStdString((screenshotFolder() / "push-wizard.png").string())));
        }
    }
    delete watcher;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    if (Support::underXvfb())
        return;

    const std::string list = nextDeviceList();
    for (const char* held : {"Typed hall", "hall-1", "Floor 2", "File hall", "Row A", "Rack 1", "A-01", "Row B",
                             "row-b", "PDU 4", "pdu-4", "Maker", "Load"})
        EXPECT_THAT(list, HasSubstr(held)) << held;
    // 3.5 kW at one hour before 1970, in hours since then.
    EXPECT_THAT(list, HasSubstr("<Value_Curve>-1,3.5 "));

    // A wrong identifier is refused and changes nothing; the right one is taken.
    const Support::ProcessResult refused =
        curl("addRoom", R"({"connectionId": "not-one", "name": "Intruder", "uniqueId": "x"})");
    EXPECT_THAT(refused.output, HasSubstr("\n403"));
    EXPECT_THAT(nextDeviceList(), Not(HasSubstr("Intruder")));
    EXPECT_THAT(curl("connect", "not json").output, HasSubstr("\n400"));

    // Shown under Xvfb once, for a reader to look at.
    std::filesystem::remove(screenshotFolder() / "push-wizard.png");
    const Support::ProcessResult shot = Support::runUnderXvfb();
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    EXPECT_TRUE(Support::isPng(screenshotFolder() / "push-wizard.png")) << shot.output;
}

// A row that the gateway refuses (its name is longer than a property may be) is said once: what it holds is not sent,
// and the row after it still is.
TEST_F(PushWizard, aRefusedRowKeepsItsContentsBackAndItsNextSiblingStillGoes)
{
    const std::string roomFile = root / "refused.room";
    const std::string longName(5000, 'R');
    Support::writeFile(roomFile, R"(<Room_Project Name="Site">
  <Room Name="Hall R">
    <Raised_Floor>
      <Row Name=")" + longName + R"(">
        <Cabinet Name="Held rack"/>
      </Row>
      <Row Name="Row C">
        <Cabinet Name="Rack 3"/>
      </Row>
    </Raised_Floor>
  </Room>
</Room_Project>)");
    QStringList warnings;
    auto* watcher = new QTimer;
    QObject::connect(watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warnings << box->windowTitle() + ": " + box->text();
            box->accept();
        }
    });
    watcher->start(20);
    {
        WebServicePushTestDialog wizard(nullptr, QString::fromStdString(host()));
        wizard.show();
        wizard.connectPage->systemId->setText("BMS-7");
        wizard.connectPage->systemKey->setText(QString::fromStdString(pushKey));
        wizard.next();
        ASSERT_EQ(wizard.currentPage(), wizard.roomPage) << warnings.join("; ").toStdString();
        wizard.roomPage->uploadFile(QString::fromStdString(roomFile));
    }
    delete watcher;
    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    EXPECT_THAT(warnings[0].toStdString(), HasSubstr("Failed to Add Device Group: "));
    const std::string list = nextDeviceList();
    for (const char* held : {"Hall R", "Row C", "Rack 3"})
        EXPECT_THAT(list, HasSubstr(held)) << held;
    EXPECT_THAT(list, Not(HasSubstr("Held rack")));
}

TEST_F(PushWizard, aFailedConnectStaysOnItsPageWithItsWarning)
{
    WebServicePushTestDialog wizard(nullptr, QString::fromStdString(host()));
    // F1 asks the help for the wizard's own page.
    EXPECT_EQ(DavoroDED::WhatsThis::topicOf(&wizard), "WebServicePushTestDialog");
    wizard.show();
    QString shown;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        shown = box->windowTitle() + ": " + box->text();
        box->accept();
    });
    wizard.connectPage->systemId->setText("BMS-7");
    wizard.connectPage->systemKey->setText("not the key");
    wizard.next();
    EXPECT_EQ(wizard.currentPage(), wizard.connectPage);
    EXPECT_THAT(shown.toStdString(), HasSubstr("Failed to Connect: The sending system's key is missing or wrong"));

    whenModal<QMessageBox>([&](QMessageBox* box) {
        shown = box->windowTitle() + ": " + box->text();
        box->accept();
    });
    wizard.connectPage->systemId->clear();
    wizard.connectPage->systemKey->setText(QString::fromStdString(pushKey));
    wizard.next();
    EXPECT_EQ(wizard.currentPage(), wizard.connectPage);
    EXPECT_THAT(shown.toStdString(), HasSubstr("Failed to Connect: A sending system must give its ID."));
}

// A server whose answer is larger than the bound is read no further: the call fails, naming the bound, and stops the
// transfer, where the whole answer was once held in memory before it was looked at.
TEST(PushClient, anAnswerBeyondTheBoundIsNotHeld)
{
    const int port = Support::reservedPort();
    Support::Process server({"/usr/bin/python3", VIEWS_TEST_DIR "/large_answer.py", std::to_string(port)});
    ASSERT_TRUE(server.waitForOutput("ready")) << server.output();
    DataSource::DataSourceClient push("http://127.0.0.1:" + std::to_string(port), false);
    std::string connection, error;
    EXPECT_FALSE(push.connect("BMS-7", "1", "Push test", connection, error));
    EXPECT_EQ(error, "The answer of http://127.0.0.1:" + std::to_string(port) +
                         " is larger than 256 MiB, which is not read.");
    ASSERT_TRUE(server.waitForOutput("sent ")) << server.output();
    const std::string output = server.output();
    // The client went away long before the last byte: the announced length alone was enough.
    EXPECT_LT(std::stoll(output.substr(output.find("sent ") + 5)), 300ll << 20);
}

} // namespace
