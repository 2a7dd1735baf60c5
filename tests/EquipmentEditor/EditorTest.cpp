#include "EntityGUI/EntityTree.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/QtFixture.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/ModelComparison.h"
#include "EquipmentEditor/EquipmentChecks.h"
#include "EquipmentEditor/ServerMainApplication.h"
#include "Foundation/BuildBanner.h"
#include "HPCServices/ModelFileLock.h"
#include "ModelEditor/CalendarWidget.h"
#include "ModelEditor/Creator.h"
#include "ModelEditor/FileMenu.h"
#include "ModelEditor/GeometryEditor.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/ModelChecker.h"
#include "ModelEditor/ObjectPanel.h"
#include "ModelEditor/Registries.h"
#include "ModelEditor/ShapeGenerator.h"
#include "ModelEditor/TemplateManager.h"
#include "ModelEditor/UniqueIdCalculator.h"
#include "ModelEditor/View3D.h"
#include "Helmstead/DialogSweep.h"
#include "ModelInView.h"
#include "Support/Environment.h"
#include "Support/HelpPages.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <iostream>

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

std::filesystem::path screenshotFolder();

std::string shell(const std::string& command)
{
    const Support::ProcessResult result = Support::run({"sh", "-c", command});
    return std::to_string(result.exitCode) + ":" + result.output;
}

struct LibraryPanel {
    ObjectPanel::ObjectPanelDocker* docker;
    ObjectPanel::ObjectPanelWidget* objects;
    FindResultsDock* results;
};

/// The program as it starts with a model on its command line, without its loop.
class Editor : public testing::Test {
protected:
    void SetUp() override
    {
        Support::writeFile(folder / "box.xml", modelText);
        Support::writeFile(folder / "library/Components/Acme/Fast CPU.xml",
                           "<Component Name='Fast CPU' Width='0.03' Height='0.008' Depth='0.03' "
                           "Thermal_Design_Power='20'/>");
        Support::writeFile(folder / "library/Defaults/Material.xml", "<Material Name='Copper'/>");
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

    /// The findings of the last check of that severity, each as "object: text".
    QStringList findingRows(const QString& severity) const
    {
        QStringList found;
        for (int row = 0; row < window->findingsList()->topLevelItemCount(); ++row)
            if (const QTreeWidgetItem* item = window->findingsList()->topLevelItem(row); item->text(0) == severity)
                found << item->text(1) + ": " + item->text(2);
        return found;
    }

    /// The window framed and given the keyboard, as a desktop does, its sheet's messages read in its status bar.
    void showFramed(const Support::WindowManager&)
    {
        window->hide();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(DialogSweeping::activated(window)) << "the window did not become the active one";
        DialogSweeping::sweptProgram = "QuorvaneSolver";
        DialogSweeping::saying = [this](QWidget*, const QWidget*) {
            return window->statusBar()->currentMessage().toStdString();
        };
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
    const Support::ScopedVariable library{"KV_ORVIX_LIBRARY_FOLDER", folder / "library"};
    std::string modelText{equipment};
    ServerMainApplication application;
    MyMainWindow* window = nullptr;
};

TEST(EditorProgram, TurnsFaultsIntoErrors)
{
    const Support::TempDir folder;
    Support::Process editor({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                             "QT_QPA_PLATFORM=offscreen", Support::programPath("QuorvaneSolver")});
    EXPECT_TRUE(editor.catchesFaults()) << editor.output();
}

TEST_F(Editor, OpensTheModelOfItsCommandLineWithTheTreeAndTheSheetDocked)
{
    EXPECT_EQ(window->modelPath().toStdString(), folder / "box.xml");
    EXPECT_EQ(window->dockWidgetArea(window->treeDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(window->sheetDock()), Qt::RightDockWidgetArea);
    EXPECT_THAT(window->windowTitle().toStdString(), HasSubstr("Quorvane Solver"));
    // Framed whole in the view as the window first shows it.
    QTest::qWait(50);
    EXPECT_TRUE(framesTheModel(*window));
    for (const char* name : {"Chamber", "Box", "Board", "CPU", "Memory", "Supply", "Intake", "Exhaust"})
        EXPECT_EQ(window->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).size(), 1) << name;
    ASSERT_EQ(FileMenu::applicationFileFilters().size(), 5u);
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
    // The solver takes a copy: the editor holds the lock of the file that it has open.
    std::filesystem::copy_file(saved, folder / "solved.equipment");
    const Support::ProcessResult solve =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", folder / "solved.equipment"});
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

// Temperatures read "°C" wherever the user sees them, in a value, in a result and in the row's editor, which takes
// the sign back; the file keeps the "C" that it holds.
TEST_F(Editor, TemperaturesReadDegreesCelsiusInTheSheetAndTheFileKeepsItsText)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "temperature.png");
        const Support::TempDir home;
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "temperature.png")) << run.output;
        return;
    }
    window->resize(1200, 800);
    std::string text{equipment};
    const std::string cpu = "Thermal_Design_Power='5'/>";
    text.replace(text.find(cpu), cpu.size(),
                 "Thermal_Design_Power='5'><Simulation_Results><Mean_Temperature>41.5 C</Mean_Temperature>"
                 "</Simulation_Results></Component>");
    Support::writeFile(folder / "solved.xml", text);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "solved.xml"))) << window->lastError().toStdString();
    PropertySheet* sheet = window->sheet();
    select("CPU");
    sheet->expandAll();
    const QTreeWidgetItem* result = sheet->itemOf(EntityModel::AttributePath("Simulation Results.Mean Temperature"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text(1).toStdString(), "41.5 °C");
    EXPECT_EQ(result->toolTip(1).toStdString(), "41.5 °C");

    EntityModel::Entity& control = select("Solution Control");
    const EntityModel::AttributePath ambient("Ambient Temperature");
    QTreeWidgetItem* row = sheet->itemOf(ambient);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1).toStdString(), "20 °C");
    sheet->setCurrentItem(row, 1);
    sheet->editItem(row, 1);
    QTest::qWait(50);
    auto* line = sheet->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), "20 °C") << "the editor starts from what the row shows";
    line->setText("27.5 °C");
    QTest::keyClick(line, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(control.findAttribute(ambient)->toString(), "27.5 C");
    row = sheet->itemOf(ambient);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1).toStdString(), "27.5 °C");
    std::filesystem::create_directories(screenshotFolder());
    EXPECT_TRUE(window->grab().save(QString::fromStdString((screenshotFolder() / "temperature.png").string())));

    const std::string saved = folder / "solved.equipment";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    const std::string read = "unzip -p '" + saved + "' model.xml | xmllint --xpath ";
    EXPECT_EQ(shell(read + "'string(//Solution_Control//Ambient_Temperature)' -"), "0:27.5 C\n");
    EXPECT_EQ(shell(read + "'string(//Component[Identification/Name=\"CPU\"]//Mean_Temperature)' -"), "0:41.5 C\n");
    EXPECT_EQ(shell("unzip -p '" + saved + "' model.xml | grep -c '°'"), "1:0\n") << "no sign reaches the file";
}

TEST_F(Editor, TheSheetNamesTheStateOfTheSolutionAndTheFileKeepsItsNumber)
{
    const std::string control = "<Solution_Control Number_of_Iterations='20'";
    for (const auto& [flags, name] : std::vector<std::pair<std::string, std::string>>{
             {"0", "Not Solved"}, {"1", "Not Converged"}, {"3", "Converged"}, {"9", "Diverged"}}) {
        SCOPED_TRACE(flags);
        std::string text{equipment};
        text.replace(text.find("/>", text.find(control)), 2,
                     "><Simulation_Results><Model_Status>" + flags +
                         "</Model_Status></Simulation_Results>"
                         "</Solution_Control>");
        Support::writeFile(folder / "status.xml", text);
        ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "status.xml")))
            << window->lastError().toStdString();
        select("Solution Control");
        window->sheet()->expandAll();
        const QTreeWidgetItem* row =
            window->sheet()->itemOf(EntityModel::AttributePath("Simulation Results.Model Status"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(1).toStdString(), name);
        // The results of every object say beside them whether they hold.
        select("CPU");
        const QTreeWidgetItem* results = window->sheet()->itemOf(EntityModel::AttributePath("Simulation Results"));
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->text(1).toStdString(),
                  flags == "1"   ? "Not converged: these results do not hold until the solution converges"
                  : flags == "9" ? "Diverged: these results do not hold"
                                 : "");
        if (flags == "1") {
            window->resize(1200, 800);
            window->sheet()->scrollToItem(results);
            DialogSweeping::sweptProgram = "QuorvaneSolver";
            DialogSweeping::picture(*window, "editor-results-not-converged.png");
        }
        const std::string saved = folder / "status.equipment";
        ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
        EXPECT_EQ(shell("unzip -p '" + saved +
                        "' model.xml | xmllint --xpath "
                        "'string(//Solution_Control//Model_Status)' -"),
                  "0:" + flags + "\n");
    }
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
    // Trailwick's archive, which Open lists among the zip files: it is said to be of another kind.
    ASSERT_EQ(shell("cd '" + folder.path() + "' && printf '<Suite_Topology id=\"t\"/>' > topology.xml && "
                    "zip -q diagnostics.zip topology.xml"),
              "0:");
    EXPECT_FALSE(window->openModel(QString::fromStdString(folder / "diagnostics.zip")));
    EXPECT_THAT(window->lastError().toStdString(),
                HasSubstr("<Suite_Topology> is no model or object that this program reads: the file is of another "
                          "kind"));
    EXPECT_EQ(window->model(), model);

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
    const auto rows = [this](const QString& severity) { return findingRows(severity); };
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

    // Another model opened: the findings of the last one go with it.
    ASSERT_GT(window->findingsList()->topLevelItemCount(), 0);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "box.xml")));
    EXPECT_EQ(window->findingsList()->topLevelItemCount(), 0);
    EXPECT_FALSE(window->findingsDock()->isVisible());

    // Vents may not overlap one another.
    std::string overlapping(equipment);
    overlapping.replace(overlapping.find("X_Location='0.2' Height='0.06'"), 16, "X_Location='0'  ");
    Support::writeFile(folder / "overlapping.xml", overlapping);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "overlapping.xml")));
    window->action("CheckModel")->trigger();
    const QStringList critical = rows("Critical");
    ASSERT_FALSE(critical.empty());
    // The solver checks a copy: the editor holds the lock of the file that it has open.
    Support::writeFile(folder / "overlapping-copy.xml", overlapping);
    const Support::ProcessResult verify =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", folder / "overlapping-copy.xml", "-verifyModel"});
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

// A lid without a material over the whole board is hollow: the heat of the two components has no way out of it.
TEST_F(Editor, RefusesByNameAHeatSourceThatAHollowBodyClosesInAsTheSolverDoes)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "sealed-heat.png");
        const Support::ProcessResult run = Support::runUnderXvfb();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "sealed-heat.png")) << run.output;
        return;
    }
    const auto lidded = [](const std::string& lid) {
        std::string model(equipment);
        model.insert(model.find("      <PCB "),
                     "      <Solid_Obstruction Name='Lid' X_Location='0.01' Y_Location='0.005' "
                     "Z_Location='0.01' Width='0.18' Height='0.02' Depth='0.18' " +
                         lid + "/>\n");
        model.insert(model.find("  <Solution_Control"), "  <Material id='resin' Name='Resin' Conductivity='0.2'/>\n");
        return model;
    };
    Support::writeFile(folder / "sealed.xml", lidded(""));
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "sealed.xml")));
    window->action("CheckModel")->trigger();
    const QStringList critical = findingRows("Critical");
    ASSERT_EQ(critical.size(), 2) << critical.join("\n").toStdString();
    for (const char* component : {"CPU", "Memory"})
        EXPECT_TRUE(critical.contains(QString(component) +
                                      ": its heat has no way out: the space that Solid Obstruction "
                                      "\"Lid\" closes in around it has no cooling unit, air "
                                      "supply, opening or wall with a temperature."))
            << critical.join("\n").toStdString();
    window->resize(1200, 800);
    QTest::qWait(200);
    std::filesystem::create_directories(screenshotFolder());
    ASSERT_TRUE(window->grab().save(QString::fromStdString((screenshotFolder() / "sealed-heat.png").string())));

    // The solver refuses it with the same words; it checks a copy, as the editor holds the lock of its file.
    Support::writeFile(folder / "sealed-copy.xml", lidded(""));
    const std::string verify =
        shell("env XDG_CONFIG_HOME='" + folder / "user" + "' KV_ORVIX_KEY_FILE='" + folder / "user/keys" + "' " +
              Support::programPath("Nestrel") + " -model '" + folder / "sealed-copy.xml" + "' -verifyModel");
    EXPECT_THAT(verify, testing::StartsWith("113:"));
    for (const QString& finding : critical)
        EXPECT_THAT(verify, HasSubstr(finding.section(": ", 1).toStdString()));

    // Of a material, the lid conducts the heat to the chassis' air.
    Support::writeFile(folder / "potted.xml", lidded("MaterialLink='resin'"));
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "potted.xml")));
    window->action("CheckModel")->trigger();
    EXPECT_TRUE(findingRows("Critical").empty()) << findingRows("Critical").join("\n").toStdString();
}

