#include "Helmstead/ModelStorePage.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityGUI/FileDialogPreferences.h"
#include "Helmstead/LogProgressDialog.h"
#include "ModelStore/StoreSessions.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "Stowhaven/ModelStoreLoginDialog.h"
#include "Stowhaven/StoreClientFixture.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTimer>

#include "EventWait.h"
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

using namespace StowhavenTesting;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

/// Helmstead's model store page on a real store, reached through the user's server list as the window finds it.
class ModelStorePageTest : public StoreClientTest {
protected:
    void SetUp() override
    {
        // A factory of its own: the page judges the store by the version of whatever definitions it has.
        Support::writeFile(definitions / "Plant.xml",
                           "<Definitions version=\"4\"><entity name=\"Plant\"/></Definitions>");
        factory = std::make_unique<EntityModel::DataFactory>(definitions / "Plant.xml");
        EntityModel::EntityEditor::initialise(factory.get());
        StoreClientTest::SetUp();
        alice = rest("alice", alicePassword);
        // The first list row names the store; "1" is secure, the last flag would ignore certificate errors.
        writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,0\n");
        manager.initialiseStandardServices({});
        settings = std::make_unique<ServiceGUI::ServiceSettingsWidget>(nullptr, &manager);
        ServiceGUI::ServiceTypeWidget* type = settings->findServiceTypeWidget("ModelStore");
        ASSERT_NE(type, nullptr);
        page = std::make_unique<ModelStorePage>(nullptr, std::vector{type});
        page->resize(900, 600);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(waitForEvents([&] { return page->loginButton()->isEnabled(); },
                                  10000)); // once the store answered its probe
    }

    void makeCurrent(double dataVersion)
    {
        QString error;
        ASSERT_TRUE(alice->setDatabaseVersion({{"Model Data Version", dataVersion}, {"Schema Version", 8}}, error))
            << error.toStdString();
    }
    double ourVersion() const { return EntityModel::EntityEditor::getDataFactory()->getVersion(); }

    void logIn(const std::string& user, const std::string& password)
    {
        whileModal([&] { QTest::mouseClick(page->loginButton(), Qt::LeftButton); },
                   [&](QWidget* modal) {
                       auto* name = modal->findChild<QLineEdit*>("userName");
                       if (!name)
                           return false;
                       name->setText(QString::fromStdString(user));
                       modal->findChild<QLineEdit*>("password")->setText(QString::fromStdString(password));
                       QTest::mouseClick(modal->findChild<QPushButton*>("logIn"), Qt::LeftButton);
                       return true;
                   });
    }

    /// Runs an action, answering its message boxes with `answer` and keeping their texts.
    std::vector<std::string> answering(QMessageBox::StandardButton answer, const std::function<void()>& action)
    {
        std::vector<std::string> texts;
        whileModal(action, [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            texts.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            QAbstractButton* button = box->button(answer) ? box->button(answer) : box->button(QMessageBox::Ok);
            button->click();
            return true;
        });
        return texts;
    }

    static std::string screenshot(const std::string& name)
    {
        const std::filesystem::path folder =
            std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
            "test-output/Helmstead";
        std::filesystem::create_directories(folder);
        return (folder / name).string();
    }

    /// What a tool tip draws: its text, or the text of its markup.
    static std::string drawnTip(const QString& tip)
    {
        if (!Qt::mightBeRichText(tip))
            return tip.toStdString();
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText().toStdString();
    }

    std::vector<std::string> column(const QTableWidget& table, int index) const
    {
        std::vector<std::string> texts;
        for (int row = 0; row < table.rowCount(); ++row)
            texts.push_back(table.item(row, index)->text().toStdString());
        return texts;
    }
    int rowOf(const QTableWidget& table, const std::string& name) const
    {
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.item(row, 0)->text().toStdString() == name)
                return row;
        return -1;
    }
    QPoint pointOfRow(const QTableWidget& table, int row) const
    {
        return table.visualItemRect(table.item(row, 0)).center();
    }

    /// An operation of the store's interface as curl calls it with alice's session; the reply as JSON.
    QJsonObject curlAsAlice(const std::string& operation, const std::string& body) const
    {
        const Support::ProcessResult reply = store.curl({"-X", "POST", store.url() + "/api/8/" + operation, "-H",
                                                         "Authorization: Bearer " + alice->token().toStdString(), "-H",
                                                         "Content-Type: application/json", "-d", body});
        EXPECT_EQ(reply.exitCode, 0) << reply.output;
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.output)).object();
    }

    void TearDown() override
    {
        page.reset();
        StoreClientTest::TearDown();
        EntityModel::EntityEditor::initialise(nullptr);
    }

    Support::TempDir definitions;
    std::unique_ptr<EntityModel::DataFactory> factory;
    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> alice;
    ServiceGUI::ServicesManager manager;
    std::unique_ptr<ServiceGUI::ServiceSettingsWidget> settings;
    std::unique_ptr<ModelStorePage> page;
};

} // namespace

/// A store whose data are older than this software (one that an older build made) lists nothing, and says why; once
/// current, its rooms are listed at login, and the server's state reads "Logged in" until the logout, as the
/// scheduler's does.
TEST_F(ModelStorePageTest, SaysWhyItListsNothingAndListsTheRoomsOnceCurrent)
{
    makeCurrent(ourVersion() - 1);
    const std::string archive = makeZip("hall.zip", {{"hall/hall.room", "<room>the hall</room>"}});
    addModel(*alice, archive, "Data hall");
    addModel(*alice, archive, "Plant room");
    ServiceGUI::ServiceInstanceAbstract* instance = page->getCurrentInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_THAT(page->noteLabel()->text().toStdString(), HasSubstr("Log in"));
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    EXPECT_EQ(page->modelsTable()->rowCount(), 0);
    EXPECT_TRUE(page->noteLabel()->isVisible());
    EXPECT_THAT(page->noteLabel()->text().toStdString(), HasSubstr("\"Update Database\""));
    EXPECT_EQ(instance->statusText(), "Logged in");

    makeCurrent(ourVersion());
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    EXPECT_EQ(instance->statusText(), "");
    logIn("alice", alicePassword);
    EXPECT_THAT(column(*page->modelsTable(), 0), ElementsAre("Data hall", "Plant room"));
    EXPECT_FALSE(page->noteLabel()->isVisible());
    EXPECT_EQ(instance->statusText(), "Logged in");
    EXPECT_TRUE(page->grab().save(QString::fromStdString(screenshot("model-store-rooms-after-login.png"))));
}

