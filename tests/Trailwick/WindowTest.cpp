#include "Gateway/Views/ModalDriver.h"
#include "Support/Environment.h"
#include "Support/HelpPages.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include "EntityGUI/HelpSystem.h"
#include "EntityGUI/QtFixture.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Entity.h"
#include "Trailwick/DiagnosticsOptionsDialog.h"
#include "Trailwick/DiagnosticsWindow.h"
#include "Trailwick/TopologyView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace Trailwick;
using namespace Trailwick::TopologyTypes;
using EntityModel::Entity;

const auto* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment("test_Trailwick"));

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Trailwick")).parent_path().parent_path() /
           "test-output/Trailwick";
}

/// Answers the next message box, and keeps its title and text.
struct MessageBoxWatch {
    QString title, text;
    void arm()
    {
        QTimer::singleShot(50, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            } else {
                arm();
            }
        });
    }
};

/// Three computers: the first with an installation of an application and two services, one of which the
/// application talks to, and the others with a queue each.
std::string writeThreeComputers(DiagnosticsWindow& window, const std::string& file)
{
    SuiteTopologyBuilder& builder = window.report().topologyBuilder();
    builder.clearTopology();
    builder.setThisComputerName("alpha");
    Entity& root = builder.root();
    Entity* alpha = builder.findOrAddComputer(root, "198.51.100.1");
    Entity* installation = builder.findOrAddInstallation(*alpha, "Veltrane Orvix", "2023.1.1.0", "/opt/orvix/");
    Entity* helmstead = builder.addInstalledApplication(*installation, "Helmstead");
    Entity* scheduler = builder.findOrAddService(*installation, "SchedulerServer", "/opt/orvix/SchedulerServer", "");
    scheduler->findMember(Status)->setValue("Installed");
    builder.findOrAddService(*installation, "GatewayServer", "", "");
    builder.setDetailsSection(*alpha, "Disk Space", "<b>plenty</b>");
    for (const char* host : {"198.51.100.2", "198.51.100.3"}) {
        Entity* queue = builder.addComputerService(*builder.findOrAddComputer(root, host), "QuorvaneSolverQueue", 26692,
                                                   "2023.1.1");
        queue->findMember(Status)->setValue("Running");
    }
    builder.linkRemoteService(*helmstead, "QuorvaneSolverQueue", "198.51.100.2", 26692, "2023.1.1", true);
    builder.linkRemoteService(*helmstead, "SchedulerServer", "198.51.100.1", 23771, "", false);
    builder.saveTopology(file);
    return file;
}