TEST_F(Editor, RepeatedIdentifiersGetTheLowestFreeSuffixWithinTheirBoundaryBeforeASave)
{
    using DavoroDED::UniqueIdCalculator;
    EntityModel::Entity& board = select("Board");
    EntityModel::Entity& extra = EntityModel::EntityEditor::createEntity(EntityModel::TypeRef("Component"), board);
    EntityModel::Entity& blank = EntityModel::EntityEditor::createEntity(EntityModel::TypeRef("Component"), board);
    const std::vector<EntityModel::Entity*> entities = {&board, &select("CPU"), &select("Memory"), &extra, &blank};
    const EntityModel::TypeRef designator("Reference Designator");
    struct Case {
        UniqueIdCalculator::IDMode mode;
        std::vector<std::string> before, after;
    };
    // The board is in the chassis' scope, its parts in its own; "U1_1" is taken further on, so the repeat is "_2".
    for (const Case& row : std::vector<Case>{{UniqueIdCalculator::IDMode::WithinBoundary,
                                              {"U1", "U1", "U1", "U1_1", ""},
                                              {"U1", "U1", "U1_2", "U1_1", ""}},
                                             {UniqueIdCalculator::IDMode::WholeModel,
                                              {"U1", "U1", "U1", "U1_1", ""},
                                              {"U1", "U1_2", "U1_3", "U1_1", ""}},
                                             {UniqueIdCalculator::IDMode::WithinBoundary,
                                              {"J1", "U1", "U2", "U3", ""},
                                              {"J1", "U1", "U2", "U3", ""}}}) {
        for (std::size_t at = 0; at < entities.size(); ++at)
            EntityModel::EntityEditor::setValue(*entities[at], designator, row.before[at]);
        UniqueIdCalculator ids(row.mode, {"Reference Designator"});
        for (const char* boundary : {"Test Chamber", "Chassis", "PCB", "Substrate", "Quorvane Solver Project"})
            ids.addLevelBoundary(boundary);
        ids.calculate(*window->model());
        std::vector<std::string> after;
        for (const EntityModel::Entity* entity : entities)
            after.push_back((*entity)[designator].toString());
        EXPECT_EQ(after, row.after) << int(row.mode) << " " << testing::PrintToString(row.before);
    }

    // The editor's own calculation runs before a save.
    for (std::size_t at = 0; at < entities.size(); ++at)
        EntityModel::EntityEditor::setValue(*entities[at], designator,
                                            std::vector<std::string>{"U1", "U1", "U1", "U1_1", ""}[at]);
    const std::string saved = folder / "designators.xml";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    EXPECT_EQ(shell("xmllint --xpath 'string(//Component[Identification/Name=\"Memory\"]//Reference_Designator)' '" +
                    saved + "'"),
              "0:U1_2\n")
        << Support::readFile(saved).substr(0, 3000);
}

/// The editor of the model with a hot spot inside the processor, for picks in the view.
class EditorView : public Editor {
protected:
    EditorView()
    {
        modelText.replace(modelText.find("<Heat_Source Name='Supply'"), 0,
                          "<Heat_Source Name='Hot Spot' X_Location='0.05' Y_Location='0.0125' Z_Location='0.05' "
                          "Width='0.02' Height='0.004' Depth='0.02' Heat_Dissipated='1'/>\n      ");
    }

    const GraphicalView::Shape3DGenerator::Item& item(const QString& name) const
    {
        for (const auto& shape : window->shapeGenerator()->items())
            if (EntityTree::displayText(*shape.entity) == name)
                return shape;
        throw std::runtime_error("no shape of " + name.toStdString());
    }

    /// The pixel at which a point of the top face of a shape is drawn, given as fractions of its width and depth.
    QPoint onTop(const QString& name, double across, double along) const
    {
        const Geometry::Bound& bound = item(name).bound;
        const auto low = bound.getLow(), size = bound.getSize();
        return window->view()
            ->pixelOf(
                QVector3D(float(low.x + across * size.x), float(bound.getHigh().y), float(low.z + along * size.z)))
            .toPoint();
    }

    QString clickAt(const QPoint& pixel) const
    {
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, pixel);
        const EntityModel::Entities chosen = window->tree()->selectedEntities();
        if (chosen.size() != 1 || window->sheet()->entity() != chosen.front())
            return "tree and sheet disagree";
        return EntityTree::displayText(*chosen.front());
    }

    LibraryPanel panel() const
    {
        auto* docker = window->findChild<ObjectPanel::ObjectPanelDocker*>();
        return {docker, docker ? docker->panel() : nullptr, ObjectPanel::ObjectPanelWidget::findResultsDock};
    }
};

TEST_F(EditorView, StartsWithTheViewInTheMiddleAndTheLibraryDocksHidden)
{
    ASSERT_NE(window->view(), nullptr);
    EXPECT_EQ(window->centralWidget(), window->view());
    EXPECT_EQ(window->shapeGenerator()->name(), "Graphical View");
    EXPECT_EQ(GraphicalView::GlobalCoordinates::upDirection(), GraphicalView::GlobalCoordinates::UpDirection::YUp);
    EXPECT_EQ(GraphicalView::ShapeSnapGrid::tolerance(), 1e-9);

    // The pick priorities, each type once.
    const auto& priorities = window->shapeGenerator()->pickPriorities();
    EXPECT_EQ(priorities.size(), 83u);
    std::size_t listed = 0;
    for (const auto& [priority, types] : ServerMainApplication::pickPriorities())
        listed += types.size();
    EXPECT_EQ(listed, 83u);
    const auto of = [&](const std::string& type) { return window->shapeGenerator()->entityPickPriority(type); };
    EXPECT_GT(of("Fan"), of("Fan Tray"));
    EXPECT_EQ(of("Radial Fan"), of("Fan Tray"));
    EXPECT_GT(of("Cooling Duct Junction"), of("Cooling Duct Segment"));
    EXPECT_EQ(of("Solution Control"), -1);
    EXPECT_EQ(of("Wall Of Nothing"), 0);

    const auto [docker, objects, results] = panel();
    ASSERT_NE(docker, nullptr);
    EXPECT_EQ(window->findChildren<ObjectPanel::ObjectPanelDocker*>().size(), 1u);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->objectName(), "Valid Object(s)");
    EXPECT_EQ(results->windowTitle(), "Valid Object(s)");
    EXPECT_FALSE(docker->isVisible());
    EXPECT_FALSE(results->isVisible());
    EXPECT_EQ(window->dockWidgetArea(docker), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(results), Qt::RightDockWidgetArea);
    EXPECT_EQ(docker->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(results->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    QStringList tools;
    for (const QAction* action : window->toolsMenu()->actions())
        tools << action->objectName();
    EXPECT_EQ(tools.join(", ").toStdString(), "ShowObjectPanel, CheckModel, polygon, cable, measure");
    // The cable tool is disabled, and says what it lacks.
    EXPECT_FALSE(window->action("cable")->isEnabled());
    EXPECT_THAT(window->action("cable")->toolTip().toStdString(), HasSubstr("no definition here holds"));
    window->action("cable")->trigger();
    EXPECT_FALSE(window->view()->activeCreator());
    EXPECT_TRUE(window->action("polygon")->isEnabled());
    // The edit actions after Delete, disabled while no definition holds what they work on.
    QStringList edits;
    for (const QAction* action : window->action("Delete")->associatedWidgets().front()->actions())
        if (!action->isSeparator())
            edits << action->objectName() + (action->isEnabled() ? "" : " (disabled)");
    EXPECT_EQ(edits.join(", ").toStdString(),
              "Undo, Redo, Delete (disabled), joinSegments (disabled), groupSegments (disabled), addFaces (disabled), "
              "Coefficient of Thermal Spreading (disabled), setReadOnly, setReadWrite, setHidden");
    window->action("ShowObjectPanel")->trigger();
    EXPECT_TRUE(docker->isVisible());

    // A dock closed by its button comes back from the View menu, which lists every dock.
    QMenu* view = qobject_cast<QMenu*>(window->action("FitView")->associatedWidgets().front());
    ASSERT_NE(view, nullptr);
    window->treeDock()->close();
    ASSERT_FALSE(window->treeDock()->isVisible());
    emit view->aboutToShow();
    QStringList entries;
    for (const QAction* action : view->actions())
        if (!action->isSeparator())
            entries << action->text() + (action->isChecked() ? " (shown)" : "");
    EXPECT_EQ(entries.join(", ").toStdString(), "&Fit the View, Model, Properties (shown), Check Results, Versions (shown), "
                                               "Object Panel (shown), Valid Object(s)");
    emit view->aboutToShow();
    EXPECT_EQ(view->actions().size(), entries.size() + 1) << "each dock once, however often the menu opens";
    window->treeDock()->toggleViewAction()->trigger();
    EXPECT_TRUE(window->treeDock()->isVisible());
}

/// The dynamic types of what a registry holds, by the class name that a test expects there.
template <class Expected, class Held>
bool holds(const Held& held)
{
    return dynamic_cast<const Expected*>(&*held) != nullptr;
}

TEST_F(Editor, RegistersItsCheckersCalculatorsAnalysersAndLinksOnceInTheirOrder)
{
    // The creators work on the builder that the checks use.
    const auto& creators = View3D::creators();
    ASSERT_EQ(creators.size(), 3u);
    ASSERT_TRUE(holds<RoomConstructor::CableCreator>(creators[1]));
    EXPECT_EQ(&static_cast<const RoomConstructor::CableCreator&>(*creators[1]).builder(),
              application.geometryBuilder());
    EXPECT_EQ(DefaultSetters::count(), 2u);

    const auto& analysers = Geometry::CollisionDetector::analysers();
    std::vector<std::string> names;
    for (const auto& analyser : analysers)
        names.push_back(analyser->name());
    EXPECT_EQ(names, (std::vector<std::string>{"SegmentCollisionAnalyser", "BoardKeepoutCollisionAnalyser",
                                               "PowerSupplyCollisionAnalyser", "ChassisSideCollisionAnalyser",
                                               "ObstructionCollisionAnalyser", "ComponentCollisionAnalyser"}));

    // The geometry layer's checker first, then the two of equipment; the prechecks once.
    const AbstractModelChecker& checker = EntityManager::getModelChecker();
    std::vector<std::string> labels;
    for (const auto& entityChecker : checker.entityCheckers())
        labels.push_back(entityChecker->getLabel());
    EXPECT_EQ(labels, (std::vector<std::string>{"Geometry", "Equipment", "Power"}));
    EXPECT_EQ(checker.precheckLabels(), std::vector<std::string>{"References"});
    const auto& calculators = checker.calculators();
    ASSERT_EQ(calculators.size(), 7u);
    EXPECT_TRUE(holds<ServerConstructor::PCBCalculator>(calculators[0]));
    EXPECT_TRUE(holds<CabinetConstructor::PerforatedDetailsCalculator>(calculators[1]));
    EXPECT_TRUE(holds<CabinetConstructor::FanDetailsCalculator>(calculators[2]));
    EXPECT_TRUE(holds<RoomConstructor::GeometryCalculator>(calculators[3]));
    ASSERT_TRUE(holds<UniqueIdCalculator>(calculators[4]));
    EXPECT_EQ(static_cast<const UniqueIdCalculator&>(*calculators[4]).levelBoundaries(),
              (std::vector<std::string>{"Test Chamber", "Chassis", "PCB", "Substrate", "Quorvane Solver Project"}));
    ASSERT_TRUE(holds<PowerSystem::PowerCalculator>(calculators[5]));
    EXPECT_EQ(static_cast<const PowerSystem::PowerCalculator&>(*calculators[5]).name(), "PowerCalculator");
    EXPECT_TRUE(holds<WeightSystem::ChassisWeightCalculator>(calculators[6]));

    std::vector<std::string> links;
    for (const NewEntityToolbar::Link& link : NewEntityToolbar::links())
        links.push_back(link.entityType + " > " + link.childType + ": " + link.newObjectType + " by " + link.link);
    EXPECT_EQ(links, (std::vector<std::string>{"IT Equipment > Inflow: Streamline Plot by StreamPlot",
                                               "IT Equipment > Outflow: Streamline Plot by StreamPlot",
                                               "Cooling Duct > Vent: Streamline Plot by StreamPlot",
                                               "Cooling Duct Segment > Vent: Streamline Plot by StreamPlot"}));
    ASSERT_EQ(EntityModel::AttachmentHelper::attachmentFilters().size(), 3u);
    EXPECT_TRUE(
        holds<FlowNetworkTool::FlowNetworkAttachmentFilter>(EntityModel::AttachmentHelper::attachmentFilters()[0]));
    EXPECT_TRUE(holds<ServerConstructor::SolvedSpaceAttachmentFilter>(
        EntityModel::AttachmentHelper::attachmentFilters()[1]));
    EXPECT_TRUE(
        holds<ServerConstructor::FittingAttachmentFilter>(EntityModel::AttachmentHelper::attachmentFilters()[2]));
}

TEST_F(EditorView, AClickSelectsByPriorityInTheTreeAndTheSheet)
{
    window->resize(1000, 700);
    QTest::qWait(50);
    // The processor above its board, off the hot spot; the hot spot within the processor; the board beside them;
    // the chamber where nothing else is.
    EXPECT_EQ(clickAt(onTop("CPU", 0.1, 0.1)), "CPU");
    EXPECT_EQ(clickAt(onTop("CPU", 0.5, 0.5)), "Hot Spot");
    EXPECT_EQ(clickAt(onTop("Board", 0.92, 0.92)), "Board");
    EXPECT_EQ(clickAt(onTop("Chamber", 0.03, 0.03)), "Chamber");
    // Outside the chamber nothing is picked.
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(window->tree()->selectedEntities().empty());

    // The view follows edits and their undoing.
    select("Memory");
    window->action("Delete")->trigger();
    EXPECT_THROW(item("Memory"), std::runtime_error);
    window->action("Undo")->trigger();
    EXPECT_NO_THROW(item("Memory"));
}

TEST_F(EditorView, MeasuresBetweenTwoPickedPointsAndOutlinesABoardByClicksInItsPlane)
{
    window->resize(1000, 700);
    QTest::qWait(50);
    const auto point = [&](const QString& name, double across, double along) {
        const Geometry::Bound& bound = item(name).bound;
        return CFDGeometry::Point{bound.getLow().x + across * bound.getSize().x, bound.getHigh().y,
                                  bound.getLow().z + along * bound.getSize().z};
    };
    window->action("measure")->trigger();
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, onTop("Board", 0.9, 0.2));
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, onTop("Board", 0.9, 0.9));
    const double expected = CFDGeometry::distance(point("Board", 0.9, 0.2), point("Board", 0.9, 0.9));
    const QString said = window->statusBar()->currentMessage();
    ASSERT_TRUE(said.startsWith("Distance: ")) << said.toStdString();
    EXPECT_NEAR(said.section(' ', 1, 1).toDouble(), expected, 0.03 * expected) << said.toStdString();
    EXPECT_TRUE(window->tree()->selectedEntities().empty()) << "a measuring click selects nothing";
    QTest::keyClick(window->view(), Qt::Key_Escape);
    EXPECT_EQ(window->view()->activeCreator(), nullptr);

    // A board's outline from three clicks on its top, in its own frame, as one undo step.
    window->action("polygon")->trigger();
    EXPECT_THAT(window->lastError().toStdString(), HasSubstr("Select the one board"));
    EntityModel::Entity& board = select("Board");
    window->action("polygon")->trigger();
    const std::vector<std::pair<double, double>> corners = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
    for (const auto& [across, along] : corners)
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, onTop("Board", across, along));
    QTest::keyClick(window->view(), Qt::Key_Return);
    EXPECT_EQ(board.text(EntityModel::AttributePath("Shape")), "Polygon");
    const QStringList outline = QString::fromStdString(board.text(EntityModel::AttributePath("Outline")))
                                    .section(" <", 0, 0)
                                    .split(QRegularExpression("[, ]+"), Qt::SkipEmptyParts);
    ASSERT_EQ(outline.size(), 6) << board.text(EntityModel::AttributePath("Outline"));
    for (std::size_t at = 0; at < corners.size(); ++at) {
        EXPECT_NEAR(outline[int(2 * at)].toDouble(), 0.16 * corners[at].first, 0.003);
        EXPECT_NEAR(outline[int(2 * at + 1)].toDouble(), 0.16 * corners[at].second, 0.003);
    }
    window->action("Undo")->trigger();
    EXPECT_EQ(board.text(EntityModel::AttributePath("Shape")), "Rectangle");
    EXPECT_FALSE(board.findAttribute(EntityModel::AttributePath("Outline"))->isDefined());
}

