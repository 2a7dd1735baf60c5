#include "Stowhaven/StoreClientFixture.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/ModelStoreLoginDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace ModelServer;
using namespace StowhavenTesting;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

using ConnectionTest = StoreClientTest;

std::unique_ptr<ModelServerClient> newClient()
{
    auto client = std::make_unique<ModelServerClient>(
        "Rovarozez", std::set<ModelStoreUserRole>{ModelStoreUserRole::Editor, ModelStoreUserRole::Administrator});
    client->disableGraphicalPopup();
    return client;
}

TEST_F(ConnectionTest, theServerListGivesTheFirstRowWithAHostAndAnySecureFlagMeansHttps)
{
    QUrl url;
    bool secure = false;
    writeServerList(",,\n\"\",1,1\n127.0.0.1," + std::to_string(store.port()) + ",2\nother,1,0\n");
    ASSERT_TRUE(ModelServerClient::initialiseURL(url, secure));
    EXPECT_EQ(url.scheme(), "https") << "a server counted secure gets no password in the clear";
    EXPECT_TRUE(secure);
    EXPECT_EQ(url.port(), store.port());
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",0\n");
    ASSERT_TRUE(ModelServerClient::initialiseURL(url, secure));
    EXPECT_EQ(url.scheme(), "http");
    EXPECT_FALSE(secure);
    // The first row with a host is the store even without a port: the next row's server is not used in its place.
    writeServerList("first.example,no-port,1\n127.0.0.1," + std::to_string(store.port()) + ",1\n");
    ASSERT_TRUE(ModelServerClient::initialiseURL(url, secure));
    EXPECT_EQ(url.host(), "first.example");
    EXPECT_EQ(url.port(), 0);

    // A list whose rows name no host still says that a store is installed; connecting says what is wrong with it.
    writeServerList(",443,1\n");
    EXPECT_TRUE(newClient()->hasModelStoreInstalled());
    EXPECT_FALSE(ModelServerClient::initialiseURL(url, secure));

    writeServerList("");
    auto client = newClient();
    EXPECT_FALSE(client->hasModelStoreInstalled());
    EXPECT_FALSE(client->validateDatabaseConnection());
    QString error;
    EXPECT_FALSE(client->validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error));
    EXPECT_THAT(error.toStdString(), HasSubstr("Failed to read Model Store settings file."));
}

TEST_F(ConnectionTest, logsInAndFallsBackFromADroppedTokenToThePassword)
{
    auto client = newClient();
    QString error;
    EXPECT_FALSE(client->validateDatabaseConnection("alice", "wrong", "", error));
    EXPECT_TRUE(isLoginFailure(error)) << error.toStdString();
    ASSERT_TRUE(client->validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error))
        << error.toStdString();
    EXPECT_TRUE(client->isModelStoreInitialised());
    EXPECT_EQ(client->getLastPassword().toStdString(), alicePassword);
    const QString token = client->getLastToken();
    ASSERT_FALSE(token.isEmpty());

    // A user of role 8 stamps a new store with this software's versions and its object definitions.
    EXPECT_THAT(store.sqlite("SELECT json FROM settings WHERE key = 'databaseVersion'").output,
                HasSubstr("\"Schema Version\":8"));
    EXPECT_NE(store.sqlite("SELECT COUNT(*) FROM documents WHERE collection = 'objectDefinitions'").output, "0\n");

    auto resumed = newClient();
    ASSERT_TRUE(resumed->validateDatabaseConnection("alice", "", token, error)) << error.toStdString();
    client->restClient().logOut();
    auto fallback = newClient();
    EXPECT_TRUE(fallback->validateDatabaseConnection("alice", QString::fromStdString(alicePassword), token, error))
        << error.toStdString();
    auto stranded = newClient();
    EXPECT_FALSE(stranded->validateDatabaseConnection("alice", "", token, error));
    EXPECT_EQ(error, "Host requires authentication");
}

TEST_F(ConnectionTest, refusesANewerOrAnOlderStoreAndStaysUnconnected)
{
    const double data = EntityModel::EntityEditor::getDataFactory()->getVersion();
    auto alice = rest("alice", alicePassword);
    QString error;
    struct Case {
        double dataVersion;
        int schema;
        const char* text;
    };
    for (const Case& store : {Case{data + 0.01, 8, "Database is from a newer version of the software."},
                              Case{data, 9, "Database is from a newer version of the software."},
                              Case{data - 0.01, 8, "Database is from an older version of the software."},
                              Case{data, 7, "Database is from an older version of the software."}}) {
        ASSERT_TRUE(alice->setDatabaseVersion(
            {{"Model Data Version", store.dataVersion}, {"Schema Version", store.schema}}, error));
        auto client = newClient();
        EXPECT_FALSE(client->validateDatabaseConnection("bob", QString::fromStdString(bobPassword), "", error));
        EXPECT_THAT(error.toStdString(), StartsWith(store.text));
        EXPECT_FALSE(client->validateDatabaseConnection()) << "a live session whose check failed is no connection";
    }
    ASSERT_TRUE(alice->setDatabaseVersion({{"Model Data Version", data + 0.00005}, {"Schema Version", 8}}, error));
    auto client = newClient();
    EXPECT_TRUE(client->validateDatabaseConnection("bob", QString::fromStdString(bobPassword), "", error))
        << error.toStdString();
    EXPECT_TRUE(client->validateDatabaseConnection());
    // A live session is taken as it is: neither the server list nor the store is asked again.
    writeServerList("");
    EXPECT_TRUE(client->validateDatabaseConnection());
}