void wheel(TopologyView& view, int delta)
{
    QWheelEvent event(QPointF(10, 10), view.mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

TEST(DiagnosticsWindow, ShowsLoadsSelectsZoomsDragsAndSurvivesADamagedFile)
{
    const Support::TempDir dir;
    DiagnosticsWindow window;
    window.show();
    // Outside a development run there is no Scan.
    QStringList actions;
    for (const QToolBar* bar : window.findChildren<QToolBar*>())
        for (const QAction* action : bar->actions())
            actions << action->text();
    EXPECT_EQ(actions, (QStringList{"Load", "Import", "Regenerate", "Add Computer", "Save", "", "Help", "Quit"}));
    const std::string file = writeThreeComputers(window, dir / "three.xml");
    window.loadTopologyFile(QString::fromStdString(file));
    TopologyView& view = *window.view();
    std::vector<TopologyItem*> computers;
    for (Entity* computer : membersOf(*window.report().topologyBuilder().topology(), Computers))
        computers.push_back(view.itemOf(computer));
    ASSERT_EQ(computers.size(), 3u);
    // The first stands alone; the others form a column to its right.
    EXPECT_EQ(computers[0]->pos(), QPointF(0, 0));
    EXPECT_EQ(computers[1]->pos(), QPointF(static_cast<int>(computers[0]->boundingRect().width() + 10), 0));
    EXPECT_EQ(computers[2]->pos(),
              QPointF(computers[1]->pos().x(), static_cast<int>(computers[1]->boundingRect().height() + 10)));

    // Status dots: installed yellow, running green, none red; applications none.
    int yellow = 0, green = 0, red = 0, none = 0;
    for (const TopologyItem* item : view.items())
        (item->status() == 2 ? yellow : item->status() == 3 ? green : item->status() == 1 ? red : none)++;
    EXPECT_EQ(yellow, 1);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(red, 1);

    // Selecting a box shows its details and sections; clearing hides them.
    TopologyItem* alpha = computers[0];
    alpha->setSelected(true);
    EXPECT_FALSE(window.detailsDock()->isHidden());
    EXPECT_EQ(window.detailsDock()->windowTitle(), alpha->text() + " Details");
    EXPECT_EQ(window.sectionsBox()->count(), 2);
    EXPECT_TRUE(window.detailsText()->toPlainText().contains("IP Address: 198.51.100.1"));
    window.slot_detailsChosen("Disk Space");
    EXPECT_EQ(window.detailsText()->toPlainText(), "plenty");
    alpha->setSelected(false);
    EXPECT_TRUE(window.detailsDock()->isHidden());
    EXPECT_EQ(window.detailsDock()->windowTitle(), "Details");
    // A service's details name its key by the user's word; the file keeps the stored name.
    TopologyItem* scheduler = nullptr;
    for (auto it = view.items().begin(); it != view.items().end(); ++it)
        if (it.key()->getName() == "SchedulerServer")
            scheduler = it.value();
    ASSERT_NE(scheduler, nullptr);
    scheduler->setSelected(true);
    EXPECT_TRUE(window.detailsText()->toPlainText().startsWith("Short Name: SchedulerServer\n"))
        << window.detailsText()->toPlainText().toStdString();
    EXPECT_NE(Support::readFile(file).find("<Service_Short_Name>SchedulerServer<"), std::string::npos);
    scheduler->setSelected(false);

    // A drag carries the computer's contents by the same whole offsets.
    std::vector<std::pair<TopologyItem*, QPointF>> before;
    for (auto it = view.items().begin(); it != view.items().end(); ++it)
        if (it.key() != alpha->entity() && it.key()->isWithin(*alpha->entity()))
            before.emplace_back(it.value(), it.value()->pos());
    ASSERT_EQ(before.size(), 4u);
    std::vector<std::pair<TopologyConnection*, QLineF>> arrowsBefore;
    for (QGraphicsItem* item : view.scene()->items())
        if (auto* arrow = dynamic_cast<TopologyConnection*>(item))
            arrowsBefore.emplace_back(arrow, arrow->line());
    alpha->setPos(37.6, 12.2);
    for (const auto& [item, position] : before)
        EXPECT_EQ(item->pos() - position, QPointF(37, 12)) << item->text().toStdString();
    // Every arrow is drawn between the boxes where they now stand, not where they stood before the drag.
    int rerouted = 0;
    for (const auto& [arrow, old] : arrowsBefore) {
        const QLineF drawn = arrow->line();
        arrow->updatePosition();
        EXPECT_EQ(arrow->line(), drawn);
        rerouted += drawn != old;
    }
    EXPECT_GT(rerouted, 0);

    // The wheel scales by the square root of two a step, within 0.07 and 100.
    const double start = view.transform().m11();
    wheel(view, 120);
    EXPECT_NEAR(view.transform().m11(), start * std::sqrt(2.0), 1e-9);
    for (int i = 0; i < 40; ++i)
        wheel(view, 120);
    EXPECT_LE(view.transform().m11(), 100);
    EXPECT_GT(view.transform().m11() * std::sqrt(2.0), 100);
    for (int i = 0; i < 80; ++i)
        wheel(view, -120);
    EXPECT_GE(view.transform().m11(), 0.07);
    EXPECT_LT(view.transform().m11() / std::sqrt(2.0), 0.07);

    // A two-computer file imported twice adds no box, only its links again.
    const auto arrows = [&] {
        int n = 0;
        for (QGraphicsItem* item : view.scene()->items())
            n += dynamic_cast<TopologyConnection*>(item) != nullptr;
        return n;
    };
    const int boxes = view.items().size();
    const int links = arrows();
    window.importTopologyFile(QString::fromStdString(file));
    window.importTopologyFile(QString::fromStdString(file));
    EXPECT_EQ(view.items().size(), boxes);
    EXPECT_EQ(arrows(), links * 3);

    // A damaged file: "Failed to Load", the drawing stays, and then Add Computer still works.
    Support::writeFile(dir / "damaged.xml", "<Suite_Topology><Computer>");
    MessageBoxWatch watch;
    watch.arm();
    window.loadTopologyFile(QString::fromStdString(dir / "damaged.xml"));
    EXPECT_EQ(watch.title, "Failed to Load");
    EXPECT_EQ(view.items().size(), boxes);
    window.addComputerNamed("127.0.0.1");
    EXPECT_TRUE(window.isEnabled());
    EXPECT_NE(window.report().topologyBuilder().topology(), nullptr);
    EXPECT_TRUE(window.messagesText()->toPlainText().contains("Look for services on 127.0.0.1"));
    // A computer with none of the suite's servers (an address of the documentation's, which no computer has) is
    // said so.
    window.addComputerNamed("192.0.2.1");
    EXPECT_TRUE(window.messagesText()->toPlainText().contains(
        "No server of the suite answers on 192.0.2.1 at its ports 26692, 8443, 8332, 23771 and 24771."))
        << window.messagesText()->toPlainText().toStdString();
    watch.arm();
    window.addComputerNamed("../x");
    EXPECT_EQ(watch.title, "Failed to Add Computer");

    // Add Computer asks in a dialog wide enough for its title beside a title bar's icon and buttons.
    QString title, label;
    int width = 0, needed = 0;
    QTimer::singleShot(50, [&] {
        auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(ask, nullptr);
        title = ask->windowTitle();
        label = ask->labelText();
        width = ask->width();
        QFont bold = ask->font();
        bold.setBold(true);
        needed = QFontMetrics(bold).horizontalAdvance(title) + 7 * QFontMetrics(bold).height();
        ask->reject();
    });
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Add Computer")
            action->trigger();
    EXPECT_EQ(title, "Computer Name");
    EXPECT_EQ(label, "The name or address of the computer:");
    EXPECT_GE(width, needed);

    // OK with nothing typed adds nothing, and the dialog says so as it asks again.
    QStringList asked;
    const auto answer = [&](bool typeNothing) {
        QTimer::singleShot(50, [&, typeNothing] {
            auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!ask) {
                if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    other->reject();
                return;
            }
            asked << ask->labelText();
            if (typeNothing) {
                ask->setTextValue({});
                ask->accept();
            } else {
                ask->grab().save(QString::fromStdString(
                    std::string(Support::programPath("")) + "../test-output/trailwick-add-nothing.png"));
                ask->reject();
            }
        });
    };
    answer(true);
    QTimer::singleShot(200, [&] { answer(false); });
    const QString said = window.messagesText()->toPlainText();
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Add Computer")
            action->trigger();
    EXPECT_EQ(asked, (QStringList{"The name or address of the computer:",
                                  "Nothing was typed. The name or address of the computer:"}));
    EXPECT_EQ(window.messagesText()->toPlainText(), said) << "nothing was added";
}

// The window reads the user's preferences and saves them when it closes; a damaged file is said so, and kept.
/// The view drawn into an image of its viewport, on white, as the window shows it.
QImage rendered(TopologyView& view, const std::string& name)
{
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter, QRectF(image.rect()), view.viewport()->rect());
    painter.end();
    std::filesystem::create_directories(screenshotFolder());
    image.save(QString::fromStdString(screenshotFolder() / name));
    return image;
}

