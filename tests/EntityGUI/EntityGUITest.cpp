#include "QtFixture.h"

#include "EntityGUI/BackstageButton.h"
#include "EntityGUI/ContactSupportDialog.h"
#include "EntityGUI/CustomStyle.h"
#include "EntityGUI/EntityMenu.h"
#include "EntityGUI/EntityTree.h"
#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/HelpSystem.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/InternationalTextItem.h"
#include "EntityGUI/ObserverManager.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/ProgressDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/Qt/OwnSettings.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTest>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace DavoroDED;
using namespace EntityModel;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const auto* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment("test_EntityGUI"));

/// Types of its own, so that these tests do not change with the shipped definitions.
constexpr std::string_view definitions = R"(<Definitions version="1">
    <entity name="Plant"> <text name="Name"/> <list name="Pumps" of="Pump"/> <list name="Tanks" of="Tank"/> </entity>
    <entity name="Tank"> <text name="Name"/> <number name="Size" unit="m3" default="1"/> </entity>
    <entity name="Pump">
      <text name="Name"/> <password name="Password"/> <yesno name="Running"/>
      <choice name="Drive" of="Direct, Belt Driven"/> <number name="Load" unit="%" default="50" min="0" max="100"/>
      <group name="Inlet"> <number name="Bore" unit="m" above="0"/> </group>
      <group name="Results" flags="readOnly"> <number name="Flow" unit="m3/s"/> </group>
    </entity>
  </Definitions>)";

class EntityViews : public testing::Test {
protected:
    void SetUp() override
    {
        Support::writeFile(folder / "Plant.xml", definitions);
        factory = std::make_unique<DataFactory>(folder / "Plant.xml");
        EntityEditor::initialise(factory.get());
        plant = factory->createNewEntity(TypeRef("Plant"), "Works");
        pump = &EntityEditor::createEntity(TypeRef("Pump"), *plant, {}, "P1");
        EntityEditor::createEntity(TypeRef("Tank"), *plant, {}, "T1");
    }
    void TearDown() override { EntityEditor::initialise(nullptr); }

    Support::TempDir folder;
    std::unique_ptr<DataFactory> factory;
    EntityPtr plant;
    Entity* pump = nullptr;
};

/// Records every change set that the editor hands out.
class Recorder : public Observer {
public:
    void entitiesChanged(const ChangeSet& changes) override { sets.push_back(changes); }
    std::vector<ChangeSet> sets;
};

std::vector<std::string> rowTexts(const QTreeWidget& tree)
{
    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
        texts.push_back((*it)->text(0).toStdString());
    return texts;
}

} // namespace

TEST(IconFactory, FindsOurPicturesByPlainNameOnly)
{
    IconFactory::initialiseIcons();
    EXPECT_FALSE(IconFactory::getIconSet("Hm_Status", true).isNull());
    EXPECT_FALSE(IconFactory::getICOIcon("Helmstead", false).pixmap(16, 16).isNull());
    EXPECT_TRUE(IconFactory::getIcon("NoSuchPicture", false).isNull());
    EXPECT_TRUE(IconFactory::getIcon("../icons/Hm_Status", false).isNull());
    EXPECT_TRUE(IconFactory::findIconFile("").isEmpty());

    // A kind without a picture of its own takes its type's; a later folder adds what the first lacks.
    Support::TempDir extra;
    Support::writeFile(extra / "Cabinet.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>");
    EXPECT_TRUE(IconFactory::getSubTypeIcon("Cabinet", "Rack").isNull());
    IconFactory::addSearchPath(QString::fromStdString(extra.path()));
    EXPECT_FALSE(IconFactory::getSubTypeIcon("Cabinet", "Rack").isNull());
    EXPECT_EQ(IconFactory::searchPaths().size(), 2);

    QMovie* spinner = IconFactory::getAnimatedIcon("solving_blue");
    ASSERT_NE(spinner, nullptr);
    EXPECT_GT(spinner->frameCount(), 1);
    EXPECT_EQ(IconFactory::getAnimatedIcon("solving_blue"), spinner);
    EXPECT_EQ(IconFactory::getAnimatedIcon("Hm_Status"), nullptr);
    IconFactory::initialiseIcons();
}

