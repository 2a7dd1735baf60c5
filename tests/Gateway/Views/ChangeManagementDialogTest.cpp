// The change management options of a data source, edited in place and taken back whole on cancel; F1 on the dialog
// and on the iButton menu asks the help for their own pages.

#include "ModalDriver.h"

#include "EntityGUI/HelpSystem.h"
#include "EntityGUI/ListView.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Gateway/Views/ChangeManagementDialog.h"
#include "Gateway/Views/IButtonMenu.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

#include <filesystem>

using namespace EntityModel;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class ChangeManagement : public testing::Test {
protected:
    void SetUp() override
    {
        factory =
            std::make_unique<DataFactory>(dataDefinitionFilePaths({"GatewayServer/config/GatewayDataDefinition"}));
        EntityEditor::initialise(factory.get());
        source = factory->createNewEntity(TypeRef("Data Source"), "Rooms");
        EntityEditor::createEntity(TypeRef("Change Management Option"), *source, link, "Kept");
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const Entity* option : source->findAttribute(link)->getLink()->getEntities())
            result.push_back(option->getName());
        return result;
    }

    /// Runs the dialog on the source, `act` driving it once shown; what `editChangeManagementOptions` returned.
    bool edit(std::function<void(Gateway::ChangeManagementDialog*)> act)
    {
        whenModal<Gateway::ChangeManagementDialog>(std::move(act));
        auto* dialog = new Gateway::ChangeManagementDialog(nullptr);
        Entity* const root = EntityEditor::getRootEntity();
        const bool accepted = dialog->editChangeManagementOptions(source.get());
        EXPECT_EQ(EntityEditor::getRootEntity(), root) << "the editor's root is given back";
        delete dialog;
        return accepted;
    }

    /// Names the option shown on the list's property sheet.
    static void rename(Gateway::ChangeManagementDialog* dialog, const std::string& name)
    {
        auto* sheet = dialog->findChild<DavoroDED::PropertySheet*>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->editValue(TypeRef("Name"), name));
    }

    static void addOption(Gateway::ChangeManagementDialog* dialog, const std::string& name)
    {
        QTest::mouseClick(dialog->findChild<QPushButton*>("Add"), Qt::LeftButton);
        rename(dialog, name);
    }

    static void press(Gateway::ChangeManagementDialog* dialog, const char* button)
    {
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
    }

    const AttributePath link{TypeRef("Change Management Options")};
    std::unique_ptr<DataFactory> factory;
    EntityPtr source;
};

TEST_F(ChangeManagement, AcceptedEditsStayAndACancelTakesThemBackAsOneStep)
{
    const std::size_t start = source->undoStack().getUndoStackSize();
    EXPECT_TRUE(edit([](Gateway::ChangeManagementDialog* dialog) { press(dialog, "OK"); }));
    EXPECT_THAT(names(), ElementsAre("Kept"));
    EXPECT_FALSE(edit([](Gateway::ChangeManagementDialog* dialog) { press(dialog, "Cancel"); }));
    EXPECT_EQ(source->undoStack().getUndoStackSize(), start) << "a cancel without changes undoes nothing";

    // Two added and the first renamed, then cancelled: the list is as it was, through a single undo.
    EXPECT_FALSE(edit([](Gateway::ChangeManagementDialog* dialog) {
        addOption(dialog, "First");
        addOption(dialog, "Second");
        dialog->findChild<QListWidget*>("EntityList")->setCurrentRow(0);
        rename(dialog, "Renamed");
        press(dialog, "Cancel");
    }));
    EXPECT_THAT(names(), ElementsAre("Kept"));
    EXPECT_EQ(source->undoStack().getUndoStackSize(), start);

    EXPECT_TRUE(edit([](Gateway::ChangeManagementDialog* dialog) {
        addOption(dialog, "Nightly");
        press(dialog, "OK");
    }));
    EXPECT_THAT(names(), ElementsAre("Kept", "Nightly"));
    EXPECT_EQ(source->undoStack().getUndoStackSize(), start + 1) << "the accepted edits are one step";
}

TEST_F(ChangeManagement, F1AsksTheHelpForTheWindowsOwnPage)
{
    Support::TempDir help;
    DavoroDED::HelpSystem::initialise(QString::fromStdString(help.path()), "Helmstead");
    Gateway::ChangeManagementDialog dialog(nullptr);
    IButton::IButtonMenu menu(nullptr);
    EXPECT_EQ(DavoroDED::WhatsThis::topicOf(&dialog), "Change Management");
    EXPECT_EQ(DavoroDED::WhatsThis::topicOf(&menu), "IButton Menu");

    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(dialog.findChild<QListWidget*>("EntityList"), Qt::Key_F1);
    // No page in the help folder: the help says which page it looked for.
    QMessageBox* box = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return (box = qApp->findChild<QMessageBox*>("HelpSystemMessage")) ||
               (box = dialog.findChild<QMessageBox*>("HelpSystemMessage"));
    }));
    ASSERT_NE(box, nullptr);
    EXPECT_THAT(box->text().toStdString(), HasSubstr("\"Change Management\""));
    delete box;
}

TEST_F(ChangeManagement, ScreenshotOfTheDialog)
{
    const auto file = std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
                      "test-output/Gateway/change-management.png";
    if (Support::underXvfb()) {
        std::filesystem::create_directories(file.parent_path());
        EXPECT_FALSE(edit([&](Gateway::ChangeManagementDialog* dialog) {
            addOption(dialog, "Nightly");
            QTest::qWait(150);
            EXPECT_TRUE(dialog->grab().save(QString::fromStdString(file.string())));
            press(dialog, "Cancel");
        }));
        return;
    }
    std::filesystem::remove(file);
    const Support::ProcessResult run = Support::runUnderXvfb();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Support::isPng(file)) << run.output;
}

} // namespace