/// A user who logs out while the list is still on its way (the page waits for the store in a loop of its own, where
/// the click comes) is logged out, and the next login lists the rooms again.
TEST_F(ModelStorePageTest, ALogoutWhileTheListIsOnItsWayEndsTheSessionAndTheNextLoginListsAgain)
{
    makeCurrent(ourVersion());
    addModel(*alice, makeZip("hall.zip", {{"hall/hall.room", "<room>the hall</room>"}}), "Data hall");
    logIn("alice", alicePassword);
    ASSERT_THAT(column(*page->modelsTable(), 0), ElementsAre("Data hall"));
    QToolButton* refresh = nullptr;
    for (QToolButton* button : page->findChildren<QToolButton*>())
        if (button->text() == "Refresh")
            refresh = button;
    ASSERT_NE(refresh, nullptr);
    // The click comes in the first wait for the store that the refresh makes.
    bool clicked = false;
    QTimer::singleShot(0, page.get(), [&] {
        clicked = page->logoutButton()->isEnabled();
        QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    });
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_EQ(page->getCurrentInstance()->statusText().toStdString(), "");
    logIn("alice", alicePassword);
    EXPECT_TRUE(page->isLoggedIn());
    EXPECT_THAT(column(*page->modelsTable(), 0), ElementsAre("Data hall"));
}

/// A second store added under Settings redraws the list of stores, the first still current: the login stays and the
/// rooms are listed again. The current store removed there puts the next one current, which logs out.
TEST_F(ModelStorePageTest, AStoreAddedUnderSettingsKeepsTheLoginAndTheCurrentRemovedLogsOut)
{
    makeCurrent(ourVersion());
    addModel(*alice, makeZip("hall.zip", {{"hall/hall.room", "<room>the hall</room>"}}), "Data hall");
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    ServiceGUI::ServiceTypeWidget* type = settings->findServiceTypeWidget("ModelStore");
    ServiceGUI::ServiceInstanceAbstract* first = page->getCurrentInstance();

    QTest::mouseClick(type->findChild<QPushButton*>("add"), Qt::LeftButton);
    ASSERT_EQ(type->instances().size(), 2u);
    ASSERT_EQ(page->instanceWidgets().size(), 2u);
    EXPECT_EQ(page->getCurrentInstance(), first);
    QTest::qWait(200); // well past the page's 10 ms
    EXPECT_TRUE(page->isLoggedIn());
    EXPECT_TRUE(page->logoutButton()->isEnabled());
    EXPECT_FALSE(page->loginButton()->isEnabled());
    EXPECT_THAT(column(*page->modelsTable(), 0), ElementsAre("Data hall"));

    type->selectRow(0);
    QTest::mouseClick(type->findChild<QPushButton*>("remove"), Qt::LeftButton);
    ASSERT_EQ(type->instances().size(), 1u);
    EXPECT_NE(page->getCurrentInstance(), first);
    ASSERT_TRUE(waitForEvents([&] { return !page->isLoggedIn(); }, 2000));
    EXPECT_FALSE(page->logoutButton()->isEnabled());
    EXPECT_EQ(page->modelsTable()->rowCount(), 0);
}

/// A store made new (`add-user`, then a first login) is at this software's versions: with the definitions that the
/// suite's programs and servers read, its rooms are listed at once.
TEST_F(ModelStorePageTest, ANewStoreListsItsRoomsAtTheFirstLogin)
{
    EntityModel::DataFactory suite(EntityModel::dataDefinitionFilesFor(
        EntityModel::Tools | EntityModel::Servers, !RuntimeEnvironment::devRoot().empty()));
    EntityModel::EntityEditor::initialise(&suite);
    const std::shared_ptr<void> restore(nullptr, [&](void*) { EntityModel::EntityEditor::initialise(factory.get()); });
    // Empty, it says how a room goes in.
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    EXPECT_TRUE(page->noteLabel()->isVisible());
    EXPECT_EQ(page->noteLabel()->text().toStdString(),
              "The store holds no models yet: Rovarozez's command \"Upload Room Model\" puts a model file into it "
              "as a new room.");
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    addModel(*alice, makeZip("hall.zip", {{"hall/hall.room", "<room>the hall</room>"}}), "Data hall");
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    EXPECT_THAT(column(*page->modelsTable(), 0), ElementsAre("Data hall"));
    EXPECT_FALSE(page->noteLabel()->isVisible()) << page->noteLabel()->text().toStdString();
    EXPECT_FALSE(page->updateDatabaseButton()->isVisible());
}

/// The Type column names each model's kind as its upload named it to the store; for a model stored without one, by
/// the model file of its newest version. A file of no kind's extension, or none at all, leaves it empty rather than
/// guessed.
TEST_F(ModelStorePageTest, TheTypeColumnNamesEachModelsKindAsTheStoreKeepsItElseByItsModelFile)
{
    makeCurrent(ourVersion());
    addModel(*alice, makeZip("hall.room", {{"hall/hall.xml", "<room/>"}}), "A hall");
    addModel(*alice, makeZip("rack.CABINET", {{"rack/rack.xml", "<cabinet/>"}}), "B rack");
    addModel(*alice, makeZip("box.equipment", {{"box/box.xml", "<box/>"}}), "C box");
    addModel(*alice, makeZip("notes.zip", {{"notes.txt", "notes"}}), "D notes");
    addModel(*alice, {}, "E empty");
    addModel(*alice, makeZip("hall.zip", {{"hall/hall.room", "<room/>"}}), "F uploaded", {{"Type", "Room"}});
    addModel(*alice, makeZip("kit.room", {{"kit/kit.xml", "<kit/>"}}), "G uploaded", {{"Type", "Equipment"}});
    // An upload given no kind names the outermost object of its model: an equipment model's is its test chamber.
    addModel(*alice, makeZip("box.equipment", {{"box/box.xml", "<box/>"}}), "H chamber", {{"Type", "Test Chamber"}});
    addModel(*alice, makeZip("notes.zip", {{"notes.txt", "notes"}}), "I chamber", {{"Type", "Test Chamber"}});
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    EXPECT_EQ(page->modelsTable()->horizontalHeaderItem(1)->text(), "Type");
    EXPECT_THAT(column(*page->modelsTable(), 0), ElementsAre("A hall", "B rack", "C box", "D notes", "E empty",
                                                             "F uploaded", "G uploaded", "H chamber", "I chamber"));
    EXPECT_THAT(column(*page->modelsTable(), 1),
                ElementsAre("Room", "Cabinet", "Equipment", "", "", "Room", "Equipment", "Equipment", "Test Chamber"));
}

/// A revision that another program stores while the versions are shown, as a synchronisation does, is listed by
/// Refresh, and when the page comes back into view.
TEST_F(ModelStorePageTest, TheVersionsShownAreReadAgainByRefreshAndWhenThePageIsShownAgain)
{
    makeCurrent(ourVersion());
    const std::string id = addModel(*alice, {}, "Hall").toStdString();
    logIn("alice", alicePassword);
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);
    page->slot_modelItemDoubleClicked(page->modelsTable()->item(0, 0));
    EXPECT_THAT(column(*page->versionsTable(), 0), ElementsAre("1"));
    ASSERT_TRUE(page->refreshButton()->isVisibleTo(page.get()));
    const auto store = [&](int revision) {
        const std::string number = std::to_string(revision);
        const Support::ProcessResult written = this->store.sqlite(
            "INSERT INTO versions (id, model, revision, user, date, comment, manifest, extra) VALUES ('v" + number +
            "', '" + id + "', " + number + ", 'bob', '2026-02-01T10:00:00Z', 'Synchronised', '{}', '{}')");
        ASSERT_EQ(written.exitCode, 0) << written.output;
    };
    store(2);
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    EXPECT_THAT(column(*page->versionsTable(), 0), ElementsAre("1", "2"));
    EXPECT_TRUE(page->versionsTable()->isVisibleTo(page.get())) << "the versions stay in view";
    store(3);
    page->hide();
    page->show();
    EXPECT_THAT(column(*page->versionsTable(), 0), ElementsAre("1", "2", "3"));
}