// The outline tool under Enter, Escape and the wheel, on a board of two versions: Enter before three corners keeps
// the corners and says what is missing, the wheel zooms and adds none, Escape gives the board nothing, and a version
// made current in the middle of an outline ends the tool, whose board may be gone, before a click or Enter reaches it.
TEST_F(EditorView, TheOutlineToolTakesEnterEscapeAndTheWheelAndAVersionChangeEndsIt)
{
    window->resize(1000, 700);
    QTest::qWait(50);
    auto* calendar = window->findChild<ChangeManager::CalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    window->changes()->startNewVersion("Faster");
    calendar->slot_refresh();
    View3D* view = window->view();
    const auto shape = [&] { return select("Board").text(EntityModel::AttributePath("Shape")); };
    const auto said = [&] { return window->statusBar()->currentMessage().toStdString(); };
    const auto corner = [&](double across, double along) {
        QTest::mouseClick(view, Qt::LeftButton, {}, onTop("Board", across, along));
    };
    EntityModel::Entity& board = select("Board");
    const std::size_t steps = board.undoStack().getUndoStackSize();

    window->action("polygon")->trigger();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_NE(view->activeCreator(), nullptr);
    EXPECT_THAT(said(), HasSubstr("three corners at least"));
    corner(0.1, 0.1);
    corner(0.9, 0.1);
    QTest::keyClick(view, Qt::Key_Enter);
    EXPECT_THAT(said(), HasSubstr("three corners at least"));
    QWheelEvent wheel(QPointF(500, 350), view->mapToGlobal(QPoint(500, 350)), {}, QPoint(0, 240), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    ASSERT_NE(view->activeCreator(), nullptr);
    corner(0.5, 0.9);
    EXPECT_EQ(said(), "3 corner(s); Enter gives the board this outline.");
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(view->activeCreator(), nullptr);
    EXPECT_EQ(shape(), "Rectangle");
    EXPECT_EQ(board.undoStack().getUndoStackSize(), steps);

    // Three clicks at one place, or a double click and one more, are no outline: the tool stays, says so, and takes
    // three good corners.
    select("Board");
    window->action("polygon")->trigger();
    for (const std::vector<std::pair<double, double>>& clicks :
         {std::vector<std::pair<double, double>>{{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}},
          {{0.1, 0.5}, {0.1, 0.5}, {0.9, 0.5}}}) {
        for (const auto& [across, along] : clicks)
            corner(across, along);
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(said(), "These corners enclose no area: click the corners again, then press Enter.");
        ASSERT_NE(view->activeCreator(), nullptr);
        EXPECT_EQ(shape(), "Rectangle");
    }
    std::filesystem::create_directories(screenshotFolder());
    window->grab().save(QString::fromStdString(screenshotFolder() / "outline-refused.png"));
    // The status bar that says it is in sight.
    EXPECT_TRUE(window->statusBar()->isVisible());
    corner(0.1, 0.1);
    corner(0.9, 0.1);
    corner(0.5, 0.9);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(said(), "The board has its outline.");
    EXPECT_EQ(shape(), "Polygon");
    window->action("Undo")->trigger();
    EXPECT_EQ(shape(), "Rectangle");

    // A version made current, or another model opened, in the middle of an outline ends it: the next click and Enter
    // give no board an outline.
    const std::string other = folder / "other.xml";
    Support::writeFile(other, modelText);
    for (const bool switchVersion : {true, false}) {
        SCOPED_TRACE(switchVersion ? "version" : "model");
        select("Board");
        window->action("polygon")->trigger();
        corner(0.1, 0.1);
        corner(0.9, 0.1);
        if (switchVersion) {
            // Enter on the version's row makes it current.
            const auto rows = calendar->versions()->findItems("Faster", Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(rows.size(), 1);
            calendar->versions()->setCurrentItem(rows.front());
            QTest::keyClick(calendar->versions(), Qt::Key_Return);
            ASSERT_EQ(window->changes()->getCurrentVersion().getLabel(), "Faster") << window->lastError().toStdString();
        } else
            ASSERT_TRUE(window->openModel(QString::fromStdString(other))) << window->lastError().toStdString();
        EXPECT_EQ(view->activeCreator(), nullptr);
        corner(0.5, 0.9);
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(shape(), "Rectangle");
        EXPECT_NE(said(), "The board has its outline.");
    }
    window->grab().save(QString::fromStdString(screenshotFolder() / "outline-after-version-change.png"));
}

TEST_F(EditorView, DraggingTheSelectionMovesItInOneUndoStepAndTheSolverTakesTheMovedModel)
{
    window->resize(1000, 700);
    QTest::qWait(50);
    auto* editor = EntityManager::getGeometryEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(&editor->builder(), application.geometryBuilder());
    View3D* view = window->view();
    const auto drag = [&](const QPoint& from, const QPoint& to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(view, &move);
        }
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    };
    // Where a pixel's ray meets the level y.
    const auto atLevel = [&](const QPoint& pixel, double y) {
        const CFDGeometry::Ray ray = view->rayAt(pixel);
        return ray.origin + (y - ray.origin.y) / ray.direction.y * ray.direction;
    };
    const auto location = [](const EntityModel::Entity& entity, const char* axis) {
        return EntityModel::getStandardDoubleValue(&entity, EntityModel::AttributePath("Placement") /
                                                                EntityModel::AttributePath(axis));
    };

    EntityModel::Entity& memory = select("Memory");
    const Geometry::Bound before = item("Memory").bound;
    const std::size_t steps = memory.undoStack().getUndoStackSize();
    const QPoint from = onTop("Memory", 0.5, 0.5), to = from + QPoint(-60, 25);
    drag(from, to);
    ASSERT_TRUE(window->lastError().isEmpty()) << window->lastError().toStdString();
    const CFDGeometry::Vector shift = atLevel(to, before.getHigh().y) - atLevel(from, before.getHigh().y);
    ASSERT_GT(std::hypot(shift.x, shift.z), 0.005);
    EXPECT_EQ(memory.undoStack().getUndoStackSize(), steps + 1);
    // It follows the pointer to the nearest millimetre, and the view shows it there.
    const auto millimetre = [](double metres) { return std::round(metres * 1000) / 1000; };
    const double x = millimetre(0.1 + shift.x), z = millimetre(0.02 + shift.z);
    EXPECT_NEAR(location(memory, "X Location"), x, 1e-12);
    EXPECT_NEAR(location(memory, "Y Location"), 0, 1e-12);
    EXPECT_NEAR(location(memory, "Z Location"), z, 1e-12);
    EXPECT_NEAR(item("Memory").bound.getLow().x, before.getLow().x + x - 0.1, 1e-9);
    EXPECT_NEAR(item("Memory").bound.getLow().z, before.getLow().z + z - 0.02, 1e-9);
    const Geometry::Bound moved = item("Memory").bound;
    EXPECT_EQ(window->tree()->selectedEntities(), EntityModel::Entities{&memory}) << "a drag selects nothing else";
    window->action("Undo")->trigger();
    EXPECT_EQ(location(memory, "X Location"), 0.1);
    EXPECT_EQ(location(memory, "Z Location"), 0.02);
    EXPECT_EQ(item("Memory").bound.getLow(), before.getLow());
    window->action("Redo")->trigger();

    // A drag that does not start on the selection turns the view and moves nothing; the model itself keeps its place.
    EntityModel::Entity& chamber = select("Chamber");
    drag(onTop("Chamber", 0.03, 0.03), onTop("Chamber", 0.3, 0.3));
    EXPECT_EQ(memory.undoStack().getUndoStackSize(), steps + 1);
    std::string why;
    EXPECT_FALSE(editor->canMove(chamber, why));
    EXPECT_THROW(editor->moveEntity(chamber, {0.01, 0, 0}), std::invalid_argument);
    EXPECT_EQ(memory.undoStack().getUndoStackSize(), steps + 1);

    // Within a turned owner the shift is taken in the room's axes.
    EntityModel::Entity& box = select("Box");
    EntityModel::EntityEditor::setValue(
        box, EntityModel::AttributePath("Placement") / EntityModel::AttributePath("Angle"), "90 deg");
    const Geometry::Bound turned = item("Memory").bound;
    editor->moveEntity(memory, {0.01, 0, 0});
    EXPECT_NEAR(item("Memory").bound.getLow().x, turned.getLow().x + 0.01, 1e-9);
    EXPECT_NEAR(item("Memory").bound.getLow().z, turned.getLow().z, 1e-9);
    window->action("Undo")->trigger();
    window->action("Undo")->trigger();
    EXPECT_EQ(item("Memory").bound.getLow(), moved.getLow());

    // Saved, the moved model is what the file holds and what the solver solves.
    const std::string saved = folder / "moved.equipment";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    const std::string read = shell("unzip -p '" + saved +
                                   "' model.xml | xmllint --xpath "
                                   "'string(//Component[Identification/Name=\"Memory\"]//X_Location)' -");
    ASSERT_THAT(read, testing::StartsWith("0:"));
    EXPECT_EQ(read, fmt::format("0:{} m\n", x));
    window->newModel(); // the editor holds the lock of the model that it has open
    const Support::ProcessResult solve =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", saved});
    EXPECT_EQ(solve.exitCode, 0) << solve.output;
    EXPECT_THAT(solve.output, HasSubstr("Iteration=  20\n"));
}

TEST_F(EditorView, AddsALibraryItemAtAnOwnerChosenAmongTheValidOnesInOneUndoStep)
{
    const auto [docker, objects, results] = panel();
    ASSERT_TRUE(objects->chooseItem("Components/Acme/Fast CPU"));
    EXPECT_TRUE(results->isVisible());
    QStringList owners;
    for (const EntityModel::Entity* owner : results->entities())
        owners << EntityTree::displayText(*owner);
    EXPECT_TRUE(owners.contains("Board")) << owners.join(", ").toStdString();
    EXPECT_FALSE(owners.contains("Chamber")) << owners.join(", ").toStdString();

    // Nowhere chosen yet: a clear message, and nothing added.
    EXPECT_EQ(objects->addChosenItem(), nullptr);
    EXPECT_THAT(objects->lastError().toStdString(), HasSubstr("Valid Object(s)"));

    const int board = owners.indexOf("Board");
    results->list()->setCurrentRow(board);
    EXPECT_EQ(EntityTree::displayText(*window->tree()->selectedEntities().front()), "Board");
    {
        // An attachment filter that refuses it there: a clear message, and nothing added.
        struct NoComponentsOnBoards : EntityModel::AttachmentFilter {
            bool allows(const EntityModel::Entity& attached, const EntityModel::Entity& target) const override
            {
                return !(attached.getType().getName() == "Component" && target.getType().getName() == "PCB");
            }
        };
        EntityModel::AttachmentHelper::addAttachmentFilter(new NoComponentsOnBoards);
        const std::size_t steps = window->model()->undoStack().getUndoStackSize();
        EXPECT_EQ(objects->addChosenItem(), nullptr);
        EXPECT_THAT(objects->lastError().toStdString(), HasSubstr("refuses Component in PCB"));
        EXPECT_EQ(window->model()->undoStack().getUndoStackSize(), steps);
        EXPECT_TRUE(window->tree()->findItems("Fast CPU", Qt::MatchExactly | Qt::MatchRecursive).empty());
        EntityModel::AttachmentHelper::clear();
        EntityModel::AttachmentHelper::addAttachmentFilter(new FlowNetworkTool::FlowNetworkAttachmentFilter);
        EntityModel::AttachmentHelper::addAttachmentFilter(new ServerConstructor::SolvedSpaceAttachmentFilter);
        EntityModel::AttachmentHelper::addAttachmentFilter(new ServerConstructor::FittingAttachmentFilter);
    }
    objects->findChild<QPushButton*>("AddItem")->click();
    const auto added = window->tree()->findItems("Fast CPU", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(EntityTree::displayText(*window->tree()->entityOf(added.front()->parent())), "Board");
    EXPECT_NO_THROW(item("Fast CPU"));
    // Its empty material link takes the library's default material, copied into the model once.
    const auto materials = [this] {
        return window->model()->getOwnedChildEntitiesOfType(EntityModel::TypeRef("Material"));
    };
    ASSERT_EQ(materials().size(), 1u);
    EXPECT_EQ(materials().front()->getName(), "Copper");
    EntityModel::Entity* fast = window->tree()->entityOf(added.front());
    EXPECT_EQ(fast->text(EntityModel::AttributePath("MaterialLink")), materials().front()->getID());
    objects->addChosenItem();
    EXPECT_EQ(materials().size(), 1u);
    window->action("Undo")->trigger();
    window->action("Undo")->trigger();
    EXPECT_TRUE(window->tree()->findItems("Fast CPU", Qt::MatchExactly | Qt::MatchRecursive).empty());
    EXPECT_THROW(item("Fast CPU"), std::runtime_error);
    EXPECT_TRUE(materials().empty());
}

TEST_F(EditorView, AReplacedComponentKeepsItsNameAndPlaceAndComesBackInOneUndoStep)
{
    const auto [docker, objects, results] = panel();
    EntityModel::Entity& cpu = select("CPU");
    const EntityModel::ID id = cpu.getID();
    const Geometry::Bound before = item("CPU").bound;
    ASSERT_TRUE(objects->chooseItem("Components/Acme/Fast CPU"));
    select("CPU");
    objects->findChild<QPushButton*>("ReplaceItem")->click();
    ASSERT_TRUE(objects->lastError().isEmpty()) << objects->lastError().toStdString();
    EntityModel::Entity& fresh = select("CPU");
    EXPECT_NE(fresh.getID(), id);
    EXPECT_EQ(power(fresh), "20 W");
    EXPECT_EQ(item("CPU").bound.getLow(), before.getLow());
    EXPECT_TRUE(window->tree()->findItems("Fast CPU", Qt::MatchExactly | Qt::MatchRecursive).empty());
    window->action("Undo")->trigger();
    EXPECT_EQ(power(select("CPU")), "5 W");
    EXPECT_EQ(select("CPU").getID(), id);
}

TEST_F(EditorView, AVersionChosenInTheCalendarIsCurrentAndSaved)
{
    auto* calendar = window->findChild<ChangeManager::CalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    window->changes()->startNewVersion("Faster");
    calendar->slot_refresh();
    const auto rows = calendar->versions()->findItems("Faster", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->parent()->text(0), "Baseline");
    QTreeWidgetItem* row = rows.front();
    calendar->versions()->scrollToItem(row);
    calendar->show();
    QTest::qWait(20);
    const QPoint place = calendar->versions()->visualItemRect(row).center();
    QTest::mousePress(calendar->versions()->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseDClick(calendar->versions()->viewport(), Qt::LeftButton, {}, place);
    ASSERT_EQ(window->changes()->getCurrentVersion().getLabel(), "Faster") << window->lastError().toStdString();
    select("CPU");
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Thermal Design Power"), "8 W"));

    const std::string saved = folder / "versions.equipment";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    EXPECT_THAT(shell("unzip -t '" + saved + "'"), testing::StartsWith("0:"));
    ASSERT_TRUE(window->openModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    EXPECT_EQ(window->changes()->getCurrentVersion().getLabel(), "Faster");
    EXPECT_EQ(power(select("CPU")), "8 W");
    calendar->versions()->setCurrentItem(calendar->versions()->topLevelItem(0));
    ASSERT_TRUE(calendar->chooseVersion("Baseline"));
    EXPECT_EQ(power(select("CPU")), "5 W");
}

// The sheet's cells of a component, the board and the solution control, each tried as a user tries them, with the
// keys pressed on the display: the wheel, a value then Escape, a refused value then Enter, emptied then Enter, a
// value then Tab, a value then Enter. None may close the window, lose what was typed or change a value that the user
// did not give; a refused value is said in the status bar.
TEST_F(Editor, EveryCellOfTheSheetKeepsWhatWasTypedAtEveryKey)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    // The window framed and given the keyboard, as a desktop does: the keys pressed on the display reach it.
    window->hide();
    const Support::WindowManager manager;
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(DialogSweeping::activated(window)) << "the window did not become the active one";
    DialogSweeping::sweptProgram = "QuorvaneSolver";
    DialogSweeping::saying = [this](QWidget*, const QWidget*) {
        return window->statusBar()->currentMessage().toStdString();
    };
    for (const char* object : {"CPU", "Board", "Solution Control"}) {
        select(object);
        window->statusBar()->clearMessage();
        DialogSweeping::sweepSheet(window, std::string("QuorvaneSolver, ") + object, window->sheet(),
                                   [this] { window->statusBar()->clearMessage(); });
        if (HasFatalFailure())
            return;
        DialogSweeping::picture(*window, std::string("editor-sheet-") + object + ".png");
    }
    DialogSweeping::saying = nullptr;
}

/// A processor's power emptied in its cell, as a wrong value typed, is refused with a word and keeps the power that
/// it had, on the screen and in the file saved. A file that holds it emptied, as such an edit once saved it, is read as
/// it is, and the check names it, as the solver does: the solve would take the processor for one that gives off no heat.
TEST_F(Editor, AnEmptiedPowerIsRefusedAndAFileThatHoldsOneFailsItsCheck)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    window->hide();
    const Support::WindowManager manager;
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(DialogSweeping::activated(window)) << "the window did not become the active one";
    DialogSweeping::sweptProgram = "QuorvaneSolver";
    DialogSweeping::saying = [this](QWidget*, const QWidget*) {
        return window->statusBar()->currentMessage().toStdString();
    };
    const EntityModel::AttributePath path("Thermal Design Power");
    EntityModel::Entity& cpu = select("CPU");
    const std::string happened = DialogSweeping::tryCell(window, window->sheet(), path, DialogSweeping::Try::EmptyThenEnter,
                                                         "", "QuorvaneSolver, CPU");
    DialogSweeping::saying = nullptr;
    EXPECT_THAT(happened, testing::StartsWith("refused, kept \"5 W\", says: ")) << happened;
    EXPECT_THAT(happened, HasSubstr("it needs a value")) << happened;
    EXPECT_EQ(power(cpu), "5 W");
    EXPECT_EQ(window->sheet()->itemOf(path)->text(1), "5 W");
    DialogSweeping::picture(*window, "editor-sheet-emptied-power.png");
    // A wrong value is refused as before, and a right one taken.
    EXPECT_FALSE(window->sheet()->editValue(path, "-5"));
    ASSERT_TRUE(window->sheet()->editValue(path, "0 W"));
    const std::string saved = folder / "kept.xml";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    EXPECT_EQ(shell("xmllint --xpath 'string(//Component[Identification/Name=\"CPU\"]//Thermal_Design_Power)' '" +
                    saved + "'"),
              "0:0 W\n");

    // The file of the earlier edit: the power emptied.
    std::string emptied(equipment);
    emptied.replace(emptied.find("Thermal_Design_Power='5'"), 24, "Thermal_Design_Power=''");
    Support::writeFile(folder / "emptied.xml", emptied);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "emptied.xml"))) << window->lastError().toStdString();
    window->action("CheckModel")->trigger();
    const QStringList critical = findingRows("Critical");
    EXPECT_THAT(critical.join("\n").toStdString(), HasSubstr("its Thermal Design Power is empty, and needs a value."));
    // A finding that its column cuts short is read whole in its tooltip.
    for (int row = 0; row < window->findingsList()->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = window->findingsList()->topLevelItem(row);
        EXPECT_EQ(item->toolTip(2), item->text(2));
    }
    DialogSweeping::picture(*window, "editor-check-emptied-power.png");
    Support::writeFile(folder / "emptied-copy.xml", emptied);
    const Support::ProcessResult verify =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", folder / "emptied-copy.xml", "-verifyModel"});
    EXPECT_NE(verify.exitCode, 0) << verify.output;
    EXPECT_THAT(verify.output, HasSubstr("its Thermal Design Power is empty, and needs a value."));
    // A power never given stays what it was: none, and no finding.
    std::string unset(equipment);
    unset.replace(unset.find(" Thermal_Design_Power='5'"), 25, "");
    Support::writeFile(folder / "unset.xml", unset);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "unset.xml")));
    window->action("CheckModel")->trigger();
    EXPECT_TRUE(findingRows("Critical").empty()) << findingRows("Critical").join("\n").toStdString();
}

