// The devices tab: its tree, menu, property sheet and time plots, driven through their widgets.

#include "ModalDriver.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/MultiViewPanel.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/SearchBar.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/Views/DeviceEntityMenu.h"
#include "Gateway/Views/DeviceTimeCurveView.h"
#include "Gateway/Views/DevicesView.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>

using namespace Gateway;
using namespace EntityModel;
using testing::HasSubstr;

namespace {

/// What the views read of the server's devices, in definitions of the test's own.
constexpr std::string_view deviceDefinitions = R"(<Definitions version="1">
    <entity name="Gateway Project"> <text name="Name"/>
      <list name="Devices" of="Device"/> <list name="Device Groups" of="Device Group"/> </entity>
    <entity name="Device"> <text name="Name"/> <choice name="Device Type" of="Server, Sensor"/>
      <list name="Measured Curves" of="Measured Curve"/> </entity>
    <entity name="Device Group"> <text name="Name"/> <choice name="Group Type" of="Rack, Room"/>
      <list name="Members" of="Device"/> </entity>
    <entity name="Measured Curve"> <text name="Name"/> <text name="Unit Type"/>
      <curve name="Value Curve" x="h" unit="C"/> </entity>
    <entity name="Data Source Record"> <text name="Name"/> </entity>
  </Definitions>)";

class Devices : public testing::Test {
protected:
    void SetUp() override
    {
        Support::writeFile(folder / "Devices.xml", deviceDefinitions);
        factory = std::make_unique<DataFactory>(folder / "Devices.xml");
        EntityEditor::initialise(factory.get());
    }
    void TearDown() override { EntityEditor::initialise(nullptr); }

    /// A device with curves of the names, each with points at those hours.
    Entity& addDevice(Entity& project, const std::string& name,
                      const std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>>& curves,
                      const std::string& id = {})
    {
        Entity& device = EntityEditor::createEntity(TypeRef("Device"), project, TypeRef("Devices"), name);
        if (!id.empty())
            device.setID(id);
        for (const auto& [quantity, points] : curves) {
            Entity& curve = EntityEditor::createEntity(TypeRef("Measured Curve"), device, {}, quantity);
            Curve values;
            for (const auto& [hours, value] : points)
                values.push_back({hours * 3600, value});
            curve[AttributePath(TypeRef("Value Curve"))].setCurve(values);
        }
        return device;
    }
    EntityPtr project() { return factory->createNewEntity(TypeRef("Gateway Project"), "Gateway"); }
    std::string listOf(const Entities& entities) { return EntitySaver(*factory).toXml(entities); }

    Support::TempDir folder;
    std::unique_ptr<DataFactory> factory;
};

std::vector<std::pair<double, double>> hourly(double from, double to)
{
    std::vector<std::pair<double, double>> points;
    for (double hour = from; hour <= to + 1e-9; hour += 0.5)
        points.push_back({hour, 20 + hour - from});
    return points;
}