/// Results whose solution did not converge say so where the page says that a model or a version has results; the
/// store keeps how it ended in the version's record.
TEST_F(ModelStorePageTest, HasResultsSaysHowASolutionThatDidNotConvergeEnded)
{
    makeCurrent(ourVersion());
    const std::string id = addModel(*alice, {}, "Hall").toStdString();
    const std::string results = R"({"Files": [{"Category": "ResultFiles", "Name": "results.zip", "Id": )"
                                R"("0123456789abcdef01234567", "Description": ""}]})";
    const Support::ProcessResult written = store.sqlite(
        "INSERT INTO versions (id, model, revision, user, date, comment, manifest, extra) VALUES ('v2', '" + id +
        "', 2, 'alice', '2026-02-01T10:00:00Z', 'solved', '" + results +
        "', '{\"Solve Status\": \"Converged\"}'), "
        "('v3', '" +
        id + "', 3, 'alice', '2026-03-01T10:00:00Z', 'short', '" + results +
        "', '{\"Solve Status\": \"Not Converged\"}')");
    ASSERT_EQ(written.exitCode, 0) << written.output;
    logIn("alice", alicePassword);
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);
    EXPECT_EQ(page->modelsTable()->horizontalHeaderItem(5)->text(), "Has Results");
    EXPECT_EQ(page->modelsTable()->item(0, 5)->text(), "Yes (Not Converged)");
    page->slot_modelItemDoubleClicked(page->modelsTable()->item(0, 0));
    EXPECT_THAT(column(*page->versionsTable(), 4), ElementsAre("No", "Yes", "Yes (Not Converged)"));
    QTest::qWait(100);
    EXPECT_TRUE(page->grab().save(QString::fromStdString(screenshot("versions-not-converged.png"))));
}

/// The question before a deletion waits in a loop of its own; a list drawn anew meanwhile, with another account's
/// model gone from above the row, must not turn the answer into the deletion of the model that now holds the row.
TEST_F(ModelStorePageTest, AListDrawnAnewWhileTheDeletionIsAskedDeletesNothing)
{
    makeCurrent(ourVersion());
    const std::string archive = makeZip("room.zip", {{"room/room.room", "<room/>"}});
    const QString first = addModel(*alice, archive, "a first");
    const QString second = addModel(*alice, archive, "b second");
    const QString third = addModel(*alice, archive, "c third");
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    QTableWidget& models = *page->modelsTable();
    ASSERT_THAT(column(models, 0), ElementsAre("a first", "b second", "c third"));
    models.setCurrentCell(rowOf(models, "b second"), 0);

    std::vector<std::string> texts;
    QString error;
    whileModal([&] { page->slot_deleteModel(); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (!box)
                       return false;
                   texts.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
                   if (texts.size() == 1) {
                       EXPECT_TRUE(alice->deleteModel(first, error)) << error.toStdString();
                       page->slot_populateModelTable();
                   }
                   (box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok))
                       ->click();
                   return true;
               });
    ASSERT_FALSE(texts.empty());
    EXPECT_THAT(texts.back(), HasSubstr("The list was drawn anew while the question was open, and nothing was done"));
    EXPECT_TRUE(alice->hasModel(second, error)) << error.toStdString();
    EXPECT_TRUE(alice->hasModel(third, error)) << error.toStdString();
    EXPECT_THAT(column(models, 0), ElementsAre("b second", "c third"));
}

