#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/ServerList.h"
#include "Foundation/Cipher/StoredString.h"
#include "Gateway/GatewayClient.h"
#include "Helmstead/LibraryServicePage.h"
#include "SchedulerModel/SchedulerClient.h"
#include "ServiceGUI/ServiceActions.h"
#include "ServiceGUI/ServiceClientFactory.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceLayer/ServiceClient.h"
#include "ServiceLayer/ServiceSettings.h"
#include "Stowhaven/StoreClientFixture.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "EventWait.h"
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <typeinfo>

#include <sys/stat.h>

using namespace StowhavenTesting;
using testing::HasSubstr;

namespace {

/// A store whose fixture needs no shipped definitions: the service and the page read none.
class LibraryPageTest : public StoreClientTest {
protected:
    void SetUp() override
    {
        Support::writeFile(definitions / "Plant.xml",
                           "<Definitions version=\"4\"><entity name=\"Plant\"/></Definitions>");
        factory = std::make_unique<EntityModel::DataFactory>(definitions / "Plant.xml");
        EntityModel::EntityEditor::initialise(factory.get());
        StoreClientTest::SetUp();
    }
    void TearDown() override
    {
        StoreClientTest::TearDown();
        EntityModel::EntityEditor::initialise(nullptr);
    }

    /// The real library service on a free port, which logs in to the store with a token of its settings, enciphered,
    /// and takes the store's certificate as its list says.
    std::unique_ptr<Support::Process> startService(const ModelServer::ModelStoreRoomRestClient& user, int port)
    {
        writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
        {
            QSettings ini(ServiceSettings::filePath("LibraryService"), QSettings::IniFormat);
            ini.setValue("Port", port);
            ini.setValue("ModelStoreUser", "alice");
            ini.setValue("ModelStoreToken",
                         QString::fromStdString(encryptStoredString(user.token().toStdString(), CipherType::Password)));
        }
        auto service =
            std::make_unique<Support::Process>(std::vector<std::string>{Support::programPath("LibraryService")});
        EXPECT_TRUE(service->waitForOutput("Listening on port")) << service->output();
        return service;
    }

    /// The store's library item Cabinets/Acme/X9, newer than any file of the folder.
    void addX9(ModelServer::ModelStoreRoomRestClient& user)
    {
        addItem(user, "Cabinets/Acme/X9", "X9.xml", "<Cabinet Name=\"X9\"/>");
    }
    /// The store's library item at `path`, newer than any file of the folder, its file uploaded as `upload`.
    void addItem(ModelServer::ModelStoreRoomRestClient& user, const QString& path, const QString& upload,
                 const std::string& text)
    {
        const std::string item = scratch / "item.xml";
        Support::writeFile(item, text);
        QString error, fileId;
        ASSERT_TRUE(
            user.uploadFile(QString::fromStdString(item), "Cabinets/Acme/" + upload, "LibraryItemFiles", fileId, error))
            << error.toStdString();
        ASSERT_FALSE(user.addLibraryItem({{"Library_Path", path},
                                          {"FileId", fileId},
                                          {"Version", static_cast<double>(QDateTime::currentSecsSinceEpoch())}},
                                         {}, error)
                         .isEmpty())
            << error.toStdString();
    }

    Support::TempDir definitions;
    std::unique_ptr<EntityModel::DataFactory> factory;
};

} // namespace

