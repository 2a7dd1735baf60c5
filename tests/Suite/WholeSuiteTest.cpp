#include "EntityGUI/EntityTree.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "EntityModel/EntityEditor.h"
#include "EquipmentEditor/ModelInView.h"
#include "EquipmentEditor/ServerMainApplication.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/RealTimeDataWizard.h"
#include "Helmstead/EventWait.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/LibraryServicePage.h"
#include "Helmstead/ModelStorePage.h"
#include "Helmstead/SideBarWidget.h"
#include "Helmstead/SolvingServicePage.h"
#include "Helmstead/SuiteServers.h"
#include "ModelEditor/FileMenu.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/ObjectPanel.h"
#include "ModelStore/ModelFiles.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "SchedulerModelGUI/SchedulerActions.h"
#include "SchedulerModelGUI/SchedulerEditors.h"
#include "SchedulerModelGUI/SchedulerServicePage.h"
#include "SchedulerModelGUI/SchedulerSettingsWidget.h"
#include "SchedulerModelGUI/TasksView.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/UntilStopped.h"
#include "Support/VirtualDisplay.h"
#include "Trailwick/DiagnosticsWindow.h"
#include "Trailwick/TopologyView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSslConfiguration>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QWizard>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

using testing::HasSubstr;

namespace {

/// Which program the run under Xvfb drives: each is a process of its own, as the programs are.
std::string phase()
{
    const char* value = std::getenv("WHOLE_SUITE_PHASE");
    return value ? value : "";
}

/// One application a run, named as the program that it stands for.
class ProgramEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        name_ = phase().empty() ? "test_Suite" : phase();
        argv_[0] = name_.data();
        application_ = new QApplication(argc_, argv_);
    }
    void TearDown() override { delete application_; }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    QApplication* application_ = nullptr;
};

const auto* const environment = testing::AddGlobalTestEnvironment(new ProgramEnvironment);

const std::string alicePassword = "correct horse battery";

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
           "test-output/Suite";
}

const std::vector<std::string> screenshots{"helmstead-1-status-ready.png",
                                           "helmstead-2-queue-added.png",
                                           "helmstead-3-job-progress.png",
                                           "helmstead-3a-queued-job-removed.png",
                                           "helmstead-4-store-rooms.png",
                                           "helmstead-4a-library-updated.png",
                                           "helmstead-4b-task-renamed.png",
                                           "helmstead-5-integrate-empty-gateway.png",
                                           "quorvanesolver-1-valid-owners.png",
                                           "quorvanesolver-2-data-hall-opened.png",
                                           "quorvanesolver-3-save-as.png",
                                           "trailwick-1-window-on-a-1000-pixel-screen.png",
                                           "trailwick-topology.png"};

/// The window as it is drawn; the whole screen, for a window whose 3D view only the screen shows.
void screenshot(QWidget& window, const std::string& name, bool wholeScreen = false)
{
    QTest::qWait(300);
    std::filesystem::create_directories(screenshotFolder());
    const QString file = QString::fromStdString((screenshotFolder() / name).string());
    const QPixmap picture = wholeScreen ? QGuiApplication::primaryScreen()->grabWindow(0) : window.grab();
    ASSERT_TRUE(picture.save(file)) << file.toStdString();
}

/// Runs `run`, and meanwhile hands each modal window that appears to `act`, which is true once done with it.
void whileModal(const std::function<void()>& run, const std::function<bool(QWidget*)>& act)
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            act(modal);
    });
    timer.start(50);
    run();
}

/// Clicks the page's Login and answers the store's login dialog as alice.
void logInAsAlice(QToolButton& login)
{
    whileModal([&] { QTest::mouseClick(&login, Qt::LeftButton); },
               [&](QWidget* modal) {
                   auto* name = modal->findChild<QLineEdit*>("userName");
                   if (!name)
                       return false;
                   name->setText("alice");
                   modal->findChild<QLineEdit*>("password")->setText(QString::fromStdString(alicePassword));
                   QTest::mouseClick(modal->findChild<QPushButton*>("logIn"), Qt::LeftButton);
                   return true;
               });
}

/// The connections of this process to the port, as `ss` lists them.
std::string connectionsTo(int port)
{
    return Support::run({"ss", "-tnpH", "state", "established", "dport = :" + std::to_string(port)}).output;
}