TEST_F(ModelStorePageTest, ListsDeletesUnlocksAndDownloads)
{
    makeCurrent(ourVersion());
    const std::string archive = makeZip("room.zip", {{"room/room.room", "<room>the model</room>"}});
    const QString beta = addModel(*alice, archive, "beta");
    const QString upper = addModel(*alice, archive, "Alpha");
    const QString lower = addModel(*alice, archive, "alpha");
    ASSERT_THAT(lockFromElsewhere("bob", bobPassword, "PC1", lower).output, HasSubstr("true"));

    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    EXPECT_FALSE(page->updateDatabaseButton()->isVisible());
    QTableWidget& models = *page->modelsTable();
    EXPECT_THAT(column(models, 0), ElementsAre("Alpha", "alpha", "beta"));
    EXPECT_THAT(column(models, 6)[1], testing::MatchesRegex("bob on PC1 from Helper at .+"));
    EXPECT_EQ(column(models, 6)[0], "No");
    EXPECT_EQ(models.item(0, 0)->flags(), Qt::ItemIsEnabled);
    EXPECT_TRUE(page->grab().save(QString::fromStdString(screenshot("model-store-page.png"))));
    // The lock's text widens its column past the page's edge; the column's name stays in sight above it: the part of
    // its header that shows holds the dark pixels of a text.
    QHeaderView* header = models.horizontalHeader();
    const int left = header->sectionViewportPosition(6);
    ASSERT_LT(left, header->width());
    const QImage drawn =
        header->grab(QRect(left + 2, 2, std::min(header->sectionSize(6), header->width() - left) - 4, header->height() - 4))
            .toImage();
    int dark = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            dark += qGray(drawn.pixel(x, y)) < 110;
    EXPECT_GT(dark, 10) << "the header of \"Locked\" is blank where it shows";

    // The menu offers Unlock only on the locked row; No sends nothing, Yes unlocks, as the store then says.
    const auto unlockEnabled = [&](int row) {
        page->slot_modelsPopupMenu(pointOfRow(models, row));
        const bool enabled = page->modelsMenu()->actions()[1]->isEnabled();
        page->modelsMenu()->hide();
        return enabled;
    };
    EXPECT_FALSE(unlockEnabled(0));
    EXPECT_TRUE(unlockEnabled(1));
    // The question names the model and who holds its lock.
    const std::vector<std::string> unlockAsked = answering(QMessageBox::No, [&] { page->slot_unlockModel(); });
    ASSERT_EQ(unlockAsked.size(), 1u);
    EXPECT_THAT(unlockAsked[0], testing::MatchesRegex("Unlock Model\\?: Are you sure you want to unlock this model\\?\n\n"
                                                      "Model: \"alpha\", locked by bob on PC1 from Helper at .+\\."));
    QJsonObject info;
    QString error;
    bool lockedElsewhere = false;
    ASSERT_TRUE(alice->isModelLocked(lower, info, error, lockedElsewhere));
    EXPECT_TRUE(lockedElsewhere);
    answering(QMessageBox::Yes, [&] { page->slot_unlockModel(); });
    ASSERT_TRUE(alice->isModelLocked(lower, info, error, lockedElsewhere));
    EXPECT_FALSE(lockedElsewhere);
    EXPECT_EQ(column(models, 6)[1], "No");
    EXPECT_EQ(curlAsAlice("isModelLocked", R"({"model": ")" + lower.toStdString() + R"("})").value("locked"),
              QJsonValue(false));

    page->slot_modelsPopupMenu(pointOfRow(models, rowOf(models, "beta")));
    page->modelsMenu()->hide();
    // The deletion names its model, and Enter answers No: nothing is deleted.
    std::string deleteAsked;
    whileModal([&] { page->slot_deleteModel(); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (!box)
                       return false;
                   deleteAsked = box->windowTitle().toStdString() + ": " + box->text().toStdString();
                   EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                   QTest::keyClick(box, Qt::Key_Return);
                   return true;
               });
    EXPECT_EQ(deleteAsked, "Delete Model?: Are you sure you want to delete this model?\nIt cannot be undone!\n\n"
                           "Model: \"beta\", with all its versions and results.");
    EXPECT_TRUE(alice->hasModel(beta, error));
    EXPECT_THAT(column(models, 0), ElementsAre("Alpha", "alpha", "beta"));
    answering(QMessageBox::Yes, [&] { page->slot_deleteModel(); });
    EXPECT_THAT(column(models, 0), ElementsAre("Alpha", "alpha"));
    EXPECT_FALSE(alice->hasModel(beta, error));
    const QJsonObject gone = curlAsAlice("hasModel", R"({"model": ")" + beta.toStdString() + R"("})");
    EXPECT_EQ(gone.value("found"), QJsonValue(false)) << QJsonDocument(gone).toJson().toStdString();

    // The versions of a model, and its download into a zip that another reader checks.
    page->slot_modelItemDoubleClicked(models.item(rowOf(models, "Alpha"), 0));
    QTableWidget& versions = *page->versionsTable();
    EXPECT_TRUE(versions.isVisible());
    ASSERT_EQ(versions.rowCount(), 1);
    page->slot_modelVersionsPopupMenu(pointOfRow(versions, 0));
    EXPECT_FALSE(page->versionsMenu()->actions()[0]->isEnabled()); // the only model file stays
    EXPECT_EQ(page->versionsMenu()->actions()[0]->toolTip().toStdString(),
              "The model has no other revision: delete the model itself instead.");
    page->versionsMenu()->hide();
    const std::string zip = scratch / "Alpha download";
    // A first download proposes the home folder (or its downloads folder), not the root.
    DavoroDED::FileDialogPreferences::setDefaultPath("Downloads", {});
    whileModal([&] { page->slot_downloadVersion(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   if (!dialog)
                       return false;
                   EXPECT_EQ(dialog->defaultSuffix(), "zip");
                   EXPECT_THAT(dialog->directory().absolutePath().toStdString(),
                               testing::StartsWith(QDir::homePath().toStdString()));
                   EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(),
                             (QDir(dialog->directory()).absolutePath() + "/Alpha_Rev1.zip").toStdString());
                   dialog->setDirectory(QString::fromStdString(scratch.path()));
                   dialog->findChild<QLineEdit*>("fileNameEdit")->setText("Alpha download");
                   QMetaObject::invokeMethod(dialog, "accept");
                   return true;
               });
    const Support::ProcessResult tested = Support::run({"unzip", "-t", zip + ".zip"});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_TRUE(page->noteLabel()->isVisible());
    // Its model file, "room.zip", is no kind that Nestrel solves, and the note says so and what to do instead.
    EXPECT_EQ(page->noteLabel()->text().toStdString(),
              "Revision 1 of Alpha is downloaded to " + zip + ".zip. \"Nestrel -model\" does not solve it as it is: " +
                  zip + ".zip holds no model version, nor a model file (.room, .cabinet, .equipment or .xml) at its "
                  "top. Open it in QuorvaneSolver, and save the model there into a file of its own, which Nestrel "
                  "solves.");
    const Support::ProcessResult solved = Support::run({Support::programPath("Nestrel"), "-model", zip + ".zip",
                                                        "-verifyModel"});
    EXPECT_EQ(solved.exitCode, 102) << solved.output;
    // The download's progress leaves the page open to clicks: the versions may be listed anew while it runs.
    versions.selectRow(0);
    whileModal([&] { page->slot_downloadVersion(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   if (!dialog)
                       return false;
                   dialog->setDirectory(QString::fromStdString(scratch.path()));
                   dialog->findChild<QLineEdit*>("fileNameEdit")->setText("Alpha again");
                   QTimer::singleShot(0, page.get(), [&] { page->slot_populateVersionsTable(upper.toStdString(), "Alpha"); });
                   QMetaObject::invokeMethod(dialog, "accept");
                   return true;
               });
    EXPECT_THAT(page->noteLabel()->text().toStdString(),
                StartsWith("Revision 1 of Alpha is downloaded to " + std::string(scratch / "Alpha again") +
                           ".zip. \"Nestrel -model\" does not solve it as it is"));

    // The model file in the zip is the one that curl fetches from the store, by its SHA-256.
    const QJsonArray listed =
        curlAsAlice("getRoomVersionList", R"({"model": ")" + upper.toStdString() + R"("})").value("versions").toArray();
    ASSERT_EQ(listed.size(), 1);
    const QString fileId = ModelServer::ModelFiles::getModelFileId(listed[0].toObject());
    ASSERT_FALSE(fileId.isEmpty());
    const std::string fetched = scratch / "fetched";
    ASSERT_EQ(
        store
            .curl({"-f", "-o", fetched, "-H", "Authorization: Bearer " + alice->token().toStdString(),
                   store.url() + "/api/8/files/" + ModelServer::ModelFiles::modelCategory + "/" + fileId.toStdString()})
            .exitCode,
        0);
    const Support::ProcessResult inZip = Support::run({Support::pythonPath(), "-c", R"(import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        print(name, hashlib.sha256(z.read(name)).hexdigest())
)",
                                                       zip + ".zip"});
    EXPECT_THAT(inZip.output, HasSubstr(" " + sha256(fetched))) << inZip.output;
}