/// The reddest and the darkest pixel within a pixel of the scene's point.
std::pair<QColor, QColor> reddestAndDarkestNear(const QImage& image, const TopologyView& view, QPointF scenePoint)
{
    const QPoint centre = view.mapFromScene(scenePoint);
    QColor reddest = Qt::white, darkest = Qt::white;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor c = image.pixelColor(centre + QPoint(dx, dy));
            if (c.red() - std::max(c.green(), c.blue()) > reddest.red() - std::max(reddest.green(), reddest.blue()))
                reddest = c;
            if (c.lightness() < darkest.lightness())
                darkest = c;
        }
    return {reddest, darkest};
}

bool isRed(const QColor& c)
{
    return c.red() > 180 && c.green() < 100 && c.blue() < 100;
}
bool isBlack(const QColor& c)
{
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

// Drawn into an image: a selected box and its arrows are red and black again once the selection is cleared; a box
// with neither icon nor status dot is its text and 10 wide and high, and a name of two lines is drawn on two lines.
TEST(TopologyPicture, ASelectedBoxAndItsArrowsAreRedAndABoxIsItsTextAndTen)
{
    SuiteTopologyBuilder builder;
    builder.createDataFactory(Support::sourcePath("config/DiagnosticsDataDefinition.xml"));
    builder.setThisComputerName("alpha");
    Entity& root = builder.root();
    Entity* alpha = builder.findOrAddComputer(root, "198.51.100.1");
    Entity* installation = builder.findOrAddInstallation(*alpha, "Veltrane Orvix", "2023.1.1.0", "/opt/orvix/");
    Entity* helmstead = builder.addInstalledApplication(*installation, "Helmstead");
    Entity* queue = builder.addComputerService(*builder.findOrAddComputer(root, "198.51.100.2"), "QuorvaneSolverQueue",
                                               26692, "2023.1.1");
    queue->findMember(Status)->setValue("Running");
    builder.linkRemoteService(*helmstead, "QuorvaneSolverQueue", "198.51.100.2", 26692, "2023.1.1", true);
    Entity* rack = builder.findOrAddComputer(root, "198.51.100.3");
    const QString twoLines = "Rack 4, row B\nroom 12";
    rack->findMember(Name)->setValue(twoLines.toStdString());

    TopologyView view;
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setTopology(builder.topology());
    TopologyItem* application = view.itemOf(helmstead);
    ASSERT_NE(application, nullptr);
    TopologyConnection* arrow = nullptr;
    for (QGraphicsItem* item : view.scene()->items())
        if (auto* connection = dynamic_cast<TopologyConnection*>(item))
            arrow = connection;
    ASSERT_NE(arrow, nullptr);
    const QRectF box = application->sceneBoundingRect();
    const QPointF top(box.center().x(), box.top()); // the middle of the outline's top edge
    const QPointF along = arrow->line().pointAt(0.5);

    application->setSelected(true);
    QImage image = rendered(view, "selected-box.png");
    EXPECT_TRUE(isRed(reddestAndDarkestNear(image, view, top).first)) << "the outline of the selected box";
    EXPECT_TRUE(isRed(reddestAndDarkestNear(image, view, along).first)) << "its arrow";
    EXPECT_TRUE(isRed(reddestAndDarkestNear(image, view, arrow->line().p2()).first)) << "its arrow's head";
    application->setSelected(false);
    image = rendered(view, "unselected-box.png");
    for (const QPointF& point : {top, along, arrow->line().p2()}) {
        const auto [reddest, darkest] = reddestAndDarkestNear(image, view, point);
        EXPECT_FALSE(isRed(reddest)) << point.x() << "," << point.y();
        EXPECT_TRUE(isBlack(darkest)) << point.x() << "," << point.y();
    }
    // Selecting the arrow's other end turns it red too.
    view.itemOf(queue)->setSelected(true);
    image = rendered(view, "selected-end.png");
    EXPECT_TRUE(isRed(reddestAndDarkestNear(image, view, along).first));
    EXPECT_FALSE(isRed(reddestAndDarkestNear(image, view, top).first)) << "the box at the other end stays black";
    view.itemOf(queue)->setSelected(false);

    // The computer of the two-line name, which holds nothing: its text, as wide as its wider line and 2, and as high
    // as both lines, and 10 each way.
    TopologyItem* lone = view.itemOf(rack);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->text(), twoLines);
    const QFontMetricsF metrics(QFont("Arial", 8));

    const double textWidth =
        std::max(metrics.boundingRect("Rack 4, row B").width(), metrics.boundingRect("room 12").width()) + 2;
    const double textHeight = metrics.boundingRect("Rack 4, row B").height() + metrics.boundingRect("room 12").height();
    EXPECT_NEAR(lone->boundingRect().width(), textWidth + 10, 1e-3);
    EXPECT_NEAR(lone->boundingRect().height(), textHeight + 10, 1e-3);
    // On the picture: the outline's edges are that far apart, and the text's ink falls in two bands of rows.
    image = rendered(view, "two-line-box.png");
    const QRect drawn = view.mapFromScene(lone->sceneBoundingRect()).boundingRect();
    const auto darkAt = [&](int x, int y) { return image.pixelColor(x, y).lightness() < 120; };
    int left = -1, right = -1;
    for (int x = drawn.left() - 3; x <= drawn.right() + 3; ++x)
        if (darkAt(x, drawn.center().y())) {
            left = left < 0 ? x : left;
            right = x;
        }
    int upper = -1, lower = -1;
    for (int y = drawn.top() - 3; y <= drawn.bottom() + 3; ++y)
        if (darkAt(drawn.left() + drawn.width() / 2, y) || darkAt(drawn.left() + 6, y)) {
            upper = upper < 0 ? y : upper;
            lower = y;
        }
    EXPECT_NEAR(right - left, textWidth + 10, 1.5);
    EXPECT_NEAR(lower - upper, textHeight + 10, 1.5);
    std::vector<bool> inkedRows;
    for (int y = drawn.top() + 4; y <= drawn.top() + 5 + static_cast<int>(textHeight); ++y) {
        bool ink = false;
        for (int x = drawn.left() + 4; x <= drawn.left() + 5 + static_cast<int>(textWidth); ++x)
            ink = ink || darkAt(x, y);
        inkedRows.push_back(ink);
    }
    int bands = 0;
    for (std::size_t i = 0; i < inkedRows.size(); ++i)
        bands += inkedRows[i] && (i == 0 || !inkedRows[i - 1]);
    EXPECT_EQ(bands, 2) << "the text's lines";
}