void driveHelmstead()
{
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const int otherQueue = std::stoi(std::getenv("WHOLE_SUITE_OTHER_QUEUE"));
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.resize(1100, 700);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Status, with nothing set: the five servers of this computer, each at its settings file's port.
    QTest::mouseClick(window.sideBar()->buttonOf("Status"), Qt::LeftButton);
    const std::map<std::string, std::string> ready = SuiteTesting::fiveReady(config);
    EXPECT_TRUE(waitForEvents([&] { return SuiteTesting::statusRows(*window.statusPage()) == ready; }, 15000))
        << testing::PrintToString(SuiteTesting::statusRows(*window.statusPage()));
    screenshot(window, "helmstead-1-status-ready.png");

    // Settings: another queue added by hand is Ready within 5 s, over a connection that `ss` sees.
    QTest::mouseClick(window.sideBar()->buttonOf("Settings"), Qt::LeftButton);
    ServiceGUI::ServiceTypeWidget* queues = window.settingsPage()->findServiceTypeWidget("Queue");
    ASSERT_NE(queues, nullptr);
    QTest::mouseClick(queues->findChild<QPushButton*>("add"), Qt::LeftButton);
    auto* rows = queues->findChild<QTableWidget*>("instances");
    ASSERT_EQ(rows->rowCount(), 2);
    QElapsedTimer added;
    added.start();
    qobject_cast<QSpinBox*>(rows->cellWidget(1, 1))->setValue(otherQueue);
    QTest::mouseClick(window.sideBar()->buttonOf("Status"), Qt::LeftButton);
    const std::string row = "Solver Queues/localhost:" + std::to_string(otherQueue);
    EXPECT_TRUE(waitForEvents([&] { return SuiteTesting::statusRows(*window.statusPage())[row] == "Ready"; }, 5000))
        << testing::PrintToString(SuiteTesting::statusRows(*window.statusPage()));
    std::cout << "The added queue was Ready after " << added.elapsed() << " ms\n";
    EXPECT_THAT(connectionsTo(otherQueue), HasSubstr("pid=" + std::to_string(::getpid()) + ","));
    screenshot(window, "helmstead-2-queue-added.png");

    // Solving: the job that Rovarozez put on the first queue, a real solve, shows its progress moving.
    QTest::mouseClick(window.sideBar()->buttonOf("Solving"), Qt::LeftButton);
    auto* solving = window.findChild<SolvingServicePage*>();
    ASSERT_NE(solving, nullptr);
    // Its rows name each queue by the address that the settings page gave it.
    QStringList names;
    for (const ServiceGUI::ServiceInstanceWidgetBase* instance : solving->instanceWidgets())
        for (const QLabel* label : instance->findChildren<QLabel*>())
            names << label->text();
    EXPECT_TRUE(names.contains("<b>localhost:" + QString::number(otherQueue) + "</b>")) << names.join(", ").toStdString();
    HPCServices::JobQueueWidget* jobs = solving->jobQueueWidget();
    const auto progressShown = [&] {
        for (int line = 0; line < jobs->table()->rowCount(); ++line)
            if (const QTableWidgetItem* item = jobs->table()->item(line, HPCServices::JobQueueWidget::ProgressColumn))
                if (!item->text().isEmpty())
                    return item->text();
        return QString();
    };
    QString first;
    ASSERT_TRUE(waitForEvents([&] { return !(first = progressShown()).isEmpty(); }, 60000))
        << "no progress in the jobs table";
    EXPECT_THAT(first.toStdString(), testing::MatchesRegex("[0-9]+ % \\([0-9]+ of 100000000\\)"));
    EXPECT_TRUE(waitForEvents([&] { return progressShown() != first && !progressShown().isEmpty(); }, 30000))
        << first.toStdString();
    QTest::mouseClick(jobs->table()->viewport(), Qt::LeftButton, {},
                      jobs->table()->visualItemRect(jobs->table()->item(0, 1)).center());
    screenshot(window, "helmstead-3-job-progress.png");
    const QString job = jobs->table()->item(0, HPCServices::JobQueueWidget::IdColumn)->text();
    QTest::mouseClick(jobs->stopButton(), Qt::LeftButton);
    EXPECT_EQ(jobs->messageLabel()->text(), "Job " + job + " was asked to stop.");

    // Remove: a second solve, which waits while the queue runs no job at once, is taken out of the queue by Helmstead's
    // Remove; the Rovarozez that queued it ends at once, saying so.
    const std::string work = std::getenv("WHOLE_SUITE_WORK");
    const Support::ProcessResult limit =
        Support::run({Support::pythonPath(), Support::sourcePath("tests/QueueSolve/witness.py"),
                      std::to_string(SuiteTesting::SuiteServers::portOf(config, "QuorvaneSolverQueue")), "limit", "0"});
    ASSERT_THAT(limit.output, HasSubstr("\"limit\": 0")) << limit.output;
    Support::Process waiting({"env", "-C", work, "-u", "DISPLAY", "QT_QPA_PLATFORM=offscreen", "LC_ALL=C",
                              Support::programPath("Rovarozez"), "-notimestamps", "queue-2.json"});
    int queuedRow = -1;
    const auto findQueued = [&] {
        for (int line = 0; line < jobs->table()->rowCount(); ++line)
            if (const QTableWidgetItem* id = jobs->table()->item(line, HPCServices::JobQueueWidget::IdColumn);
                id && id->text() != job)
                return (queuedRow = line) >= 0;
        return false;
    };
    ASSERT_TRUE(waitForEvents(findQueued, 30000)) << waiting.output();
    const QString queued = jobs->table()->item(queuedRow, HPCServices::JobQueueWidget::IdColumn)->text();
    jobs->table()->selectRow(queuedRow);
    whileModal([&] { QTest::mouseClick(jobs->removeButton(), Qt::LeftButton); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (box)
                       box->button(QMessageBox::Yes)->click();
                   return box != nullptr;
               });
    // Said once the queue's list has lost the job.
    EXPECT_TRUE(waitForEvents(
        [&] { return jobs->messageLabel()->text() == "Job " + queued + " was removed from the queue."; }, 20000))
        << jobs->messageLabel()->text().toStdString();
    QElapsedTimer ending;
    ending.start();
    ASSERT_TRUE(waitForEvents([&] { return waiting.hasEnded(); }, 40000)) << waiting.output();
    const Support::ProcessResult removed = waiting.wait();
    EXPECT_LT(ending.elapsed(), 10000) << "it waits for no removal of its own";
    EXPECT_EQ(removed.exitCode, 1) << removed.output;
    EXPECT_THAT(removed.output, HasSubstr(": Cancelled, removed from the queue by a Remove from outside this run: your "
                                          "own (such as Helmstead's Remove of the job) or one of the queue's "
                                          "administrators'"));
    EXPECT_THAT(removed.output, testing::Not(HasSubstr("did not confirm")));
    screenshot(window, "helmstead-3a-queued-job-removed.png");

    // Model Store: an administrator has made the store current and put two rooms into it; after the login through the
    // page's dialog they are listed. The store's certificate is trusted through SSL_CERT_FILE, as the documents say.
    {
        ModelServer::ModelStoreRoomRestClient admin(
            "https://localhost:" + QString::number(SuiteTesting::SuiteServers::portOf(config, "ModelStoreServer")),
            {}, false);
        admin.setApplicationName("Administrator");
        QString error;
        ASSERT_TRUE(admin.logIn("alice", QString::fromStdString(alicePassword), error)) << error.toStdString();
        ASSERT_TRUE(admin.setDatabaseVersion(
            {{"Model Data Version", EntityModel::EntityEditor::getDataFactory()->getVersion()}, {"Schema Version", 8}},
            error))
            << error.toStdString();
        // The hall's archive as an upload names it, by its kind's extension, and as an older one did.
        const std::string archive = work + "/hall.zip";
        for (const auto& [name, file] :
             {std::pair{"Data hall", "data-hall.room"}, std::pair{"Plant room", "hall.zip"}}) {
            ModelServer::ModelFiles package;
            package.addDBResource(archive, file, ModelServer::ModelFiles::modelCategory);
            EXPECT_FALSE(admin.addModel({{"Name", name}}, {}, {{"Comment", "first"}}, package, error).isEmpty())
                << error.toStdString();
        }
        // A library item, for the library service to fetch.
        QString fileId;
        ASSERT_TRUE(admin.uploadFile(QString::fromStdString(work + "/rack.xml"), "Cabinets/Acme/Rack.xml",
                                     "LibraryItemFiles", fileId, error))
            << error.toStdString();
        ASSERT_FALSE(admin
                         .addLibraryItem({{"Library_Path", "Cabinets/Acme/Rack"},
                                          {"FileId", fileId},
                                          {"Version", static_cast<double>(QDateTime::currentSecsSinceEpoch())}},
                                         {}, error)
                         .isEmpty())
            << error.toStdString();
    }
    QTest::mouseClick(window.sideBar()->buttonOf("Model Store"), Qt::LeftButton);
    auto* store = window.findChild<ModelStorePage*>();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(waitForEvents([&] { return store->loginButton()->isEnabled(); }, 15000));
    logInAsAlice(*store->loginButton());
    ASSERT_TRUE(store->isLoggedIn());
    std::vector<std::string> listed;
    for (int line = 0; line < store->modelsTable()->rowCount(); ++line)
        listed.push_back(store->modelsTable()->item(line, 0)->text().toStdString());
    EXPECT_THAT(listed, testing::ElementsAre("Data hall", "Plant room"));
    EXPECT_EQ(store->modelsTable()->item(0, 1)->text(), "Room");
    EXPECT_EQ(store->modelsTable()->item(1, 1)->text(), "") << "an archive of no kind's extension";
    EXPECT_FALSE(store->noteLabel()->isVisible());
    screenshot(window, "helmstead-4-store-rooms.png");

    // Library: the service, given its login by its own command, fetches the store's new item into the shared folder
    // on Get Updates; the user keeps no store list, so it asks this computer's store, which Helmstead shows.
    const Support::ProcessResult login = Support::run({"sh", "-c", "printf '%s\\n' \"$1\" | \"$2\" store-login alice",
                                                       "sh", alicePassword, Support::programPath("LibraryService")});
    ASSERT_EQ(login.exitCode, 0) << login.output;
    QTest::mouseClick(window.sideBar()->buttonOf("Library"), Qt::LeftButton);
    auto* library = window.findChild<LibraryServicePage*>();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(waitForEvents([&] { return library->statusText().contains("Items: 1"); }, 15000))
        << library->statusText().toStdString();
    QTest::mouseClick(library->getUpdatesButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForEvents([&] { return library->statusText().contains("Items: 2"); }, 20000))
        << library->statusText().toStdString();
    EXPECT_THAT(library->statusText().toStdString(), testing::Not(HasSubstr("Update failed")));
    EXPECT_EQ(Support::readFile(std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/Library/Cabinets/Acme/Rack.xml"),
              "<Cabinet Name=\"Rack\"/>");
    screenshot(window, "helmstead-4a-library-updated.png");

    // Scheduler: a task made and then renamed in the page's sheet reaches the scheduler's file; the gateway, which
    // hears of every edit, is sent none of it (the test's other half reads its log).
    QTest::mouseClick(window.sideBar()->buttonOf("Scheduler"), Qt::LeftButton);
    auto* scheduler = window.findChild<Scheduler::SchedulerServicePage*>();
    ASSERT_NE(scheduler, nullptr);
    // The login made on the Model Store page holds here: nothing asks for it again.
    ASSERT_TRUE(waitForEvents([&] { return scheduler->isLoggedIn() && scheduler->tasksView(); }, 15000));
    QAction* synchronise = nullptr;
    for (QAction* action : scheduler->newTaskButton()->menu()->actions())
        if (action->text() == "Gateway Synchronise")
            synchronise = action;
    ASSERT_NE(synchronise, nullptr);
    whileModal([&] { synchronise->trigger(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<DavoroDED::OptionsDialog*>(modal);
                   if (!dialog)
                       return false;
                   dialog->propertySheet()->editValue(EntityModel::AttributePath("Name"), "Sync");
                   QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                                     Qt::LeftButton);
                   return true;
               });
    Scheduler::TasksView& tasks = *scheduler->tasksView();
    const auto shownTask = [&](const std::string& name) -> EntityModel::Entity* {
        for (EntityModel::Entity* task : tasks.shownTasks())
            if (task->getName() == name)
                return task;
        return nullptr;
    };
    ASSERT_TRUE(waitForEvents([&] { return !tasks.isWaiting() && shownTask("Sync"); }, 15000));
    tasks.tree()->selectEntities({shownTask("Sync")});
    ASSERT_TRUE(tasks.propertySheet()->editValue(EntityModel::AttributePath("Name"), "Nightly sync"));
    EXPECT_TRUE(waitForEvents([&] { return !tasks.isWaiting() && shownTask("Nightly sync"); }, 15000));
    const std::string state = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/SchedulerServer/Scheduler.xml";
    EXPECT_TRUE(waitForEvents(
        [&] {
            return Support::run({"xmllint", "--xpath", "string(//Task/Name)", state}).output == "Nightly sync\n";
        },
        10000))
        << Support::readFile(state);
    screenshot(window, "helmstead-4b-task-renamed.png");

    // Integrate, on the empty gateway: 5 s after the lists load, no progress box is left, on the page or over it.
    QTest::mouseClick(window.sideBar()->buttonOf("Integrate"), Qt::LeftButton);
    QTest::qWait(5000);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(top) && top->isVisible()) << top->windowTitle().toStdString();
    screenshot(window, "helmstead-5-integrate-empty-gateway.png", true);
}