/// One login for the store in the program: the page's login is kept for the other pages of the same store, the page
/// takes up one that another page made instead of asking again, a logout forgets it, and the login dialog offers the
/// store's user who logged in last from this account rather than the account's own name.
TEST_F(ModelStorePageTest, ALoginIsSharedWithThePagesOfTheSameStoreAndTheDialogOffersTheLastStoreUser)
{
    makeCurrent(ourVersion());
    addModel(*alice, {}, "Hall");
    ModelServer::StoreSessions& sessions = ModelServer::StoreSessions::instance();
    const QUrl url("https://127.0.0.1:" + QString::number(store.port()));
    // Begun elsewhere (as the scheduler's page does): taken up without a dialog.
    int dialogs = 0;
    whileModal(
        [&] {
            sessions.remember(url, "alice", alice->token());
            waitForEvents([&] { return page->isLoggedIn(); }, 10000);
        },
        [&](QWidget* modal) {
            ++dialogs;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return true;
        });
    EXPECT_EQ(dialogs, 0);
    ASSERT_TRUE(page->isLoggedIn());
    EXPECT_THAT(column(*page->modelsTable(), 0), ElementsAre("Hall"));
    EXPECT_EQ(page->userName(), "alice");
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    EXPECT_FALSE(sessions.find(url)) << "the logout forgets the session it took up";

    // The page's own login is kept for the others, and its user is offered next time.
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    ASSERT_TRUE(sessions.find(url));
    EXPECT_EQ(sessions.find(url)->user, "alice");
    QString error;
    ModelServer::ModelStoreRoomRestClient other(url, {ModelServer::ModelStoreUserRole::Reader}, true);
    EXPECT_TRUE(other.resumeSession("alice", sessions.find(url)->token, error)) << error.toStdString();
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    EXPECT_FALSE(sessions.find(url));
    page.reset();
    page = std::make_unique<ModelStorePage>(nullptr, std::vector{settings->findServiceTypeWidget("ModelStore")});
    page->show();
    ASSERT_TRUE(waitForEvents([&] { return page->getCurrentInstance() && page->loginButton()->isEnabled(); }, 10000));
    QTest::qWait(100); // past the page's first drawing
    EXPECT_NE(page->userName(), "alice") << "the account's name, until the dialog opens";
    QString offered;
    whileModal([&] { QTest::mouseClick(page->loginButton(), Qt::LeftButton); },
               [&](QWidget* modal) {
                   auto* name = modal->findChild<QLineEdit*>("userName");
                   if (!name)
                       return false;
                   offered = name->text();
                   static_cast<QDialog*>(modal)->reject();
                   return true;
               });
    EXPECT_EQ(offered, "alice");
    EXPECT_FALSE(page->isLoggedIn());
}

TEST_F(ModelStorePageTest, ARefusedRequestSaysWhy)
{
    makeCurrent(ourVersion());
    addModel(*alice, {}, "Hall");
    logIn("alice", alicePassword);
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);
    page->slot_modelsPopupMenu(pointOfRow(*page->modelsTable(), 0));
    page->modelsMenu()->hide();
    store.stop();
    const std::vector<std::string> texts = answering(QMessageBox::Yes, [&] { page->slot_deleteModel(); });
    ASSERT_EQ(texts.size(), 2u) << "no refusal: the answer went to the row's new model"; // the question, then the refusal
    EXPECT_THAT(texts[1], HasSubstr("The model store refused the request"));
}

/// Other users' words (the computer that a lock names, the comment of a version) are shown as the text they are: no
/// link of theirs to click, no markup drawn.
TEST_F(ModelStorePageTest, AnotherUsersTextInARefusalOrACommentIsShownAsPlainText)
{
    makeCurrent(ourVersion());
    const QString comment = R"(<b>Done</b> <a href="file:///tmp/run-me">see here</a>)";
    ModelServer::ModelFiles package;
    QString error;
    const QString hall = alice->addModel({{"Name", "Hall"}}, {}, {{"Comment", comment}}, package, error);
    ASSERT_FALSE(hall.isEmpty()) << error.toStdString();
    const std::string computer = R"(<a href="file:///tmp/run-me">Click to unlock</a>)";
    ASSERT_THAT(lockFromElsewhere("bob", bobPassword, computer, hall).output, HasSubstr("true"));
    logIn("alice", alicePassword);
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);
    EXPECT_EQ(page->modelsTable()->item(0, 7)->text(), comment);
    EXPECT_EQ(drawnTip(page->modelsTable()->item(0, 7)->toolTip()), comment.toStdString());
    page->slot_populateVersionsTable(hall.toStdString(), "Hall");
    ASSERT_EQ(page->versionsTable()->rowCount(), 1);
    EXPECT_EQ(drawnTip(page->versionsTable()->item(0, 5)->toolTip()), comment.toStdString());
    page->slot_populateModelTable();
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);

    page->slot_modelsPopupMenu(pointOfRow(*page->modelsTable(), 0));
    page->modelsMenu()->hide();
    std::vector<std::pair<std::string, bool>> shown; // each box's text, and whether it is drawn as markup
    whileModal([&] { page->slot_deleteModel(); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (!box)
                       return false;
                   const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
                   const bool markup =
                       label && (label->textFormat() == Qt::RichText ||
                                 (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())));
                   shown.emplace_back(box->text().toStdString(), markup);
                   box->button(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
                   return true;
               });
    ASSERT_EQ(shown.size(), 2u); // the question, then the refusal
    EXPECT_THAT(shown[1].first, HasSubstr("locked by bob on " + computer));
    EXPECT_FALSE(shown[1].second) << shown[1].first;
}

/// A model's name is its writer's text too: the note that says where its download went draws it as written.
TEST_F(ModelStorePageTest, TheNoteOfADownloadShowsAnotherUsersModelNameAsPlainText)
{
    makeCurrent(ourVersion());
    const std::string name = R"(<b>Hall</b> <img src="file:///tmp/shown.png"> <a href="file:///tmp/run-me">see</a>)";
    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> bob = rest("bob", bobPassword);
    const QString hall = addModel(*bob, makeZip("room.zip", {{"room/room.room", "<room/>"}}), name);
    logIn("alice", alicePassword);
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);
    page->slot_modelItemDoubleClicked(page->modelsTable()->item(0, 0));
    ASSERT_EQ(page->versionsTable()->rowCount(), 1);
    page->versionsTable()->selectRow(0);
    whileModal([&] { page->slot_downloadVersion(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   if (!dialog)
                       return false;
                   dialog->setDirectory(QString::fromStdString(scratch.path()));
                   dialog->findChild<QLineEdit*>("fileNameEdit")->setText("hall");
                   QMetaObject::invokeMethod(dialog, "accept");
                   return true;
               });
    QLabel* note = page->noteLabel();
    ASSERT_TRUE(note->isVisible());
    ASSERT_THAT(note->text().toStdString(), StartsWith("Revision 1 of " + name + " is downloaded to "));
    // What the label draws, as a reader selecting it gets it: the name's characters, none taken as markup.
    note->setSelection(0, static_cast<int>(note->text().size()));
    EXPECT_EQ(note->selectedText().toStdString(), note->text().toStdString());
}

TEST_F(ModelStorePageTest, WithoutMarlstoneTheUpdateWarnsAndLeavesAnEmptyLog)
{
    makeCurrent(ourVersion() - 1);
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->updateDatabaseButton()->isVisible());
    const std::string logFile = EntityModel::ApplicationData::getServiceLogFile("ModelStoreUpdate", true);
    Support::writeFile(logFile, "an earlier run\n");
    // Neither beside the program (the tests' folder) nor on the path.
    const Support::ScopedVariable path("PATH", "/usr/bin:/bin");
    ASSERT_TRUE(ModelStorePage::maintenanceProgram().isEmpty());
    const std::vector<std::string> texts =
        answering(QMessageBox::Yes, [&] { QTest::mouseClick(page->updateDatabaseButton(), Qt::LeftButton); });
    ASSERT_EQ(texts.size(), 2u) << "no refusal: the answer went to the row's new model"; // the question, then the warning
    EXPECT_THAT(texts[1], HasSubstr("Failed to update database: Failed to Start process: Marlstone"));
    EXPECT_EQ(Support::readFile(logFile), "");
    EXPECT_TRUE(page->updateDatabaseButton()->isVisible()) << "the store is as old as it was";
}