TEST(DiagnosticsWindow, KeepsTheUsersPreferencesAndLeavesADamagedFileAlone)
{
    const Support::TempDir dir;
    const Support::ScopedVariable configHome("XDG_CONFIG_HOME", dir.path());
    const std::string file = EntityModel::ApplicationData::getUserPreferenceFile("OrvixDiagnostics");
    ASSERT_EQ(file.rfind(dir.path(), 0), 0u) << file;
    {
        DiagnosticsWindow window;
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    const Support::ProcessResult read =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, xml.etree.ElementTree as ET; print(ET.parse(sys.argv[1]).getroot().tag)", file});
    EXPECT_EQ(read.output, "User_Preferences\n") << read.output;

    Support::writeFile(file, "<User_Preferences><broken");
    {
        DiagnosticsWindow window;
        QString shown;
        for (const QTextEdit* text : window.findChildren<QTextEdit*>())
            shown += text->toPlainText();
        EXPECT_TRUE(shown.contains("The user preferences were not read: ")) << shown.toStdString();
    }
    EXPECT_EQ(Support::readFile(file), "<User_Preferences><broken");
}

TEST(DiagnosticsWindow, SavesByExtensionAndTheOptionsDialogKeepsItsChoices)
{
    const Support::TempDir dir;
    const Support::ScopedVariable data("XDG_DATA_HOME", dir / "data");
    const Support::ScopedVariable config("XDG_CONFIG_HOME", dir / "config");
    DiagnosticsWindow window;
    const std::string file = writeThreeComputers(window, dir / "three.xml");
    window.loadTopologyFile(QString::fromStdString(file));

    // A topology name saves what is shown, asking no server.
    window.saveToFile(QString::fromStdString(dir / "saved"), "Topology XML files (*.xml)");
    EXPECT_EQ(Support::run({"/usr/bin/xmllint", "--noout", dir / "saved.xml"}).exitCode, 0);
    // The Messages panel says where each save went.
    EXPECT_TRUE(window.messagesText()->toPlainText().endsWith(
        QString::fromStdString("The topology is saved as " + (dir / "saved.xml") + ".")))
        << window.messagesText()->toPlainText().toStdString();
    window.saveToFile(QString::fromStdString(dir / "saved.html"), "");
    EXPECT_TRUE(window.messagesText()->toPlainText().endsWith(
        QString::fromStdString("The report is " + (dir / "saved.html") + ".")))
        << window.messagesText()->toPlainText().toStdString();
    // Capitals are no known extension: nothing is written.
    window.saveToFile(QString::fromStdString(dir / "x.ZIP"), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.ZIP"));

    // The options dialog shows the report's defaults; a cancel writes nothing; an accepted one keeps its choices.
    std::vector<bool> shown;
    const auto answer = [&](bool accept, bool uncheckEventLogs) {
        QTimer::singleShot(50, [&, accept, uncheckEventLogs] {
            auto* dialog = qobject_cast<DiagnosticsOptionsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->scanNetworkBox(), nullptr);
            // The event logs here are the system's journals, and the box names them so.
            EXPECT_EQ(dialog->eventLogsBox()->text(), "Include the system journal.");
            shown = {dialog->serverReportsBox()->isChecked(), dialog->eventLogsBox()->isChecked(),
                     dialog->folderListingBox()->isChecked()};
            if (uncheckEventLogs)
                dialog->eventLogsBox()->setChecked(false);
            accept ? dialog->accept() : dialog->reject();
        });
    };
    answer(false, false);
    window.saveToFile(QString::fromStdString(dir / "full.zip"), "");
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(std::filesystem::exists(dir / "full.zip"));
    answer(true, true);
    window.saveToFile(QString::fromStdString(dir / "full"), "Full Report Zip files (*.zip)");
    EXPECT_EQ(Support::run({"/usr/bin/unzip", "-tq", dir / "full.zip"}).exitCode, 0);
    EXPECT_FALSE(window.report().options().eventLogs);
    // The Messages panel says where it went.
    EXPECT_TRUE(window.messagesText()->toPlainText().contains(
        QString::fromStdString("The archive is " + (dir / "full.zip") + "; it holds the report and the topology.")))
        << window.messagesText()->toPlainText().toStdString();
    answer(false, false);
    window.saveToFile(QString::fromStdString(dir / "again.zip"), "");
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));

    // A target that cannot be written: "Failed to Save", and the window is usable again.
    MessageBoxWatch watch;
    watch.arm();
    window.saveToFile(QString::fromStdString(dir / "missing/r.html"), "");
    EXPECT_EQ(watch.title, "Failed to Save");
    EXPECT_TRUE(window.isEnabled());
}

