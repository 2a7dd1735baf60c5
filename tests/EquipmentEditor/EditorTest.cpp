#include "EntityGUI/EntityTree.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/QtFixture.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/ModelComparison.h"
#include "EquipmentEditor/ServerMainApplication.h"
#include "ModelEditor/FileMenu.h"
#include "ModelEditor/MainWindow.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <filesystem>

using namespace DavoroDED;
using testing::HasSubstr;

namespace {

const auto* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment("test_EquipmentEditor"));

/// A test chamber with a chassis, a board with two components, a heat source and two vents.
constexpr std::string_view equipment = R"(<Quorvane_Solver_Project>
  <Solution_Control Number_of_Iterations='20' Maximum_Cell_Size='0.02' Refinement_Levels='0'/>
  <Test_Chamber Name='Chamber' Width='0.4' Height='0.2' Depth='0.3'> <Wall Side_Type='Open'/>
    <Chassis Name='Box' X_Location='0.1' Y_Location='0.05' Z_Location='0.05' Width='0.2' Height='0.06' Depth='0.2'>
      <Vent Name='Intake' Height='0.06' Depth='0.2'/>
      <Vent Name='Exhaust' X_Location='0.2' Height='0.06' Depth='0.2'/>
      <PCB Name='Board' X_Location='0.02' Y_Location='0.01' Z_Location='0.02' Width='0.16' Depth='0.16'>
        <Component Name='CPU' X_Location='0.02' Z_Location='0.02' Width='0.04' Height='0.01' Depth='0.04' Thermal_Design_Power='5'/>
        <Component Name='Memory' X_Location='0.1' Z_Location='0.02' Width='0.04' Height='0.01' Depth='0.04' Thermal_Design_Power='1'/>
      </PCB>
      <Heat_Source Name='Supply' X_Location='0.05' Y_Location='0.03' Z_Location='0.12' Width='0.05' Height='0.02' Depth='0.05' Heat_Dissipated='3'/>
    </Chassis>
  </Test_Chamber>
</Quorvane_Solver_Project>)";

std::string shell(const std::string& command)
{
    const Support::ProcessResult result = Support::run({"sh", "-c", command});
    return std::to_string(result.exitCode) + ":" + result.output;
}

/// The program as it starts with a model on its command line, without its loop.
class Editor : public testing::Test {
protected:
    void SetUp() override
    {
        Support::writeFile(folder / "box.xml", equipment);
        FileMenu::clearApplicationFileFilters();
        std::string model = folder / "box.xml";
        char name[] = "QuorvaneSolver";
        char* argv[] = {name, model.data(), nullptr};
        application.start(2, argv);
        window = static_cast<MyMainWindow*>(application.mainWindow());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    EntityModel::Entity& select(const QString& name) const
    {
        const auto items = window->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(items.size(), 1) << name.toStdString();
        window->tree()->setCurrentItem(items.front());
        return *window->tree()->entityOf(items.front());
    }

    QString power(const EntityModel::Entity& component) const
    {
        return QString::fromStdString(
            component.findAttribute(EntityModel::AttributePath("Thermal Design Power"))->toString());
    }

    /// Answers the question that the next action asks.
    static void answer(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(button)->click();
        });
    }

    const Support::TempDir folder;
    ServerMainApplication application;
    MyMainWindow* window = nullptr;
};

TEST_F(Editor, OpensTheModelOfItsCommandLineWithTheTreeAndTheSheetDocked)
{
    EXPECT_EQ(window->modelPath().toStdString(), folder / "box.xml");
    EXPECT_EQ(window->dockWidgetArea(window->treeDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(window->sheetDock()), Qt::RightDockWidgetArea);
    EXPECT_THAT(window->windowTitle().toStdString(), HasSubstr("Quorvane Solver"));
    for (const char* name : {"Chamber", "Box", "Board", "CPU", "Memory", "Supply", "Intake", "Exhaust"})
        EXPECT_EQ(window->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).size(), 1) << name;
    ASSERT_EQ(FileMenu::applicationFileFilters().size(), 3u);
    EXPECT_EQ(FileMenu::applicationFileFilters()[1].extension, ".equipment");
    EXPECT_THAT(EntityModel::EntityLoader::validProductHeaders(),
                testing::IsSupersetOf({"QuorvaneSolver", "LibraryEditor"}));
}