/// A board's heat, as a processor's power: emptied in its cell it is refused and kept, and a file that holds it emptied
/// fails the check and the solver's, where the board was solved as one that gives off none.
TEST_F(Editor, AnEmptiedBoardHeatIsRefusedAndAFileThatHoldsOneFailsItsCheck)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    const auto withHeat = [](const std::string& heat) {
        std::string text(equipment);
        text.replace(text.find("<PCB Name='Board' "), 18, "<PCB Name='Board' Heat_Dissipated='" + heat + "' ");
        return text;
    };
    Support::writeFile(folder / "heated.xml", withHeat("2"));
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "heated.xml"))) << window->lastError().toStdString();
    window->hide();
    const Support::WindowManager manager;
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(DialogSweeping::activated(window)) << "the window did not become the active one";
    DialogSweeping::sweptProgram = "QuorvaneSolver";
    DialogSweeping::saying = [this](QWidget*, const QWidget*) {
        return window->statusBar()->currentMessage().toStdString();
    };
    const EntityModel::AttributePath path("Heat Dissipated");
    select("Board");
    const std::string happened = DialogSweeping::tryCell(window, window->sheet(), path, DialogSweeping::Try::EmptyThenEnter,
                                                         "", "QuorvaneSolver, Board");
    DialogSweeping::saying = nullptr;
    EXPECT_THAT(happened, testing::StartsWith("refused, kept \"2 W\", says: ")) << happened;
    EXPECT_THAT(happened, HasSubstr("it needs a value")) << happened;
    EXPECT_EQ(window->sheet()->itemOf(path)->text(1), "2 W");
    DialogSweeping::picture(*window, "editor-sheet-emptied-board-heat.png");

    Support::writeFile(folder / "emptied.xml", withHeat(""));
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "emptied.xml"))) << window->lastError().toStdString();
    window->action("CheckModel")->trigger();
    EXPECT_THAT(findingRows("Critical").join("\n").toStdString(),
                HasSubstr("its Heat Dissipated is empty, and needs a value."));
    Support::writeFile(folder / "emptied-copy.xml", withHeat(""));
    const Support::ProcessResult verify =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", folder / "emptied-copy.xml", "-verifyModel"});
    EXPECT_NE(verify.exitCode, 0) << verify.output;
    EXPECT_THAT(verify.output, HasSubstr("its Heat Dissipated is empty, and needs a value."));
}

/// The sizes of a chamber, a chassis, a component, a heat source and a vent, and a heat source's heat, as a processor's
/// power: emptied in the sheet each is refused with its reason and kept, where the sheet took it without a word and the
/// check found later that the object had no size. Each object gives its own sizes: a column, which spans its room
/// without a height, is another type; a rectangular board needs its width and depth, a polygon board does not.
TEST_F(Editor, AnEmptiedSizeOrHeatIsRefusedWhereItsObjectNeedsOne)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    const Support::WindowManager manager;
    showFramed(manager);
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"Chamber", {"Geometry.Width", "Geometry.Height", "Geometry.Depth"}},
        {"Box", {"Geometry.Width", "Geometry.Height", "Geometry.Depth"}},
        {"CPU", {"Geometry.Width", "Geometry.Height", "Geometry.Depth"}},
        {"Intake", {"Geometry.Width", "Geometry.Height"}},
        {"Supply", {"Geometry.Width", "Geometry.Height", "Geometry.Depth", "Heat Dissipated"}},
        // A board of no shape named is a rectangle: its own sizes, which a polygon board goes without.
        {"Board", {"Geometry.Width", "Geometry.Depth"}},
    };
    for (const auto& [object, paths] : cases) {
        EntityModel::Entity& entity = select(object);
        for (const char* name : paths) {
            const EntityModel::AttributePath path(name);
            ASSERT_NE(entity.findAttribute(path), nullptr) << object << ", " << name;
            const std::string before = entity.findAttribute(path)->toString();
            window->statusBar()->clearMessage();
            const std::string happened = DialogSweeping::tryCell(window, window->sheet(), path,
                                                                 DialogSweeping::Try::EmptyThenEnter, "",
                                                                 std::string("QuorvaneSolver, ") + object);
            EXPECT_THAT(happened, testing::StartsWith("refused, kept \"" + before + "\", says: "))
                << object << ", " << name << ": " << happened;
            EXPECT_THAT(happened, HasSubstr("it needs a value")) << object << ", " << name;
            if (std::string_view(object) == "Board") {
                EXPECT_THAT(happened, HasSubstr(": it needs a value, as the board is a rectangle: a polygon board "
                                                "takes its Outline instead"));
            }
            EXPECT_EQ(entity.findAttribute(path)->toString(), before) << object << ", " << name;
        }
    }
    DialogSweeping::saying = nullptr;
    DialogSweeping::picture(*window, "editor-sheet-emptied-board-width.png");
    EXPECT_FALSE(window->isModified());
    window->action("CheckModel")->trigger();
    EXPECT_TRUE(findingRows("Critical").empty()) << findingRows("Critical").join("\n").toStdString();

    // A polygon board takes its outline, and its width may go.
    EntityModel::Entity& board = select("Board");
    EntityModel::EntityEditor::setValue(board, EntityModel::AttributePath("Geometry.Shape"), "Polygon");
    EXPECT_THAT(DialogSweeping::tryCell(window, window->sheet(), EntityModel::AttributePath("Geometry.Width"),
                                        DialogSweeping::Try::EmptyThenEnter, "", "QuorvaneSolver, polygon Board"),
                testing::StartsWith("took \"\""));
    DialogSweeping::picture(*window, "editor-sheet-emptied-polygon-width.png");
    // The check asks the board's definition too: the polygon's emptied width is no finding, a rectangle's in a file is.
    window->action("CheckModel")->trigger();
    EXPECT_THAT(findingRows("Critical").join("\n").toStdString(), testing::Not(HasSubstr("its Width is empty")));
    std::string rectangle(equipment);
    rectangle.replace(rectangle.find(" Width='0.16' Depth='0.16'>"), 13, " Width=''");
    Support::writeFile(folder / "emptied-width.xml", rectangle);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "emptied-width.xml")))
        << window->lastError().toStdString();
    window->action("CheckModel")->trigger();
    EXPECT_THAT(findingRows("Critical").join("\n").toStdString(), HasSubstr("its Width is empty, and needs a value."));
}