/// The library page against the real library service, which fills its folder from the real store.
TEST_F(LibraryPageTest, AsksTheServiceAndAnUpdateBringsTheStoresNewItem)
{
    const Support::TempDir library;
    const Support::ScopedVariable folder("KV_ORVIX_LIBRARY_FOLDER", library.path());
    auto alice = rest("alice", alicePassword);
    ASSERT_NO_FATAL_FAILURE(addX9(*alice));

    const int port = Support::reservedPort();
    const std::unique_ptr<Support::Process> running = startService(*alice, port);
    Support::Process& service = *running;
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("LibraryService", ""),
                       "127.0.0.1," + std::to_string(port) + ",0\n");

    ServiceGUI::ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
    ServiceGUI::ServiceTypeWidget* type = settings.findServiceTypeWidget("Library");
    ASSERT_NE(type, nullptr);
    // The library's client constructor is filed: the server's row holds its own connected client.
    ASSERT_EQ(type->instances().size(), 1u);
    auto* instance = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(type->instances().front());
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(qobject_cast<LibraryManager::LibraryServiceClient*>(instance->client()), nullptr);
    LibraryServicePage page(nullptr, {type});
    page.show();
    // Choosing the service asks it at once.
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Items: 0"); }, 10000))
        << page.statusText().toStdString() << service.output();
    EXPECT_THAT(page.statusText().toStdString(), HasSubstr("Folder: " + library.path()));

    QTest::mouseClick(page.getUpdatesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Items: 1"); }, 10000))
        << page.statusText().toStdString() << service.output();
    EXPECT_EQ(Support::readFile(library / "Cabinets/Acme/X9.xml"), "<Cabinet Name=\"X9\"/>");
    const std::filesystem::path pictures =
        std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output/Helmstead";
    std::filesystem::create_directories(pictures);
    EXPECT_TRUE(page.grab().save(QString::fromStdString((pictures / "library-page.png").string())));
    EXPECT_THAT(page.statusText().toStdString(), testing::Not(HasSubstr("Update failed")));
    EXPECT_THAT(page.statusText().toStdString(), HasSubstr(": 1 item fetched, of the 1 library item that it holds."));

    // A second update finds nothing newer, and says so; a status asked by the button comes back the same.
    QTest::mouseClick(page.getUpdatesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("nothing new"); }, 10000))
        << page.statusText().toStdString() << service.output();
    EXPECT_THAT(page.statusText().toStdString(),
                testing::ContainsRegex("Updated from the model store at https://[^:]+:[0-9]+: nothing new, of the 1 "
                                       "library item that it holds."));
    // The click shows at once, and the answer says when it came.
    QTest::mouseClick(page.checkStatusButton(), Qt::LeftButton);
    EXPECT_THAT(page.statusText().toStdString(), HasSubstr("Asking the library service at "));
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Items: 1"); }, 10000));
    EXPECT_THAT(page.statusText().toStdString(), testing::MatchesRegex("As of [0-9]{2}:[0-9]{2}:[0-9]{2}\n(.|\n)*"));

    // The service stops: the page says so in place of the status that it gave. Started again, it is asked afresh.
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait().exitCode, 0);
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("does not answer"); }, 15000))
        << page.statusText().toStdString();
    const std::unique_ptr<Support::Process> restarted = startService(*alice, port);
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Items: 1"); }, 20000))
        << page.statusText().toStdString();
    EXPECT_THAT(page.statusText().toStdString(), testing::MatchesRegex("As of [0-9]{2}:[0-9]{2}:[0-9]{2}\n(.|\n)*"));

    const QLabel* status = page.findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isHidden());
    // Without a chosen service the status goes.
    type->removeInstance(instance);
    ASSERT_TRUE(waitForEvents([&] { return page.getCurrentInstance() == nullptr; }, 5000));
    EXPECT_TRUE(status->isHidden());

    restarted->signal(SIGTERM);
    EXPECT_EQ(restarted->wait().exitCode, 0);
    const std::string log = Support::readFile(ServiceSettings::filePath("LibraryService").toStdString());
    EXPECT_THAT(log, testing::Not(HasSubstr(alice->token().toStdString()))) << "the token is kept enciphered";
}