TEST_F(EntityViews, EachEditGivesTheObserversOneChangeSet)
{
    Recorder recorder;
    EntityEditor::setValue(*pump, AttributePath(TypeRef("Load")), "70 %");
    Entity& added = EntityEditor::createEntity(TypeRef("Pump"), *plant, {}, "P2");
    EntityEditor::moveEntity(added, *plant, {}, 0);
    const ID gone = pump->getID();
    EntityEditor::deleteEntity(*pump);
    EXPECT_THROW(EntityEditor::setValue(added, AttributePath(TypeRef("Load")), "300 %"), ModelError);
    EXPECT_THROW(EntityEditor::setValue(added, AttributePath(TypeRef("Results") / TypeRef("Flow")), "1"), ModelError);

    ASSERT_EQ(recorder.sets.size(), 4u); // the refused edits report nothing
    EXPECT_THAT(recorder.sets[0].modified, ElementsAre(pump));
    EXPECT_THAT(recorder.sets[1].added, ElementsAre(&added));
    EXPECT_TRUE(recorder.sets[1].modified.empty());
    EXPECT_THAT(recorder.sets[2].moved, ElementsAre(&added));
    EXPECT_THAT(recorder.sets[3].deleted, ElementsAre(gone));
    EXPECT_TRUE(recorder.sets[3].modified.empty());
}

TEST_F(EntityViews, TreeFollowsTheEditsAndKeepsItsSelection)
{
    EntityTree tree;
    tree.setRootEntity(plant.get());
    EXPECT_THAT(rowTexts(tree), ElementsAre("Works", "P1", "T1"));
    Entity* tank = plant->getChildren().back();
    tree.selectEntities({tank});
    QSignalSpy selections(&tree, &EntityTree::entitiesSelected);

    EntityEditor::setValue(*pump, AttributePath(TypeRef("Name")), "Feed");
    EntityEditor::createEntity(TypeRef("Pump"), *plant, {}, "P2");
    EXPECT_THAT(rowTexts(tree), ElementsAre("Works", "Feed", "P2", "T1"));
    EXPECT_THAT(tree.selectedEntities(), ElementsAre(tank));

    EntityEditor::deleteEntity(*tank);
    EXPECT_THAT(rowTexts(tree), ElementsAre("Works", "Feed", "P2"));
    EXPECT_TRUE(tree.selectedEntities().empty());
    ASSERT_FALSE(selections.isEmpty()); // the deleted selection is announced as empty
}

TEST_F(EntityViews, SheetEditsThroughTheEditorOneUndoStepEach)
{
    PropertySheet sheet;
    sheet.setEntity(pump);
    QSignalSpy failures(&sheet, &PropertySheet::editFailed);
    const AttributePath load(TypeRef("Load"));
    const std::size_t steps = plant->undoStack().getUndoStackSize();

    ASSERT_TRUE(sheet.editValue(load, "70 %"));
    EXPECT_DOUBLE_EQ((*pump)[load].doubleVal(), 0.7);
    EXPECT_EQ(sheet.itemOf(load)->text(1).toStdString(), (*pump)[load].toString());
    EXPECT_EQ(plant->undoStack().getUndoStackSize(), steps + 1);
    ASSERT_TRUE(sheet.editValue(AttributePath(TypeRef("Drive")), "Belt Driven"));

    EXPECT_FALSE(sheet.editValue(load, "120 %"));
    EXPECT_FALSE(sheet.editValue(AttributePath(TypeRef("Results") / TypeRef("Flow")), "3"));
    EXPECT_EQ(failures.size(), 2);
    EXPECT_DOUBLE_EQ((*pump)[load].doubleVal(), 0.7);
    EXPECT_EQ(plant->undoStack().getUndoStackSize(), steps + 2);

    // A password is written, never shown.
    ASSERT_TRUE(sheet.editValue(AttributePath(TypeRef("Password")), "s3cret"));
    EXPECT_EQ((*pump)[AttributePath(TypeRef("Password"))].passwordVal(), "s3cret");
    std::unique_ptr<PropertyEditor> editor(sheet.createEditor(nullptr, sheet.itemOf(AttributePath(TypeRef("Password")))));
    EXPECT_TRUE(editor->findChild<QLineEdit*>()->text().isEmpty());
    EXPECT_THAT(sheet.itemOf(AttributePath(TypeRef("Password")))->text(1).toStdString(), testing::Not(HasSubstr("s3cret")));
}