/// A grid size emptied is taken, as its absence has a meaning, and the sheet says what it is: the grid rules choose,
/// where the value went without a word. The model so saved is checked and solved with the rules' grid.
TEST_F(Editor, AnEmptiedGridSizeIsTakenAndTheSheetSaysThatTheGridRulesChoose)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    const Support::WindowManager manager;
    showFramed(manager);
    const EntityModel::AttributePath path("Grid.Maximum Cell Size");
    EntityModel::Entity& control = select("Solution Control");
    window->sheet()->expandAll();
    const std::string happened = DialogSweeping::tryCell(window, window->sheet(), path, DialogSweeping::Try::EmptyThenEnter,
                                                         "", "QuorvaneSolver, Solution Control");
    DialogSweeping::saying = nullptr;
    EXPECT_EQ(happened, "took \"\", says: Maximum Cell Size is empty now. Without it the grid rules choose: at most "
                        "0.3 m in a room, and in a room or a test chamber a size that makes at least 15000 cells.");
    EXPECT_FALSE(control.findAttribute(path)->isDefined());
    DialogSweeping::picture(*window, "editor-sheet-emptied-cell-size.png");
    const std::string saved = folder / "rules.xml";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    EXPECT_EQ(shell("xmllint --xpath 'string(//Solution_Control//Maximum_Cell_Size)' '" + saved + "'"), "0:\n");
    // The editor holds its own file locked, as the solver would.
    std::filesystem::copy_file(saved, folder / "rules-copy.xml");
    const Support::ProcessResult verify =
        Support::run({"env", "XDG_CONFIG_HOME=" + folder / "user", "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                      Support::programPath("Nestrel"), "-model", folder / "rules-copy.xml", "-verifyModel"});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
}

/// A version that cannot be made current, and the one that is current already, leave the model as it was: not
/// modified, as its file holds it.
TEST_F(EditorView, AVersionSwitchThatChangesNothingLeavesTheModelUnmodified)
{
    ASSERT_FALSE(window->isModified());
    EXPECT_FALSE(window->setCurrentVersion("No such version"));
    EXPECT_THAT(window->lastError().toStdString(), testing::HasSubstr("No such version"));
    EXPECT_EQ(window->changes()->getCurrentVersion().getLabel(), "Baseline");
    EXPECT_FALSE(window->isModified()) << "a switch that failed";
    EXPECT_TRUE(window->setCurrentVersion("Baseline"));
    EXPECT_FALSE(window->isModified()) << "a switch to the version that is current";
    window->changes()->startNewVersion("Faster");
    EXPECT_TRUE(window->setCurrentVersion("Faster"));
    EXPECT_TRUE(window->isModified()) << "the file says which version is current";
}

/// The editor of the model with a water circuit and an air network of ducts.
class EditorNetworks : public Editor {
protected:
    EditorNetworks()
    {
        modelText.replace(
            modelText.find("  <Test_Chamber"), 0,
            "  <Flow_Network Name='Chilled' Fluid='Water'><Network_Node id='cold' Name='Cold'/></Flow_Network>\n"
            "  <Flow_Network Name='Ducts' Fluid='Air'><Network_Node id='duct' Name='Duct'/></Flow_Network>\n"
            "  <Flow_Network Name='Unsaid'><Network_Node id='unsaid' Name='Loose'/></Flow_Network>\n");
    }
};

TEST_F(EditorNetworks, TheAttachmentFilterLetsAVentJoinOnlyANodeOfAnAirNetwork)
{
    // The registered filter, on the model's own entities: the solver takes a vent's node only in an air network.
    const auto& filters = EntityModel::AttachmentHelper::attachmentFilters();
    ASSERT_EQ(filters.size(), 3u);
    const EntityModel::Entity& intake = select("Intake");
    const struct {
        const char* target;
        bool allowed;
    } cases[] = {{"Duct", true}, {"Cold", false}, {"Loose", false}, {"Box", true}, {"Ducts", true}};
    for (const auto& [target, allowed] : cases)
        EXPECT_EQ(filters[0]->allows(intake, select(target)), allowed) << target;
    EXPECT_TRUE(filters[0]->allows(select("CPU"), select("Cold"))) << "only vents are judged";
}

// The other filter keeps what has a place within the chamber, the space that is solved: at the top of the model it
// would lie beside it. What has no place, such as a network, goes anywhere.
TEST_F(EditorNetworks, TheSecondFilterKeepsWhatHasAPlaceWithinTheChamber)
{
    const auto& filter = EntityModel::AttachmentHelper::attachmentFilters().at(1);
    const struct {
        const char *attached, *target;
        bool allowed;
    } cases[] = {{"CPU", "Board", true},      {"CPU", "Quorvane Solver Project", false}, {"Supply", "Chamber", true},
                 {"Box", "Chamber", true},    {"Box", "Quorvane Solver Project", false},
                 {"Ducts", "Quorvane Solver Project", true}};
    for (const auto& [attached, target, allowed] : cases)
        EXPECT_EQ(filter->allows(select(attached), select(target)), allowed) << attached << " in " << target;
}

// The third takes an object of a size only where it fits: the supply of 0.05 x 0.02 x 0.05 m in the chassis, not in the
// processor of 0.04 x 0.01 x 0.04 m; the processor on the board, whose Thickness is no Height, by its width and depth.
TEST_F(EditorNetworks, TheThirdFilterTakesAnObjectOnlyWhereItFits)
{
    const auto& filter = EntityModel::AttachmentHelper::attachmentFilters().at(2);
    const struct {
        const char *attached, *target;
        bool allowed;
    } cases[] = {{"Supply", "Box", true},   {"Supply", "CPU", false}, {"CPU", "Board", true},
                 {"Board", "CPU", false},   {"Box", "Chamber", true}, {"Chamber", "Box", false},
                 {"Ducts", "CPU", true}};
    for (const auto& [attached, target, allowed] : cases)
        EXPECT_EQ(filter->allows(select(attached), select(target)), allowed) << attached << " in " << target;
}

/// Two points of one plane whose sums round apart, as picks on a face do: no height between them is shown, rather
/// than the rounding ("dy -5.551e-17").
TEST(MeasureTool, ShowsAsZeroTheDifferenceThatRoundingAloneMakes)
{
    DavoroDED::MeasureToolCreator measure;
    measure.start({});
    measure.addPoint({0.1, 0.1 + 0.2, 0.0});
    measure.addPoint({0.5, 0.3, 0.0});
    EXPECT_EQ(measure.status(), "Distance: 0.4 m (dx 0.4, dy 0, dz 0)");
    measure.start({});
    measure.addPoint({0.0, 0.0, 0.0});
    measure.addPoint({0.0, 1e-6, 0.0});
    EXPECT_EQ(measure.status(), "Distance: 1e-06 m (dx 0, dy 1e-06, dz 0)") << "a real micrometre stays";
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

TEST(EditorDefinitions, ShowTheLightsOfAChassisWhereThePointLightSwitchExistsWhateverItsValue)
{
    const Support::TempDir folder;
    Support::writeFile(folder / "lights.xml", R"(<Definitions version="1">
  <entity name="Chassis"><text name="Name"/><group name="Lights" flags="hidden"><integer name="Count"/></group></entity>
</Definitions>)");
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EntityModel::DataFactory factory(folder / "lights.xml");
        const Support::ScopedVariable lights("KV_VELTRANEENABLEPOINTLIGHTSET", value);
        ServerMainApplication::applyPointLightSwitch(factory);
        const EntityModel::EntityPtr chassis = factory.createNewEntity(EntityModel::TypeRef("Chassis"));
        EXPECT_EQ(chassis->findAttribute(EntityModel::TypeRef("Count"))->isHidden(), !value)
            << (value ? "set, empty" : "unset");
    }
    // A chassis without lights is left as it is.
    EntityModel::DataFactory plain(folder / "lights.xml");
    EXPECT_FALSE(plain.setHiddenRule(EntityModel::TypeRef("Chassis"), EntityModel::TypeRef("Fans"), false));
}

TEST(EditorTemplates, AreThoseOfTheEditorsFolderUnderEachBaseInstalledFirst)
{
    const Support::TempDir installed, user;
    Support::writeFile(installed / "QuorvaneSolver/Box.xml", "<Quorvane_Solver_Project/>");
    Support::writeFile(user / "QuorvaneSolver/Mine.equipment", "<Quorvane_Solver_Project/>");
    Support::writeFile(user / "Other.xml", "<Quorvane_Solver_Project/>"); // another editor's, not this one's
    // A base that ends in a separator is taken as it is given.
    ServerMainApplication().initialiseTemplates(QString::fromStdString(installed.path()),
                                                QString::fromStdString(user.path()) + "/");
    EXPECT_EQ(DavoroDED::TemplateManager::instance().templates(),
              (QStringList{QString::fromStdString(installed / "QuorvaneSolver/Box.xml"),
                           QString::fromStdString(user.path()) + "//QuorvaneSolver/Mine.equipment"}));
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

TEST(EditorProgram, SaysThatWebLibrariesListNothingWhenTheyAreAskedForEvenByAnEmptyValue)
{
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const Support::ScopedVariable web("KV_VELTRANEENABLEWEBLIBRARIES", value);
        ServerMainApplication application;
        char name[] = "QuorvaneSolver";
        char* argv[] = {name, nullptr};
        application.start(1, argv);
        auto* window = static_cast<MyMainWindow*>(application.mainWindow());
        EXPECT_EQ(window->statusBar()->currentMessage().contains("web librar"), value.has_value())
            << window->statusBar()->currentMessage().toStdString();
    }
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

TEST_F(EditorView, OpeningAnotherModelEmptiesTheValidOwnersAndFramesTheNewModelWhole)
{
    window->resize(1000, 700);
    QTest::qWait(50);
    const auto [docker, objects, results] = panel();
    window->action("ShowObjectPanel")->trigger();
    ASSERT_TRUE(objects->chooseItem("Components/Acme/Fast CPU"));
    ASSERT_GT(results->list()->count(), 0);
    std::filesystem::copy_file(Support::sourcePath("examples/data-hall.xml"), folder / "hall.xml");
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.xml")));
    // The rows of the box are gone; choosing in the list, or clicking where a row was, selects nothing stale.
    EXPECT_EQ(results->list()->count(), 0);
    results->list()->setCurrentRow(0);
    QTest::mouseClick(results->list()->viewport(), Qt::LeftButton, {}, QPoint(10, 8));
    EXPECT_EQ(results->selectedEntity(), nullptr);
    // Chosen again, the item lists owners of the hall.
    objects->items()->setCurrentItem(nullptr);
    ASSERT_TRUE(objects->chooseItem("Components/Acme/Fast CPU"));
    for (const EntityModel::Entity* owner : results->entities())
        EXPECT_EQ(&owner->getRootOwner(), window->model());
    // None of the hall holds a component: the message says so, not to choose in the empty list.
    ASSERT_TRUE(results->entities().empty());
    EXPECT_EQ(objects->addChosenItem(), nullptr);
    EXPECT_THAT(objects->lastError().toStdString(),
                HasSubstr("Nothing in this model can hold a Component: \"Valid Object(s)\" lists none."));

    // The hall, 12 m across, in sight whole, not the box's close-up; after a zoom, View > Fit the View frames it again.
    EXPECT_TRUE(framesTheModel(*window));
    QWheelEvent wheel(QPointF(500, 350), window->view()->mapToGlobal(QPoint(500, 350)), {}, QPoint(0, 2000),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->view(), &wheel);
    EXPECT_FALSE(framesTheModel(*window));
    window->action("FitView")->trigger();
    EXPECT_TRUE(framesTheModel(*window));

    // A cabinet's values in sight beside their names, however long the names.
    select("A01");
    PropertySheet* sheet = window->sheet();
    EXPECT_LE(sheet->columnWidth(0), sheet->viewport()->width() * 3 / 5);
    EXPECT_GE(sheet->viewport()->width() - sheet->header()->sectionViewportPosition(1), 60);
}

TEST_F(Editor, UndoBackToTheSavedStateIsUnmodifiedAndAGoodEditEndsAStaleError)
{
    const auto marked = [this] { return window->windowTitle().startsWith("box.xml*"); };
    EXPECT_FALSE(marked());
    select("CPU");
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Thermal Design Power"), "12 W"));
    EXPECT_TRUE(marked());
    window->action("Undo")->trigger();
    EXPECT_FALSE(marked());
    EXPECT_FALSE(window->isModified());
    window->action("Redo")->trigger();
    EXPECT_TRUE(marked());
    ASSERT_TRUE(window->saveModel(QString::fromStdString(folder / "box.xml")));
    EXPECT_FALSE(marked());
    window->action("Undo")->trigger();
    EXPECT_TRUE(marked());
    window->action("Redo")->trigger();
    EXPECT_FALSE(marked());
    // Back one step, then another edit: that history no longer holds the saved state.
    window->action("Undo")->trigger();
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Thermal Design Power"), "7 W"));
    window->action("Undo")->trigger();
    EXPECT_TRUE(marked());

    EXPECT_FALSE(window->sheet()->editValue(EntityModel::AttributePath("Thermal Design Power"), "lots"));
    EXPECT_FALSE(window->lastError().isEmpty());
    EXPECT_FALSE(window->statusBar()->currentMessage().isEmpty());
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Thermal Design Power"), "8 W"));
    EXPECT_TRUE(window->lastError().isEmpty());
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}

TEST_F(Editor, NamesUnnamedObjectsByTheirKindAndOffersHelp)
{
    for (const char* kind : {"Solution Control", "Wall"})
        EXPECT_EQ(window->tree()->findItems(kind, Qt::MatchExactly | Qt::MatchRecursive).size(), 1) << kind;
    for (QTreeWidgetItemIterator row(window->tree()); *row; ++row)
        EXPECT_FALSE((*row)->text(0).contains(QRegularExpression("[_-][0-9]+$"))) << (*row)->text(0).toStdString();
    ASSERT_NE(window->action("About"), nullptr);
    window->action("About")->trigger();
    auto* about = window->findChild<QMessageBox*>("AboutBox");
    ASSERT_NE(about, nullptr);
    EXPECT_THAT(about->text().toStdString(), HasSubstr("Nestrel -model"));
    // Which release and build this is, as Helmstead's About says it, and not the settings folder's number.
    EXPECT_THAT(about->text().toStdString(),
                testing::ContainsRegex("<p>Version: 2023\\.1\\.1, build " + buildNumber() + " of [A-Z][a-z]{2} [^<]+</p>"));
    EXPECT_THAT(about->text().toStdString(), testing::Not(HasSubstr("1.0.0.")));
}

TEST_F(Editor, KeepsNestrelOffTheOpenModelAndSavesAnXmlModelAsXml)
{
    EXPECT_THAT(FileMenu::dialogFilter(), HasSubstr(";;Models (*.xml)"));
    EXPECT_THAT(FileMenu::dialogFilter(), HasSubstr(";;Rooms (*.room)"));
    // The filter that the dialogs start with lists the XML models and the store's rooms beside the equipment files.
    const std::string first = FileMenu::dialogFilter().substr(0, FileMenu::dialogFilter().find(";;"));
    EXPECT_THAT(first, HasSubstr("*.equipment *.equipmentversion"));
    EXPECT_THAT(first, HasSubstr("*.xml"));
    EXPECT_THAT(first, HasSubstr("*.room"));
    EXPECT_TRUE(window->holdsModelLock());
    const std::string box = folder / "box.xml";
    const std::string nestrel = "KV_ORVIX_NESTREL_WAIT_SCALE=0.01 " + Support::programPath("Nestrel") + " -model '";
    const std::string refused = shell(nestrel + box + "' -verifyModel");
    EXPECT_THAT(refused, testing::StartsWith("102:"));
    // Who holds it, and what to do.
    EXPECT_THAT(refused, HasSubstr("box.xml is locked by test_EquipmentEditor [" +
                                   std::to_string(QCoreApplication::applicationPid()) + "]"));
    EXPECT_THAT(refused, HasSubstr("Close the model there first"));

    std::filesystem::copy_file(Support::sourcePath("examples/data-hall.xml"), folder / "hall.xml");
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.xml")));
    EXPECT_TRUE(HPCServices::ModelFileLock(box).tryLock()) << "the box's lock went with the box";
    select("A01");
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Power.Black Box Cabinet Power"), "6 kW"));
    ASSERT_TRUE(window->saveModel(QString::fromStdString(folder / "hall.xml")));
    const std::string hall = folder / "hall.xml";
    // Plain XML under the same root, which Nestrel reads, not an archive.
    EXPECT_EQ(shell("xmllint --xpath 'name(/*)' '" + hall + "'"), "0:Room_Project\n");
    EXPECT_EQ(shell("xmllint --xpath \"string(//Cabinet[.//Name='A01']//Black_Box_Cabinet_Power)\" '" + hall + "'"),
              "0:6 kW\n");
    window->newModel();
    EXPECT_THAT(shell(nestrel + (folder / "hall.xml") + "' -verifyModel"), testing::StartsWith("0:"));

    // A model that another holds opens, says so, and is not saved over.
    const std::string before = Support::readFile(folder / "hall.xml");
    HPCServices::ModelFileLock other(folder / "hall.xml");
    ASSERT_TRUE(other.tryLock());
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.xml")));
    EXPECT_FALSE(window->holdsModelLock());
    EXPECT_FALSE(window->lockObstacle().isEmpty());
    EXPECT_THAT(window->statusBar()->currentMessage().toStdString(), HasSubstr("Another program holds this model"));
    select("A02");
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Power.Black Box Cabinet Power"), "7 kW"));
    EXPECT_FALSE(window->saveModel(QString::fromStdString(folder / "hall.xml")));
    EXPECT_THAT(window->lastError().toStdString(), HasSubstr("Another program holds the file"));
    EXPECT_EQ(Support::readFile(folder / "hall.xml"), before);
}

/// Drives the Save As dialog: the filter chosen, the name typed, then Save; any question afterwards is answered Yes.
void saveAsThroughTheDialog(MyMainWindow& window, const QString& filter, const QString& name)
{
    QTimer timer;
    bool typed = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !typed) {
            typed = true;
            dialog->selectNameFilter(filter);
            emit dialog->filterSelected(filter);
            // The kind chosen is shown whole in the dialog's list of kinds.
            if (auto* kinds = dialog->findChild<QComboBox*>("fileTypeCombo")) {
                QStyleOptionComboBox option;
                option.initFrom(kinds);
                const QRect text =
                    kinds->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, kinds);
                EXPECT_LE(kinds->fontMetrics().horizontalAdvance(kinds->currentText()), text.width())
                    << kinds->currentText().toStdString();
            }
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(name);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Yes)->click();
        }
    });
    timer.start(50);
    window.action("SaveAs")->trigger();
}