/// A user who keeps no store list: the service asks this computer's own store, as Helmstead shows it, and says what
/// it lacks until its command has kept a login; a session that the store no longer knows is said to be refused.
TEST_F(LibraryPageTest, WithoutAStoreListTheServiceUsesThisComputersStoreAndTheLoginThatItsCommandKeeps)
{
    const Support::TempDir library;
    const Support::ScopedVariable folder("KV_ORVIX_LIBRARY_FOLDER", library.path());
    auto alice = rest("alice", alicePassword);
    ASSERT_NO_FATAL_FAILURE(addX9(*alice));

    const std::string list = EntityModel::modelStoreListFile();
    std::filesystem::remove(list);
    Support::writeFile(ServiceSettings::filePath("ModelStoreServer").toStdString(),
                       "Port=" + std::to_string(store.port()) + "\n");
    const std::string settings = ServiceSettings::filePath("LibraryService").toStdString();
    const int port = Support::reservedPort();
    Support::writeFile(settings, "Port=" + std::to_string(port) + "\n");
    Support::Process service({"env", "SSL_CERT_FILE=" + store.certificate(), Support::programPath("LibraryService")});
    ASSERT_TRUE(service.waitForOutput("Listening on port")) << service.output();
    ServiceClient client(ClientHello::ofThisProcess("Probe"));
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
    const auto update = [&] {
        client.sendMessage(ServiceMessage("GetLibraryUpdates"));
        const std::optional<ServiceMessage> status = client.waitForResponse("LibraryStatus", 30, 1000);
        return status ? status->getStringData() : std::string("no answer");
    };
    const std::string here = "https://localhost:" + std::to_string(store.port());
    EXPECT_THAT(update(),
                HasSubstr("Update failed: The service has no login to the model store at " + here + ": " + settings +
                          " holds no ModelStoreUser and no ModelStoreToken. Give it one with "
                          "\"LibraryService store-login USER\", with the password on standard input"));

    // The command: a wrong password keeps nothing; the right one keeps the user and the token, enciphered.
    const auto storeLogin = [&](const std::string& password) {
        return Support::run({"env", "SSL_CERT_FILE=" + store.certificate(), "sh", "-c",
                             "printf '%s\\n' \"$1\" | \"$2\" store-login alice", "sh", password,
                             Support::programPath("LibraryService")});
    };
    // The settings as a hand or an earlier release left them, open to every account, in folders that every account
    // may enter (all below this test's own folder).
    for (std::filesystem::path folder = std::filesystem::path(settings).parent_path();
         folder != std::filesystem::path(store.dir().path()).parent_path(); folder = folder.parent_path())
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << folder;
    ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
    const auto mode = [&] { return Support::run({"stat", "-c", "%a", settings}).output; };
    const std::string before = Support::run({"sha256sum", settings}).output;
    const Support::ProcessResult refused = storeLogin("not the password");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.output, HasSubstr("The model store at " + here + " refused the login as alice: Login failed"));
    EXPECT_EQ(Support::run({"sha256sum", settings}).output, before) << "a refused login writes nothing";
    EXPECT_EQ(mode(), "644\n");
    const Support::ProcessResult kept = storeLogin(alicePassword);
    ASSERT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_THAT(kept.output, testing::Not(HasSubstr(alicePassword)));
    // The token is this account's alone: another account reads no byte of the file.
    EXPECT_EQ(mode(), "600\n");
    const Support::TestAccount other("vxqlt");
    if (other.why.empty()) {
        const Support::ProcessResult read = Support::run(other.as({"cat", settings}));
        EXPECT_NE(read.exitCode, 0);
        EXPECT_THAT(read.output, HasSubstr("Permission denied"));
        EXPECT_EQ(Support::run(other.as({"cat", ServiceSettings::filePath("ModelStoreServer").toStdString()})).exitCode,
                  0)
            << "what the store-login leaves alone stays as it was";
    }
    EXPECT_THAT(kept.output, HasSubstr("logs in to the model store at " + here + " as alice"));
    const QSettings ini(QString::fromStdString(settings), QSettings::IniFormat);
    EXPECT_EQ(ini.value("ModelStoreUser").toString(), "alice");
    const std::string token = ini.value("ModelStoreToken").toString().toStdString();
    EXPECT_EQ(decryptStoredString(token, CipherType::Password).size(), 64u) << "a session token, enciphered";
    EXPECT_THAT(Support::readFile(settings), testing::Not(HasSubstr(alicePassword)));

    // At a terminal the command asks for the password and does not show it as it is typed.
    {
        const std::string socket = scratch / "tmux";
        const auto tmux = [&](std::vector<std::string> words) {
            words.insert(words.begin(), {"tmux", "-S", socket});
            return Support::run(words);
        };
        const std::shared_ptr<void> end(nullptr, [&](void*) { tmux({"kill-server"}); });
        ASSERT_EQ(tmux({"new-session", "-d", "-x", "160", "-y", "20", "env", "SSL_CERT_FILE=" + store.certificate(),
                        "sh", "-c", "\"$0\" store-login alice; echo \"ended $?\"; sleep 60",
                        Support::programPath("LibraryService")})
                      .exitCode,
                  0);
        std::string screen;
        ASSERT_TRUE(Support::waitUntil([&] {
            return (screen = tmux({"capture-pane", "-p"}).output).find("Password:") != std::string::npos;
        })) << screen;
        tmux({"send-keys", "-l", alicePassword});
        tmux({"send-keys", "Enter"});
        ASSERT_TRUE(Support::waitUntil([&] {
            return (screen = tmux({"capture-pane", "-p"}).output).find("ended ") != std::string::npos;
        })) << screen;
        EXPECT_THAT(screen, HasSubstr("ended 0"));
        EXPECT_THAT(screen, HasSubstr("logs in to the model store at " + here + " as alice"));
        EXPECT_THAT(screen, testing::Not(HasSubstr(alicePassword)));
    }

    const std::string fetched = update();
    EXPECT_THAT(fetched, HasSubstr("Items: 1"));
    EXPECT_THAT(fetched, testing::Not(HasSubstr("Update failed"))) << service.output();
    EXPECT_EQ(Support::readFile(library / "Cabinets/Acme/X9.xml"), "<Cabinet Name=\"X9\"/>");

    // A token whose session the store does not know is a refusal that says how to mend it.
    {
        QSettings stale(QString::fromStdString(settings), QSettings::IniFormat);
        stale.setValue("ModelStoreToken",
                       QString::fromStdString(encryptStoredString(std::string(64, 'a'), CipherType::Password)));
    }
    EXPECT_THAT(update(), HasSubstr("Update failed: The model store at " + here +
                                    " refused the service's login as alice (Login failed: the session is not known): "
                                    "the session of its ModelStoreToken has ended"));
    // A list that names no store is not passed over for this computer's.
    writeServerList("");
    EXPECT_THAT(update(), HasSubstr("Update failed: No model store is listed: " + list + " names none"));
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait().exitCode, 0);
}

