#include "EntityGUI/HelpSystem.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/Dialogs/ModelUploadDialog.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/LoadingBay/LoadingBayClient.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Support/Environment.h"
#include "Support/VirtualDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gmock/gmock.h>

#include <fstream>

using namespace ModelServer;
using ModelStoreTesting::StoreServerRun;
using Choice = ModelUploadDialog::DialogChoice;

namespace {

const std::string password = "a long enough secret";

/// The real store, with "Hall" in it already, and a room "Annex" with results that is new to it.
class UploadDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("ada", password, "3,6"), 0);
        store.start();
        client = std::make_unique<ModelStoreRoomRestClient>(QString::fromStdString(store.url()),
                                                            std::set<ModelStoreUserRole>{}, true);
        QString error;
        ASSERT_TRUE(client->logIn("ada", QString::fromStdString(password), error)) << error.toStdString();
        for (const char* name : {"Hall", "Annex"})
            std::ofstream(scratch / (std::string(name) + ".xml"))
                << R"(<Room_Project><Room Width="6" Height="3" Depth="6"/></Room_Project>)";
        Support::writeFile(scratch / "Annex/Baseline/solution.dat", "results");
        ModelDatabaseImporter hall(client.get());
        ASSERT_TRUE(hall.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")));
        ASSERT_TRUE(hall.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
        ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Annex.xml")));
    }

    QPushButton* button(ModelUploadDialog& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }
    /// Presses the button; a message box that opens is read and closed. Its text, or empty.
    QString press(QPushButton* pressed)
    {
        // The store is asked in an event loop of its own before a box can open: look for one until the click returns.
        QString shown;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        watch.start();
        QTest::mouseClick(pressed, Qt::LeftButton);
        watch.stop();
        return shown;
    }
    int storedModels()
    {
        QJsonArray rooms;
        QString error;
        EXPECT_TRUE(client->getRoomList(rooms, error)) << error.toStdString();
        return rooms.size();
    }

    StoreServerRun store;
    Support::TempDir scratch;
    std::unique_ptr<ModelStoreRoomRestClient> client;
    ModelDatabaseImporter importer{nullptr};
};

} // namespace

TEST_F(UploadDialogTest, ProposesTheNameAndRefusesOneThatTheStoreHas)
{
    importer = ModelDatabaseImporter(client.get());
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Annex.xml")));
    ModelUploadDialog dialog;
    dialog.initialise(&importer);
    dialog.show();
    auto* name = dialog.findChild<QLineEdit*>("modelNameEdit");
    EXPECT_EQ(name->text(), "Annex");
    EXPECT_TRUE(dialog.includeResults());
    EXPECT_TRUE(dialog.findChild<QCheckBox*>()->isEnabled());
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Last Modified on:") && labels.contains("Local revision:"));

    name->clear();
    EXPECT_EQ(press(button(dialog, "resumeButton")), "Please enter a name for the model.");
    EXPECT_FALSE(dialog.result() == QDialog::Accepted);
    QTest::keyClicks(name, "Hall");
    EXPECT_EQ(press(button(dialog, "resumeButton")),
              "There is already a model in the Model Store with this name. Please enter a unique name for the model.");
    EXPECT_TRUE(dialog.isVisible());

    // Unticking the results disables the choice to compress them.
    dialog.findChild<QCheckBox*>()->click();
    EXPECT_FALSE(dialog.includeResults());
    EXPECT_FALSE(dialog.findChildren<QCheckBox*>()[1]->isEnabled());

    name->setText("Annex");
    QTest::keyClicks(dialog.findChild<QTextEdit*>("commentEdit"), "new hall");
    EXPECT_EQ(press(button(dialog, "closeButton")), "");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getComment(), "new hall");
    EXPECT_EQ(dialog.getAdditionalActionChoice(), Choice::CloseApplication);
}

TEST_F(UploadDialogTest, EachCheckInButtonGivesItsChoiceAndCancelUploadsNothing)
{
    importer = ModelDatabaseImporter(client.get());
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Annex.xml")));
    const std::pair<const char*, Choice> buttons[] = {{"closeButton", Choice::CloseApplication},
                                                      {"returnButton", Choice::ReturnToModelStore},
                                                      {"resumeButton", Choice::ResumeWorking}};
    for (const auto& [pressed, choice] : buttons) {
        ModelUploadDialog dialog;
        dialog.initialise(&importer);
        dialog.show();
        EXPECT_EQ(press(button(dialog, pressed)), "") << pressed;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << pressed;
        EXPECT_EQ(static_cast<int>(dialog.getAdditionalActionChoice()), static_cast<int>(choice)) << pressed;
    }
    ModelUploadDialog dialog;
    dialog.initialise(&importer);
    dialog.show();
    press(button(dialog, "cancelButton"));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(storedModels(), 1) << "only Hall";
}