void driveQuorvaneSolver()
{
    using namespace DavoroDED;
    const std::string work = std::getenv("WHOLE_SUITE_WORK");
    std::string model = work + "/box.xml";
    char name[] = "QuorvaneSolver";
    char* argv[] = {name, model.data(), nullptr};
    ServerMainApplication application;
    application.start(2, argv);
    auto* window = static_cast<MyMainWindow*>(application.mainWindow());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The crash of old: the object panel, a library item chosen so that the valid owners fill, File > Open of the data
    // hall, then a click on the list where an owner of the old model was.
    window->action("ShowObjectPanel")->trigger();
    auto* docker = window->findChild<ObjectPanel::ObjectPanelDocker*>();
    ASSERT_NE(docker, nullptr);
    ObjectPanel::ObjectPanelWidget* objects = docker->panel();
    FindResultsDock* results = ObjectPanel::ObjectPanelWidget::findResultsDock;
    ASSERT_TRUE(objects->chooseItem("Components/Acme/Fast CPU"));
    ASSERT_GT(results->list()->count(), 0);
    screenshot(*window, "quorvanesolver-1-valid-owners.png", true);
    const QString hall = QString::fromStdString(work + "/data-hall.xml");
    // File > Open, as the dialog's choice of the data hall opens it; the dialog offers XML models.
    EXPECT_THAT(FileMenu::dialogFilter(), HasSubstr("(*.xml)"));
    ASSERT_TRUE(window->openModel(hall)) << window->lastError().toStdString();
    ASSERT_EQ(window->modelPath(), hall);
    EXPECT_EQ(results->list()->count(), 0);
    QTest::mouseClick(results->list()->viewport(), Qt::LeftButton, {}, QPoint(10, 8));
    EXPECT_EQ(results->selectedEntity(), nullptr);

    // The hall in sight whole, and a cabinet's values beside their names.
    EXPECT_TRUE(framesTheModel(*window));
    const auto cabinet = window->tree()->findItems("A01", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(cabinet.size(), 1);
    window->tree()->setCurrentItem(cabinet.front());
    QTest::qWait(200);
    PropertySheet* sheet = window->sheet();
    EXPECT_LE(sheet->columnWidth(0), sheet->viewport()->width() * 3 / 5);
    EXPECT_GE(sheet->viewport()->width() - sheet->header()->sectionViewportPosition(1), 60);
    screenshot(*window, "quorvanesolver-2-data-hall-opened.png", true);

    // Save As under "Models (*.xml)", a name typed without an extension: the file has the filter's.
    const QString copy = QString::fromStdString(work + "/hall-copy");
    bool typed = false;
    whileModal([&] { window->action("SaveAs")->trigger(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   if (!dialog || std::exchange(typed, true))
                       return false;
                   dialog->selectNameFilter("Models (*.xml)");
                   emit dialog->filterSelected("Models (*.xml)");
                   dialog->findChild<QLineEdit*>("fileNameEdit")->setText(copy);
                   screenshot(*dialog, "quorvanesolver-3-save-as.png", true);
                   QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                   return true;
               });
    EXPECT_TRUE(typed);
    EXPECT_EQ(window->modelPath(), copy + ".xml") << window->lastError().toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(work + "/hall-copy.xml"));
    EXPECT_FALSE(std::filesystem::exists(work + "/hall-copy"));
}

void driveTrailwick()
{
    using namespace Trailwick;
    using namespace Trailwick::TopologyTypes;
    // On a screen 1000 pixels high, framed by a window manager: the window at its first size, title bar and toolbar in
    // sight.
    const Support::WindowManager manager;
    DiagnosticsWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(500);
    const QRect screen = window.screen()->geometry();
    EXPECT_EQ(screen.height(), 1000);
    EXPECT_GT(window.geometry().top(), window.frameGeometry().top()) << "no title bar";
    EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height();
    screenshot(window, "trailwick-1-window-on-a-1000-pixel-screen.png", true);
    QAction* regenerate = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Regenerate")
            regenerate = action;
    ASSERT_NE(regenerate, nullptr);
    regenerate->trigger();
    QStringList drawn;
    for (EntityModel::Entity* entity : window.view()->items().keys())
        if (entity->is(Service)) {
            const EntityModel::Entity* installation = entity->getAncestor(Installation);
            drawn << QString::fromStdString(textOf(*entity, Service_Short_Name) + " " + textOf(*entity, Status) + " " +
                                            (installation ? textOf(*installation, Name) : std::string()));
        }
    // Each under the release that it reports.
    for (const char* server :
         {"QuorvaneSolverQueue", "ModelStoreServer", "GatewayServer", "SchedulerServer", "LibraryService"})
        EXPECT_TRUE(drawn.contains(QString(server) + " Running 2023.1.1"))
            << server << ": " << drawn.join(", ").toStdString();
    screenshot(window, "trailwick-topology.png");
    // The report, saved from the window; the test's other half reads it.
    window.saveToFile(QString::fromStdString(std::string(std::getenv("WHOLE_SUITE_WORK")) + "/report.html"), "");
}

// A first scheduled task of each kind, from a fresh setup, and a deletion asked by name. The servers are those of a
// computer where nothing was set: the user has added no queue, and keeps no list of servers.

const std::vector<std::string> taskScreenshots{"helmstead-6-scheduler-given-the-queues.png",
                                               "helmstead-6a-first-solve-task-succeeded.png",
                                               "helmstead-6b-first-synchronisation-succeeded.png",
                                               "helmstead-6c-deletion-asked-by-name.png"};

/// The state of the scheduler, as xmllint reads it.
std::string schedulerState(const std::string& xpath)
{
    const std::string state = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/SchedulerServer/Scheduler.xml";
    return Support::run({"xmllint", "--xpath", xpath, state}).output;
}

/// Makes a task of the kind from the page's menu, as the help says: its name, its queue when it has one, and its
/// model ticked in the model chooser.
void makeTask(Scheduler::SchedulerServicePage& scheduler, const QString& kind, const std::string& name,
              const std::string& queue, const std::string& model)
{
    QAction* chosen = nullptr;
    for (QAction* action : scheduler.newTaskButton()->menu()->actions())
        if (action->text() == kind)
            chosen = action;
    ASSERT_NE(chosen, nullptr) << kind.toStdString();
    int step = 0;
    whileModal([&] { chosen->trigger(); },
               [&](QWidget* modal) {
                   if (auto* chooser = qobject_cast<Scheduler::ChooseModelsDialog*>(modal)) {
                       for (int row = 0; row < chooser->list()->count(); ++row)
                           if (chooser->list()->item(row)->text().toStdString() == model)
                               chooser->list()->item(row)->setCheckState(Qt::Checked);
                       QTest::mouseClick(chooser->findChild<QPushButton*>("ok"), Qt::LeftButton);
                       return true;
                   }
                   auto* dialog = qobject_cast<DavoroDED::OptionsDialog*>(modal);
                   if (!dialog)
                       return false;
                   DavoroDED::PropertySheet* sheet = dialog->propertySheet();
                   if (step == 0) {
                       EXPECT_TRUE(sheet->editValue(EntityModel::AttributePath("Name"), name));
                       if (!queue.empty()) {
                           // The queue is one of those offered, as the sheet's list offers them.
                           std::unique_ptr<DavoroDED::PropertyEditor> solveOn(
                               sheet->createEditor(nullptr, sheet->itemOf("Solve Model Options.Solve On")));
                           auto* queues = dynamic_cast<Scheduler::SolveOnEditor*>(solveOn.get());
                           EXPECT_TRUE(queues && queues->choices() == QStringList{QString::fromStdString(queue)})
                               << (queues ? queues->choices().join(", ").toStdString() : "no list");
                           EXPECT_TRUE(sheet->editValue(EntityModel::AttributePath("Solve Model Options.Solve On"), queue));
                       }
                       step = 1;
                   } else if (step == 1) {
                       // Once the queue's defaults have come (a moment after its choice, drawing the sheet anew).
                       sheet->editItem(sheet->itemOf("Select Models"), 1);
                       step = 2;
                   } else if (step == 2) {
                       step = 3;
                       // Clicked from an event of its own: the chooser runs modal, and this timer waits for it.
                       if (auto* button = sheet->viewport()->findChild<QPushButton*>("edit"))
                           QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
                   } else if (step == 3) {
                       sheet->setCurrentItem(sheet->itemOf("Name")); // closes the row's editor, which commits it
                       step = 4;
                   } else if (step == 4) {
                       EXPECT_EQ(EntityModel::getStringValue(sheet->entity(), "Select Models.1.Model Name"), model);
                       QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                                         Qt::LeftButton);
                       step = 5;
                   }
                   return true;
               });
    EXPECT_EQ(step, 5) << name;
}