/// Items whose names cannot be files here (too long for the file system, holding a control character or one that
/// changes the order in which the name reads) are passed over with a line that says why; the items after them come.
TEST_F(LibraryPageTest, AnItemWhoseNameCannotBeAFileHereIsPassedOverAndTheItemsAfterItStillCome)
{
    const Support::TempDir library;
    const Support::ScopedVariable folder("KV_ORVIX_LIBRARY_FOLDER", library.path());
    auto alice = rest("alice", alicePassword);
    // Each refused name, and what the service's line says of it.
    const std::vector<std::pair<QString, std::string>> refused = {
        {"Cabinets/" + QString(5000, 'L'),
         "\"Cabinets/" + std::string(91, 'L') + "... (5009 characters in all)\" is passed over: a part of it is 5004 "
         "bytes long, and a file name here holds at most 255"},
        {"Cabinets/" + QString(252, 'M'), "is passed over: a part of it is 256 bytes long"},
        {"Cabinets/Acme/Y" + QString(QChar(0x202e)) + "lmx.exe",
         "\"Cabinets/Acme/Y\\u202elmx.exe\" is passed over: it holds a character that changes the order in which it "
         "reads"},
        {"Cabinets/" + QString(QChar(0x2067)) + "Acme/W", "\"Cabinets/\\u2067Acme/W\" is passed over: it holds a "
                                                          "character that changes"},
        {"Cabinets/Acme/Z\x1b[31m", "\"Cabinets/Acme/Z\\x1b[31m\" is passed over: it holds a control character"},
    };
    for (const auto& [path, said] : refused)
        ASSERT_NO_FATAL_FAILURE(addItem(*alice, path, "odd.xml", "<Cabinet Name=\"odd\"/>"));
    // The longest name that a file here holds comes, and so does a plain item added after them all.
    ASSERT_NO_FATAL_FAILURE(addItem(*alice, "Cabinets/" + QString(251, 'K'), "K.xml", "<Cabinet Name=\"K\"/>"));
    ASSERT_NO_FATAL_FAILURE(addX9(*alice));

    const int port = Support::reservedPort();
    const std::unique_ptr<Support::Process> service = startService(*alice, port);
    ServiceClient client(ClientHello::ofThisProcess("Probe"));
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
    client.sendMessage(ServiceMessage("GetLibraryUpdates"));
    const std::optional<ServiceMessage> status = client.waitForResponse("LibraryStatus", 60, 1000);
    ASSERT_TRUE(status) << service->output();
    EXPECT_THAT(status->getStringData(), HasSubstr("Items: 2"));
    EXPECT_THAT(status->getStringData(), HasSubstr(": 2 items fetched, of the 7 library items that it holds."))
        << service->output();
    EXPECT_EQ(Support::readFile(library / "Cabinets/Acme/X9.xml"), "<Cabinet Name=\"X9\"/>");
    EXPECT_EQ(Support::readFile(library / ("Cabinets/" + std::string(251, 'K') + ".xml")), "<Cabinet Name=\"K\"/>");
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(library.path()))
        made.push_back(std::filesystem::relative(entry.path(), library.path()).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"Cabinets", "Cabinets/Acme", "Cabinets/Acme/X9.xml",
                                              "Cabinets/" + std::string(251, 'K') + ".xml"}));

    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0);
    const std::string log = service->output();
    for (const auto& [path, said] : refused)
        EXPECT_THAT(log, HasSubstr(said)) << path.left(40).toStdString();
    EXPECT_THAT(log, testing::Not(HasSubstr("\u202e"))) << "the log shows no override as it is";
    EXPECT_THAT(log, testing::Not(HasSubstr("\x1b"))) << "nor an escape";
}