// A full report is written beside its archive under the archive's name and removed once packed: a file of the user's
// that bears one of those names, such as the topology saved a moment before, is not written over nor removed.
TEST(DiagnosticsWindow, AFullReportKeepsTheUsersFilesOfTheNamesItWouldWriteBesideTheArchive)
{
    const Support::TempDir dir;
    const Support::ScopedVariable data("XDG_DATA_HOME", dir / "data");
    const Support::ScopedVariable config("XDG_CONFIG_HOME", dir / "config");
    DiagnosticsWindow window;
    window.loadTopologyFile(QString::fromStdString(writeThreeComputers(window, dir / "three.xml")));
    for (const char* kept : {"walk.xml", "walk.html"}) {
        SCOPED_TRACE(kept);
        window.saveToFile(QString::fromStdString(dir / kept), "");
        const std::string before = Support::readFile(dir / kept);
        ASSERT_FALSE(before.empty());
        // The refusal's box is answered and kept; an options dialog, which only a save that goes on shows, is taken.
        QString title, text;
        bool optionsAsked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                std::filesystem::create_directories(screenshotFolder());
                box->grab().save(QString::fromStdString(screenshotFolder() / "full-report-refused.png"));
                box->accept();
            } else if (auto* options = qobject_cast<DiagnosticsOptionsDialog*>(QApplication::activeModalWidget())) {
                optionsAsked = true;
                options->accept();
            }
        });
        answer.start(50);
        window.saveToFile(QString::fromStdString(dir / "walk.zip"), "");
        answer.stop();
        EXPECT_FALSE(optionsAsked);
        EXPECT_EQ(title, "Failed to Save");
        EXPECT_EQ(text.toStdString(),
                  "There is already a file " + (dir / kept) + ". The archive " + (dir / "walk.zip") +
                      " is made of a report and a topology written beside it as walk.html and walk.xml, which are "
                      "removed once packed: move that file away, or choose another name for the archive. Nothing "
                      "was written.");
        EXPECT_EQ(Support::readFile(dir / kept), before);
        EXPECT_FALSE(std::filesystem::exists(dir / "walk.zip"));
        EXPECT_TRUE(window.isEnabled());
        std::filesystem::remove(dir / kept);
    }
}