TEST_F(UploadDialogTest, AStoredModelKeepsItsNameAndAStoreThatDoesNotAnswerKeepsTheDialogOpen)
{
    ModelDatabaseImporter stored(client.get());
    ASSERT_TRUE(stored.prepareNewModel(QString::fromStdString(scratch / "Annex.xml")));
    QString error;
    ASSERT_TRUE(stored.addNewModel({.comment = "Annex"}, error, true));
    ModelUploadDialog known;
    known.initialise(&stored);
    QStringList labels;
    for (const QLabel* label : known.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Last modified by: ada")) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.contains("Latest revision: 1"));
    EXPECT_TRUE(known.findChild<QLineEdit*>("modelNameEdit")->isHidden());

    importer = ModelDatabaseImporter(client.get());
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")));
    importer.setModelName("Elsewhere");
    ModelUploadDialog dialog;
    dialog.initialise(&importer);
    dialog.show();
    store.stop();
    EXPECT_NE(press(button(dialog, "resumeButton")), "");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(UploadDialogTest, F1AsksTheHelpForTheDialogsOwnPage)
{
    Support::TempDir help;
    DavoroDED::HelpSystem::initialise(QString::fromStdString(help.path()), "Helmstead");
    EditorContext::setF1HelpInstaller(&DavoroDED::WhatsThis::setupF1Help);
    ModelUploadDialog dialog;
    EditorContext::setF1HelpInstaller(nullptr);
    EXPECT_EQ(DavoroDED::WhatsThis::topicOf(&dialog), "Upload Model");
    dialog.initialise(&importer);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(dialog.findChild<QTextEdit*>("commentEdit"), Qt::Key_F1);
    // No page in the help folder: the help says which page it looked for.
    QMessageBox* box = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return (box = qApp->findChild<QMessageBox*>("HelpSystemMessage")) ||
               (box = dialog.findChild<QMessageBox*>("HelpSystemMessage"));
    }));
    ASSERT_NE(box, nullptr);
    EXPECT_THAT(box->text().toStdString(), testing::HasSubstr("\"Upload Model\""));
    box->close();
}

// The connection turns read-only after the bay's client was made (a new login): each change asks again, and is
// refused in a box while popups are allowed.
TEST_F(UploadDialogTest, AReadOnlyConnectionRefusesLoadingBayChangesInABox)
{
    bool readOnly = false;
    bool popups = true;
    LoadingBayClient bay(
        *client, [&] { return readOnly; }, [&] { return popups; });
    const EntityModel::EntityPtr room = EntityModel::EntityLoader(EntityModel::modelDataFactory())
                                            .parseModel(R"(<Room_Project><Room Name="Hall"><Raised_Floor>
                         <Cabinet id="c1" Name="C1" Unique_ID="U1"/></Raised_Floor></Room></Room_Project>)")
                                            .root;
    EntityModel::Entity& cabinet = *room->findEntity("c1");
    readOnly = true;
    QStringList shown;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() + "|" + box->text();
            box->accept();
        }
    });
    watch.start();
    QString error;
    EXPECT_TRUE(bay.addItemToLoadingBay(&cabinet, "", "Decommissioned", error, true).isEmpty());
    EXPECT_EQ(error, "Cannot modify a read only database");
    EXPECT_FALSE(bay.editLoadingBayItem(&cabinet, "1", error));
    EXPECT_FALSE(bay.removeLoadingBayItem(&cabinet, "1", error, true));
    popups = false;
    error.clear();
    EXPECT_TRUE(bay.addItemToLoadingBay(&cabinet, "", "Decommissioned", error, true).isEmpty());
    EXPECT_EQ(error, "Cannot modify a read only database") << "refused without a box";
    watch.stop();
    const QString refusal = "Read only connection|Cannot modify a read only database";
    EXPECT_EQ(shown, QStringList({refusal, refusal, refusal}));
    std::vector<LoadingBayItem> items;
    ASSERT_TRUE(bay.listLoadingBay(items, error));
    EXPECT_TRUE(items.empty()) << "nothing reached the store";
}

// Drawn on a real X server: the test starts itself again under Xvfb to take the picture.
TEST_F(UploadDialogTest, Screenshot)
{
    const QString folder = QFileInfo(QString::fromStdString(Support::programPath("ModelStoreServer"))).dir().path() +
                           "/../test-output/Stowhaven";
    if (!Support::underXvfb()) {
        QFile::remove(folder + "/upload-dialog.png");
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng((folder + "/upload-dialog.png").toStdString())) << run.output;
        return;
    }
    importer = ModelDatabaseImporter(client.get());
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Annex.xml")));
    ModelUploadDialog dialog;
    dialog.initialise(&importer);
    dialog.resize(640, 420);
    dialog.show();
    QTest::keyClicks(dialog.findChild<QTextEdit*>("commentEdit"), "Row C extended by four cabinets");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QDir().mkpath(folder);
    EXPECT_TRUE(dialog.grab().save(folder + "/upload-dialog.png"));
}