/// An item whose file has gone from the store does not come, and the log and the status say which; the item added
/// after it still comes, and the update tells it was not whole.
TEST_F(LibraryPageTest, AnItemWhoseFileCannotBeFetchedIsNamedAndTheItemsAfterItStillCome)
{
    const Support::TempDir library;
    const Support::ScopedVariable folder("KV_ORVIX_LIBRARY_FOLDER", library.path());
    auto alice = rest("alice", alicePassword);
    ASSERT_NO_FATAL_FAILURE(addItem(*alice, "Cabinets/Acme/Gone", "Gone.xml", "<Cabinet Name=\"Gone\"/>"));
    QJsonObject gone;
    QString error;
    ASSERT_TRUE(alice->getLibraryItem("Cabinets/Acme/Gone", gone, error)) << error.toStdString();
    ASSERT_TRUE(alice->deleteFile(gone.value("FileId").toString(), "LibraryItemFiles", error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(addX9(*alice));

    const int port = Support::reservedPort();
    const std::unique_ptr<Support::Process> service = startService(*alice, port);
    ServiceClient client(ClientHello::ofThisProcess("Probe"));
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
    client.sendMessage(ServiceMessage("GetLibraryUpdates"));
    const std::optional<ServiceMessage> status = client.waitForResponse("LibraryStatus", 60, 1000);
    ASSERT_TRUE(status) << service->output();
    const std::string said = status->getStringData();
    EXPECT_THAT(said, HasSubstr(": 1 item fetched, of the 2 library items that it holds.")) << service->output();
    EXPECT_THAT(said, HasSubstr("1 of its items could not be fetched, the first \"Cabinets/Acme/Gone\" (")) << said;
    EXPECT_EQ(Support::readFile(library / "Cabinets/Acme/X9.xml"), "<Cabinet Name=\"X9\"/>");
    // Nothing of the file that did not come.
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(library.path()))
        made.push_back(std::filesystem::relative(entry.path(), library.path()).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"Cabinets", "Cabinets/Acme", "Cabinets/Acme/X9.xml"}));

    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0);
    EXPECT_THAT(service->output(), HasSubstr("The library item \"Cabinets/Acme/Gone\" could not be fetched: "));
}