TEST_F(Editor, APowerSetInTheSheetIsUndoneRedoneAndSavedWithEveryVersionZipped)
{
    EntityModel::Entity& cpu = select("CPU");
    ASSERT_EQ(window->sheet()->entity(), &cpu);
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Thermal Design Power"), "12 W"));
    EXPECT_EQ(power(cpu), "12 W");
    EXPECT_TRUE(window->isModified());
    window->action("Undo")->trigger();
    EXPECT_EQ(power(cpu), "5 W");
    window->action("Redo")->trigger();
    EXPECT_EQ(power(cpu), "12 W");

    const std::string saved = folder / "box.equipment";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    EXPECT_FALSE(window->isModified());
    EXPECT_THAT(shell("unzip -t '" + saved + "'"), testing::StartsWith("0:"));
    EXPECT_EQ(shell("unzip -p '" + saved + "' model.xml | xmllint --xpath 'string(/*/@application)' -"),
              "0:QuorvaneSolver\n");
    EXPECT_EQ(shell("unzip -p '" + saved +
                    "' model.xml | xmllint --xpath "
                    "'string(//Component[Identification/Name=\"CPU\"]//Thermal_Design_Power)' -"),
              "0:12 W\n")
        << shell("unzip -l '" + saved + "'; unzip -p '" + saved + "' model.xml | head -c 3000");
    const Support::ProcessResult solve =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", saved});
    EXPECT_EQ(solve.exitCode, 0) << solve.output;
    EXPECT_THAT(solve.output, HasSubstr("Iteration=  20\n"));

    // The current version alone, reopened, is the model that was edited.
    const std::string version = folder / "box.equipmentversion";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(version))) << window->lastError().toStdString();
    EXPECT_EQ(window->modelPath().toStdString(), saved);
    const EntityModel::EntityPtr edited = window->model()->copy();
    ASSERT_TRUE(window->openModel(QString::fromStdString(version))) << window->lastError().toStdString();
    EntityModel::ModelComparison comparison;
    EXPECT_TRUE(comparison.compare(*edited, *window->model()));
}