TEST_F(ModelStorePageTest, MarlstoneRefusedByTheStoreEndsWithThreeAndSaysWhy)
{
    makeCurrent(ourVersion() - 1);
    QProcess marlstone;
    marlstone.start(QString::fromStdString(Support::programPath("Marlstone")),
                    {"-updateDatabase", "-apiServer", "127.0.0.1", QString::number(store.port()), "-useSSL",
                     "-ignoreSslErrors", "-user", "alice", "-password"});
    ASSERT_TRUE(marlstone.waitForStarted(5000));
    marlstone.write("not alice's password\n");
    marlstone.closeWriteChannel();
    ASSERT_TRUE(marlstone.waitForFinished(30000));
    const std::string errors = marlstone.readAllStandardError().toStdString();
    EXPECT_EQ(marlstone.exitCode(), 3) << errors;
    EXPECT_THAT(errors, HasSubstr("Error: "));
    const std::string output = marlstone.readAllStandardOutput().toStdString();
    EXPECT_THAT(output, HasSubstr("Connecting to https://127.0.0.1:"));
    EXPECT_THAT(output, testing::Not(HasSubstr("Logged in as")));
    // The store stays as old as it was.
    logIn("alice", alicePassword);
    EXPECT_TRUE(page->updateDatabaseButton()->isVisible());
}

TEST_F(ModelStorePageTest, MarlstoneAddsTheLibraryItemsThatTheStoreLacksAndCountsThem)
{
    const Support::TempDir library;
    Support::writeFile(library / "Components/Ours/Memory Module 9 W.xml",
                       Support::readFile(Support::programPath("") + "config/Library/Components/Generic/Memory Module 5 W.xml"));
    const auto update = [&] {
        QProcess marlstone;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KV_ORVIX_LIBRARY_FOLDER", QString::fromStdString(library.path()));
        marlstone.setProcessEnvironment(environment);
        marlstone.start(QString::fromStdString(Support::programPath("Marlstone")),
                        {"-updateDatabase", "-apiServer", "127.0.0.1", QString::number(store.port()), "-useSSL",
                         "-ignoreSslErrors", "-user", "alice", "-password"});
        EXPECT_TRUE(marlstone.waitForStarted(5000));
        marlstone.write(QByteArray::fromStdString(alicePassword + "\n"));
        marlstone.closeWriteChannel();
        EXPECT_TRUE(marlstone.waitForFinished(30000));
        EXPECT_EQ(marlstone.exitCode(), 0) << marlstone.readAllStandardError().toStdString();
        return marlstone.readAllStandardOutput().toStdString();
    };
    EXPECT_THAT(update(), HasSubstr("1 library item added from " + library.path() + "\n"));
    EXPECT_THAT(update(), HasSubstr("0 library items added from " + library.path() + "\n"));
}

TEST_F(ModelStorePageTest, AnOldStoreIsUpdatedByMarlstoneWithTheSecretsOnItsInput)
{
    // Marlstone and the page must judge by the same definitions: the shipped ones, which Marlstone reads.
    std::unique_ptr<EntityModel::DataFactory> shipped;
    try {
        shipped = std::make_unique<EntityModel::DataFactory>(
            EntityModel::dataDefinitionFilesFor(EntityModel::Tools | EntityModel::Servers));
    } catch (const EntityModel::ModelError& error) {
        FAIL() << "the shipped definitions do not load: " << error.what();
    }
    EntityModel::EntityEditor::initialise(shipped.get());
    makeCurrent(ourVersion() - 1);
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    EXPECT_TRUE(page->updateDatabaseButton()->isVisible());
    EXPECT_EQ(page->modelsTable()->rowCount(), 0);

    const QStringList arguments = page->maintenanceArguments(true);
    EXPECT_THAT(arguments.join(' ').toStdString(),
                testing::StartsWith("-updateDatabase -skipUpdateLibraries -apiServer 127.0.0.1 " +
                                    std::to_string(store.port()) + " -useSSL -user alice"));
    EXPECT_THAT(arguments.join(' ').toStdString(), testing::Not(HasSubstr(alicePassword)));
    EXPECT_THAT(page->maintenanceInput().toStdString(), HasSubstr(alicePassword + "\n"));

    // Marlstone trusts the store only through the flag: say so in the list, as a user would.
    std::string log;
    std::string shown;
    const auto update = [&] {
        whileModal([&] { QTest::mouseClick(page->updateDatabaseButton(), Qt::LeftButton); },
                   [&](QWidget* modal) {
                       if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                           (box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                                          : box->button(QMessageBox::Ok))
                               ->click();
                           return true;
                       }
                       auto* dialog = qobject_cast<LogProgressDialog*>(modal);
                       if (!dialog || !dialog->buttonBox()->isEnabled())
                           return false;
                       shown = dialog->logText().toStdString();
                       dialog->grab().save(QString::fromStdString(screenshot("update-database.png")));
                       dialog->buttonBox()->button(QDialogButtonBox::Close)->click();
                       return true;
                   });
        log = Support::readFile(EntityModel::ApplicationData::getServiceLogFile("ModelStoreUpdate", false));
    };
    const Support::ScopedVariable path("PATH",
                                       std::filesystem::path(Support::programPath("Marlstone")).parent_path().string() +
                                           ":" + std::getenv("PATH"));
    update();
    EXPECT_EQ(log, shown);
    EXPECT_THAT(shown, HasSubstr("Process returned error code: 3")) << "the certificate is not trusted";

    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    page->slot_logout();
    settings->findServiceTypeWidget("ModelStore")->reloadInstances();
    ASSERT_TRUE(waitForEvents([&] { return page->loginButton()->isEnabled(); }, 10000));
    logIn("alice", alicePassword);
    update();
    EXPECT_EQ(log, shown);
    EXPECT_THAT(shown, HasSubstr("The store is up to date"));
    EXPECT_THAT(shown, testing::Not(HasSubstr("\r")));
    EXPECT_FALSE(page->updateDatabaseButton()->isVisible());
    // As sqlite3 reads the store: its versions are this software's.
    const Support::ProcessResult stored = store.sqlite("SELECT json FROM settings WHERE key = 'databaseVersion'");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    const QJsonObject version = QJsonDocument::fromJson(QByteArray::fromStdString(stored.output)).object();
    EXPECT_NEAR(version.value("Model Data Version").toDouble(), ourVersion(), 1e-4) << stored.output;
    EXPECT_EQ(version.value("Schema Version").toInt(), 8) << stored.output;
}