TEST_F(ConnectionTest, aStoreThatFailsOtherwiseThanByLoginIsToldInABoxAndForgotten)
{
    const double data = EntityModel::EntityEditor::getDataFactory()->getVersion();
    QString error;
    ASSERT_TRUE(rest("alice", alicePassword)
                    ->setDatabaseVersion({{"Model Data Version", data - 0.01}, {"Schema Version", 8}}, error));
    ModelServerClient client("Rovarozez", {ModelStoreUserRole::Editor});
    ASSERT_FALSE(client.validateDatabaseConnection("bob", QString::fromStdString(bobPassword), "", error));
    ASSERT_FALSE(client.getLastToken().isEmpty());

    std::string shown;
    bool connected = true;
    whileModal([&] { connected = client.validateDatabaseConnection(); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (!box)
                       return false;
                   shown += box->windowTitle().toStdString() + ": " + box->text().toStdString() + "\n";
                   box->accept();
                   return true;
               });
    EXPECT_FALSE(connected);
    EXPECT_EQ(shown, "Failed to connect to the ModelStore server.: Database is from an older version of the software. "
                     "Please update it from the Helmstead.\n");
    EXPECT_TRUE(client.getLastPassword().isEmpty());
    EXPECT_TRUE(client.getLastToken().isEmpty());
    EXPECT_FALSE(client.restClient().isConnected()) << "the session is logged out";
}