TEST_F(Devices, TimeWindowChoosesItsZoomAndPansWithinTheData)
{
    struct Case {
        double span;
        int level;
        double width;
    };
    EntityPtr gateway = project();
    const double end = 480000;
    for (const Case& c : {Case{30, 5, 24}, Case{4, 2, 3}, Case{2, 1, 1}, Case{0.5, 1, 1}}) {
        Entity& device = addDevice(*gateway, "Rack", {{"Inlet", hourly(end - c.span, end)}});
        DeviceTimeCurveView view(nullptr, "Inlet");
        view.showMultipleEntities({&device});
        EXPECT_EQ(view.zoomLevel(), c.level) << c.span;
        EXPECT_EQ(view.xInterval(), std::make_pair(end - c.width, end)) << c.span;
        EXPECT_EQ(view.zoomInButton()->isEnabled(), c.level != 1);
        EXPECT_TRUE(view.zoomOutButton()->isEnabled());
        EXPECT_EQ(view.panLeftButton()->isEnabled(), true);
        EXPECT_FALSE(view.panRightButton()->isEnabled());
        EXPECT_EQ(view.getName(), "Inlet Plot");
    }

    // 30 hours of data in a 24 hour window: "<" stops at the oldest point, ">" comes back to the newest.
    Entity& device = addDevice(*gateway, "Rack", {{"Inlet", hourly(end - 30, end)}});
    DeviceTimeCurveView view(nullptr, "Inlet");
    view.showMultipleEntities({&device});
    view.panLeftButton()->click();
    EXPECT_EQ(view.panOffset(), -24);
    view.panLeftButton()->click();
    EXPECT_EQ(view.panOffset(), -30);
    EXPECT_FALSE(view.panLeftButton()->isEnabled());
    EXPECT_TRUE(view.panRightButton()->isEnabled());
    view.zoomOutButton()->click();
    EXPECT_EQ(view.zoomLevel(), 6);
    EXPECT_EQ(view.panOffset(), -30) << "zoom keeps the pan";
    EXPECT_EQ(view.xInterval(), std::make_pair(end - 30 - 48, end - 30));
    view.panRightButton()->click();
    EXPECT_EQ(view.panOffset(), 0);
    EXPECT_FALSE(view.panRightButton()->isEnabled());
    for (int i = 0; i < 12; ++i)
        view.zoomOutButton()->click();
    EXPECT_EQ(view.zoomLevel(), 11);
    EXPECT_FALSE(view.zoomOutButton()->isEnabled());
}

TEST_F(Devices, PlotsShowAtMostAHundredCurvesAndDiscreteQuantitiesAsSteps)
{
    EntityPtr gateway = project();
    Entities devices;
    for (int i = 0; i < 101; ++i)
        devices.push_back(
            &addDevice(*gateway, fmt::format("D{}", i), {{"Inlet", {{1, 1}, {2, 2}}}, {"Fan", {{1, 1}}}}));
    DeviceTimeCurveView view(nullptr, "Inlet");
    view.showMultipleEntities(devices);
    EXPECT_EQ(view.curveCount(), 100u);
    EXPECT_TRUE(view.canView(*devices[0]));
    EXPECT_FALSE(view.canView(*gateway));

    Entity& state = addDevice(*gateway, "CRAC", {{"State", {{1, 1}, {2, 2}, {3, 1}}}});
    Entity* curve = state.getChildren().front();
    curve->setValue(TypeRef("Unit Type"), "TYPES: Off,On");
    DeviceTimeCurveView discrete(nullptr, "State");
    discrete.showMultipleEntities({&state});
    EXPECT_EQ(discrete.discreteNames(), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(discrete.yInterval(), std::make_pair(1.0, 2.0));
    EXPECT_TRUE(discrete.drawsSteps(0));
    curve->setValue(TypeRef("Unit Type"), "TYPES:");
    discrete.showMultipleEntities({&state});
    EXPECT_TRUE(discrete.discreteNames().empty());
    EXPECT_FALSE(discrete.drawsSteps(0));
}

TEST_F(Devices, ExportedTableHoldsEveryPointAtItsTime)
{
    EntityPtr gateway = project();
    Entity& a = addDevice(*gateway, "Rack A", {{"Inlet", {{100, 20}, {101, 21}, {102, 22}}}});
    Entity& b = addDevice(*gateway, "Rack B", {{"Inlet", {{100.5, 30}, {101, 31}, {103, 33}, {104, 34}}}});
    DeviceTimeCurveView view(nullptr, "Inlet");
    view.showMultipleEntities({&a, &b});
    // Exported from the plot's title row in the panel, through the file dialog.
    DavoroDED::MultiViewPanel panel;
    panel.addView(&view);
    auto* exportButton = panel.findChild<QAbstractButton*>("ExportTable");
    ASSERT_NE(exportButton, nullptr);
    const auto exportTo = [&](const std::string& path) {
        whenModal<QFileDialog>([path](QFileDialog* dialog) {
            auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
            line->setText(QString::fromStdString(path));
            QTest::keyClick(line, Qt::Key_Return);
        });
        exportButton->click();
    };
    const std::string path = folder / "inlet.csv";
    exportTo(path);
    // Python reads the dates and values back; every point must stand at its own time under its own curve.
    const std::string judge = R"(
import csv, sys, datetime
rows = list(csv.reader(open(sys.argv[1], newline='')))
assert rows[0] == ['Date', 'Rack A C', 'Rack B C'], rows[0]
points = {1: [], 2: []}
for row in rows[1:]:
    t = datetime.datetime.strptime(row[0], '%d/%m/%Y %H:%M').replace(tzinfo=datetime.timezone.utc)
    hours = t.timestamp() / 3600
    for column in (1, 2):
        if row[column]:
            points[column].append((hours, float(row[column])))
print(points[1]); print(points[2])
)";
    const Support::ProcessResult read = Support::run({Support::pythonPath(), "-c", judge, path});
    EXPECT_EQ(read.output, "[(100.0, 20.0), (101.0, 21.0), (102.0, 22.0)]\n"
                           "[(100.5, 30.0), (101.0, 31.0), (103.0, 33.0), (104.0, 34.0)]\n");

    // A file that cannot be written is said so, and the table written before stays.
    Support::writeFile(folder / "plain", "");
    QStringList shown;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        shown << box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    exportTo(folder / "plain/inlet.csv");
    EXPECT_EQ(shown, QStringList{"Export failed"});
    EXPECT_EQ(Support::run({Support::pythonPath(), "-c", judge, path}).output, read.output);
}