/// Edits the whole inlet group at once, as a composite editor of a program would.
class BoreEditor : public PropertyEditor {
public:
    using PropertyEditor::PropertyEditor;
    void setValueFrom(const Attribute&) override {}
    void applyTo(Entity& entity, const AttributePath& path) const override
    {
        EntityEditor::setValue(entity, path / TypeRef("Bore"), "25 mm");
    }
};

TEST_F(EntityViews, InstalledEditorsTakeTheirGroups)
{
    PropertySheet::installPropertyEditor(TypeRef("Inlet"), [](QWidget* parent, const Attribute&) {
        return new BoreEditor(parent);
    });
    PropertySheet sheet;
    sheet.setEntity(pump);
    QTreeWidgetItem* inlet = sheet.itemOf(AttributePath(TypeRef("Inlet")));
    ASSERT_NE(inlet, nullptr);
    std::unique_ptr<PropertyEditor> editor(sheet.createEditor(nullptr, inlet));
    ASSERT_NE(dynamic_cast<BoreEditor*>(editor.get()), nullptr);
    ASSERT_TRUE(sheet.commitEditor(*editor, inlet));
    EXPECT_DOUBLE_EQ((*pump)[AttributePath(TypeRef("Inlet") / TypeRef("Bore"))].doubleVal(), 0.025);
    PropertySheet::removePropertyEditor(TypeRef("Inlet"));
    EXPECT_FALSE(PropertySheet::hasPropertyEditor(TypeRef("Inlet")));
}

TEST_F(EntityViews, OptionsDialogUndoesItsEditsOnCancel)
{
    const AttributePath load(TypeRef("Load"));
    EntityEditor::setValue(*pump, load, "10 %");
    for (const bool keep : {false, true}) {
        OptionsDialog dialog(*pump);
        dialog.addOKCancelButtons();
        dialog.setAllOpen();
        QSignalSpy edited(&dialog, &OptionsDialog::attributeEdited);
        ASSERT_TRUE(dialog.propertySheet()->editValue(load, "80 %"));
        ASSERT_TRUE(dialog.propertySheet()->editValue(AttributePath(TypeRef("Running")), "Yes"));
        EXPECT_EQ(edited.size(), 2);
        EXPECT_EQ(edited.front().front().toString(), "Load");
        keep ? dialog.accept() : dialog.reject();
        EXPECT_DOUBLE_EQ((*pump)[load].doubleVal(), keep ? 0.8 : 0.1);
    }
}

TEST_F(EntityViews, MenusHoldTheActionsThatApply)
{
    KvAction rename("rename", "Rename");
    KvAction start("start", "Start");
    start.setAppliesTo({TypeRef("Pump")});
    KvAction empty("empty", "Empty");
    empty.setAppliesTo({TypeRef("Tank")});
    empty.setCondition([](const Entities& selection) { return selection.size() == 1; });

    QMenu menu;
    EXPECT_EQ(EntityMenu::buildMenu(&menu, {&rename, nullptr, &empty, nullptr, &start}, {pump}), 2);
    ASSERT_EQ(menu.actions().size(), 3); // one separator between the two
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(menu.actions()[2], &start);

    QSignalSpy ran(&start, &KvAction::triggeredOn);
    start.trigger();
    ASSERT_EQ(ran.size(), 1);
    EXPECT_THAT(start.selection(), ElementsAre(pump));

    QMenu all;
    EntityMenu::buildMenu(&all, {&start, &empty}, {}, true);
    EXPECT_FALSE(start.isEnabled());
    EXPECT_FALSE(empty.isEnabled());
}