TEST_F(ConnectionTest, ScreenshotOfTheLoginDialogThatLogsInItself)
{
    ModelServerClient client("Rovarozez", {ModelStoreUserRole::Editor});
    QString error;
    ASSERT_FALSE(client.validateDatabaseConnection("alice", "forgotten", "", error));
    ASSERT_TRUE(isLoginFailure(error));

    int attempts = 0;
    std::string refusal;
    bool connected = false;
    whileModal([&] { connected = client.validateDatabaseConnection(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QDialog*>(modal);
                   if (!dialog || !dialog->findChild<QLineEdit*>("password"))
                       return false;
                   auto* user = dialog->findChild<QLineEdit*>("userName");
                   auto* password = dialog->findChild<QLineEdit*>("password");
                   if (attempts == 1)
                       refusal = dialog->findChild<QLabel*>("message")->text().toStdString();
                   user->clear();
                   QTest::keyClicks(user, "alice");
                   password->clear();
                   QTest::keyClicks(password, QString::fromStdString(attempts == 0 ? "still wrong" : alicePassword));
                   if (attempts == 1)
                       dialog->grab().save(QString::fromStdString(screenshotPath("login-dialog.png")));
                   ++attempts;
                   QTest::mouseClick(dialog->findChild<QPushButton*>("logIn"), Qt::LeftButton);
                   return true;
               });
    EXPECT_TRUE(connected);
    EXPECT_EQ(attempts, 2);
    EXPECT_THAT(refusal, StartsWith("Login failed: ")) << "a refused login keeps the dialog open with the reason";
    EXPECT_EQ(client.getLastUsername(), "alice");
    EXPECT_FALSE(client.getLastToken().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(screenshotPath("login-dialog.png")));
}

// After a login refused from the Log In button, which is off during the attempt, the password is chosen again: what
// the user types replaces it, and Enter logs in with it (and does not cancel the dialog).
TEST_F(ConnectionTest, AfterALoginRefusedFromItsButtonTheTypedPasswordAndEnterLogIn)
{
    ModelServerClient client("Rovarozez", {ModelStoreUserRole::Editor});
    QString error;
    ASSERT_FALSE(client.validateDatabaseConnection("alice", "forgotten", "", error));
    int attempts = 0;
    std::string focused;
    bool connected = false;
    whileModal([&] { connected = client.validateDatabaseConnection(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QDialog*>(modal);
                   if (!dialog || !dialog->findChild<QLineEdit*>("password"))
                       return false;
                   auto* logIn = dialog->findChild<QPushButton*>("logIn");
                   // Not during an attempt, whose wait runs this again with the button off.
                   if (attempts > 1 || !logIn->isEnabled())
                       return false;
                   ++attempts;
                   if (attempts == 1) {
                       QTest::keyClicks(dialog->findChild<QLineEdit*>("password"), "still wrong");
                       QTest::mouseClick(logIn, Qt::LeftButton);
                       return true;
                   }
                   dialog->grab().save(QString::fromStdString(screenshotPath("login-dialog-refused.png")));
                   QWidget* typedInto = dialog->focusWidget();
                   focused = typedInto ? typedInto->objectName().toStdString() : "nothing";
                   QTest::keyClicks(typedInto, QString::fromStdString(alicePassword));
                   QTest::keyClick(typedInto, Qt::Key_Return);
                   return true;
               });
    EXPECT_EQ(focused, "password");
    EXPECT_TRUE(connected);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(client.getLastToken().isEmpty());
}

TEST_F(ConnectionTest, aCancelledLoginDialogFailsAndKeepsWhatWasRemembered)
{
    ModelServerClient client("Rovarozez", {ModelStoreUserRole::Editor});
    QString error;
    ASSERT_FALSE(client.validateDatabaseConnection("alice", "forgotten", "", error));
    ASSERT_TRUE(isLoginFailure(error));
    int shown = 0;
    bool connected = true;
    whileModal([&] { connected = client.validateDatabaseConnection(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QDialog*>(modal);
                   if (!dialog || !dialog->findChild<QPushButton*>("cancel"))
                       return false;
                   ++shown;
                   QTest::keyClicks(dialog->findChild<QLineEdit*>("password"), "typed but not sent");
                   QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
                   return true;
               });
    EXPECT_FALSE(connected);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(client.getLastUsername(), "alice");
    EXPECT_EQ(client.getLastPassword(), "forgotten");
}

TEST_F(ConnectionTest, withoutPopupsAFailedLoginOpensNothingAndForgetsTheCredentials)
{
    auto client = newClient();
    QString error;
    ASSERT_FALSE(client->validateDatabaseConnection("alice", "forgotten", "stale", error));
    bool opened = false;
    whileModal([&] { EXPECT_FALSE(client->validateDatabaseConnection()); },
               [&](QWidget* modal) {
                   opened = true;
                   modal->close();
                   return true;
               });
    EXPECT_FALSE(opened);
    EXPECT_TRUE(client->getLastPassword().isEmpty());
    EXPECT_TRUE(client->getLastToken().isEmpty());
}

} // namespace

TEST_F(ConnectionTest, theStoresDisplayNameRulesBecomeTheDerivedNamesOfTheirTypes)
{
    EntityModel::DataFactory& factory = EntityModel::modelDataFactory();
    const EntityModel::EntityPtr before = factory.createNewEntity(EntityModel::TypeRef("Cabinet"), "C1");
    before->setValue(EntityModel::TypeRef("Manufacturer"), "Acme");
    EXPECT_EQ(EntityModel::getStringValue(before.get(), EntityModel::TypeRef("Long Name")), "") << "no rule yet";
    ASSERT_EQ(store.admin("set-display-name-rules", R"([
        {"EntityType": "Cabinet", "Rule": {"Items": [{"Type": "String", "Value": "Rack "},
            {"Type": "Property", "Value": {"Name": "Name"}}, {"Type": "String", "Value": " of "},
            {"Type": "Or", "Rules": [{"Items": [{"Type": "Property", "Value": {"Name": "Unique ID"}}]},
                                     {"Items": [{"Type": "Property", "Value": {"Name": "Manufacturer"}}]}]}]}},
        {"EntityType": "No Such Type", "Rule": {"Items": [{"Type": "String", "Value": "x"}]}},
        {"EntityType": "IT Equipment", "Rule": {"Items": [{"Type": "Picture"}]}}])"),
              0);
    auto client = newClient();
    QString error;
    ASSERT_TRUE(client->validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error))
        << error.toStdString();

    // Items made before the connection and after it take the rule; their own names stay theirs to edit.
    EXPECT_EQ(EntityModel::getStringValue(before.get(), EntityModel::TypeRef("Long Name")), "Rack C1 of Acme");
    const EntityModel::EntityPtr after = factory.createNewEntity(EntityModel::TypeRef("Cabinet"), "C2");
    after->setValue(EntityModel::TypeRef("Unique ID"), "U-7");
    EXPECT_EQ(EntityModel::getStringValue(after.get(), EntityModel::TypeRef("Long Name")), "Rack C2 of U-7");
    EXPECT_EQ(after->getName(), "C2");
    EXPECT_TRUE(EntityModel::EntityEditor::setValueNoThrow(*after, EntityModel::TypeRef("Name"), "C3"));
    EXPECT_EQ(EntityModel::getStringValue(after.get(), EntityModel::TypeRef("Long Name")), "Rack C3 of U-7");
    // A rule with nothing that it understands changes no type.
    const EntityModel::EntityPtr server = factory.createNewEntity(EntityModel::TypeRef("IT Equipment"), "S1");
    EXPECT_EQ(EntityModel::getStringValue(server.get(), EntityModel::TypeRef("Long Name")), "");
}