// Load, Import and Save from the toolbar, through their file dialogs: a good file, a missing one, a damaged one, one of
// another kind, Escape, and a folder that cannot be written. None loses the drawing shown or passes a failure off as
// done.
TEST(DiagnosticsWindow, LoadImportAndSaveThroughTheirDialogsKeepTheDrawingOnEveryFailure)
{
    const Support::TempDir dir;
    const Support::ScopedVariable data("XDG_DATA_HOME", dir / "data");
    const Support::ScopedVariable config("XDG_CONFIG_HOME", dir / "config");
    DiagnosticsWindow window;
    window.resize(1000, 700);
    window.show();
    // A window that has drawn nothing yet has no topology to save, and says so.
    MessageBoxWatch watch;
    watch.arm();
    window.saveToFile(QString::fromStdString(dir / "none.xml"), "");
    EXPECT_EQ(watch.title, "Failed to Save");
    EXPECT_EQ(watch.text, "There is no topology to save: Regenerate or Load one first. Nothing was written.");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.xml"));
    const std::string three = writeThreeComputers(window, dir / "three.xml");
    Support::writeFile(dir / "damaged.xml", "<Suite_Topology><Computer>");
    Support::writeFile(dir / "notes.xml", "<?xml version=\"1.0\"?><notes><note>not a topology</note></notes>");
    Support::writeFile(dir / "picture.xml", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
    Support::writeFile(dir / "plain", "a file, not a folder");
    window.loadTopologyFile(QString::fromStdString(three));
    TopologyView& view = *window.view();
    const int shown = view.items().size();
    ASSERT_GT(shown, 0);
    std::filesystem::create_directories(screenshotFolder());

    struct Case {
        const char* action;
        std::string typed;    // empty: Escape in the dialog
        const char* box;      // the warning's title, or nothing
        const char* saidPart; // in the warning's text or the Messages panel
    };
    const std::vector<Case> cases = {
        {"Load", "", "", ""},
        // The dialog itself says so, under its own title, and stays open.
        {"Load", dir / "missing.xml", "Select topology File to Load", "File not found."},
        {"Load", dir / "damaged.xml", "Failed to Load", "damaged.xml"},
        {"Load", dir / "notes.xml", "Failed to Load", "the file is of another kind"},
        {"Load", dir / "picture.xml", "Failed to Load", "picture.xml"},
        {"Import", "", "", ""},
        {"Import", dir / "missing.xml", "Select topology File to Import", "File not found."},
        {"Import", dir / "damaged.xml", "Failed to Import", "damaged.xml"},
        {"Import", dir / "notes.xml", "Failed to Import", "the file is of another kind"},
        {"Import", dir / "picture.xml", "Failed to Import", "picture.xml"},
        {"Save", "", "", ""},
        {"Save", dir / "plain/saved.xml", "Failed to Save", "plain/saved.xml"},
        {"Save", dir / "plain/saved.html", "Failed to Save", ""},
        {"Save", "/proc/saved.xml", "Failed to Save", "/proc/saved.xml"},
        {"Save", dir / "saved.xml", "", "The topology is saved as "},
        {"Load", dir / "saved.xml", "", ""},
        {"Import", three, "", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.action) + " " + (c.typed.empty() ? "Escape" : c.typed));
        bool stayedOpen = false;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            if (c.typed.empty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(line, nullptr);
            line->setText(QString::fromStdString(c.typed));
            QTest::keyClick(line, Qt::Key_Return);
            // An open dialog takes no name of a file that is not there: it stays, and Escape leaves it.
            if (dialog->isVisible()) {
                stayedOpen = true;
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
        });
        QString title, text;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->grab().save(QString::fromStdString(screenshotFolder() /
                                                        ("failed-" + std::to_string(i) + "-" + c.action + "-" +
                                                         std::filesystem::path(c.typed).filename().string() + ".png")));
                box->accept();
            }
        });
        answer.start(50);
        const int messages = window.messagesText()->toPlainText().size();
        window.action(c.action)->trigger();
        answer.stop();
        EXPECT_EQ(title.toStdString(), c.box) << text.toStdString();
        const std::string said = text.toStdString() + window.messagesText()->toPlainText().mid(messages).toStdString();
        EXPECT_NE(said.find(c.saidPart), std::string::npos) << said;
        EXPECT_EQ(stayedOpen, c.typed.find("missing") != std::string::npos);
        EXPECT_TRUE(window.isEnabled());
        // Every case draws the three computers: a failure keeps them, a good file holds the same.
        EXPECT_EQ(view.items().size(), shown);
        ASSERT_NE(window.report().topologyBuilder().topology(), nullptr);
        EXPECT_EQ(membersOf(*window.report().topologyBuilder().topology(), Computers).size(), 3u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "plain/saved.xml"));
    EXPECT_EQ(Support::readFile(dir / "plain"), "a file, not a folder");

    // A full report into that folder regenerates the topology before its file fails: the drawing is of the topology
    // that the report holds then, each box of an entity that is there.
    QString title;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->accept();
        } else if (auto* options = qobject_cast<DiagnosticsOptionsDialog*>(QApplication::activeModalWidget())) {
            options->serverReportsBox()->setChecked(false);
            options->accept();
        }
    });
    answer.start(50);
    window.saveToFile(QString::fromStdString(dir / "plain/full.zip"), "");
    answer.stop();
    EXPECT_EQ(title, "Failed to Save");
    EXPECT_TRUE(window.isEnabled());
    Entity* root = window.report().topologyBuilder().topology();
    ASSERT_NE(root, nullptr);
    const std::vector<Entity*> computers = membersOf(*root, Computers);
    ASSERT_FALSE(computers.empty());
    for (Entity* computer : computers)
        EXPECT_NE(view.itemOf(computer), nullptr) << computer->getName();
    EXPECT_EQ(Support::run({"/usr/bin/xmllint", "--noout", dir / "saved.xml"}).exitCode, 0);
    window.grab().save(QString::fromStdString(screenshotFolder() / "after-load-import-save.png"));
}