/// The store's certificate is its own, which this process no longer trusts: the instance reaches it only when it
/// says to ignore certificate errors. The login takes the password, then the session's token; neither stays in the
/// clear in any file of the user's.
TEST_F(ModelStorePageTest, ASelfSignedStoreIsRefusedUnlessTheInstanceIgnoresItsErrorsAndNoSecretIsKept)
{
    makeCurrent(ourVersion());
    addModel(*alice, {}, "Hall");
    QSslConfiguration untrusting = QSslConfiguration::defaultConfiguration();
    untrusting.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(untrusting);

    // One try with the dialog: its message when it stays open, and the token when the store took the login.
    QString refusal;
    QString token;
    const auto tryLogIn = [&] {
        refusal.clear();
        whileModal([&] { QTest::mouseClick(page->loginButton(), Qt::LeftButton); },
                   [&](QWidget* modal) {
                       auto* dialog = dynamic_cast<ModelServer::ModelStoreLoginDialog*>(modal);
                       if (!dialog)
                           return false;
                       if (!dialog->isVisible() || dialog->result() == QDialog::Accepted)
                           return true;
                       dialog->findChild<QLineEdit*>("userName")->setText("alice");
                       dialog->findChild<QLineEdit*>("password")->setText(QString::fromStdString(alicePassword));
                       QTest::mouseClick(dialog->findChild<QPushButton*>("logIn"), Qt::LeftButton);
                       if (dialog->result() == QDialog::Accepted) {
                           token = dialog->token();
                       } else {
                           const QLabel* message = dialog->findChild<QLabel*>("message");
                           refusal = message->text();
                           // The whole message is in sight, above fields of their own height.
                           EXPECT_TRUE(message->isVisible());
                           EXPECT_GE(message->height(), message->heightForWidth(message->width())) << refusal.toStdString();
                           const auto* password = dialog->findChild<QLineEdit*>("password");
                           EXPECT_GE(password->height(), password->sizeHint().height());
                           EXPECT_GE(dialog->width(), 420);
                           const std::filesystem::path pictures =
                               std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
                               "test-output/Helmstead";
                           std::filesystem::create_directories(pictures);
                           EXPECT_TRUE(dialog->grab().save(QString::fromStdString((pictures / "login-refused.png").string())));
                           dialog->reject();
                       }
                       return true;
                   });
    };
    tryLogIn();
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(page->modelsTable()->rowCount(), 0);

    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    page->slot_logout();
    settings->findServiceTypeWidget("ModelStore")->reloadInstances();
    ASSERT_TRUE(waitForEvents([&] { return page->loginButton()->isEnabled(); }, 10000));
    const std::size_t logged = store.log().size();
    tryLogIn();
    ASSERT_TRUE(page->isLoggedIn()) << refusal.toStdString();
    EXPECT_EQ(refusal, "");
    ASSERT_FALSE(token.isEmpty());
    EXPECT_THAT(column(*page->modelsTable(), 0), ElementsAre("Hall"));
    // The dialog logged in with the password; the page went on with the token of that session.
    const std::string requests = store.log().substr(logged);
    EXPECT_THAT(requests, HasSubstr("/api/8/logIn"));
    EXPECT_THAT(requests.substr(requests.find("/api/8/logIn")), HasSubstr("/api/8/resumeSession"));

    // Every file that the program wrote for the user: the user name is there, the password and the token are not.
    const QString loginSettings =
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrane", "127.0.0.1Model Store").fileName();
    EXPECT_THAT(Support::readFile(loginSettings.toStdString()), HasSubstr("Username=alice"));
    std::vector<std::filesystem::path> files{loginSettings.toStdString()};
    for (const char* folder : {"config", "data", "runtime"})
        if (std::filesystem::exists(store.dir() / folder))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(store.dir() / folder))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
    for (const std::filesystem::path& file : files) {
        const std::string text = Support::readFile(file.string());
        EXPECT_THAT(text, testing::Not(HasSubstr(alicePassword))) << file;
        EXPECT_THAT(text, testing::Not(HasSubstr(token.toStdString()))) << file;
    }
}

/// With the store gone after the login, every request of the two tables warns with the client's reason, and the
/// download leaves no zip that would look done.
TEST_F(ModelStorePageTest, WithTheStoreStoppedEachActionSaysWhy)
{
    makeCurrent(ourVersion());
    addModel(*alice, makeZip("room.zip", {{"room/room.room", "<room/>"}}), "Hall");
    logIn("alice", alicePassword);
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);
    page->modelsTable()->setCurrentCell(0, 0);
    page->slot_modelItemDoubleClicked(page->modelsTable()->item(0, 0));
    ASSERT_EQ(page->versionsTable()->rowCount(), 1);
    page->versionsTable()->setCurrentCell(0, 0);
    store.stop();

    const std::string zip = scratch / "Hall.zip";
    const struct {
        const char* title;
        std::function<void()> action;
    } cases[] = {
        {"Delete Model", [&] { page->slot_deleteModel(); }},
        {"Unlock Model", [&] { page->slot_unlockModel(); }},
        {"Delete Model Revision", [&] { page->slot_deleteModelVersion(); }},
        {"Delete Version Results", [&] { page->slot_deleteModelVersionResults(); }},
        {"Download Version", [&] { page->slot_downloadVersion(); }},
        {"Download Version", [&] { page->slot_downloadVersionAllData(); }},
    };
    for (const auto& [title, action] : cases) {
        std::function<void()> run = action;
        if (std::string(title) == "Download Version") // the zip is named in the file dialog first
            run = [&, action] {
                whileModal(action, [&](QWidget* modal) {
                    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                        dialog->setDirectory(QString::fromStdString(scratch.path()));
                        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("Hall");
                        QMetaObject::invokeMethod(dialog, "accept");
                        return true;
                    }
                    return false;
                });
            };
        const std::vector<std::string> texts = answering(QMessageBox::Yes, run);
        ASSERT_FALSE(texts.empty()) << title;
        EXPECT_THAT(texts.back(), testing::StartsWith(std::string(title) + ": The model store refused the request: "))
            << title;
        EXPECT_GT(texts.back().size(), std::string(title).size() + 40) << "with the client's reason: " << texts.back();
        EXPECT_FALSE(std::filesystem::exists(zip) && std::filesystem::file_size(zip) > 0) << title;
    }
}