TEST_F(Editor, TheEditMenuMakesTheSelectedCabinetsReadOnlyHiddenOrEditableAgain)
{
    std::filesystem::copy_file(Support::sourcePath("examples/data-hall.xml"), folder / "hall.xml");
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.xml")));
    for (const char* name : {"setReadOnly", "setReadWrite", "setHidden"}) {
        ASSERT_NE(window->action(name), nullptr) << name;
        EXPECT_TRUE(window->action(name)->isEnabled()) << name;
    }
    const EntityModel::AttributePath power("Power.Black Box Cabinet Power");
    EntityModel::Entity& other = select("A03");
    EntityModel::Entity& a02 = select("A02");
    EntityModel::Entity& a01 = select("A01");
    window->tree()->findItems("A02", Qt::MatchExactly | Qt::MatchRecursive).front()->setSelected(true);
    ASSERT_EQ(window->tree()->selectedEntities().size(), 2u);

    window->action("setReadOnly")->trigger();
    EXPECT_TRUE(a01.isProtected());
    EXPECT_TRUE(a02.isProtected());
    EXPECT_FALSE(other.isProtected()) << "a cabinet that is not selected";
    select("A01");
    EXPECT_FALSE(window->sheet()->editValue(power, "6 kW"));
    EXPECT_EQ(a01[power].toString(), "5000 W") << "unchanged";

    // Each command replaces the last: hidden, then read-write leaves the cabinet as editable as before.
    window->action("setHidden")->trigger();
    EXPECT_TRUE(a01.isProtected());
    window->action("setReadWrite")->trigger();
    EXPECT_FALSE(a01.isProtected());
    EXPECT_TRUE(a02.isProtected()) << "no longer selected";
    select("A01");
    EXPECT_TRUE(window->sheet()->editValue(power, "6 kW")) << window->lastError().toStdString();

    // A model opened in its place leaves the commands nothing of the old one to work on.
    ASSERT_TRUE(window->newModel());
    window->action("setReadOnly")->trigger();
    EXPECT_TRUE(window->tree()->selectedEntities().empty());
}

TEST_F(Editor, TheSheetShowsItsNamesWholeBesideTheirValuesWithoutBeingWidened)
{
    std::filesystem::copy_file(Support::sourcePath("examples/data-hall.xml"), folder / "hall.xml");
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.xml")));
    window->resize(1200, 800);
    window->restoreLayout();
    QTest::qWait(50);
    select("A01");
    PropertySheet* sheet = window->sheet();
    sheet->expandAll();
    QTest::qWait(100);
    const QFontMetrics metrics(sheet->font());
    QStringList cut;
    const std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        const QRect shown = sheet->visualItemRect(item);
        const int left = shown.isValid() ? shown.left() : 0;
        if (shown.isValid() && left + metrics.horizontalAdvance(item->text(0)) > sheet->columnWidth(0))
            cut << item->text(0);
        EXPECT_THAT(item->toolTip(0).toStdString(), testing::StartsWith(item->text(0).toStdString()));
        // A value that the column may cut is whole in its tip.
        EXPECT_EQ(item->toolTip(1), item->text(1)) << item->text(0).toStdString();
        for (int child = 0; child < item->childCount(); ++child)
            walk(item->child(child));
    };
    for (int row = 0; row < sheet->topLevelItemCount(); ++row)
        walk(sheet->topLevelItem(row));
    EXPECT_TRUE(cut.empty()) << cut.join(", ").toStdString() << " in " << sheet->columnWidth(0) << " px";
    EXPECT_GE(sheet->viewport()->width() - sheet->header()->sectionViewportPosition(1), 60);
    EXPECT_LE(window->sheetDock()->width(), window->width() / 2);
}

// A heat source's longest name, "Temperature Dependent Heat Dissipation", is drawn whole once the sheet has widened
// for it: with the room that the row's own margins take, where the column fell a few pixels short and cut it.
TEST_F(Editor, TheSheetWidensUntilTheLongestNameIsDrawnWhole)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "heat-source-names.png");
        const Support::TempDir home;
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "heat-source-names.png")) << run.output;
        return;
    }
    window->resize(1200, 800);
    QTest::qWait(100);
    select("Supply");
    PropertySheet* sheet = window->sheet();
    sheet->expandAll();
    QTest::qWait(200);
    // The delegate draws a name inside its cell less a margin on each side, and elides what does not fit there.
    const int margins = 2 * (sheet->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, sheet) + 1);
    const QFontMetrics metrics(sheet->font());
    QStringList cut;
    bool seen = false;
    for (QTreeWidgetItemIterator row(sheet); *row; ++row) {
        // The name's cell: from where the row's indentation ends to where the values begin.
        const QRect shown = sheet->visualItemRect(*row);
        const int cell = sheet->header()->sectionViewportPosition(1) - shown.left();
        const int needed = metrics.horizontalAdvance((*row)->text(0)) + margins;
        seen = seen || (*row)->text(0) == "Temperature Dependent Heat Dissipation";
        if (shown.isValid() && needed > cell)
            cut << (*row)->text(0) + " (" + QString::number(needed) + " in " + QString::number(cell) + " px)";
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(cut.empty()) << cut.join(", ").toStdString();
    std::filesystem::create_directories(screenshotFolder());
    EXPECT_TRUE(window->grab().save(QString::fromStdString((screenshotFolder() / "heat-source-names.png").string())));
}

TEST_F(Editor, SaveAsGivesANameWithoutAnExtensionThatOfTheChosenFilterOrUnderAllKindsTheModelsOwn)
{
    // Each filter's extension, and a name that has one keeps it; under the filter of every kind, the model's own.
    const std::string all = FileMenu::applicationFileFilters().front().description;
    for (const auto& [name, filter, own, saved] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"/m/hall", all, "", "/m/hall.equipment"},
             {"/m/hall", all, ".room", "/m/hall.room"},
             {"/m/hall", "Models (*.xml)", ".room", "/m/hall.xml"},
             {"/m/hall", "Quorvane Solver version files (*.equipmentversion)", "", "/m/hall.equipmentversion"},
             {"/m/hall.xml", all, ".room", "/m/hall.xml"},
             {"/m.d/hall", "Models (*.xml)", "", "/m.d/hall.xml"},
             {"/m/hall", "no such filter", ".room", "/m/hall"}})
        EXPECT_EQ(FileMenu::withExtensionOf(name, filter, own), saved) << name << " " << filter << " " << own;

    // Through the dialog itself: the files that Open lists and Nestrel takes. Under every kind an XML model stays one.
    const QString stem = QString::fromStdString(folder / "copy");
    saveAsThroughTheDialog(*window, QString::fromStdString(all), stem);
    EXPECT_EQ(window->modelPath(), stem + ".xml") << window->lastError().toStdString();
    EXPECT_EQ(shell("xmllint --xpath 'name(/*)' '" + (folder / "copy.xml") + "'"), "0:Quorvane_Solver_Project\n");
    saveAsThroughTheDialog(*window, "Quorvane Solver files (*.equipment)", stem);
    EXPECT_EQ(window->modelPath(), stem + ".equipment") << window->lastError().toStdString();
    // Open's first filter lists the versions that Helmstead downloads as well; Save As offers no kind of those.
    QStringList openKinds, saveKinds;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            (dialog->acceptMode() == QFileDialog::AcceptOpen ? openKinds : saveKinds) = dialog->nameFilters();
            dialog->reject();
        }
    });
    look.start(50);
    window->action("Open")->trigger();
    window->action("SaveAs")->trigger();
    look.stop();
    ASSERT_FALSE(openKinds.isEmpty());
    EXPECT_TRUE(QDir::match(openKinds.front().section('(', 1).section(')', 0, 0).split(' '), "Hall_Rev1.zip"))
        << openKinds.front().toStdString();
    EXPECT_EQ(openKinds.back().toStdString(), "Versions downloaded from the model store (*.zip)");
    EXPECT_EQ(saveKinds.join(";;").toStdString(), FileMenu::dialogFilter());
    // The dialogs' first filter lists every kind of model, and not the lock file of the one open.
    ASSERT_TRUE(std::filesystem::exists(folder / "copy.equipment~"));
    const QString patterns = QString::fromStdString(all).section('(', 1).section(')', 0, 0);
    for (const auto& [file, listed] : std::vector<std::pair<QString, bool>>{{"copy.equipment", true},
                                                                           {"copy.equipmentversion", true},
                                                                           {"copy.xml", true},
                                                                           {"hall.room", true},
                                                                           {"copy.equipment~", false},
                                                                           {"copy.xml~", false}})
        EXPECT_EQ(QDir::match(patterns.split(' '), file), listed) << file.toStdString() << " under " << all;
    EXPECT_EQ(shell("unzip -tq '" + (folder / "copy.equipment") + "'").substr(0, 2), "0:");
    EXPECT_FALSE(std::filesystem::exists(folder / "copy"));
    window->newModel();
    const std::string nestrel = "KV_ORVIX_NESTREL_WAIT_SCALE=0.01 " + Support::programPath("Nestrel") + " -model '";
    EXPECT_THAT(shell(nestrel + (folder / "copy.equipment") + "' -verifyModel"), testing::StartsWith("0:"));
    // A new model under every kind is an equipment model.
    saveAsThroughTheDialog(*window, QString::fromStdString(all), QString::fromStdString(folder / "new"));
    EXPECT_EQ(window->modelPath().toStdString(), folder / "new.equipment") << window->lastError().toStdString();

    // A zipped model as the store hands it out, ".room", opens, and stays a room under every kind.
    std::filesystem::copy_file(folder / "copy.equipment", folder / "hall.room");
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.room"))) << window->lastError().toStdString();
    EXPECT_TRUE(window->tree()->findItems("CPU", Qt::MatchExactly | Qt::MatchRecursive).size() == 1);
    saveAsThroughTheDialog(*window, QString::fromStdString(all), QString::fromStdString(folder / "hall-copy"));
    EXPECT_EQ(window->modelPath().toStdString(), folder / "hall-copy.room") << window->lastError().toStdString();
    EXPECT_EQ(shell("unzip -tq '" + (folder / "hall-copy.room") + "'").substr(0, 2), "0:");
    EXPECT_FALSE(std::filesystem::exists(folder / "hall-copy.equipment"));
}