TEST_F(Devices, MenuOffersWhatTheEntityAllowsAndSendsItsID)
{
    EntityPtr gateway = project();
    Entity& device = addDevice(*gateway, "Rack", {}, "D-7");
    Entity& group = EntityEditor::createEntity(TypeRef("Device Group"), *gateway, {}, "Row 1");
    QWidget parent;
    DeviceEntityMenu menu(&parent, factory.get());
    const auto texts = [&] {
        QStringList shown;
        for (const QAction* action : menu.actions())
            shown << (action->isSeparator() ? QString("-") : action->text());
        return shown;
    };
    struct Case {
        const Entity* entity;
        QStringList texts;
    };
    for (const Case& c :
         {Case{&device, {"Add to New Group...", "Export...", "Reload from Model Store...", "-", "Delete"}},
          Case{&group, {"Add to New Group...", "Export...", "Reload from Model Store...", "Import...", "-", "Delete"}},
          Case{gateway.get(), {"-", "Delete"}}, Case{nullptr, {}}}) {
        menu.fill(c.entity);
        EXPECT_EQ(texts(), c.texts);
    }
    menu.fill(&device);
    EXPECT_EQ(menu.actions().back()->shortcut(), QKeySequence(QKeySequence::Delete));
    QSignalSpy reload(&menu, &DeviceEntityMenu::reloadFromModelStore);
    menu.slot_reloadFromModelStore();
    ASSERT_EQ(reload.size(), 1);
    EXPECT_EQ(reload[0][0].toString(), "D-7");

    // A cancelled group dialog sends nothing; an accepted one the saved group.
    QSignalSpy grouped(&menu, &DeviceEntityMenu::createNewGroup);
    whenModal<QDialog>([](QDialog* dialog) { dialog->reject(); });
    menu.slot_group();
    EXPECT_EQ(grouped.size(), 0);
    whenModal<QDialog>([](QDialog* dialog) { dialog->accept(); });
    menu.slot_group();
    ASSERT_EQ(grouped.size(), 1);
    const std::vector<EntityPtr> sent = EntityLoader(*factory).parseModels(grouped[0][0].toString().toStdString());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]->is(TypeRef("Device Group")));

    // Three files chosen give three imports into the same group, in the dialog's order.
    menu.fill(&group);
    QStringList files;
    for (const char* name : {"a.gateway", "b.gateway", "c.gateway"}) {
        Support::writeFile(folder / name, "<x/>");
        files << QString::fromStdString(folder / name);
    }
    QSignalSpy imports(&menu, &DeviceEntityMenu::importFile);
    // A file whose import fails is reported, and the others are still imported under the wait cursor.
    QList<bool> waiting;
    QObject::connect(&menu, &DeviceEntityMenu::importFile, [&](const QString&, const QString& file) {
        const QCursor* cursor = QApplication::overrideCursor();
        waiting << (cursor && cursor->shape() == Qt::WaitCursor);
        if (file.endsWith("b.gateway"))
            throw std::runtime_error("b.gateway holds no devices");
    });
    QStringList reported;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(folder.path()));
        auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
        line->setText("\"a.gateway\" \"b.gateway\" \"c.gateway\"");
        whenModal<QMessageBox>([&](QMessageBox* box) {
            reported << box->windowTitle() + ": " + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::keyClick(line, Qt::Key_Return);
    });
    menu.slot_import();
    EXPECT_EQ(reported, (QStringList{"Failed to import file: b.gateway holds no devices"}));
    EXPECT_EQ(waiting, (QList<bool>{true, true, true}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(imports.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(imports[i][0].toString().toStdString(), group.getID());
        EXPECT_EQ(imports[i][1].toString(), files[i]);
    }
}

TEST_F(Devices, ListsAreCoalescedShownOnlyWhenVisibleAndKeepTheSelection)
{
    EntityPtr gateway = project();
    addDevice(*gateway, "Rack A", {{"Inlet", hourly(10, 20)}, {"Outlet", hourly(10, 20)}}, "A");
    addDevice(*gateway, "Rack B", {{"Inlet", hourly(10, 20)}}, "B");
    Entity& row = EntityEditor::createEntity(TypeRef("Device Group"), *gateway, TypeRef("Device Groups"), "Row 1");
    row.setID("G");
    EntityEditor::createEntity(TypeRef("Device"), row, TypeRef("Members"), "Fan tray");
    EntityPtr other = factory->createNewEntity(TypeRef("Data Source Record"), "Hidden");
    const QString first = QString::fromStdString(listOf({gateway.get(), other.get()}));

    DevicesView view(nullptr, factory.get());
    EXPECT_TRUE(view.isWaitingForResponse());
    view.slot_receivedDeviceList(first);
    QTest::qWait(700);
    EXPECT_EQ(view.repopulations(), 0) << "hidden: nothing is loaded";
    view.show();
    QTest::qWait(700);
    ASSERT_EQ(view.repopulations(), 1);
    EXPECT_FALSE(view.isWaitingForResponse());
    EXPECT_EQ(view.tree()->topLevelItemCount(), 3) << "the other top-level entity is not shown";

    // Two devices sharing a quantity: one plot of it with both, and one of the other quantity.
    view.tree()->selectEntities({view.findEntity("A"), view.findEntity("B")});
    ASSERT_EQ(view.curveViews().size(), 2u);
    EXPECT_EQ(view.curveViews().at("Inlet")->curveCount(), 2u);
    EXPECT_EQ(view.curveViews().at("Outlet")->curveCount(), 1u);
    EXPECT_TRUE(view.panel()->hasView(view.curveViews().at("Inlet")));

    // Two lists within 500 ms: one repopulation, of the second, in which B is gone.
    view.tree()->expandEntities({view.findEntity("G")});
    gateway->link(TypeRef("Devices")).getEntities()[1]->setID("C");
    const QString second = QString::fromStdString(listOf({gateway.get()}));
    view.slot_receivedDeviceList(first);
    view.slot_receivedDeviceList(second);
    QTest::qWait(800);
    EXPECT_EQ(view.repopulations(), 2);
    EXPECT_EQ(view.selectedIds(), "A") << "A keeps its selection, B leaves it quietly";
    EXPECT_EQ(view.tree()->expandedEntities(), Entities{view.findEntity("G")}) << "the group stays open";
    EXPECT_EQ(view.curveViews().at("Inlet")->curveCount(), 1u);

    // Nothing selected hides every plot and keeps the properties.
    view.tree()->selectEntities({});
    for (const auto& [name, plot] : view.curveViews())
        EXPECT_FALSE(view.panel()->hasView(plot)) << name;
    EXPECT_EQ(view.propertySheet()->entity(), nullptr);

    // A list that cannot be read leaves the tree as it was, and says why.
    view.slot_receivedDeviceList("<Gateway_Project><Device>");
    QTest::qWait(700);
    EXPECT_EQ(view.repopulations(), 2);
    EXPECT_EQ(view.tree()->topLevelItemCount(), 3);
    EXPECT_THAT(view.findChild<QLabel*>("WaitingLabel")->text().toStdString(), HasSubstr("could not be read"));

    // The search filters the tree and opens it.
    QTest::keyClicks(view.searchBar(), "rack a");
    QTest::qWait(100);
    EXPECT_EQ(view.tree()->topLevelItemCount(), 1);
    view.searchBar()->clear();
    QTest::qWait(100);
    EXPECT_EQ(view.tree()->topLevelItemCount(), 3);

    // In the active window a load shows its progress, counts the list's entities and closes it.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.slot_receivedDeviceList(first);
    QTest::qWait(700);
    EXPECT_EQ(view.repopulations(), 3);
    auto* progress = view.findChild<QProgressDialog*>("Update Devices Progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), "Update Devices Progress");
    EXPECT_EQ(progress->labelText(), "Update Devices...");
    EXPECT_EQ(progress->maximum(), 2);
    EXPECT_EQ(progress->value(), 2);
    EXPECT_FALSE(progress->isVisible());
    view.slot_receivedDeviceList(second);
    QTest::qWait(700);
    EXPECT_EQ(view.findChildren<QProgressDialog*>().size(), 1) << "made once, then kept";
    EXPECT_EQ(view.repopulations(), 4);
    EXPECT_EQ(progress->maximum(), 1);

    // A list that comes while another loads (as the load shows its progress) is shown once that load is done.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const OnNextShow during(progress, [&] { view.slot_receivedDeviceList(first); });
    view.slot_receivedDeviceList(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.repopulations() == 6; }, 3000))
        << view.repopulations() << during.done();
    EXPECT_TRUE(during.done());
    EXPECT_NE(view.findEntity("B"), nullptr) << "the list of the load's time is the one shown";
}