// F1 in the options dialog opens the program's help; where the installation has none, a box says where it looked.
TEST(DiagnosticsWindow, OpensWithinTheScreenThatIsSmallerThanItsDefaultSize)
{
    // The screen of the offscreen platform is 800 x 600, less than the window's first size of 1200 x 1000.
    DiagnosticsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect room = window.screen()->availableGeometry();
    EXPECT_LT(room.height(), 1000);
    EXPECT_TRUE(room.contains(window.frameGeometry())) << window.frameGeometry().y() << " " << window.height();
    EXPECT_GE(window.height(), room.height() / 2);
}

TEST(DiagnosticsOptionsDialog, F1OpensTheProgramsHelpOrSaysThereIsNone)
{
    const Support::TempDir dir;
    DavoroDED::HelpSystem::initialise(QString::fromStdString(dir / "help"), "Trailwick");
    DiagnosticsOptionsDialog dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F1);
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "HelpSystemMessage")
            box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(dir / "help"))) << box->text().toStdString();
    box->close();
}

// The window's Help, and F1 in the report's options, open the page that the build ships beside the program.
TEST(DiagnosticsWindow, HelpOpensTheShippedPageOfTrailwick)
{
    const std::filesystem::path shot = screenshotFolder() / "help.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(shot);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(shot));
        return;
    }
    DiagnosticsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* help = nullptr;
    for (QToolBar* bar : window.findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (action->objectName() == "Help")
                help = bar->widgetForAction(action);
    ASSERT_NE(help, nullptr);
    {
        Support::OpenedHelpPage opened;
        QTest::mouseClick(help, Qt::LeftButton);
        EXPECT_TRUE(Support::isShippedHelpPage(opened.file(), "Trailwick/Trailwick.html")) << opened.file();
        Support::expectSoundHelpPage(opened.file());
        opened.browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&opened.browser));
        std::filesystem::create_directories(shot.parent_path());
        EXPECT_TRUE(opened.browser.grab().save(QString::fromStdString(shot.string())));
    }
    Support::OpenedHelpPage opened;
    DiagnosticsOptionsDialog dialog(&window);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F1);
    EXPECT_TRUE(Support::isShippedHelpPage(opened.file(), "Trailwick/Trailwick.html")) << opened.file();
}