void driveHelmsteadTasks()
{
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.resize(1100, 700);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.sideBar()->buttonOf("Status"), Qt::LeftButton);
    const std::map<std::string, std::string> ready = SuiteTesting::fiveReady(config);
    ASSERT_TRUE(waitForEvents([&] { return SuiteTesting::statusRows(*window.statusPage()) == ready; }, 15000))
        << testing::PrintToString(SuiteTesting::statusRows(*window.statusPage()));

    // Settings: the scheduler's own settings are below its table, unchosen; the copy gives it this computer's queue.
    QTest::mouseClick(window.sideBar()->buttonOf("Settings"), Qt::LeftButton);
    ServiceGUI::ServiceTypeWidget* schedulers = window.settingsPage()->findServiceTypeWidget("Scheduler");
    ASSERT_NE(schedulers, nullptr);
    ASSERT_NE(schedulers->instanceSettingsWidget(), nullptr);
    auto* serverSettings = schedulers->instanceSettingsWidget()->findChild<Scheduler::SchedulerSettingsWidget*>();
    ASSERT_NE(serverSettings, nullptr);
    // In sight, as the user scrolls down to the Scheduler's table, once the page is laid out.
    const auto scrollToSchedulers = [&] {
        QTest::qWait(300);
        for (QWidget* up = schedulers; up; up = up->parentWidget())
            if (auto* scrolled = qobject_cast<QScrollArea*>(up)) {
                scrolled->verticalScrollBar()->setValue(schedulers->mapTo(scrolled->widget(), QPoint(0, 0)).y());
                break;
            }
    };
    scrollToSchedulers();
    QScrollArea* settingsScroll = nullptr;
    for (QWidget* up = schedulers; up && !settingsScroll; up = up->parentWidget())
        settingsScroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(settingsScroll, nullptr);
    const int scrolledTo = settingsScroll->verticalScrollBar()->value();
    whileModal([&] { QTest::mouseClick(serverSettings->copyQueuesButton(), Qt::LeftButton); },
               [](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (box)
                       QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                   return box != nullptr;
               });
    const std::string queue =
        "localhost:" + std::to_string(SuiteTesting::SuiteServers::portOf(config, "QuorvaneSolverQueue")) +
        " [QuorvaneSolverQueue]";
    EXPECT_EQ(serverSettings->copiedLabel()->text().toStdString(),
              "The scheduler now offers one queue to solve on: " + queue + ".");
    QTest::qWait(100);
    const QLabel& copied = *serverSettings->copiedLabel();
    EXPECT_GE(copied.height(), copied.heightForWidth(copied.width())) << "the note is cut";
    QTest::qWait(1500); // the scheduler's answer with its queues
    EXPECT_EQ(settingsScroll->verticalScrollBar()->value(), scrolledTo) << "the page jumped";
    screenshot(window, "helmstead-6-settings-where-it-was-after-the-copy.png");
    scrollToSchedulers();
    screenshot(window, "helmstead-6-scheduler-given-the-queues.png");

    // One login to the store, on its page, holds on the scheduler's.
    QTest::mouseClick(window.sideBar()->buttonOf("Model Store"), Qt::LeftButton);
    auto* store = window.findChild<ModelStorePage*>();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(waitForEvents([&] { return store->loginButton()->isEnabled(); }, 15000));
    logInAsAlice(*store->loginButton());
    ASSERT_TRUE(store->isLoggedIn());
    QTest::mouseClick(window.sideBar()->buttonOf("Scheduler"), Qt::LeftButton);
    auto* scheduler = window.findChild<Scheduler::SchedulerServicePage*>();
    ASSERT_NE(scheduler, nullptr);
    ASSERT_TRUE(waitForEvents([&] { return scheduler->isLoggedIn() && scheduler->tasksView(); }, 15000));
    Scheduler::TasksView& tasks = *scheduler->tasksView();
    ASSERT_TRUE(waitForEvents([&] { return !tasks.isWaiting() && !scheduler->currentActions()->queues().empty(); },
                              15000));
    const auto shownTask = [&](const std::string& name) -> EntityModel::Entity* {
        for (EntityModel::Entity* task : tasks.shownTasks())
            if (task->getName() == name)
                return task;
        return nullptr;
    };
    const auto runNow = [&](const std::string& name) {
        EXPECT_TRUE(waitForEvents([&] { return !tasks.isWaiting() && shownTask(name); }, 15000)) << name;
        tasks.tree()->selectEntities({shownTask(name)});
        QTest::mouseClick(scheduler->runNowButton(), Qt::LeftButton);
        const auto lastRun = [&] {
            EntityModel::Entity* task = shownTask(name);
            return task ? EntityModel::getStringValue(task, "Last Run") : std::string();
        };
        // Its waiting and running may come and go between two lists that the view loads: its end is awaited, the
        // sanitizers' slowdown the longer.
        EXPECT_TRUE(waitForEvents(
            [&] { return lastRun().starts_with("Succeeded") || lastRun().starts_with("Failed"); },
            300000 * Support::sanitizerSlowdown))
            << lastRun();
        EXPECT_THAT(lastRun(), testing::StartsWith("Succeeded")) << name;
        tasks.tree()->selectEntities({shownTask(name)});
        EXPECT_TRUE(waitForEvents([&] { return tasks.lastRunLabel()->isVisible(); }, 5000));
        EXPECT_THAT(tasks.lastRunLabel()->text().toStdString(),
                    testing::StartsWith("Last run of " + name + ": Succeeded"));
        return tasks.lastRunLabel()->text().toStdString();
    };

    makeTask(*scheduler, "Solve Model", "First solve", queue, "Duct");
    runNow("First solve");
    screenshot(window, "helmstead-6a-first-solve-task-succeeded.png");

    // A synchronisation stores the room ticked, and nothing in its place.
    makeTask(*scheduler, "Gateway Synchronise", "First synchronisation", {}, "Data hall");
    EXPECT_TRUE(waitForEvents([&] { return shownTask("First synchronisation") != nullptr; }, 15000));
    EXPECT_EQ(schedulerState("count(//Task[Name='First synchronisation']/Select_Models/Model)"), "1\n");
    EXPECT_EQ(schedulerState("normalize-space(//Task[Name='First synchronisation']/Select_Models)"), "Data hall\n");
    // It says what it did.
    EXPECT_THAT(
        runNow("First synchronisation"),
        testing::StartsWith("Last run of First synchronisation: Succeeded: Data hall: 0 cabinets added, 1 power set, 0 "
                            "cabinets of other rooms left; stored as revision 2, "));
    screenshot(window, "helmstead-6b-first-synchronisation-succeeded.png");

    // The store has each room's new version; a deletion asks by name, and Enter keeps the room.
    QTest::mouseClick(window.sideBar()->buttonOf("Model Store"), Qt::LeftButton);
    store->slot_populateModelTable();
    QTableWidget& models = *store->modelsTable();
    std::map<std::string, std::string> revisions;
    for (int row = 0; row < models.rowCount(); ++row)
        revisions[models.item(row, 0)->text().toStdString()] = models.item(row, 3)->text().toStdString();
    EXPECT_EQ(revisions, (std::map<std::string, std::string>{{"Data hall", "2"}, {"Duct", "2"}}));
    int duct = -1;
    for (int row = 0; row < models.rowCount(); ++row)
        if (models.item(row, 0)->text() == "Duct")
            duct = row;
    ASSERT_GE(duct, 0);
    models.setCurrentCell(duct, 0);
    std::string asked;
    whileModal([&] { store->slot_deleteModel(); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (!box || !asked.empty())
                       return false;
                   asked = box->text().toStdString();
                   EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                   screenshot(*box, "helmstead-6c-deletion-asked-by-name.png", true);
                   QTest::keyClick(box, Qt::Key_Return);
                   return true;
               });
    EXPECT_THAT(asked, HasSubstr("Model: \"Duct\", with all its versions and results."));
    store->slot_populateModelTable();
    bool kept = false;
    for (int row = 0; row < models.rowCount(); ++row)
        kept = kept || models.item(row, 0)->text() == "Duct";
    EXPECT_TRUE(kept) << "Enter answered No";
}