// A version as Helmstead downloads it from the model store, with its results and diagnostic data beside the model's own
// file: it opens, and the archive is never written; the model goes into a file of its own, proposed beside it.
TEST_F(Editor, AVersionArchiveOfTheModelStoreOpensAndIsSavedIntoAFileOfItsOwn)
{
    const std::string archive = folder / "Box_Rev2.zip";
    const Support::ProcessResult made = Support::run(
        {Support::pythonPath(), "-c",
         "import io, sys, zipfile\nmodel = io.BytesIO()\nwith zipfile.ZipFile(model, 'w') as z:\n"
         "    z.writestr('model.xml', open(sys.argv[2], 'rb').read())\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n    z.writestr('box.equipment', model.getvalue())\n"
         "    z.writestr('results.zip', b'')\n    z.writestr('Diagnostics/ModelVersion.json', b'{}')\n",
         archive, folder / "box.xml"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string before = Support::readFile(archive);

    ASSERT_TRUE(window->openModel(QString::fromStdString(archive))) << window->lastError().toStdString();
    EXPECT_EQ(window->tree()->findItems("CPU", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    EXPECT_TRUE(window->modelPath().isEmpty());
    EXPECT_EQ(window->modelArchive().toStdString(), archive);
    EXPECT_EQ(window->windowTitle(), "box.equipment from Box_Rev2.zip - Quorvane Solver");
    EXPECT_THAT(window->statusBar()->currentMessage().toStdString(), HasSubstr("Save puts the model into a file"));
    EXPECT_FALSE(window->saveModel(QString::fromStdString(archive)));
    EXPECT_THAT(window->lastError().toStdString(), HasSubstr("the version archive that the model came from"));

    // Save asks where, proposing the model's own file beside the archive; a name typed bare keeps its kind.
    QString proposed;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            dialog && proposed.isEmpty()) {
            proposed = dialog->selectedFiles().value(0);
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("box-copy");
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    });
    timer.start(50);
    EXPECT_TRUE(window->action("Save")->isEnabled());
    window->action("Save")->trigger();
    EXPECT_EQ(proposed.toStdString(), folder / "box.equipment");
    EXPECT_EQ(window->modelPath().toStdString(), folder / "box-copy.equipment") << window->lastError().toStdString();
    EXPECT_TRUE(window->modelArchive().isEmpty());
    EXPECT_EQ(shell("unzip -tq '" + (folder / "box-copy.equipment") + "'").substr(0, 2), "0:");
    EXPECT_TRUE(Support::readFile(archive) == before);
    // What the status bar said of the archive goes with its model.
    ASSERT_TRUE(window->openModel(QString::fromStdString(archive)));
    window->newModel();
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << window->statusBar()->currentMessage().toStdString();
}

TEST_F(EditorView, MeasuringSnapsToTheCornersNearThePointer)
{
    window->resize(1000, 700);
    QTest::qWait(50);
    window->action("measure")->trigger();
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, onTop("CPU", 0.03, 0.04));
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, onTop("CPU", 0.97, 0.02));
    EXPECT_THAT(window->statusBar()->currentMessage().toStdString(), testing::StartsWith("Distance: 0.04 m"));
}

/// A user whose library folder is not there yet.
class EditorWithoutLibrary : public EditorView {
protected:
    void SetUp() override
    {
        qputenv("KV_ORVIX_LIBRARY_FOLDER", QByteArray::fromStdString(folder / "later/library"));
        EditorView::SetUp();
    }
};

TEST_F(EditorWithoutLibrary, ListsTheShippedItemsTakesALibraryMadeLaterAndSaysWhereItemsComeFromWhole)
{
    const auto [docker, objects, results] = panel();
    window->action("ShowObjectPanel")->trigger();
    // A fresh installation's own items, with no library of the user's.
    for (const char* item : {"Components/Generic/Processor 65 W", "Components/Generic/Memory Module 5 W",
                             "Components/Generic/Voltage Regulator 3 W", "Heat Sources/Generic/Power Supply 40 W"})
        EXPECT_TRUE(objects->chooseItem(item)) << item;
    EXPECT_FALSE(objects->emptyHint()->isVisible());
    ASSERT_TRUE(objects->chooseItem("Components/Generic/Processor 65 W"));
    EXPECT_GT(results->list()->count(), 0) << "the board may own it";

    std::filesystem::create_directories(folder / "later/library/Components/Acme");
    QTest::qWait(300);
    Support::writeFile(folder / "later/library/Components/Acme/Slow CPU.xml",
                       "<Component Name='Slow CPU' Width='0.03' Height='0.008' Depth='0.03'/>");
    EXPECT_TRUE(QTest::qWaitFor([&] { return objects->chooseItem("Components/Acme/Slow CPU"); }, 5000));

    // With no item anywhere, the panel is the hint's, which shows whole: where items come from.
    auto& controller = ObjectPanel::ObjectPanelLibraryController::instance();
    controller.setSource([] { return std::vector<ObjectPanel::LibraryItem>{}; });
    controller.refresh();
    QTest::qWait(100);
    QLabel* hint = objects->emptyHint();
    ASSERT_TRUE(hint->isVisible());
    EXPECT_THAT(hint->text().toStdString(), HasSubstr(folder / "later/library"));
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << hint->width() << " wide";
    EXPECT_FALSE(objects->findChild<QTreeWidget*>("LibraryItems")->isVisible());
}

// File > New, as a newcomer's first model, with the library of a fresh installation: every shipped library item has a
// place within the test chamber, the space that is solved, and goes there in one step: a component on the board, a heat
// source in the chamber. The top of the model, beside the chamber, is offered for none. An item chosen before is placed
// anew in the new model at once. The model then checks as the solver does, and the chamber counts every item's power.
TEST_F(EditorWithoutLibrary, ANewModelTakesEveryShippedLibraryItemWithinItsChamber)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "new-model.png");
        const Support::ProcessResult run = Support::runUnderXvfb();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "new-model.png")) << run.output;
        return;
    }
    const auto [docker, objects, results] = panel();
    window->action("ShowObjectPanel")->trigger();
    ASSERT_TRUE(objects->chooseItem("Components/Generic/Processor 65 W"));
    window->newModel();
    const auto owners = [&] {
        QStringList names;
        for (const EntityModel::Entity* owner : results->entities())
            names << EntityTree::displayText(*owner);
        return names.join(", ").toStdString();
    };
    EXPECT_EQ(owners(), "Board") << "the owners of the new model, on its board alone";
    const auto ownerOf = [&](const char* name) {
        const auto rows = window->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return rows.size() == 1
                   ? EntityTree::displayText(*window->tree()->entityOf(rows.front())->getOwnerEntity()).toStdString()
                   : std::to_string(rows.size()) + " rows";
    };
    for (const auto& [path, owner] : {std::pair{"Components/Generic/Processor 65 W", "Board"},
                                      {"Components/Generic/Memory Module 5 W", "Board"},
                                      {"Components/Generic/Voltage Regulator 3 W", "Board"},
                                      {"Heat Sources/Generic/Power Supply 40 W", "Test Chamber"}}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(objects->chooseItem(path));
        ASSERT_GT(results->list()->count(), 0);
        EXPECT_THAT(owners(), testing::Not(HasSubstr("Quorvane Solver Project")));
        results->list()->setCurrentRow(0);
        const std::size_t steps = window->model()->undoStack().getUndoStackSize();
        objects->findChild<QPushButton*>("AddItem")->click();
        const QString name = QString(path).section('/', -1);
        EXPECT_EQ(ownerOf(name.toUtf8().constData()), std::string(owner)) << objects->lastError().toStdString();
        EXPECT_EQ(window->model()->undoStack().getUndoStackSize(), steps + 1);
    }
    // The processor is drawn standing on the board, not at the chamber's corner inside the supply.
    EXPECT_NEAR(item("Processor 65 W").bound.getLow().y, item("Board").bound.getHigh().y, 1e-9);
    EXPECT_GT(item("Processor 65 W").bound.getLow().x, 0.1);
    select("Processor 65 W");
    window->resize(1200, 800);
    QTest::qWait(200);
    std::filesystem::create_directories(screenshotFolder());
    ASSERT_TRUE(window->grab().save(QString::fromStdString((screenshotFolder() / "new-model.png").string())));

    const std::string saved = folder / "first.equipment";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    window->newModel(); // lets go of its lock
    EXPECT_EQ(shell("unzip -p '" + saved +
                    "' model.xml | xmllint --xpath "
                    "'string(//Test_Chamber/Simulation_Results/Total_Power | //Test_Chamber/Total_Power)' -"),
              "0:113 W\n");
    EXPECT_THAT(shell("KV_ORVIX_NESTREL_WAIT_SCALE=0.01 " + Support::programPath("Nestrel") + " -model '" + saved +
                      "' -verifyModel"),
                testing::StartsWith("0:"));
}

// The help's first model: File > New, the processor onto the board and the supply into the chamber. Nothing moves its
// air and nothing radiates, so the processor's 65 W from its 33 cm² would lie some 2,000 K above the air: the check
// says so, with what to do, as the solver does (it said "No problems were found.", and the solve swung at 800 °C and
// gave another answer on two processes). "Valid Object(s)" offers the supply no place in the processor, which is a
// thirtieth of its size; where a file puts it there, the check refuses it by name, as the solver does (it solved it,
// heating the air around the processor, whose unsettled outflow carried 349 W for the 105 W put in).
TEST_F(EditorWithoutLibrary, TheHelpsFirstModelIsWarnedOfItsStillAirAndASupplyGoesOnlyWhereItFits)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "first-model-checked.png");
        const Support::ProcessResult run = Support::runUnderXvfb();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "first-model-checked.png")) << run.output;
        return;
    }
    const auto [docker, objects, results] = panel();
    window->action("New")->trigger();
    window->action("ShowObjectPanel")->trigger();
    const auto owners = [&] {
        QStringList names;
        for (const EntityModel::Entity* owner : results->entities())
            names << EntityTree::displayText(*owner);
        return names;
    };
    const auto add = [&](const char* path, const QString& owner) {
        ASSERT_TRUE(objects->chooseItem(path));
        const int row = owners().indexOf(owner);
        ASSERT_GE(row, 0) << owners().join(", ").toStdString();
        results->list()->setCurrentRow(row);
        QTest::mouseClick(objects->findChild<QPushButton*>("AddItem"), Qt::LeftButton);
        EXPECT_TRUE(objects->lastError().isEmpty()) << objects->lastError().toStdString();
    };
    add("Components/Generic/Processor 65 W", "Board");
    ASSERT_TRUE(objects->chooseItem("Heat Sources/Generic/Power Supply 40 W"));
    EXPECT_EQ(owners().join(", ").toStdString(), "Test Chamber, Board");
    add("Heat Sources/Generic/Power Supply 40 W", "Test Chamber");

    window->action("CheckModel")->trigger();
    EXPECT_TRUE(findingRows("Critical").empty()) << findingRows("Critical").join("\n").toStdString();
    const QStringList warnings = findingRows("Warning");
    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    const std::string warning = warnings.front().toStdString();
    EXPECT_THAT(warning, testing::StartsWith("Processor 65 W: only still air can take its 65 W: nothing moves the "
                                             "air, nothing of a given temperature takes the heat, and the Radiation "
                                             "Model is None."));
    // 65 W over the box's 2 (0.0375² + 2 x 0.0375 x 0.003) m², at 10 W/(m² K)
    EXPECT_THAT(warning, HasSubstr("some 20000 W/m²"));
    EXPECT_THAT(warning, HasSubstr("some 2000 K above the air"));
    // The remedy that it offers first is one that the editor has: its Object Panel offers no fan and no heat sink.
    EXPECT_THAT(warning, HasSubstr("Give its heat a way out: radiation, which the Solution Control's Radiation Model "
                                   "Full turns on, or, where the model can hold them, a fan that blows over it"));
    for (const ObjectPanel::LibraryItem& item : ObjectPanel::ObjectPanelLibraryController::instance().items())
        EXPECT_THAT(item.type.toStdString(), testing::AnyOf("Component", "Heat Source"))
            << item.libraryPath.toStdString();
    window->resize(1200, 800);
    QTest::qWait(200);
    std::filesystem::create_directories(screenshotFolder());
    ASSERT_TRUE(
        window->grab().save(QString::fromStdString((screenshotFolder() / "first-model-checked.png").string())));

    // Saved as the help says, the solver's check says the same before it solves.
    const std::string saved = folder / "new-box.equipment";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(saved))) << window->lastError().toStdString();
    window->newModel(); // lets go of its lock
    const std::string verify = shell("KV_ORVIX_NESTREL_WAIT_SCALE=0.01 " + Support::programPath("Nestrel") +
                                     " -model '" + saved + "' -verifyModel");
    EXPECT_THAT(verify, testing::StartsWith("0:"));
    EXPECT_THAT(verify, HasSubstr(warnings.front().section(": ", 1).toStdString()));

    // The remedy, as a user takes it: the Solution Control chosen in the tree, its Radiation Model set to Full in the
    // sheet. The check then finds nothing, and the solve converges (it swung for good before, by 259 K).
    ASSERT_TRUE(window->openModel(QString::fromStdString(saved)));
    const auto control = window->tree()->findItems("Solution Control", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(control.size(), 1);
    window->tree()->setCurrentItem(control.front());
    ASSERT_TRUE(window->sheet()->editValue(EntityModel::AttributePath("Heat Radiation.Radiation Model"), "Full"))
        << window->lastError().toStdString();
    window->action("CheckModel")->trigger();
    EXPECT_TRUE(findingRows("Critical").empty()) << findingRows("Critical").join("\n").toStdString();
    EXPECT_TRUE(findingRows("Warning").empty()) << findingRows("Warning").join("\n").toStdString();
    const std::string radiating = folder / "new-box-radiating.equipment";
    ASSERT_TRUE(window->saveModel(QString::fromStdString(radiating))) << window->lastError().toStdString();
    window->newModel();
    const std::string solve = shell("KV_ORVIX_NESTREL_WAIT_SCALE=0.01 " + Support::programPath("Nestrel") +
                                    " -model '" + radiating + "'");
    EXPECT_THAT(solve, testing::StartsWith("0:"));
    EXPECT_THAT(solve, testing::Not(HasSubstr("Warning:"))) << solve;
    EXPECT_EQ(shell("unzip -p '" + radiating +
                    "' model.xml | xmllint --xpath 'string(//Solution_Control/Simulation_Results/Solve_Status)' -"),
              "0:Converged\n");

    // A supply that a file puts in the processor reaches out of it: refused, by the editor and the solver alike.
    const auto nested = [](const std::string& name) {
        return "<Quorvane_Solver_Project><Solution_Control/>"
               "<Test_Chamber Name='Test Chamber' Width='0.5' Height='0.3' Depth='0.5'><Wall Side_Type='Open'/>"
               "<PCB Name='Board' X_Location='0.15' Y_Location='0.1' Z_Location='0.15' Width='0.2' Depth='0.2'>"
               "<Component Name='" + name + "' Width='0.0375' Height='0.003' Depth='0.0375' "
               "Thermal_Design_Power='65'><Heat_Source Name='Power Supply 40 W' Width='0.1' Height='0.04' "
               "Depth='0.15' Heat_Dissipated='40'/></Component></PCB></Test_Chamber></Quorvane_Solver_Project>";
    };
    Support::writeFile(folder / "nested.xml", nested("Processor 65 W"));
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "nested.xml")));
    window->action("CheckModel")->trigger();
    const QStringList critical = findingRows("Critical");
    ASSERT_EQ(critical.size(), 1) << critical.join("\n").toStdString();
    EXPECT_EQ(critical.front().toStdString(),
              "Power Supply 40 W: it reaches out of Component \"Processor 65 W\", which holds it and whose heat it "
              "gives off: it is 0.1 x 0.04 x 0.15 m, and Component \"Processor 65 W\" is 0.0375 x 0.003 x 0.0375 m. "
              "Make it fit within Component \"Processor 65 W\", or move it to the space around.");
    Support::writeFile(folder / "nested-copy.xml", nested("Processor 65 W"));
    const std::string refused = shell("KV_ORVIX_NESTREL_WAIT_SCALE=0.01 " + Support::programPath("Nestrel") +
                                      " -model '" + folder / "nested-copy.xml" + "'");
    EXPECT_THAT(refused, testing::StartsWith("113:"));
    EXPECT_THAT(refused, HasSubstr(critical.front().section(": ", 1).toStdString()));
    // A hot spot within the processor is its own, and passes.
    std::string within = nested("Processor 65 W");
    const std::string supplySize = "Width='0.1' Height='0.04' Depth='0.15'";
    within.replace(within.find(supplySize), supplySize.size(), "Width='0.01' Height='0.001' Depth='0.01'");
    Support::writeFile(folder / "within.xml", within);
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "within.xml")));
    window->action("CheckModel")->trigger();
    EXPECT_TRUE(findingRows("Critical").empty()) << findingRows("Critical").join("\n").toStdString();
}