TEST_F(Editor, ADamagedFileOrATargetThatCannotBeWrittenChangesNothing)
{
    EntityModel::Entity* const model = window->model();
    Support::writeFile(folder / "damaged.equipment", "PK\x03\x04 not a model");
    EXPECT_FALSE(window->openModel(QString::fromStdString(folder / "damaged.equipment")));
    EXPECT_THAT(window->lastError().toStdString(), HasSubstr("damaged.equipment could not be opened"));
    EXPECT_NE(window->findChild<QMessageBox*>(), nullptr);
    EXPECT_EQ(window->model(), model);
    EXPECT_EQ(window->modelPath().toStdString(), folder / "box.xml");

    select("Memory");
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Thermal Design Power"), "2 W"));
    // A folder stands where the file would go, which no one may write over, the superuser neither.
    std::filesystem::create_directories(folder / "taken.equipment/inside");
    EXPECT_FALSE(window->saveModel(QString::fromStdString(folder / "taken.equipment")));
    EXPECT_THAT(window->lastError().toStdString(), HasSubstr("could not be saved"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.equipment/inside"));
    EXPECT_TRUE(window->isModified());
    EXPECT_EQ(window->modelPath().toStdString(), folder / "box.xml");
    EXPECT_EQ(Support::readFile(folder / "box.xml"), equipment);
}

TEST_F(Editor, AsksBeforeDroppingEditsAndMakesANewModelFromTheTemplate)
{
    EntityModel::Entity* const model = window->model();
    select("Board");
    window->action("Delete")->trigger();
    EXPECT_TRUE(window->tree()->findItems("CPU", Qt::MatchExactly | Qt::MatchRecursive).empty());
    answer(QMessageBox::Cancel);
    window->action("New")->trigger();
    EXPECT_EQ(window->model(), model);
    answer(QMessageBox::Discard);
    window->action("New")->trigger();
    ASSERT_NE(window->model(), model);
    EXPECT_TRUE(window->modelPath().isEmpty());
    EXPECT_FALSE(window->isModified());
    EXPECT_EQ(window->model()->getType().getName(), "Quorvane Solver Project");
    EXPECT_EQ(Support::readFile(folder / "box.xml"), equipment);
}

TEST_F(Editor, ChecksTheModelAsTheSolverDoes)
{
    const auto rows = [this](const QString& severity) {
        QStringList found;
        for (int row = 0; row < window->findingsList()->topLevelItemCount(); ++row)
            if (const QTreeWidgetItem* item = window->findingsList()->topLevelItem(row); item->text(0) == severity)
                found << item->text(1) + ": " + item->text(2);
        return found;
    };
    EXPECT_FALSE(window->findingsDock()->isVisible());

    // A package with its encapsulant inside it overlaps nothing that matters.
    std::string packaged(equipment);
    packaged.replace(packaged.find("<Component Name='Memory'"), 0,
                     "<Component Name='Chip' Modelling_Level='Detailed' X_Location='0.1' Z_Location='0.1' "
                     "Width='0.04' Height='0.004' Depth='0.04'><Subcomponent_Group><Solid_Obstruction "
                     "Type='Encapsulant' Width='0.04' Height='0.004' Depth='0.04'/></Subcomponent_Group></Component>");
    Support::writeFile(folder / "packaged.xml", packaged);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "packaged.xml")));
    window->action("CheckModel")->trigger();
    EXPECT_TRUE(window->findingsDock()->isVisible());
    EXPECT_EQ(window->dockWidgetArea(window->findingsDock()), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(rows("Critical").empty()) << rows("Critical").join("\n").toStdString();
    // The totals of power are brought up to date first.
    EntityModel::Entity& box = select("Box");
    EXPECT_EQ(box.findAttribute(EntityModel::AttributePath("Total Power"))->toString(), "9 W");

    // Vents may not overlap one another.
    std::string overlapping(equipment);
    overlapping.replace(overlapping.find("X_Location='0.2' Height='0.06'"), 16, "X_Location='0'  ");
    Support::writeFile(folder / "overlapping.xml", overlapping);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "overlapping.xml")));
    window->action("CheckModel")->trigger();
    const QStringList critical = rows("Critical");
    ASSERT_FALSE(critical.empty());
    const Support::ProcessResult verify =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", folder / "overlapping.xml", "-verifyModel"});
    EXPECT_NE(verify.exitCode, 0);
    for (const QString& finding : critical)
        EXPECT_THAT(verify.output, HasSubstr(finding.section(": ", 1).toStdString())) << verify.output;

    // A double-click on a finding selects its object.
    QTest::qWait(50);
    for (int row = 0; row < window->findingsList()->topLevelItemCount(); ++row)
        if (QTreeWidgetItem* item = window->findingsList()->topLevelItem(row); item->text(0) == "Critical") {
            const QPoint place = window->findingsList()->visualItemRect(item).center();
            QTest::mousePress(window->findingsList()->viewport(), Qt::LeftButton, {}, place);
            QTest::mouseDClick(window->findingsList()->viewport(), Qt::LeftButton, {}, place);
            ASSERT_EQ(window->tree()->selectedEntities().size(), 1u) << critical.join("\n").toStdString();
            EXPECT_EQ(EntityTree::displayText(*window->tree()->selectedEntities().front()), item->text(1));
            break;
        }
}