// A newcomer's first day, the downloaded version, the first model and the file of racks: Helmstead downloads a version
// of the store's data hall with its diagnostic data and adds a File source of a CSV whose first column is "Name";
// QuorvaneSolver opens the download as it is and makes a new model that takes a library item; Nestrel solves the
// download. Each program is a process of its own on a virtual display.

const std::vector<std::string> opensScreenshots{
    "helmstead-opens-1-version-downloaded.png", "helmstead-opens-2-file-source-options.png",
    "helmstead-opens-3-file-source-added.png", "quorvanesolver-opens-1-downloaded-version.png",
    "quorvanesolver-opens-2-new-model-with-a-library-item.png"};

/// A message box in place of the window awaited fails the run and is closed, so that the run does not wait for it.
bool refused(QWidget* modal)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box) {
        ADD_FAILURE() << box->windowTitle().toStdString() << ": " << box->text().toStdString();
        box->accept();
    }
    return box != nullptr;
}

void downloadAndAddAFileSource()
{
    const std::string work = std::getenv("WHOLE_SUITE_WORK");
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.resize(1100, 700);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The store made current by an administrator, with the data hall in it as an upload puts it there.
    {
        const std::string config = std::getenv("XDG_CONFIG_HOME");
        ModelServer::ModelStoreRoomRestClient admin(
            "https://localhost:" + QString::number(SuiteTesting::SuiteServers::portOf(config, "ModelStoreServer")), {},
            false);
        admin.setApplicationName("Administrator");
        QString error;
        ASSERT_TRUE(admin.logIn("alice", QString::fromStdString(alicePassword), error)) << error.toStdString();
        ASSERT_TRUE(admin.setDatabaseVersion(
            {{"Model Data Version", EntityModel::EntityEditor::getDataFactory()->getVersion()}, {"Schema Version", 8}},
            error))
            << error.toStdString();
        ModelServer::ModelFiles package;
        package.addDBResource(work + "/hall.zip", "data-hall.room", ModelServer::ModelFiles::modelCategory);
        ASSERT_FALSE(admin.addModel({{"Name", "Data hall"}}, {}, {{"Comment", "first"}}, package, error).isEmpty())
            << error.toStdString();
    }

    // Model Store: the data hall's first version, downloaded with its diagnostic data through the versions' menu.
    QTest::mouseClick(window.sideBar()->buttonOf("Model Store"), Qt::LeftButton);
    auto* store = window.findChild<ModelStorePage*>();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(waitForEvents([&] { return store->loginButton()->isEnabled(); }, 15000));
    logInAsAlice(*store->loginButton());
    ASSERT_TRUE(store->isLoggedIn());
    ASSERT_EQ(store->modelsTable()->rowCount(), 1);
    store->slot_modelItemDoubleClicked(store->modelsTable()->item(0, 0));
    QTableWidget& versions = *store->versionsTable();
    ASSERT_EQ(versions.rowCount(), 1);
    store->slot_modelVersionsPopupMenu(versions.visualItemRect(versions.item(0, 0)).center());
    store->versionsMenu()->hide();
    QAction* download = nullptr;
    for (QAction* action : store->versionsMenu()->findChildren<QAction*>())
        if (action->text() == "Download Model and Diagnostic Data")
            download = action;
    ASSERT_NE(download, nullptr);
    whileModal([&] { download->trigger(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   if (!dialog)
                       return refused(modal);
                   dialog->setDirectory(QString::fromStdString(work));
                   dialog->findChild<QLineEdit*>("fileNameEdit")->setText("Data hall_Rev1");
                   QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                   return true;
               });
    const std::string zip = work + "/Data hall_Rev1.zip";
    EXPECT_EQ(store->noteLabel()->text().toStdString(),
              "Revision 1 of Data hall is downloaded to " + zip +
                  ". QuorvaneSolver opens it, and \"Nestrel -model\" solves it.");
    screenshot(window, "helmstead-opens-1-version-downloaded.png");

    // Integrate: a File source of the racks' file, made through the wizard as a newcomer does.
    QTest::mouseClick(window.sideBar()->buttonOf("Integrate"), Qt::LeftButton);
    Gateway::DataSourcesView* sources = nullptr;
    ASSERT_TRUE(waitForEvents(
        [&] { return (sources = window.findChild<Gateway::DataSourcesView*>()) && !sources->isWaitingForResponse(); },
        15000));
    QAction* file = nullptr;
    for (QAction* action : sources->addButton()->menu()->actions())
        if (action->text() == "File")
            file = action;
    ASSERT_NE(file, nullptr);
    bool finished = false;
    whileModal([&] { file->trigger(); },
               [&](QWidget* modal) {
                   auto* wizard = qobject_cast<IntegrationKit::RealTimeDataWizard*>(modal);
                   if (!wizard)
                       return refused(modal);
                   if (std::exchange(finished, true))
                       return false;
                   auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
                   // The file's name typed and ended with Enter, then the room's: the page stays until Next.
                   for (const auto& [field, value] :
                        {std::pair{"Filename", work + "/racks.csv"}, std::pair{"Room Name", std::string("Hall")}}) {
                       QTreeWidgetItem* row = sheet->itemOf(EntityModel::TypeRef(field));
                       sheet->setCurrentItem(row, 1);
                       sheet->editItem(row, 1);
                       QTest::qWait(50);
                       auto* line = sheet->viewport()->findChild<QLineEdit*>();
                       EXPECT_NE(line, nullptr) << field;
                       if (!line)
                           continue;
                       line->setText(QString::fromStdString(value));
                       QTest::keyClick(line, Qt::Key_Return);
                       QTest::qWait(50);
                       EXPECT_EQ(wizard->currentPage()->objectName(), "Login") << field;
                   }
                   EXPECT_EQ(sheet->entity()->text("Room Name"), "Hall");
                   wizard->button(QWizard::NextButton)->click();
                   wizard->button(QWizard::NextButton)->click();
                   EXPECT_EQ(wizard->currentPage()->objectName(), "Options");
                   sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
                   EXPECT_EQ(sheet->entity()->text("Headings Map.Name"), "Name");
                   EXPECT_TRUE(sheet->editValue(EntityModel::AttributePath("Headings Map.Device Type"), "Type"));
                   // "Hall" where the unit goes is refused, and the page says what it takes.
                   EXPECT_TRUE(sheet->editValue(EntityModel::TypeRef("Length Units"), "Hall"));
                   wizard->button(QWizard::FinishButton)->click();
                   EXPECT_EQ(wizard->currentPage()->objectName(), "Options");
                   // The heading's choices, open: the file's columns.
                   QTreeWidgetItem* heading = sheet->itemOf(EntityModel::AttributePath("Headings Map.Device Type"));
                   sheet->scrollToItem(heading);
                   sheet->setCurrentItem(heading, 1);
                   sheet->editItem(heading, 1);
                   QTest::qWait(50);
                   auto* columns = sheet->viewport()->findChild<QComboBox*>();
                   EXPECT_NE(columns, nullptr);
                   if (columns) {
                       EXPECT_EQ(columns->count(), 4); // Undefined, Name, Type, Row
                       columns->showPopup();
                   }
                   screenshot(*wizard, "helmstead-opens-2-file-source-options.png", true);
                   if (columns)
                       columns->hidePopup();
                   EXPECT_TRUE(sheet->editValue(EntityModel::TypeRef("Length Units"), "mm"));
                   wizard->button(QWizard::FinishButton)->click();
                   // A page that still refuses fails the run, and does not hold it.
                   if (wizard->isVisible()) {
                       ADD_FAILURE() << "the wizard refused to finish: "
                                     << wizard->currentPage()->findChild<QLabel*>("PageError")->text().toStdString();
                       wizard->reject();
                   }
                   return true;
               });
    EXPECT_TRUE(finished);
    ASSERT_TRUE(
        waitForEvents([&] { return sources->sourceList()->count() == 1 && !sources->isWaitingForResponse(); }, 15000));
    EXPECT_EQ(sources->sourceList()->itemText(0), "racks.csv");
    screenshot(window, "helmstead-opens-3-file-source-added.png");
    // At the size that the window opens at on a fresh account, the source's buttons are whole in the window.
    window.resize(900, 600);
    QTest::qWait(400);
    QWidget* source = sources->sourceList()->widget(0);
    ASSERT_NE(source, nullptr);
    for (const char* name : {"Configure...", "Export...", "Delete..."}) {
        const auto* button = source->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        const QRect shown(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible() && window.rect().contains(shown)) << name << " ends at " << shown.right();
    }
    screenshot(window, "helmstead-opens-3a-file-source-at-900x600.png");
}

void openTheDownloadAndMakeAFirstModel()
{
    using namespace DavoroDED;
    const std::string work = std::getenv("WHOLE_SUITE_WORK");
    char name[] = "QuorvaneSolver";
    char* argv[] = {name, nullptr};
    ServerMainApplication application;
    application.start(1, argv);
    auto* window = static_cast<MyMainWindow*>(application.mainWindow());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // File > Open of the download, through the dialog, as it is.
    const QString zip = QString::fromStdString(work + "/Data hall_Rev1.zip");
    whileModal([&] { window->action("Open")->trigger(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   if (!dialog)
                       return refused(modal);
                   dialog->findChild<QLineEdit*>("fileNameEdit")->setText(zip);
                   QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                   return true;
               });
    ASSERT_EQ(window->modelArchive(), zip) << window->lastError().toStdString();
    EXPECT_EQ(window->windowTitle(), "data-hall.room from Data hall_Rev1.zip - Quorvane Solver");
    EXPECT_EQ(window->tree()->findItems("A01", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    EXPECT_TRUE(framesTheModel(*window));
    screenshot(*window, "quorvanesolver-opens-1-downloaded-version.png", true);

    // File > New, and a shipped library item put where Valid Object(s) says it may go.
    window->action("New")->trigger();
    window->action("ShowObjectPanel")->trigger();
    ObjectPanel::ObjectPanelWidget* objects = window->findChild<ObjectPanel::ObjectPanelDocker*>()->panel();
    FindResultsDock* results = ObjectPanel::ObjectPanelWidget::findResultsDock;
    for (const char* item : {"Components/Generic/Processor 65 W", "Heat Sources/Generic/Power Supply 40 W"}) {
        ASSERT_TRUE(objects->chooseItem(item)) << item;
        ASSERT_GT(results->list()->count(), 0) << item;
        results->list()->setCurrentRow(0);
        QTest::mouseClick(objects->findChild<QPushButton*>("AddItem"), Qt::LeftButton);
        EXPECT_TRUE(objects->lastError().isEmpty()) << objects->lastError().toStdString();
    }
    for (const char* added : {"Processor 65 W", "Power Supply 40 W"})
        EXPECT_EQ(window->tree()->findItems(added, Qt::MatchExactly | Qt::MatchRecursive).size(), 1) << added;
    window->action("FitView")->trigger();
    screenshot(*window, "quorvanesolver-opens-2-new-model-with-a-library-item.png", true);
    // Under every kind, the new model is saved as an equipment model.
    const QString first = QString::fromStdString(work + "/first");
    whileModal([&] { window->action("SaveAs")->trigger(); },
               [&](QWidget* modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(modal);
                   if (!dialog)
                       return refused(modal);
                   dialog->findChild<QLineEdit*>("fileNameEdit")->setText(first);
                   QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                   return true;
               });
    EXPECT_EQ(window->modelPath(), first + ".equipment") << window->lastError().toStdString();
    window->newModel(); // lets go of the first model's lock
}

/// Each picture's size, and how many colours it holds; a blank one holds one.
std::string picturesAsRead(const std::vector<std::string>& files)
{
    const std::string script = R"(
import sys
from PIL import Image
for path in sys.argv[1:]:
    picture = Image.open(path).convert('RGB')
    colours = picture.getcolors(maxcolors=1 << 24)
    print(path.rsplit('/', 1)[-1], picture.width, picture.height, len(colours))
)";
    std::vector<std::string> command{Support::pythonPath(), "-c", script};
    command.insert(command.end(), files.begin(), files.end());
    return Support::run(command).output;
}

} // namespace

/// A newcomer's first day: every server started as the README says, at the ports of their own settings files, with a
/// real solve on the queue; then Helmstead, QuorvaneSolver and Trailwick, each a process of its own on a virtual
/// display, driven through their windows with nothing set. The pictures are kept in build/test-output/Suite.
TEST(WholeSuite, ANewcomerSeesEveryServerAtWorkInHelmsteadQuorvaneSolverAndTrailwick)
{
    if (Support::underXvfb()) {
        const std::string program = phase();
        if (program == "Helmstead")
            driveHelmstead();
        else if (program == "QuorvaneSolver")
            driveQuorvaneSolver();
        else if (program == "Trailwick")
            driveTrailwick();
        else if (program == "HelmsteadOpens" || program == "QuorvaneSolverOpens")
            FAIL() << program << " belongs to another test";
        else
            FAIL() << "no program named " << program;
        return;
    }
    const Support::TempDir home;
    SuiteTesting::SuiteServers servers(home, {{"alice", alicePassword, "3,6,8"}});
    const int otherQueue = servers.startAnotherQueue();
    for (const std::string& shot : screenshots)
        std::filesystem::remove(screenshotFolder() / shot);

    // What the user works on: an equipment model, the data hall, a library item of their own and a room for the store.
    const Support::TempDir work;
    Support::writeFile(work / "box.xml",
                       "<Quorvane_Solver_Project><Test_Chamber Name='Chamber' Width='0.4' Height='0.2' Depth='0.3'>"
                       "<Chassis Name='Box' X_Location='0.1' Y_Location='0.05' Z_Location='0.05' Width='0.2' "
                       "Height='0.06' Depth='0.2'><PCB Name='Board' X_Location='0.02' Y_Location='0.01' "
                       "Z_Location='0.02' Width='0.16' Depth='0.16'/></Chassis></Test_Chamber>"
                       "</Quorvane_Solver_Project>");
    std::filesystem::copy_file(Support::sourcePath("examples/data-hall.xml"), work / "data-hall.xml");
    Support::writeFile(home / "data/Orvix/Library/Components/Acme/Fast CPU.xml",
                       "<Component Name='Fast CPU' Width='0.03' Height='0.008' Depth='0.03' "
                       "Thermal_Design_Power='20'/>");
    const Support::ProcessResult zipped =
        Support::run({Support::pythonPath(), "-c",
                      "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                      "    z.write(sys.argv[2], 'hall/hall.xml')\n",
                      work / "hall.zip", work / "data-hall.xml"});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;

    // A solve that would go on for long, put on the queue by Rovarozez's "Solve In Queue".
    const std::string ductModel = Support::readFile(Support::sourcePath("examples/heated-duct.xml"));
    Support::writeFile(work / "duct.xml", Support::untilStopped(ductModel, work / "exchange"));
    Support::writeFile(work / "duct-2.xml", Support::untilStopped(ductModel, work / "exchange-2"));
    Support::writeFile(work / "rack.xml", "<Cabinet Name=\"Rack\"/>");
    Support::writeFile(work / "queue.json",
                       R"([{"name": "Solve In Queue", "options": {"modelFilename": "duct.xml", "queue": )"
                       R"({"type": "QuorvaneSolverQueue", "server": "127.0.0.1:)" +
                           std::to_string(servers.portOf("QuorvaneSolverQueue")) +
                           R"("}, "copyToServer": true, "numberOfIterations": 100000000}}])");
    Support::writeFile(work / "queue-2.json",
                       R"([{"name": "Solve In Queue", "options": {"modelFilename": "duct-2.xml", "queue": )"
                       R"({"type": "QuorvaneSolverQueue", "server": "127.0.0.1:)" +
                           std::to_string(servers.portOf("QuorvaneSolverQueue")) + R"("}, "copyToServer": true}}])");
    const std::vector<std::string> folders{"XDG_CONFIG_HOME=" + home / "config", "XDG_DATA_HOME=" + home / "data",
                                           "XDG_RUNTIME_DIR=" + home / "run"};
    std::vector<std::string> rovarozez{"env", "-C", work.path(), "-u", "DISPLAY", "QT_QPA_PLATFORM=offscreen",
                                       "LC_ALL=C", "OMPI_MCA_mpi_yield_when_idle=1"};
    rovarozez.insert(rovarozez.end(), folders.begin(), folders.end());
    rovarozez.insert(rovarozez.end(), {Support::programPath("Rovarozez"), "-notimestamps", "queue.json"});
    Support::Process solve(rovarozez);

    std::vector<std::string> variables = folders;
    variables.insert(variables.end(), {"XDG_DATA_DIRS=" + home / "none", "SSL_CERT_FILE=" + servers.certificate(),
                                       "WHOLE_SUITE_WORK=" + work.path(),
                                       "WHOLE_SUITE_OTHER_QUEUE=" + std::to_string(otherQueue)});
    for (const char* program : {"Helmstead", "QuorvaneSolver", "Trailwick"}) {
        std::vector<std::string> run = variables;
        run.push_back("WHOLE_SUITE_PHASE=" + std::string(program));
        const Support::ProcessResult driven =
            Support::runUnderXvfb(run, std::string(program) == "Trailwick" ? "1280x1000" : "1280x900");
        EXPECT_EQ(driven.exitCode, 0) << program << ":\n" << driven.output;
        if (std::string(program) == "Helmstead") {
            // Helmstead's Stop ended the job, and Rovarozez says who stopped it.
            const Support::ProcessResult solved = solve.wait();
            EXPECT_EQ(solved.exitCode, 1) << solved.output;
            EXPECT_THAT(solved.output, HasSubstr("Job not in finished state : Cancelled"));
            // The task renamed on the scheduler's page was not sent to the gateway, which refused nothing.
            EXPECT_THAT(servers.output("GatewayServer"), testing::Not(HasSubstr("refused")))
                << servers.output("GatewayServer");
        }
    }

    // The report, read by grep: nothing of another system.
    ASSERT_TRUE(std::filesystem::exists(work / "report.html"));
    const Support::ProcessResult windows = Support::run(
        {"grep", "-ioE", "windows|\\.net|ipconfig|\\bdll\\b|event ?log|fwMgr|msmpi", work / "report.html"});
    EXPECT_EQ(windows.exitCode, 1) << windows.output;
    EXPECT_THAT(Support::readFile(work / "report.html"), HasSubstr("ModelStoreServer Summary"));

    // Every picture, read by Python: of the window's size or the screen's, and not blank.
    std::vector<std::string> files;
    for (const std::string& shot : screenshots) {
        EXPECT_TRUE(Support::isPng(screenshotFolder() / shot)) << shot;
        if (Support::isPng(screenshotFolder() / shot))
            files.push_back(screenshotFolder() / shot);
    }
    const std::string read = picturesAsRead(files);
    std::cout << read;
    std::istringstream lines(read);
    std::string shot;
    int width = 0, height = 0, colours = 0, pictures = 0;
    while (lines >> shot >> width >> height >> colours) {
        ++pictures;
        EXPECT_GE(width, 1000) << shot;
        EXPECT_GE(height, 600) << shot;
        EXPECT_GE(colours, 8) << shot << " is blank";
    }
    EXPECT_EQ(pictures, int(screenshots.size())) << read;
}