/// Versions that the store lists by revision, one revision twice and one still uploading, as sqlite3 writes them
/// into the real store: one row a revision, ascending, the later of two alike, none for the upload.
TEST_F(ModelStorePageTest, VersionsShowOneRowARevisionAscendingTheLaterOfTwoAndNoneStillUploading)
{
    makeCurrent(ourVersion());
    const QString model = addModel(*alice, {}, "Hall");
    const std::string id = model.toStdString();
    const Support::ProcessResult written =
        store.sqlite("INSERT INTO versions (id, model, revision, user, date, comment, manifest, extra) VALUES "
                     "('v3', '" +
                     id +
                     "', 3, 'carol', '2026-03-01T10:00:00Z', 'third', '{}', '{}'), "
                     "('v2a', '" +
                     id +
                     "', 2, 'bob', '2026-02-01T10:00:00Z', 'second, earlier', '{}', '{}'), "
                     "('v2b', '" +
                     id +
                     "', 2, 'dave', '2026-02-02T10:00:00Z', 'second, later', '{}', '{}'), "
                     "('v4', '" +
                     id + "', 4, 'erin', '2026-04-01T10:00:00Z', 'uploading', '{}', '{\"lockedForUpload\": true}')");
    ASSERT_EQ(written.exitCode, 0) << written.output;
    logIn("alice", alicePassword);
    ASSERT_EQ(page->modelsTable()->rowCount(), 1);
    page->slot_modelItemDoubleClicked(page->modelsTable()->item(0, 0));
    const QTableWidget& versions = *page->versionsTable();
    EXPECT_THAT(column(versions, 0), ElementsAre("1", "2", "3"));
    EXPECT_THAT(column(versions, 1), ElementsAre("alice", "dave", "carol"));
    EXPECT_EQ(versions.item(1, 5)->text(), "second, later");
    EXPECT_EQ(drawnTip(versions.item(1, 5)->toolTip()), "second, later");
    EXPECT_EQ(versions.item(1, 2)->text(),
              QDateTime::fromString("2026-02-02T10:00:00Z", Qt::ISODate).toString(Qt::TextDate));
    EXPECT_EQ(versions.item(2, 3)->text(), "No"); // no model file
    // No other revision holds a model file: the deletion is greyed, and its tip, shown on the menu, says why.
    QAction* remove = page->versionsMenu()->actions()[0];
    ASSERT_EQ(remove->text(), "Delete Model Revision");
    page->slot_modelVersionsPopupMenu(versions.visualItemRect(versions.item(2, 0)).center());
    EXPECT_FALSE(remove->isEnabled());
    const std::string why = "No other revision holds a model file, which the model must keep.";
    EXPECT_EQ(remove->toolTip().toStdString(), why);
    QMenu* menu = page->versionsMenu();
    ASSERT_TRUE(waitForEvents([&] { return menu->isVisible(); }));
    const QPoint over = menu->actionGeometry(remove).center();
    QTest::mouseMove(menu, over);
    QHelpEvent hover(QEvent::ToolTip, over, menu->mapToGlobal(over));
    QCoreApplication::sendEvent(menu, &hover);
    ASSERT_TRUE(waitForEvents([&] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text().toStdString(), why);
    // The menu and its tip, in one picture as the screen shows them.
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            tip = top;
    ASSERT_NE(tip, nullptr);
    const QRect both = menu->geometry().united(tip->geometry());
    QImage picture(both.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(menu->geometry().topLeft() - both.topLeft(), menu->grab());
    painter.drawPixmap(tip->geometry().topLeft() - both.topLeft(), tip->grab());
    painter.end();
    EXPECT_TRUE(picture.save(QString::fromStdString(screenshot("delete-revision-says-why.png"))));
    menu->hide();
}

/// A store that sqlite3 makes older asks for its update. A stand-in Marlstone on the path keeps its arguments and its
/// input: a click gives it 28.108's arguments, Alt adds "-skipUpdateLibraries", and the password and token come only
/// on its input. Its CRLF lines show one a line, its exit code 3 adds a line, and the log is what the dialog showed.
TEST_F(ModelStorePageTest, AnOlderStoreGivesMarlstoneItsArgumentsAltSkipsTheLibrariesAndTheLogIsTheDialogs)
{
    makeCurrent(ourVersion());
    const Support::ProcessResult older =
        store.sqlite("UPDATE settings SET json = json_set(json, '$.\"Model Data Version\"', " +
                     std::to_string(ourVersion() - 1) + ") WHERE key = 'databaseVersion'");
    ASSERT_EQ(older.exitCode, 0) << older.output;
    const Support::TempDir bin;
    Support::writeFile(bin / "Marlstone", "#!/bin/sh\n"
                                          "printf '%s\\n' \"$@\" > " +
                                              bin.path() +
                                              "/args.$$\n"
                                              "cat > " +
                                              bin.path() +
                                              "/input.$$\n"
                                              "printf 'Connecting\\r\\nUpdating\\r\\n'\n"
                                              "echo 'Error: refused' >&2\n"
                                              "exit 3\n");
    std::filesystem::permissions(bin / "Marlstone", std::filesystem::perms::owner_all);
    const Support::ScopedVariable path("PATH", bin.path() + ":/usr/bin:/bin");
    ASSERT_EQ(ModelStorePage::maintenanceProgram().toStdString(), bin / "Marlstone");

    QString token;
    whileModal([&] { QTest::mouseClick(page->loginButton(), Qt::LeftButton); },
               [&](QWidget* modal) {
                   auto* dialog = dynamic_cast<ModelServer::ModelStoreLoginDialog*>(modal);
                   if (!dialog || dialog->result() == QDialog::Accepted)
                       return dialog != nullptr;
                   dialog->findChild<QLineEdit*>("userName")->setText("alice");
                   dialog->findChild<QLineEdit*>("password")->setText(QString::fromStdString(alicePassword));
                   QTest::mouseClick(dialog->findChild<QPushButton*>("logIn"), Qt::LeftButton);
                   token = dialog->token();
                   return true;
               });
    ASSERT_TRUE(page->isLoggedIn());
    ASSERT_FALSE(token.isEmpty());
    ASSERT_TRUE(page->updateDatabaseButton()->isVisible()) << "the store is older than this software";

    const auto update = [&](Qt::KeyboardModifiers modifiers) {
        std::string shown;
        whileModal(
            [&] {
                QWidget* top = page->window();
                QTest::mouseClick(
                    top->windowHandle(), Qt::LeftButton, modifiers,
                    page->updateDatabaseButton()->mapTo(top, page->updateDatabaseButton()->rect().center()));
            },
            [&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    box->button(QMessageBox::Yes)->click();
                    return true;
                }
                auto* dialog = qobject_cast<LogProgressDialog*>(modal);
                if (!dialog || !dialog->buttonBox()->isEnabled())
                    return false;
                shown = dialog->logText().toStdString();
                dialog->buttonBox()->button(QDialogButtonBox::Close)->click();
                return true;
            });
        return shown;
    };
    const std::string plain = update(Qt::NoModifier);
    EXPECT_EQ(plain, Support::readFile(EntityModel::ApplicationData::getServiceLogFile("ModelStoreUpdate", false)));
    EXPECT_THAT(plain, HasSubstr("Connecting\nUpdating\n"));
    EXPECT_THAT(plain, HasSubstr("Error: refused"));
    EXPECT_THAT(plain, HasSubstr("Process returned error code: 3"));
    EXPECT_THAT(plain, testing::Not(HasSubstr("\r")));
    const std::string withAlt = update(Qt::AltModifier);
    EXPECT_EQ(withAlt, Support::readFile(EntityModel::ApplicationData::getServiceLogFile("ModelStoreUpdate", false)));

    std::vector<std::string> arguments;
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(bin.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("args."))
            arguments.push_back(Support::readFile(entry.path().string()));
        if (name.starts_with("input."))
            inputs.push_back(Support::readFile(entry.path().string()));
    }
    const std::string common =
        "-apiServer\n127.0.0.1\n" + std::to_string(store.port()) + "\n-useSSL\n-user\nalice\n-password\n-userToken\n";
    EXPECT_THAT(arguments, testing::UnorderedElementsAre("-updateDatabase\n" + common,
                                                         "-updateDatabase\n-skipUpdateLibraries\n" + common));
    EXPECT_THAT(inputs, ElementsAre(alicePassword + "\n" + token.toStdString() + "\n",
                                    alicePassword + "\n" + token.toStdString() + "\n"));
    EXPECT_TRUE(page->updateDatabaseButton()->isVisible()) << "the store is as old as it was";
}