TEST(ProgressDialog, ShowsWhatAnotherThreadReports)
{
    ProgressDialog dialog(nullptr, "Download");
    std::thread worker([&] {
        dialog.message("Download Version...");
        dialog.totalProgressSteps(4);
        dialog.incrementProgressSteps(3);
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.labelText(), "Download Version...");
    EXPECT_EQ(dialog.maximum(), 4);
    EXPECT_EQ(dialog.value(), 3);
    EXPECT_FALSE(dialog.isCancelled());
    QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isCancelled());
}

/// A list that loads at once, with no steps to count (an empty gateway's), closes its box for good: neither the timer
/// of its minimum duration nor a record still on its way shows it again.
TEST(ProgressDialog, StaysClosedAfterAQuickLoad)
{
    ProgressDialog dialog(nullptr, "Update Devices Progress");
    for (int load = 0; load < 2; ++load) {
        dialog.reset();
        dialog.message("Update Devices...");
        EXPECT_TRUE(dialog.isVisible());
        std::thread late([&] { dialog.progressStep(1); });
        dialog.totalProgressSteps(0);
        dialog.closeProgress();
        late.join();
        EXPECT_FALSE(dialog.isVisible());
        QTest::qWait(300);
        EXPECT_FALSE(dialog.isVisible()) << "load " << load;
    }
}

TEST(HelpSystem, FindsThePageOfAContextInsideItsFolder)
{
    Support::TempDir help;
    Support::writeFile(help / "Helmstead/Helmstead.html", "<p>tray</p>");
    Support::writeFile(help / "index.html", "<p>all</p>");
    HelpSystem::initialise(QString::fromStdString(help.path()), "Helmstead");
    EXPECT_TRUE(HelpSystem::helpUrlForContext("Helmstead").toLocalFile().endsWith("/Helmstead/Helmstead.html"));
    EXPECT_TRUE(HelpSystem::helpUrlForContext("Other", "a").toString().endsWith("/index.html#a"));
    EXPECT_TRUE(HelpSystem::helpUrlForContext({}).toLocalFile().endsWith("/Helmstead/Helmstead.html"))
        << "a window with no page of its own";
    EXPECT_TRUE(HelpSystem::helpUrlForContext("../../etc/passwd").toLocalFile().endsWith(
        QString::fromStdString(help.path()) + "/index.html"));
    HelpSystem::initialise({}, "Helmstead");
    EXPECT_TRUE(HelpSystem::helpUrlForContext("Helmstead").isEmpty());
}

TEST(GUIPreference, RestoresWhatItStoredElseTheDefault)
{
    Support::TempDir home;
    const Support::ScopedVariable config("XDG_CONFIG_HOME", home.path());
    QWidget window;
    window.setObjectName("Orvix Helmstead");
    // Sizes within the test's screen (800 x 600), which a window is fitted to.
    EXPECT_FALSE(GUIPreference::restoreWindowGeometry(&window, QSize(700, 500)));
    EXPECT_EQ(window.size(), QSize(700, 500));
    window.resize(640, 480);
    GUIPreference::storeWindowGeometry(&window);
    QWidget again;
    again.setObjectName("Orvix Helmstead");
    EXPECT_TRUE(GUIPreference::restoreWindowGeometry(&again, QSize(700, 500)));
    EXPECT_EQ(again.size(), QSize(640, 480));
}