// Drawn on a real X server: the test starts itself again under Xvfb.
TEST(Screenshots, ThreeComputersTheDetailsDockTheOptionsDialogAndAnAddedComputer)
{
    if (!Support::underXvfb()) {
        for (const char* shot : {"window.png", "details.png", "options.png", "add-computer.png"})
            std::filesystem::remove(screenshotFolder() / shot); // only its own: other tests draw here too
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const char* shot : {"window.png", "details.png", "options.png", "add-computer.png"})
            EXPECT_TRUE(Support::isPng(screenshotFolder() / shot)) << shot;
        return;
    }
    const Support::TempDir dir;
    std::filesystem::create_directories(screenshotFolder());
    DiagnosticsWindow window;
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.loadTopologyFile(QString::fromStdString(writeThreeComputers(window, dir / "three.xml")));
    QTest::qWait(200);
    const auto save = [](QWidget& widget, const char* name) {
        ASSERT_TRUE(widget.grab().save(QString::fromStdString((screenshotFolder() / name).string()))) << name;
    };
    save(window, "window.png");
    window.view()
        ->itemOf(membersOf(*window.report().topologyBuilder().topology(), Computers).front())
        ->setSelected(true);
    QTest::qWait(200);
    save(window, "details.png");
    DiagnosticsOptionsDialog dialog(&window);
    dialog.setOptions(window.report().options());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    save(dialog, "options.png");
    dialog.hide();
    // Add Computer on a computer without the suite's servers: the messages say so.
    window.addComputerNamed("192.0.2.1");
    QTest::qWait(200);
    save(window, "add-computer.png");
}

} // namespace