/// While the store is down, another account listens on its port with a certificate that the list lets through: the
/// library service sends it neither its user nor the token of its settings, and the page says who holds the port.
TEST_F(LibraryPageTest, TheServiceSendsNoTokenToAListenerOfAnotherAccountOnTheStoresPort)
{
    const Support::TestAccount other{"vxqother"};
    if (!other.why.empty())
        GTEST_SKIP() << other.why;
    const Support::TempDir held;
    ASSERT_EQ(::chmod(held.path().c_str(), 0755), 0);
    ASSERT_EQ(Support::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                            "-days", "1", "-keyout", held / "key.pem", "-out", held / "certificate.pem"})
                  .exitCode,
              0);
    ASSERT_EQ(Support::run({"chown", other.name, held / "key.pem"}).exitCode, 0);
    const std::string heldPort = std::to_string(Support::reservedPort());
    Support::Process holder(other.as({"/usr/bin/python3", Support::sourcePath("tests/ServiceLayer/held_port.py"),
                                      "127.0.0.1", heldPort, held / "certificate.pem", held / "key.pem"}));
    ASSERT_TRUE(holder.waitForOutput("listening")) << holder.output();

    const Support::TempDir library;
    const Support::ScopedVariable folder("KV_ORVIX_LIBRARY_FOLDER", library.path());
    auto alice = rest("alice", alicePassword);
    const int port = Support::reservedPort();
    const std::unique_ptr<Support::Process> service = startService(*alice, port);
    writeServerList("127.0.0.1," + heldPort + ",1,1\n");
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("LibraryService", ""),
                       "127.0.0.1," + std::to_string(port) + ",0\n");
    ServiceGUI::ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
    ServiceGUI::ServiceTypeWidget* type = settings.findServiceTypeWidget("Library");
    ASSERT_NE(type, nullptr);
    LibraryServicePage page(nullptr, {type});
    page.show();
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Items: 0"); }, 10000))
        << page.statusText().toStdString() << service->output();
    QTest::mouseClick(page.getUpdatesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Update failed"); }, 20000))
        << page.statusText().toStdString() << service->output();
    EXPECT_THAT(page.statusText().toStdString(),
                HasSubstr("The port 127.0.0.1:" + heldPort + " is held by the account " + other.name));
    ASSERT_TRUE(Support::waitUntil([&] { return holder.output().find("connection 1 ") != std::string::npos; }))
        << holder.output();
    EXPECT_THAT(holder.output(), testing::Not(testing::ContainsRegex("bytes=[1-9]"))) << holder.output();
    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0);
}