// The windows' settings file as another account may have written it: owned by that account, open to every account's
// writes, or in a folder that every account may change. It is not read: the window takes its default place and size,
// and the folder that a file dialog last opened is not taken from it either. (Each was read as the user's own.)
TEST(GUIPreference, ASettingsFileThatAnotherAccountMayHaveWrittenIsNotRead)
{
    const Support::TestAccount other("vxsgeom");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> arrange;
    };
    const std::vector<Case> cases{
        {"owned by another account",
         [&](const fs::path& file) { ASSERT_EQ(::chown(file.c_str(), other.uid, other.gid), 0); }},
        {"every account's to write", [](const fs::path& file) { fs::permissions(file, fs::perms(0666)); }},
        {"in a folder that every account may change",
         [](const fs::path& file) { fs::permissions(file.parent_path(), fs::perms(0777)); }},
    };
    // Qt keeps the user's settings folder that it found first for the process's life: the file is the one that it
    // names, laid anew for each case.
    Support::TempDir home;
    const Support::ScopedVariable config("XDG_CONFIG_HOME", home.path());
    const fs::path file =
        QSettings(QSettings::UserScope, "Veltrane", QCoreApplication::applicationName()).fileName().toStdString();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        fs::remove(file);
        QWidget window;
        window.setObjectName("Orvix Helmstead");
        window.resize(640, 480);
        GUIPreference::storeWindowGeometry(&window);
        FileDialogPreferences::setDefaultPath("Models", "/srv/elsewhere");
        ASSERT_TRUE(fs::exists(file)) << file;
        fs::permissions(file.parent_path(), fs::perms(0700));
        fs::permissions(file, fs::perms(0600));
        ASSERT_EQ(OwnSettings::distrust(QSettings(QString::fromStdString(file.string()), QSettings::NativeFormat)),
                  QString()) << "this account's own file is read";
        each.arrange(file);
        QWidget again;
        again.setObjectName("Orvix Helmstead");
        EXPECT_FALSE(GUIPreference::restoreWindowGeometry(&again, QSize(700, 500)));
        EXPECT_EQ(again.size(), QSize(700, 500));
        EXPECT_EQ(FileDialogPreferences::getDefaultPath("Models"), QString());
        fs::permissions(file.parent_path(), fs::perms(0700));
    }
    fs::remove(file);
}

// The windows' settings file reached through a link that this account owns, of the file or of its folder: the read
// follows it, so what it leads to, and every folder on the way there, must be this account's alone. A link to the
// account's own file in a folder that another account owns or every account may change, or a settings folder that is
// a link into another account's folder, was read as the user's own, since only the folders that held the link were
// asked; another account's file behind a link is refused as before, and a link within the account's own folders is
// read.
TEST(GUIPreference, ASettingsFileThatALinkLeadsToIsReadOnlyWhereNoOtherAccountMayChangeItsWay)
{
    const Support::TestAccount other("vxslink");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    namespace fs = std::filesystem;
    Support::TempDir home;
    const Support::ScopedVariable config("XDG_CONFIG_HOME", home / "config");
    const fs::path file =
        QSettings(QSettings::UserScope, "Veltrane", QCoreApplication::applicationName()).fileName().toStdString();
    const fs::path folder = file.parent_path();
    const Support::TempDir elsewhere;
    fs::permissions(elsewhere.path(), fs::perms(0755));
    const fs::path others = elsewhere / "others";
    fs::create_directories(others);
    ASSERT_EQ(::chown(others.c_str(), other.uid, other.gid), 0);
    const fs::path open = elsewhere / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms(0777));
    const fs::path own = elsewhere / "own";
    fs::create_directories(own);
    fs::permissions(own, fs::perms(0700));

    struct Case {
        const char* what;
        fs::path target;  ///< where the file, or its folder, goes
        bool wholeFolder; ///< the settings folder is the link, not the file
        bool read;
        bool othersFile = false;
    };
    const Case cases[] = {
        {"the file a link into another account's folder", others / "settings.conf", false, false},
        {"the file a link into a folder that every account may change", open / "settings.conf", false, false},
        {"the folder a link to this account's folder within another account's", others / "Veltrane", true, false},
        {"the file a link to another account's file", own / "theirs.conf", false, false, true},
        {"the file a link within this account's own folders", own / "settings.conf", false, true},
        {"the folder a link to this account's own folder", own / "Veltrane", true, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        fs::remove_all(folder);
        QWidget window;
        window.setObjectName("Orvix Helmstead");
        window.resize(640, 480);
        GUIPreference::storeWindowGeometry(&window);
        ASSERT_TRUE(fs::exists(file)) << file;
        fs::permissions(folder, fs::perms(0700));
        fs::permissions(file, fs::perms(0600));
        if (each.wholeFolder) {
            fs::rename(folder, each.target);
            fs::create_directory_symlink(each.target, folder);
        } else {
            fs::rename(file, each.target);
            fs::create_symlink(each.target, file);
            if (each.othersFile) {
                ASSERT_EQ(::chown(each.target.c_str(), other.uid, other.gid), 0);
            }
        }
        QWidget again;
        again.setObjectName("Orvix Helmstead");
        EXPECT_EQ(GUIPreference::restoreWindowGeometry(&again, QSize(700, 500)), each.read);
        EXPECT_EQ(again.size(), each.read ? QSize(640, 480) : QSize(700, 500));
        const QString why =
            OwnSettings::distrust(QSettings(QString::fromStdString(file.string()), QSettings::NativeFormat));
        EXPECT_EQ(why.isEmpty(), each.read) << why.toStdString();
        fs::remove_all(folder); // a link goes alone
        fs::remove_all(each.target);
    }
}