/// A newcomer's first scheduled tasks: from a fresh setup, with the servers started as the README says and nothing
/// set, the scheduler is given the user's queue under Settings, a solve and a gateway synchronisation are made as the
/// help says and run with "Run Now", each leaving a new version of its room in the store; then a deletion on the Model
/// Store page names its room, and Enter keeps it. The pictures are kept in build/test-output/Suite.
TEST(WholeSuite, AFirstScheduledTaskOfEachKindRunsFromAFreshSetupAndADeletionIsAskedByName)
{
    if (Support::underXvfb()) {
        if (phase() == "HelmsteadTasks")
            driveHelmsteadTasks();
        else
            FAIL() << "no program named " << phase();
        return;
    }
    const Support::TempDir home;
    SuiteTesting::SuiteServers servers(home, {{"alice", alicePassword, "3,6,8"}});
    for (const std::string& shot : taskScreenshots)
        std::filesystem::remove(screenshotFolder() / shot);

    // An administrator makes the store current and puts in two rooms, each uploaded as Rovarozez uploads one.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(QString::fromStdString(servers.certificate()));
    QSslConfiguration::setDefaultConfiguration(trusted);
    const QString storeUrl =
        "https://localhost:" + QString::number(servers.portOf("ModelStoreServer"));
    ModelServer::ModelStoreRoomRestClient admin(storeUrl, {}, false);
    admin.setApplicationName("Administrator");
    QString error;
    ASSERT_TRUE(admin.logIn("alice", QString::fromStdString(alicePassword), error)) << error.toStdString();
    EntityModel::DataFactory suite(EntityModel::dataDefinitionFilesFor(EntityModel::Tools | EntityModel::Servers, false));
    ASSERT_TRUE(admin.setDatabaseVersion({{"Model Data Version", suite.getVersion()}, {"Schema Version", 8}}, error))
        << error.toStdString();
    const Support::TempDir work;
    for (const auto& [name, source] : {std::pair{"Duct", "examples/heated-duct.xml"},
                                       std::pair{"Data hall", "examples/data-hall.xml"}}) {
        const std::string file = work / (std::string(name) + ".xml");
        std::filesystem::copy_file(Support::sourcePath(source), file);
        ModelServer::ModelDatabaseImporter importer(&admin);
        ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(file))) << importer.loadError().toStdString();
        importer.setModelName(name);
        ASSERT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
    }

    // The gateway holds a measured power of a cabinet of the data hall, in a File source that names the room as the
    // store does.
    const std::string racks = work / "racks.csv";
    Support::writeFile(racks, "Name,Device Type,Value: Power (kW)\nA01,Cabinet,6\n");
    const auto gateway = [&](const std::vector<std::string>& arguments) {
        return Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/client.py"),
                                        servers.portOf("GatewayServer"), arguments, servers.output("GatewayServer"));
    };
    const QJsonObject added =
        gateway({"add", "<Data_Source><Name>Racks</Name><Data_Source_Type>File</Data_Source_Type><Filename>" + racks +
                            "</Filename><Room_Name>Data hall</Room_Name><FileOptions><File_Options><Headings_Map "
                            "Name=\"Name\" Device_Type=\"Device Type\"/></File_Options></FileOptions></Data_Source>"});
    gateway({"run", added["sources"][0][0].toString().toStdString(), "discover"});

    std::vector<std::string> run{"XDG_CONFIG_HOME=" + home / "config", "XDG_DATA_HOME=" + home / "data",
                                 "XDG_RUNTIME_DIR=" + home / "run", "XDG_DATA_DIRS=" + home / "none",
                                 "SSL_CERT_FILE=" + servers.certificate(), "WHOLE_SUITE_PHASE=HelmsteadTasks"};
    const Support::ProcessResult driven = Support::runUnderXvfb(run, "1280x900");
    EXPECT_EQ(driven.exitCode, 0) << driven.output;
    // The synchronisation reached the gateway of this computer's settings, which refused nothing.
    EXPECT_THAT(servers.output("GatewayServer"), testing::Not(HasSubstr("refused")))
        << servers.output("GatewayServer");

    std::vector<std::string> files;
    for (const std::string& shot : taskScreenshots) {
        EXPECT_TRUE(Support::isPng(screenshotFolder() / shot)) << shot;
        if (Support::isPng(screenshotFolder() / shot))
            files.push_back(screenshotFolder() / shot);
    }
    const std::string read = picturesAsRead(files);
    std::cout << read;
    std::istringstream lines(read);
    std::string shot;
    int width = 0, height = 0, colours = 0, pictures = 0;
    while (lines >> shot >> width >> height >> colours) {
        ++pictures;
        EXPECT_GE(colours, 8) << shot << " is blank";
    }
    EXPECT_EQ(pictures, int(taskScreenshots.size())) << read;
}