TEST_F(Devices, DeleteAsksAndGroupingSendsTheSelection)
{
    EntityPtr gateway = project();
    addDevice(*gateway, "Rack A", {}, "A");
    addDevice(*gateway, "Rack B", {}, "B");
    DevicesView view(nullptr, factory.get());
    view.show();
    view.slot_receivedDeviceList(QString::fromStdString(listOf({gateway.get()})));
    QTest::qWait(700);
    QSignalSpy deletions(&view, &DevicesView::deleteDevices);
    whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    QTest::keyRelease(&view, Qt::Key_Delete);
    EXPECT_EQ(deletions.size(), 0);
    EXPECT_FALSE(view.isWaitingForResponse());
    whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    QTest::keyRelease(&view, Qt::Key_Delete);
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(deletions[0][0].toString(), "") << "nothing was selected";
    EXPECT_TRUE(view.isWaitingForResponse());

    view.slot_receivedDeviceList(QString::fromStdString(listOf({gateway.get()})));
    QTest::qWait(700);
    view.tree()->selectEntities({view.findEntity("A"), view.findEntity("B")});
    view.entityMenu()->fill(view.findEntity("B"));
    QSignalSpy groups(&view, &DevicesView::createNewGroup);
    view.slot_createNewGroup("<group/>");
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0][0].toString(), "B");
    EXPECT_EQ(groups[0][1].toString(), "<group/>");
    EXPECT_EQ(groups[0][2].toString(), "A,B");
    EXPECT_TRUE(view.isWaitingForResponse());
}