// Items added one after another each go to a free place: the components side by side on the board, row after row
// from its corner, also on a board that stands on its edge, and the supplies side by side on the chamber's floor. What
// no longer fits stays at the corner.
TEST_F(EditorWithoutLibrary, ItemsAddedInARowEachGoWhereNothingElseIs)
{
    if (!Support::underXvfb()) {
        for (const char* file : {"added-in-a-row.png", "added-on-an-edge.png"})
            std::filesystem::remove(screenshotFolder() / file);
        const Support::ProcessResult run = Support::runUnderXvfb();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const char* file : {"added-in-a-row.png", "added-on-an-edge.png"})
            EXPECT_TRUE(Support::isPng(screenshotFolder() / file)) << run.output;
        return;
    }
    const auto [docker, objects, results] = panel();
    window->action("ShowObjectPanel")->trigger();
    const std::vector<std::pair<const char*, const char*>> added{
        {"Components/Generic/Processor 65 W", "Board"},
        {"Components/Generic/Processor 65 W", "Board"},
        {"Components/Generic/Memory Module 5 W", "Board"},
        {"Components/Generic/Voltage Regulator 3 W", "Board"},
        {"Components/Generic/Voltage Regulator 3 W", "Board"},
        {"Heat Sources/Generic/Power Supply 40 W", "Test Chamber"},
        {"Heat Sources/Generic/Power Supply 40 W", "Test Chamber"}};
    const auto add = [&](const char* path, const char* owner) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(objects->chooseItem(path));
        const auto owners = results->entities();
        const auto at = std::ranges::find_if(
            owners, [&](const EntityModel::Entity* entity) { return EntityTree::displayText(*entity) == owner; });
        ASSERT_NE(at, owners.end());
        results->list()->setCurrentRow(int(at - owners.begin()));
        const std::size_t steps = window->model()->undoStack().getUndoStackSize();
        ASSERT_NE(objects->addChosenItem(), nullptr) << objects->lastError().toStdString();
        EXPECT_EQ(window->model()->undoStack().getUndoStackSize(), steps + 1);
    };
    const auto shoot = [&](const char* file) {
        window->resize(1200, 800);
        QTest::qWait(200);
        std::filesystem::create_directories(screenshotFolder());
        ASSERT_TRUE(window->grab().save(QString::fromStdString((screenshotFolder() / file).string())));
    };
    std::vector<const GraphicalView::Shape3DGenerator::Item*> placed;
    // On the board as the new model has it, turned a quarter about the vertical, which the places follow, and stood
    // on its edge, its components to the side.
    using Turn = std::vector<std::pair<const char*, const char*>>;
    const std::vector<std::pair<const char*, Turn>> turns{
        {"on its edge", {{"Rotation_Mechanism", "Ordered"}, {"Angle_1", "90 deg"}, {"Angle_2", "180 deg"}}},
        {"turned", {{"Angle", "90 deg"}}},
        {"flat", {{"Angle", "0 deg"}}}};
    for (const auto& [turn, values] : turns) {
        SCOPED_TRACE(turn);
        window->newModel();
        for (const auto& [name, value] : values)
            EntityModel::EntityEditor::setValue(
                select("Board"), EntityModel::AttributePath("Placement") / EntityModel::AttributePath(name), value);
        for (const auto& [path, owner] : added)
            add(path, owner);
        placed.clear();
        for (const auto& shape : window->shapeGenerator()->items())
            if (shape.type == "Component" || shape.type == "Heat Source")
                placed.push_back(&shape);
        ASSERT_EQ(placed.size(), added.size());
        const CFDGeometry::Box board = item("Board").bound.box();
        // The board's thickness runs along its normal; a component stands on one face and within the other two sizes.
        int normal = 0;
        for (const int axis : {1, 2})
            if (board.width(axis) < board.width(normal))
                normal = axis;
        for (std::size_t one = 0; one < placed.size(); ++one) {
            const CFDGeometry::Box box = placed[one]->bound.box();
            const std::string name = EntityTree::displayText(*placed[one]->entity).toStdString();
            if (placed[one]->type == "Component") {
                EXPECT_TRUE(std::abs(box.min[normal] - board.max[normal]) < 1e-9 ||
                            std::abs(box.max[normal] - board.min[normal]) < 1e-9)
                    << name << " stands on no face of the board";
                for (const int axis : {0, 1, 2})
                    EXPECT_TRUE(axis == normal || (box.min[axis] >= board.min[axis] - 1e-9 &&
                                                   box.max[axis] <= board.max[axis] + 1e-9))
                        << name << " lies off the board along axis " << axis;
            }
            for (std::size_t other = one + 1; other < placed.size(); ++other)
                EXPECT_FALSE(box.overlaps(placed[other]->bound.box()))
                    << name << " and " << EntityTree::displayText(*placed[other]->entity).toStdString();
        }
        window->action("CheckModel")->trigger();
        EXPECT_TRUE(findingRows("Critical").empty()) << findingRows("Critical").join("\n").toStdString();
        if (std::string(turn) == "on its edge")
            shoot("added-on-an-edge.png");
    }
    const CFDGeometry::Box board = item("Board").bound.box();
    // The first stays at the board's corner, where it went before; the second goes beside it.
    EXPECT_NEAR(placed[0]->bound.getLow().x, board.min.x, 1e-9);
    EXPECT_NEAR(placed[1]->bound.getLow().x, placed[0]->bound.getHigh().x, 1e-9);
    shoot("added-in-a-row.png");

    // Undone, the last supply goes whole, its place with it; added again, it goes where it went.
    const CFDGeometry::Box last = placed.back()->bound.box();
    window->action("Undo")->trigger();
    add("Heat Sources/Generic/Power Supply 40 W", "Test Chamber");
    std::vector<CFDGeometry::Box> supplies;
    for (const auto& shape : window->shapeGenerator()->items())
        if (shape.type == "Heat Source")
            supplies.push_back(shape.bound.box());
    ASSERT_EQ(supplies.size(), 2u);
    EXPECT_EQ(supplies.back().min, last.min);
}

} // namespace

namespace {

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("QuorvaneSolver")).parent_path().parent_path() /
           "test-output/EquipmentEditor";
}

// The window drawn on a real X server, the view by Mesa's GL; the test starts itself again under Xvfb to take the
// picture.
TEST_F(Editor, ScreenshotOfTheTreeTheSheetAndTheViewUnderAVirtualDisplay)
{
    if (Support::underXvfb()) {
        // At first start, with no layout kept, the window takes most of the screen.
        EXPECT_GE(window->width(), 1000);
        EXPECT_GE(window->height(), 700);
        select("CPU");
        window->resize(1200, 800);
        QTest::qWait(200);
        std::filesystem::create_directories(screenshotFolder());
        const QString file = QString::fromStdString((screenshotFolder() / "window.png").string());
        ASSERT_TRUE(window->grab().save(file)) << file.toStdString();
        // Mesa drew the model: the processor's top in its own colour, the selection's, where the view puts it.
        const QImage view = window->view()->grabFramebuffer();
        const auto* cpu = &select("CPU");
        for (const auto& shape : window->shapeGenerator()->items())
            if (shape.entity == cpu) {
                const Geometry::Bound& bound = shape.bound;
                const QPoint top = window->view()
                                       ->pixelOf(QVector3D(float(bound.getCentre().x), float(bound.getHigh().y),
                                                           float(bound.getCentre().z)))
                                       .toPoint();
                const QColor colour = view.pixelColor(top * view.devicePixelRatio());
                EXPECT_GT(colour.red(), 200) << top.x() << "," << top.y();
                EXPECT_LT(colour.blue(), 120) << top.x() << "," << top.y();
            }
        // The data hall after the box: framed whole, a cabinet's values in sight.
        std::filesystem::copy_file(Support::sourcePath("examples/data-hall.xml"), folder / "hall.xml");
        ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.xml")));
        select("A01");
        QTest::qWait(200);
        EXPECT_TRUE(framesTheModel(*window));
        EXPECT_GE(window->sheet()->viewport()->width() - window->sheet()->header()->sectionViewportPosition(1), 60);
        ASSERT_TRUE(window->grab().save(QString::fromStdString((screenshotFolder() / "data-hall.png").string())));
        // The docks as the user left them come back: kept on close, put back at the next start.
        window->resizeDocks({window->sheetDock()}, {520}, Qt::Horizontal);
        QTest::qWait(50);
        const int left = window->sheetDock()->width();
        ASSERT_TRUE(window->close());
        window->show();
        window->resizeDocks({window->sheetDock()}, {300}, Qt::Horizontal);
        QTest::qWait(50);
        ASSERT_NE(window->sheetDock()->width(), left);
        window->restoreLayout();
        QTest::qWait(50);
        EXPECT_EQ(window->sheetDock()->width(), left);
        return;
    }
    const Support::TempDir home;
    std::filesystem::remove(screenshotFolder() / "window.png");
    std::filesystem::remove(screenshotFolder() / "data-hall.png");
    const Support::ProcessResult run = Support::runUnderXvfb({"XDG_CONFIG_HOME=" + home / "config"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Support::isPng(screenshotFolder() / "window.png")) << run.output;
    EXPECT_TRUE(Support::isPng(screenshotFolder() / "data-hall.png")) << run.output;
}

} // namespace

// Grilles lie in the top face of the raised floor. Seen from above, each is drawn whole in its own colour, not
// speckled with the floor's where the two faces meet at one depth.
TEST_F(Editor, FlatShapesOnASolidAreDrawnWholeUnderAVirtualDisplay)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "grilles-from-above.png");
        const Support::ProcessResult run = Support::runUnderXvfb();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "grilles-from-above.png"));
        return;
    }
    std::filesystem::copy_file(Support::sourcePath("examples/data-hall.xml"), folder / "hall.xml");
    ASSERT_TRUE(window->openModel(QString::fromStdString(folder / "hall.xml")));
    window->resize(1200, 800);
    // The grilles chosen, so that they are drawn in the selection's yellow, which the floor is not.
    EntityModel::Entities grilles;
    for (const auto& shape : window->shapeGenerator()->items())
        if (shape.type == "Floor Grille")
            grilles.push_back(shape.entity);
    ASSERT_EQ(grilles.size(), 20u);
    window->tree()->selectEntities(grilles);
    window->view()->lookFrom(0, 90);
    QTest::qWait(300);
    const QImage view = window->view()->grabFramebuffer();
    int points = 0, hidden = 0;
    for (const auto& shape : window->shapeGenerator()->items()) {
        if (shape.type != "Floor Grille")
            continue;
        const auto low = shape.bound.getLow(), size = shape.bound.getSize();
        for (double across = 0.1; across < 0.95; across += 0.1)
            for (double along = 0.1; along < 0.95; along += 0.1) {
                const QPoint pixel = window->view()
                                         ->pixelOf(QVector3D(float(low.x + across * size.x),
                                                             float(shape.bound.getHigh().y),
                                                             float(low.z + along * size.z)))
                                         .toPoint() *
                                     view.devicePixelRatio();
                const QColor colour = view.pixelColor(pixel);
                ++points;
                hidden += !(colour.red() > 200 && colour.green() > 150 && colour.blue() < 100);
            }
    }
    EXPECT_EQ(hidden, 0) << "of " << points << " points of the grilles";
    std::filesystem::create_directories(screenshotFolder());
    EXPECT_TRUE(view.save(QString::fromStdString((screenshotFolder() / "grilles-from-above.png").string())));
}

// Help > Quorvane Solver Help, and F1, open the page that the build ships beside the program; About follows it.
TEST_F(Editor, HelpOpensTheShippedPageOfTheProgram)
{
    const std::filesystem::path shot = screenshotFolder() / "help.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(shot);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(shot));
        return;
    }
    QMenu* menu = window->findChild<QMenu*>("HelpMenu");
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(entries, QStringList({"Quorvane Solver &Help", "-", "&About Quorvane Solver"}));
    {
        Support::OpenedHelpPage opened;
        window->action("Help")->trigger();
        EXPECT_TRUE(Support::isShippedHelpPage(opened.file(), "QuorvaneSolver/QuorvaneSolver.html")) << opened.file();
    }
    Support::OpenedHelpPage opened;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_TRUE(Support::isShippedHelpPage(opened.file(), "QuorvaneSolver/QuorvaneSolver.html")) << opened.file();
    EXPECT_EQ(window->findChild<QMessageBox*>("AboutBox"), nullptr) << "F1 is help, not About";
    Support::expectSoundHelpPage(opened.file());
    opened.browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opened.browser));
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(opened.browser.grab().save(QString::fromStdString(shot.string())));
}