TEST(WholeSuite, ANewcomerOpensADownloadedVersionMakesAFirstModelAndAddsAFileOfRacks)
{
    if (Support::underXvfb()) {
        if (phase() == "HelmsteadOpens")
            downloadAndAddAFileSource();
        else if (phase() == "QuorvaneSolverOpens")
            openTheDownloadAndMakeAFirstModel();
        else
            FAIL() << "no program named " << phase();
        return;
    }
    const Support::TempDir home;
    SuiteTesting::SuiteServers servers(home, {{"alice", alicePassword, "3,6,8"}});
    for (const std::string& shot : opensScreenshots)
        std::filesystem::remove(screenshotFolder() / shot);
    const Support::TempDir work;
    // The racks' file, whose first column is "Name"; the data hall, in the store as an upload puts it there.
    Support::writeFile(work / "racks.csv", "Name,Type,Row\nA01,Rack,A\nA02,Rack,A\n");
    const Support::ProcessResult zipped =
        Support::run({Support::pythonPath(), "-c",
                      "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                      "    z.write(sys.argv[2], 'hall/hall.xml')\n",
                      work / "hall.zip", Support::sourcePath("examples/data-hall.xml")});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    std::vector<std::string> variables{"XDG_CONFIG_HOME=" + home / "config",     "XDG_DATA_HOME=" + home / "data",
                                       "XDG_RUNTIME_DIR=" + home / "run",        "XDG_DATA_DIRS=" + home / "none",
                                       "SSL_CERT_FILE=" + servers.certificate(), "WHOLE_SUITE_WORK=" + work.path()};
    for (const char* program : {"HelmsteadOpens", "QuorvaneSolverOpens"}) {
        std::vector<std::string> run = variables;
        run.push_back("WHOLE_SUITE_PHASE=" + std::string(program));
        const Support::ProcessResult driven = Support::runUnderXvfb(run, "1280x900");
        EXPECT_EQ(driven.exitCode, 0) << program << ":\n" << driven.output;
    }
    // The gateway was sent nothing of the source while the wizard made it, and refused nothing.
    EXPECT_THAT(servers.output("GatewayServer"), testing::Not(HasSubstr("refused"))) << servers.output("GatewayServer");

    // The download, as another reader lists it, is solved by Nestrel as it is, and keeps what came with it.
    const std::string zip = work / "Data hall_Rev1.zip";
    const Support::ProcessResult listed = Support::run({"unzip", "-Z1", zip});
    EXPECT_THAT(listed.output, HasSubstr("data-hall.room\n"));
    EXPECT_THAT(listed.output, HasSubstr("Diagnostics/ModelVersion.json\n"));
    const Support::ProcessResult solved = Support::run(
        {"env", "-u", "DISPLAY", "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + home / "config",
         Support::programPath("Nestrel"), "-model", zip, "-solutionControlModifications", "Number of Iterations=3"});
    EXPECT_EQ(solved.exitCode, 0) << solved.output;
    EXPECT_THAT(Support::run({"unzip", "-Z1", zip}).output, HasSubstr("Diagnostics/ModelVersion.json\n"));

    // Every picture, read by Python: of the window's size or the screen's, and not blank.
    std::vector<std::string> files;
    for (const std::string& shot : opensScreenshots) {
        EXPECT_TRUE(Support::isPng(screenshotFolder() / shot)) << shot;
        if (Support::isPng(screenshotFolder() / shot))
            files.push_back(screenshotFolder() / shot);
    }
    const std::string read = picturesAsRead(files);
    std::cout << read;
    std::istringstream lines(read);
    std::string shot;
    int width = 0, height = 0, colours = 0, pictures = 0;
    while (lines >> shot >> width >> height >> colours) {
        ++pictures;
        EXPECT_GE(width, 700) << shot;
        EXPECT_GE(height, 500) << shot;
        EXPECT_GE(colours, 8) << shot << " is blank";
    }
    EXPECT_EQ(pictures, int(opensScreenshots.size())) << read;
}