TEST_F(Devices, ExportedDevicesReadBackEqualAndAFailedExportSaysWhy)
{
    EntityPtr gateway = project();
    addDevice(*gateway, "Rack A", {{"Inlet", hourly(10, 12)}}, "A");
    DevicesView view(nullptr, factory.get());
    view.show();
    view.slot_receivedDeviceList(QString::fromStdString(listOf({gateway.get()})));
    QTest::qWait(700);
    view.tree()->selectEntities({view.findEntity("A")});
    const std::string path = folder / "rack.gateway";
    view.slot_exportFile(QString::fromStdString(path));
    EXPECT_EQ(Support::run({"xmllint", "--noout", path}).exitCode, 0);
    const std::vector<EntityPtr> back = EntityLoader(*factory).loadModels(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0]->isEqual(*view.findEntity("A")));

    QStringList shown;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        shown << box->windowTitle() + ": " + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    view.slot_exportFile(QString::fromStdString(folder / "missing/rack.gateway"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_THAT(shown[0].toStdString(), HasSubstr("Export failed: "));
}

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output/Gateway";
}

// The Devices tab as a window of 900 x 600 shows it beside Helmstead's side bar: with two plots open, the properties
// keep room for six rows.
TEST_F(Devices, ThePropertiesKeepSixRowsBesideTwoPlotsInASmallWindow)
{
    const auto file = screenshotFolder() / "devices-small-window.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(file);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(file)) << run.output;
        return;
    }
    EntityPtr gateway = project();
    addDevice(*gateway, "Rack A", {{"Inlet", hourly(480000 - 20, 480000)}, {"Outlet", hourly(480000 - 20, 480000)}},
              "A");
    DevicesView view(nullptr, factory.get());
    view.resize(720, 440);
    view.show();
    view.slot_receivedDeviceList(QString::fromStdString(listOf({gateway.get()})));
    QTest::qWait(700);
    view.tree()->selectEntities({view.findEntity("A")});
    QTest::qWait(300);
    auto* sheet = view.findChild<DavoroDED::PropertySheet*>("Device Properties");
    ASSERT_NE(sheet, nullptr);
    ASSERT_GT(sheet->topLevelItemCount(), 0);
    const int row = sheet->visualItemRect(sheet->topLevelItem(0)).height();
    EXPECT_GE(sheet->viewport()->height(), 6 * row) << sheet->viewport()->height() << " px for rows of " << row;
    // The tab is as tall as it was made, and the plots below the properties are reached by scrolling.
    EXPECT_EQ(view.height(), 440);
    auto* scroll = view.findChild<QScrollArea*>("MultiViewScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the plots are as wide as the panel";
    std::filesystem::create_directories(screenshotFolder());
    ASSERT_TRUE(view.grab().save(QString::fromStdString(file.string())));
}

TEST_F(Devices, ScreenshotOfTheDevicesWithTwoPlots)
{
    const auto file = screenshotFolder() / "devices.png";
    if (Support::underXvfb()) {
        EntityPtr gateway = project();
        addDevice(*gateway, "Rack A", {{"Inlet", hourly(480000 - 20, 480000)}, {"Outlet", hourly(480000 - 20, 480000)}},
                  "A");
        addDevice(*gateway, "Rack B", {{"Inlet", hourly(480000 - 10, 480000)}}, "B");
        DevicesView view(nullptr, factory.get());
        view.resize(1200, 800);
        view.show();
        view.slot_receivedDeviceList(QString::fromStdString(listOf({gateway.get()})));
        QTest::qWait(700);
        view.tree()->selectEntities({view.findEntity("A"), view.findEntity("B")});
        QTest::qWait(200);
        std::filesystem::create_directories(screenshotFolder());
        ASSERT_TRUE(view.grab().save(QString::fromStdString(file.string())));
        return;
    }
    std::filesystem::remove(file);
    const Support::ProcessResult run = Support::runUnderXvfb();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Support::isPng(file)) << run.output;
}

} // namespace