/// The user chooses a library service that answers late, then the real one: the late status of the first reaches its
/// own client but not the page, and the page's requests go to the one chosen.
TEST_F(LibraryPageTest, ALateStatusOfThePreviousServiceChangesNothing)
{
    const Support::TempDir library;
    const Support::ScopedVariable folder("KV_ORVIX_LIBRARY_FOLDER", library.path());
    auto alice = rest("alice", alicePassword);
    const int port = Support::reservedPort();
    const std::unique_ptr<Support::Process> service = startService(*alice, port);

    const std::string log = library / "late.log";
    Support::writeFile(log, "");
    Support::Process late({Support::pythonPath(), Support::sourcePath("tests/Helmstead/gateway_peer.py"), log,
                           "LibraryService", "GetLibraryStatus", "LibraryStatus", "Folder: elsewhere, Items: 99", "2"});
    ASSERT_TRUE(Support::waitUntil([&] { return late.output().find('\n') != std::string::npos; })) << late.output();
    const int latePort = std::stoi(late.output());
    const auto requests = [&] {
        int count = 0;
        for (std::size_t at = 0;
             (at = Support::readFile(log).find("\"name\": \"GetLibraryStatus\"", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("LibraryService", ""),
                       "127.0.0.1," + std::to_string(latePort) + ",0\n127.0.0.1," + std::to_string(port) + ",0\n");

    ServiceGUI::ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
    ServiceGUI::ServiceTypeWidget* type = settings.findServiceTypeWidget("Library");
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->instances().size(), 2u);
    auto* slow = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(type->instances()[0]);
    auto* real = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(type->instances()[1]);
    ASSERT_TRUE(slow && real);
    ASSERT_EQ(slow->port(), latePort);
    auto* slowClient = qobject_cast<LibraryManager::LibraryServiceClient*>(slow->client());
    ASSERT_NE(slowClient, nullptr);
    QStringList reachedSlowClient;
    QObject::connect(slowClient, &LibraryManager::LibraryServiceClient::receivedLibraryStatus,
                     [&](const QString& status) { reachedSlowClient << status; });

    LibraryServicePage page(nullptr, {type});
    page.show();
    page.selectInstance(slow);
    ASSERT_TRUE(waitForEvents([&] { return requests() == 1; }, 10000)) << "the choice asks the slow service";
    page.selectInstance(real);
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Items: 0"); }, 10000))
        << page.statusText().toStdString() << service->output();

    // The slow service answers now; its client has the answer, the page keeps the chosen service's status.
    ASSERT_TRUE(waitForEvents([&] { return !reachedSlowClient.isEmpty(); }, 10000)) << Support::readFile(log);
    EXPECT_EQ(reachedSlowClient, QStringList{"Folder: elsewhere, Items: 99"});
    QTest::qWait(200);
    EXPECT_THAT(page.statusText().toStdString(), HasSubstr("Items: 0"));
    EXPECT_THAT(page.statusText().toStdString(), HasSubstr("Folder: " + library.path()));

    // A click asks the chosen service only.
    Support::writeFile(library / "Cabinets/Acme/X1.xml", "<Cabinet Name=\"X1\"/>");
    QTest::mouseClick(page.checkStatusButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return page.statusText().contains("Items: 1"); }, 10000))
        << page.statusText().toStdString();
    EXPECT_EQ(requests(), 1);
    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0);
}