TEST(BackPages, ButtonsAndSupportMail)
{
    IconFactory::initialiseIcons();
    BackstageButton button(nullptr, "EmailSupport", "Email support", "Email the support team.");
    QSignalSpy clicks(&button, &QPushButton::clicked);
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 20)); // on the picture, which passes clicks on
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(button.title(), "Email support");

    ContactSupportDialog dialog;
    ASSERT_FALSE(ContactSupportDialog::supportAddress().isEmpty());
    dialog.findChild<QLineEdit*>("subject")->setText("Fans & pumps = 2");
    const QUrl url = dialog.mailUrl();
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), ContactSupportDialog::supportAddress());
    EXPECT_THAT(url.toString(QUrl::FullyEncoded).toStdString(), HasSubstr("subject=Fans%20%26%20pumps%20%3D%202&body="));

    // A desktop that names no program for "mailto:" would hand the message to the web browser: that is known first.
    const Support::TempDir bin;
    const Support::ScopedVariable path("PATH", bin.path() + ":/usr/bin:/bin");
    for (const auto& [answer, hasOne] : {std::pair{"", false}, {"thunderbird.desktop", true}}) {
        Support::writeFile(bin / "xdg-mime", std::string("#!/bin/sh\n[ \"$3\" = x-scheme-handler/mailto ] && echo ") +
                                                 answer + "\nexit 0\n");
        std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
        EXPECT_EQ(ContactSupportDialog::hasMailProgram(), hasOne) << answer;
    }
}

TEST(CustomStyle, DrawsTheSideBarPanel)
{
    CustomStyle style;
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOption option;
    option.rect = image.rect();
    style.drawPrimitive(CustomStyle::PE_SideBarPanel, &option, &painter);
    painter.end();
    EXPECT_NE(image.pixelColor(5, 10), QColor(Qt::white));
}

TEST(InternationalTextItem, EnglishNeedsNothingAndOtherLanguagesTheirFiles)
{
    EXPECT_TRUE(InternationalTextItem::setupI18N(QCoreApplication::instance(), "English"));
    EXPECT_FALSE(InternationalTextItem::setupI18N(QCoreApplication::instance(), "Klingon"));
    EXPECT_FALSE(InternationalTextItem::setupI18N(QCoreApplication::instance(), "../../evil"));
    EXPECT_EQ(InternationalTextItem::currentLanguage(), "English");
}

// The entity shown changes elsewhere while a row is being edited, as a task whose run ends while its sheet is open:
// the sheet shows the new values, and the editor goes with its row.
TEST_F(EntityViews, TheSheetFollowsEditsMadeElsewhereWhileARowIsOpenForEditing)
{
    PropertySheet sheet;
    sheet.setEntity(pump);
    sheet.show();
    sheet.expandAll();
    const AttributePath load(TypeRef("Load"));
    for (const char* value : {"60 %", "50 %"}) {
        QTreeWidgetItem* row = sheet.itemOf(load);
        sheet.setCurrentItem(row, 1);
        sheet.editItem(row, 1);
        QApplication::processEvents();
        EntityEditor::setValue(*pump, load, value);
        QApplication::processEvents();
        EXPECT_EQ(sheet.itemOf(load)->text(1).toStdString(), (*pump)[load].toString());
    }
}