TEST(EditorDefinitions, AreTheServerRoomCabinetAndLibraryEditorFilesOfTheInstallation)
{
    ServerMainApplication application;
    std::vector<std::string> files{"kept"};
    application.getDataDefinitionFiles(files);
    const std::string config = RuntimeEnvironment::installPath() + "/config/";
    EXPECT_THAT(files,
                testing::ElementsAre("kept", config + "ServerDataDefinition.xml", config + "RoomDataDefinition.xml",
                                     config + "CabinetDataDefinition.xml", config + "LibraryEditorDataDefinition.xml"));
    for (std::size_t at = 1; at < files.size(); ++at)
        EXPECT_TRUE(std::filesystem::is_regular_file(files[at])) << files[at];
}

TEST(EditorIcons, ComeFromTheToolsFoldersOfADevelopmentTreeThatHasThem)
{
    const Support::TempDir tree;
    const std::vector<std::string> folders = {"source/ServerConstructor/icons", "source/RoomConstructor/icons",
                                              "source/Application/icons/Release", "source/Application/splash_screen"};
    for (const std::string& folder : folders)
        std::filesystem::create_directories(tree / folder);
    const Support::ScopedVariable root("KV_ORVIX_DEV_ROOT", tree.path()), studio("KV_ORVIX_DEV_STUDIO", "1");
    ServerMainApplication().installIconPaths();
    QStringList expected;
    for (const std::string& folder : folders)
        expected << QString::fromStdString(tree / folder);
    const QStringList paths = IconFactory::searchPaths();
    ASSERT_GE(paths.size(), expected.size());
    EXPECT_EQ(paths.mid(paths.size() - expected.size()), expected);
}

TEST(EditorProgram, StartsWithANewModelWhenItsModelCannotBeRead)
{
    const Support::TempDir folder;
    Support::writeFile(folder / "damaged.equipment", "<Quorvane_Solver_Project><Test_Chamber");
    ServerMainApplication application;
    std::string model = folder / "damaged.equipment";
    char name[] = "QuorvaneSolver";
    char* argv[] = {name, model.data(), nullptr};
    application.start(2, argv);
    auto* window = static_cast<MyMainWindow*>(application.mainWindow());
    ASSERT_NE(window->model(), nullptr);
    EXPECT_TRUE(window->modelPath().isEmpty());
    const auto* box = window->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_THAT(box->text().toStdString(), HasSubstr("damaged.equipment could not be opened"));
    EXPECT_EQ(Support::readFile(model), "<Quorvane_Solver_Project><Test_Chamber");
}

TEST(EditorProgram, EndsWithOneWhenADefinitionFileIsMissing)
{
    const Support::TempDir tree;
    std::filesystem::create_directories(tree / "source");
    const Support::ProcessResult run =
        Support::run({"env", "QT_QPA_PLATFORM=offscreen", "KV_ORVIX_DEV_ROOT=" + tree.path(), "KV_ORVIX_DEV_STUDIO=1",
                      Support::programPath("QuorvaneSolver")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
}

} // namespace

namespace {

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("QuorvaneSolver")).parent_path().parent_path() /
           "test-output/EquipmentEditor";
}

// The window drawn on a real X server; the test starts itself again under Xvfb to take the picture.
TEST_F(Editor, ScreenshotOfTheTreeAndTheSheetUnderAVirtualDisplay)
{
    if (Support::underXvfb()) {
        select("CPU");
        window->resize(1200, 800);
        QTest::qWait(200);
        std::filesystem::create_directories(screenshotFolder());
        const QString file = QString::fromStdString((screenshotFolder() / "window.png").string());
        ASSERT_TRUE(window->grab().save(file)) << file.toStdString();
        return;
    }
    const Support::TempDir home;
    std::filesystem::remove(screenshotFolder() / "window.png");
    const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Support::isPng(screenshotFolder() / "window.png")) << run.output;
}

} // namespace