/// Each filed constructor makes a client that greets with the name it is given, and that keeps the reason why it could
/// not connect.
TEST(ServiceClientConstructors, GreetWithTheGivenNameAndKeepTheConnectionError)
{
    using Reason = std::function<std::string(ServiceClient&)>;
    const std::pair<QString, Reason> services[] = {
        {"GatewayServer",
         [](ServiceClient& c) { return dynamic_cast<Gateway::GatewayClient&>(c).lastConnectionError().toStdString(); }},
        {"SchedulerServer",
         [](ServiceClient& c) { return dynamic_cast<Scheduler::SchedulerClient&>(c).lastConnectionError(); }},
        {"LibraryService",
         [](ServiceClient& c) { return dynamic_cast<LibraryManager::LibraryServiceClient&>(c).lastConnectionError(); }},
    };
    const Support::TempDir folder;
    for (const auto& [service, reason] : services) {
        SCOPED_TRACE(service.toStdString());
        ServiceGUI::ServiceClientConstructorAbstract* constructor = ServiceGUI::ServiceClientFactory::find(service);
        ASSERT_NE(constructor, nullptr) << "filed before main";
        QObject parent;
        ServiceClient* client = constructor->createClient("Probe-7", &parent);
        ASSERT_EQ(client->parent(), &parent);

        const int closed = Support::reservedPort();
        EXPECT_FALSE(client->connectToServer("127.0.0.1", closed, 2000));
        EXPECT_THAT(reason(*client), HasSubstr("127.0.0.1:" + std::to_string(closed) + ": Connection refused"));

        Support::Process peer({Support::pythonPath(), Support::sourcePath("tests/Helmstead/gateway_peer.py"),
                               folder / "requests.log", service.toStdString()});
        ASSERT_TRUE(Support::waitUntil([&] { return peer.output().find('\n') != std::string::npos; }));
        ASSERT_TRUE(client->connectToServer("127.0.0.1", std::stoi(peer.output()), 5000));
        ASSERT_TRUE(Support::waitUntil([&] { return peer.output().find("]\n") != std::string::npos; }));
        const std::string hello = peer.output().substr(peer.output().find('\n') + 1);
        const QJsonArray items = QJsonDocument::fromJson(QByteArray::fromStdString(hello)).array();
        ASSERT_EQ(items.size(), 5) << hello;
        EXPECT_EQ(items[2].toString(), "Probe-7") << "the application that the hello names";
        peer.signal(SIGTERM);
        peer.wait();

        // Another account on the port, while the server is down, is sent nothing and named.
        const Support::TestAccount other{"vxqother"};
        if (!other.why.empty())
            continue;
        const int held = Support::reservedPort();
        Support::Process holder(other.as({Support::pythonPath(), Support::sourcePath("tests/ServiceLayer/held_port.py"),
                                          "127.0.0.1", std::to_string(held)}));
        ASSERT_TRUE(holder.waitForOutput("listening")) << holder.output();
        EXPECT_FALSE(client->connectToServer("127.0.0.1", held, 2000));
        EXPECT_THAT(reason(*client), HasSubstr("The port 127.0.0.1:" + std::to_string(held) +
                                               " is held by the account " + other.name + ", not by one that " +
                                               service.toStdString() + " may run as here"));
        ASSERT_TRUE(holder.waitForOutput("connection 1 ")) << holder.output();
        EXPECT_THAT(holder.output(), HasSubstr("connection 1 bytes=0 \n"));
    }
}

/// The library client hands on the text of each "LibraryStatus" and opens no box for it; a message of another name is
/// shown only in the development setting. Its constructor gives the plain actions and no settings widget.
TEST(LibraryServiceClient, HandsOnItsStatusAndShowsAnUnknownMessageOnlyInTheDevelopmentSetting)
{
    const Support::TempDir tree;
    LibraryManager::LibraryServiceClientConstructor constructor;
    QObject parent;
    auto* client = dynamic_cast<LibraryManager::LibraryServiceClient*>(constructor.createClient("Helmstead", &parent));
    ASSERT_NE(client, nullptr);
    // A second client files "LibraryStatus" again, in the same format.
    std::unique_ptr<ServiceClient> second(constructor.createClient("Helmstead", nullptr));
    EXPECT_EQ(ServiceMessageFactory::registeredFormat("LibraryStatus"), ServiceMessageFormat::ByteStrings);

    QStringList statuses;
    QObject::connect(client, &LibraryManager::LibraryServiceClient::receivedLibraryStatus,
                     [&](const QString& text) { statuses << text; });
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
        emit client->messageReceived(ServiceMessage::text("LibraryStatus", "Folder: here, Items: 3"));
        emit client->messageReceived(ServiceMessage::text("TaskList", "<Scheduler/>"));
    }
    emit client->messageReceived(ServiceMessage::text("RoomTree", "<Room/>"));
    emit client->messageReceived(ServiceMessage::text("LibraryStatus", "Folder: there, Items: 4"));
    closer.stop();
    EXPECT_EQ(shown, QStringList{"Unknown Message Type: Unknown message type received: TaskList"});
    EXPECT_EQ(statuses, (QStringList{"Folder: here, Items: 3", "Folder: there, Items: 4"}));

    QWidget row;
    std::unique_ptr<ServiceGUI::ServiceActionsOrvixCPP> actions(constructor.createActions(&row, nullptr));
    EXPECT_EQ(typeid(*actions), typeid(ServiceGUI::ServiceActionsOrvixCPP));
    EXPECT_EQ(constructor.createSettingsWidget(&row, true), nullptr);
    EXPECT_EQ(constructor.createSettingsWidget(&row, false), nullptr);
}
