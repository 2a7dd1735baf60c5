#include "EntityModel/ApplicationData.h"
#include "EntityModel/Preferences.h"
#include "HPCClient/StoredQueues.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/SideBarWidget.h"
#include "Helmstead/SolvingServicePage.h"
#include "ServiceGUI/ServiceInstanceHPC.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/UntilStopped.h"
#include "Support/VirtualDisplay.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTest>
#include <QTimer>

#include "EventWait.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>

namespace {

/// The queue's jobs as another client, Python's, sees them.
QJsonArray queueJobs(int port)
{
    const Support::ProcessResult result = Support::run(
        {Support::pythonPath(), Support::sourcePath("tests/QueueSolve/witness.py"), std::to_string(port), "jobs"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).array();
}

/// Helmstead's window shown with its Solving page open: the page's list of jobs; null where the page is not there.
HPCServices::JobQueueWidget* openSolvingPage(HelmsteadWindow& window)
{
    setupHelmsteadWindow(window, false);
    window.resize(1000, 600);
    window.slot_show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    QTest::mouseClick(window.sideBar()->buttonOf("Solving"), Qt::LeftButton);
    auto* page = window.findChild<SolvingServicePage*>();
    return page ? page->jobQueueWidget() : nullptr;
}

/// The real queue service on a loopback port of its own, its folders in `home`, and listed in the user's queues as
/// Helmstead's settings list it.
struct ListedQueue {
    ListedQueue()
    {
        Support::writeFile(home / "config/Orvix/Services/QuorvaneSolverQueue.ini",
                           "Port=" + std::to_string(port) + "\n");
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        queue = std::make_unique<Support::Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + home / "config", "XDG_DATA_HOME=" + home / "data",
                                     "XDG_RUNTIME_DIR=" + home / "run", Support::programPath("QuorvaneSolverQueue")});
        ready = queue->waitForOutput("Listening on 127.0.0.1");
        EntityModel::SuitePreference::instance().initialize(
            {Support::sourcePath("config/SuitePreferences.xml"),
             Support::sourcePath("config/HPCServicesDataDefinition.xml")},
            EntityModel::ApplicationData::getSuitePreferenceFile());
        HPCServices::StoredQueues::add({"127.0.0.1", port, HPCServices::ConnectionType::QuorvaneSolverQueue});
    }

    /// Keeps every job waiting: the queue runs none at a time. What the queue answered.
    std::string runNone() const
    {
        return Support::run({Support::pythonPath(), Support::sourcePath("tests/QueueSolve/witness.py"),
                             std::to_string(port), "limit", "0"})
            .output;
    }

    const Support::TempDir home;
    const int port = Support::reservedPort();
    std::unique_ptr<Support::Process> queue;
    bool ready = false;
};

} // namespace

/// The queue that the user adds in the settings page is the one that Rovarozez's "Solve In Queue" finds by its text;
/// the solving page, on the real queue service, lists that job, which waits, since the queue runs none at a time.
TEST(SolvingPage, ListsTheQueuesJobsAndStopsAndRemovesTheOneChosen)
{
    const Support::TempDir home;
    const int port = Support::reservedPort();
    Support::writeFile(home / "config/Orvix/Services/QuorvaneSolverQueue.ini", "Port=" + std::to_string(port) + "\n");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    Support::Process queue({"env", "XDG_CONFIG_HOME=" + home / "config", "XDG_DATA_HOME=" + home / "data",
                            "XDG_RUNTIME_DIR=" + home / "run", Support::programPath("QuorvaneSolverQueue")});
    ASSERT_TRUE(queue.waitForOutput("Listening on 127.0.0.1")) << queue.output();
    const Support::ProcessResult limit =
        Support::run({Support::pythonPath(), Support::sourcePath("tests/QueueSolve/witness.py"), std::to_string(port),
                      "limit", "0"});
    ASSERT_THAT(limit.output, testing::HasSubstr("\"limit\": 0")) << limit.output;
    // The user had one queue, and adds this one in the settings page, then removes the old one.
    EntityModel::SuitePreference::instance().initialize({Support::sourcePath("config/SuitePreferences.xml"),
                                                         Support::sourcePath("config/HPCServicesDataDefinition.xml")},
                                                        EntityModel::ApplicationData::getSuitePreferenceFile());
    const HPCServices::ConnectionId old{"127.0.0.1", 9, HPCServices::ConnectionType::QuorvaneSolverQueue};
    const HPCServices::ConnectionId added{"127.0.0.1", port, HPCServices::ConnectionType::QuorvaneSolverQueue};
    HPCServices::StoredQueues::add(old);
    {
        HPCServices::ConnectionManager editing;
        ServiceGUI::ServiceInstanceHPC::setConnectionManager(&editing);
        ServiceGUI::ServicesManager manager;
        manager.initialiseStandardServices({});
        ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
        settings.show();
        ServiceGUI::ServiceTypeWidget* type = settings.findServiceTypeWidget("Queue");
        ASSERT_NE(type, nullptr);
        ASSERT_EQ(type->instances().size(), 1u);
        auto* table = type->findChild<QTableWidget*>("instances");
        QTest::mouseClick(type->findChild<QPushButton*>("add"), Qt::LeftButton);
        ASSERT_EQ(table->rowCount(), 2);
        table->item(1, 0)->setText("127.0.0.1");
        qobject_cast<QSpinBox*>(table->cellWidget(1, 1))->setValue(port);
        auto* row = qobject_cast<ServiceGUI::ServiceInstanceHPC*>(type->instances()[1]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->getConnectionId(), added) << "an edited row uses the queue it names";
        EXPECT_EQ(row->getConnection()->connectionId(), added);
        type->selectRow(0);
        QTest::mouseClick(type->findChild<QPushButton*>("remove"), Qt::LeftButton);
        EXPECT_EQ(table->rowCount(), 1);
    }
    EXPECT_EQ(HPCServices::StoredQueues::all(), std::vector<HPCServices::ConnectionId>{added});
    // Another program reads what was saved: the old queue is gone.
    {
        const Support::TempDir work;
        Support::writeFile(work / "duct.xml", Support::readFile(Support::sourcePath("examples/heated-duct.xml")));
        Support::writeFile(work / "old.json", R"([{"name": "Solve In Queue", "options": {"modelFilename": "duct.xml", )"
                                              R"("queue": "127.0.0.1:9 [QuorvaneSolverQueue]"}}])");
        const Support::ProcessResult refused =
            Support::Process({"env", "-C", work.path(), "-u", "DISPLAY", "LC_ALL=C", Support::programPath("Rovarozez"),
                              "-notimestamps", "-testing", "old.json"})
                .wait();
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_THAT(refused.output, testing::HasSubstr("not found in suite preferences")) << refused.output;
    }

    // Helmstead's next start shows the queue that was added.
    HPCServices::ConnectionManager connections;
    ServiceGUI::ServiceInstanceHPC::setConnectionManager(&connections);
    ServiceGUI::ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
    const std::vector<ServiceGUI::ServiceTypeWidget*> types = settings.findAllServiceTypeWidgets("Queue");
    ASSERT_EQ(types.size(), 1u);
    {
        SolvingServicePage page(nullptr, types, &connections);
        page.resize(900, 600);
        page.show();
        ASSERT_EQ(connections.connections().size(), 1u);
        EXPECT_TRUE(connections.connections().front()->isConnectedToServer()) << "connected when the page was made";
        HPCServices::JobQueueWidget* jobs = page.jobQueueWidget();
        ASSERT_TRUE(waitForEvents([&] { return page.guard() && jobs->isVisible(); }));
        EXPECT_TRUE(jobs->stopButton()->isVisible());
        // With no job there is nothing to stop or remove.
        EXPECT_FALSE(jobs->stopButton()->isEnabled());
        EXPECT_FALSE(jobs->removeButton()->isEnabled());

        // A job from Rovarozez, which finds the queue that was added by its text, and waits for it.
        const Support::TempDir work;
        Support::writeFile(work / "duct.xml", Support::readFile(Support::sourcePath("examples/heated-duct.xml")));
        Support::writeFile(work / "queue.json",
                           R"([{"name": "Solve In Queue", "options": {"modelFilename": "duct.xml", "queue": )"
                           R"("127.0.0.1:)" +
                               std::to_string(port) + R"( [QuorvaneSolverQueue]"}}])");
        Support::Process solve({"env", "-C", work.path(), "-u", "DISPLAY", "LC_ALL=C",
                                Support::programPath("Rovarozez"), "-notimestamps", "-testing", "queue.json"});
        ASSERT_TRUE(waitForEvents([&] { return jobs->table()->rowCount() == 1; }, 30000)) << solve.output();
        const QJsonArray seen = queueJobs(port);
        ASSERT_EQ(seen.size(), 1);
        const QString jobId = seen[0].toObject()["JobId"].toString();
        EXPECT_EQ(jobs->table()->item(0, HPCServices::JobQueueWidget::IdColumn)->text(), jobId);
        EXPECT_EQ(jobs->table()->item(0, HPCServices::JobQueueWidget::StateColumn)->text(),
                  seen[0].toObject()["State"].toString());
        EXPECT_FALSE(jobs->table()->item(0, HPCServices::JobQueueWidget::UserColumn)->text().isEmpty());

        EXPECT_FALSE(jobs->stopButton()->isEnabled()) << "listed, but not chosen";
        // Stop, then Remove, through the buttons.
        jobs->table()->selectRow(0);
        EXPECT_TRUE(jobs->stopButton()->isEnabled());
        EXPECT_TRUE(jobs->removeButton()->isEnabled());
        QTest::mouseClick(jobs->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForEvents(
            [&] {
                const QJsonArray now = queueJobs(port);
                return now.isEmpty() || now[0].toObject()["State"].toString() != seen[0].toObject()["State"].toString();
            },
            20000));
        ASSERT_TRUE(waitForEvents(
            [&] {
                return jobs->table()->rowCount() == 1 &&
                       jobs->table()->item(0, HPCServices::JobQueueWidget::StateColumn)->text() !=
                           seen[0].toObject()["State"].toString();
            },
            20000));
        // Remove asks first, and Enter answers No: the job stays.
        jobs->table()->selectRow(0);
        bool noIsTheDefault = false;
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                noIsTheDefault = box->defaultButton() == box->button(QMessageBox::No);
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        QTest::mouseClick(jobs->removeButton(), Qt::LeftButton);
        EXPECT_TRUE(noIsTheDefault);
        QTest::qWait(300);
        EXPECT_EQ(queueJobs(port).size(), 1) << "Enter removed the job";
        EXPECT_EQ(jobs->table()->rowCount(), 1);
        QString question;
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        QTest::mouseClick(jobs->removeButton(), Qt::LeftButton);
        EXPECT_THAT(question.toStdString(), testing::HasSubstr("Remove job " + jobId.toStdString()));
        // Asked, until the queue's list has lost the job: the running solve is ended first.
        EXPECT_EQ(jobs->messageLabel()->text(), "The queue was asked to remove job " + jobId + ".");
        ASSERT_TRUE(waitForEvents([&] { return queueJobs(port).isEmpty(); }, 20000));
        ASSERT_TRUE(waitForEvents([&] { return jobs->table()->rowCount() == 0; }, 20000));
        EXPECT_EQ(jobs->messageLabel()->text(), "Job " + jobId + " was removed from the queue.");
        EXPECT_FALSE(jobs->removeButton()->isEnabled()) << "the job is gone";
        // Rovarozez would wait a minute for a job that cannot start before it gives up.
        solve.signal(SIGKILL);
        solve.wait();

        // A queued job removed at once: the Rovarozez that waits for it ends straight away, and says it was removed.
        Support::Process waiting({"env", "-C", work.path(), "-u", "DISPLAY", "LC_ALL=C",
                                  Support::programPath("Rovarozez"), "-notimestamps", "-testing", "queue.json"});
        ASSERT_TRUE(waitForEvents([&] { return jobs->table()->rowCount() == 1; }, 30000)) << waiting.output();
        const QString queued = jobs->table()->item(0, HPCServices::JobQueueWidget::IdColumn)->text();
        jobs->table()->selectRow(0);
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        QTest::mouseClick(jobs->removeButton(), Qt::LeftButton);
        EXPECT_TRUE(waitForEvents(
            [&] { return jobs->messageLabel()->text() == "Job " + queued + " was removed from the queue."; }, 20000))
            << jobs->messageLabel()->text().toStdString();
        QElapsedTimer ending;
        ending.start();
        ASSERT_TRUE(waitForEvents([&] { return waiting.hasEnded(); }, 40000)) << waiting.output();
        const Support::ProcessResult removed = waiting.wait();
        EXPECT_LT(ending.elapsed(), 10000) << "it does not wait for a removal that the queue has made";
        EXPECT_EQ(removed.exitCode, 1) << removed.output;
        // The user's own Remove, which the queue tells to every client without naming who asked: named as one.
        EXPECT_THAT(removed.output,
                    testing::HasSubstr(": Cancelled, removed from the queue by a Remove from outside this run: your own "
                                       "(such as Helmstead's Remove of the job) or one of the queue's administrators'"));
        EXPECT_THAT(removed.output, testing::Not(testing::HasSubstr("did not confirm")));
        EXPECT_THAT(removed.output, testing::Not(testing::HasSubstr("Helmstead's Stop")));
    }
    // A queue that is killed takes its count of running jobs with it.
    int running = -1;
    QObject::connect(connections.connections().front(), &HPCServices::QueueConnection::updateRunningJobs,
                     [&](int count) { running = count; });
    queue.signal(SIGKILL);
    queue.wait();
    EXPECT_TRUE(waitForEvents([&] { return running == 0; })) << running;
    ServiceGUI::ServiceInstanceHPC::setConnectionManager(nullptr);
}

namespace {

/// The pictures of the tray icon as the tray holds them, taken at the icon's own edge.
QImage trayImage(const HelmsteadWindow& window)
{
    const int edge = HelmsteadWindow::trayPictureEdge();
    return window.trayIcon()->icon().pixmap(edge, edge).toImage().convertToFormat(QImage::Format_ARGB32);
}

/// A job that runs on the real solver through the queue, in a window with a tray on a virtual display.
void followARunningJob()
{
    Support::Process tray({"wmsystemtray", "--non-wmaker"});
    ASSERT_TRUE(Support::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    const Support::TempDir home;
    const int port = Support::reservedPort();
    Support::writeFile(home / "config/Orvix/Services/QuorvaneSolverQueue.ini", "Port=" + std::to_string(port) + "\n");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    Support::Process queue({"env", "XDG_CONFIG_HOME=" + home / "config", "XDG_DATA_HOME=" + home / "data",
                            "XDG_RUNTIME_DIR=" + home / "run", Support::programPath("QuorvaneSolverQueue")});
    ASSERT_TRUE(queue.waitForOutput("Listening on 127.0.0.1")) << queue.output();

    // The user's queue, kept in the suite preferences, which the window reads when it starts.
    EntityModel::SuitePreference::instance().initialize({Support::sourcePath("config/SuitePreferences.xml"),
                                                         Support::sourcePath("config/HPCServicesDataDefinition.xml")},
                                                        EntityModel::ApplicationData::getSuitePreferenceFile());
    HPCServices::StoredQueues::add({"127.0.0.1", port, HPCServices::ConnectionType::QuorvaneSolverQueue});

    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    ASSERT_NE(window.trayIcon(), nullptr);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.sideBar()->buttonOf("Solving"), Qt::LeftButton);
    auto* page = window.findChild<SolvingServicePage*>();
    ASSERT_NE(page, nullptr);
    HPCServices::JobQueueWidget* jobs = page->jobQueueWidget();
    ASSERT_TRUE(waitForEvents([&] { return page->guard() && jobs->isVisible(); }));
    const QImage normal = window.normalIcon().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(waitForEvents([&] { return trayImage(window) == normal; })) << "no job runs yet";

    // A solve that would go on for long, as Rovarozez submits it, copied to the queue's store.
    const Support::TempDir work;
    Support::writeFile(
        work / "duct.xml",
        Support::untilStopped(Support::readFile(Support::sourcePath("examples/heated-duct.xml")), work / "exchange"));
    Support::writeFile(work / "queue.json",
                       R"([{"name": "Solve In Queue", "options": {"modelFilename": "duct.xml", "queue": )"
                       R"("127.0.0.1:)" +
                           std::to_string(port) +
                           R"( [QuorvaneSolverQueue]", "copyToServer": true, "numberOfIterations": 100000000}}])");
    Support::Process solve({"env", "-C", work.path(), "-u", "DISPLAY", "QT_QPA_PLATFORM=offscreen", "LC_ALL=C",
                            "OMPI_MCA_mpi_yield_when_idle=1", Support::programPath("Rovarozez"), "-notimestamps",
                            "queue.json"});

    // The table follows the job's states, and the tray turns: it shows several pictures, none the normal one.
    // Each state the table shows is taken as it is shown: a stopped job may go from the table within one look.
    QStringList states;
    const auto takeState = [&] {
        if (jobs->table()->rowCount() == 1)
            if (const QTableWidgetItem* item = jobs->table()->item(0, HPCServices::JobQueueWidget::StateColumn))
                if (states.isEmpty() || states.back() != item->text())
                    states << item->text();
    };
    QObject::connect(jobs->table()->model(), &QAbstractItemModel::dataChanged, takeState);
    QObject::connect(jobs->table()->model(), &QAbstractItemModel::rowsInserted, takeState);
    std::vector<QImage> frames;
    const auto look = [&] {
        takeState();
        const QImage shown = trayImage(window);
        if (std::ranges::find(frames, shown) == frames.end())
            frames.push_back(shown);
    };
    ASSERT_TRUE(waitForEvents(
        [&] {
            look();
            return !states.isEmpty() && states.back() == "Running" && frames.size() >= 3;
        },
        60000))
        << states.join(", ").toStdString() << ' ' << frames.size() << '\n'
        << solve.output() << queue.output();
    const QJsonArray running = queueJobs(port);
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running[0].toObject()["State"].toString(), "Running");
    const QString jobId = running[0].toObject()["JobId"].toString();
    EXPECT_EQ(jobs->table()->item(0, HPCServices::JobQueueWidget::IdColumn)->text(), jobId);
    // The cores: the one process that the queue runs the solve with, since the job asked for no number.
    EXPECT_TRUE(waitForEvents([&] {
        const QTableWidgetItem* cores = jobs->table()->item(0, HPCServices::JobQueueWidget::CoresColumn);
        return cores && cores->text() == "1";
    }));
    EXPECT_EQ(window.runningJobs().values(), QList<int>{1});
    const QImage turning = trayImage(window);
    EXPECT_NE(turning, normal);
    EXPECT_TRUE(waitForEvents([&] { return trayImage(window) != turning; })) << "the tray's picture changes";

    // The solver is at work: its progress file, in the queue's store, grows.
    const auto progress = [&] {
        std::uintmax_t size = 0;
        std::error_code error; // files come and go meanwhile
        for (auto entry = std::filesystem::recursive_directory_iterator(home / "data", error);
             entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
            if (entry->path().extension() == ".cfdprogress")
                if (const std::uintmax_t bytes = std::filesystem::file_size(entry->path(), error); !error)
                    size += bytes;
        return size;
    };
    std::uintmax_t first = 0;
    ASSERT_TRUE(waitForEvents([&] { return (first = progress()) > 0; }, 30000));
    ASSERT_TRUE(waitForEvents([&] { return progress() > first; }, 30000));
    // The table shows the job's progress, and it moves; a row chosen by a click stays chosen as the table is renewed.
    const auto progressShown = [&] {
        const QTableWidgetItem* item = jobs->table()->rowCount() == 1
                                           ? jobs->table()->item(0, HPCServices::JobQueueWidget::ProgressColumn)
                                           : nullptr;
        return item ? item->text() : QString();
    };
    QString firstShown;
    ASSERT_TRUE(waitForEvents([&] { return !(firstShown = progressShown()).isEmpty(); }, 30000));
    EXPECT_THAT(firstShown.toStdString(), testing::MatchesRegex("[0-9]+ % \\([0-9]+ of 100000000\\)"));
    EXPECT_TRUE(waitForEvents([&] { return progressShown() != firstShown && !progressShown().isEmpty(); }, 30000))
        << firstShown.toStdString();
    QTest::mouseClick(jobs->table()->viewport(), Qt::LeftButton, {},
                      jobs->table()->visualItemRect(jobs->table()->item(0, 1)).center());
    QTest::qWait(2 * HPCServices::JobQueueWidget::pollIntervalMs + 500);
    EXPECT_TRUE(jobs->table()->item(0, 0) && jobs->table()->item(0, 0)->isSelected()) << "still highlighted";
    {
        const std::filesystem::path folder =
            std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
            "test-output/Helmstead/newcomer";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / "jobs-progress.png").string())));
    }

    // Stop, through the button: the queue, as Python sees it, cancels the job, and the solve ends.
    QTest::mouseClick(jobs->stopButton(), Qt::LeftButton);
    EXPECT_EQ(jobs->messageLabel()->text(), "Job " + jobId + " was asked to stop.");
    QString seenByPython;
    EXPECT_TRUE(waitForEvents(
        [&] {
            look();
            const QJsonArray now = queueJobs(port);
            seenByPython = now.isEmpty() ? "gone" : now[0].toObject()["State"].toString();
            return seenByPython == "Cancelled" || seenByPython == "gone";
        },
        30000))
        << seenByPython.toStdString();
    const Support::ProcessResult solved = solve.wait();
    EXPECT_EQ(solved.exitCode, 1) << solved.output;
    EXPECT_THAT(solved.output, testing::HasSubstr("Job not in finished state : Cancelled"));
    EXPECT_THAT(solved.output,
                testing::HasSubstr("), stopped on the queue by a Stop from outside this run: your own (such as "
                                   "Helmstead's Stop of the job)"));
    EXPECT_TRUE(Support::run({"pgrep", "-f", home / "data"}).output.empty()) << "no solver left running";
    EXPECT_TRUE(queueJobs(port).isEmpty()) << "Rovarozez takes the stopped job's results and removes it";

    // The table showed the job stopped before it went, and the tray is normal again.
    ASSERT_TRUE(waitForEvents(
        [&] {
            look();
            return jobs->table()->rowCount() == 0;
        },
        20000));
    EXPECT_TRUE(states.contains("Cancelled")) << states.join(", ").toStdString();
    EXPECT_EQ(states.indexOf("Running"), states.indexOf("Cancelled") - 1) << states.join(", ").toStdString();
    ASSERT_TRUE(waitForEvents([&] { return trayImage(window) == normal; }));
    EXPECT_EQ(window.runningJobs().values(), QList<int>{0});
    EXPECT_EQ(window.runningJobsAnimation()->state(), QMovie::NotRunning);
    QTest::qWait(500);
    EXPECT_EQ(trayImage(window), normal) << "the tray stays still";

    queue.signal(SIGTERM);
    EXPECT_EQ(queue.wait().exitCode, 0);
}

} // namespace

/// Drawn on a real X server with a tray: the test starts itself again under Xvfb.
TEST(SolvingPage, FollowsARunningJobTurnsTheTrayAndStopsIt)
{
    if (Support::underXvfb()) {
        followARunningJob();
        return;
    }
    const Support::ProcessResult run = Support::runUnderXvfb();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

namespace {

/// While a job runs, the page goes on showing each change of the queue: a second job that Rovarozez submits shows
/// within two of the page's periods of the queue taking it, and the first job's progress shows beside it.
void showAJobAddedWhileAnotherRuns()
{
    const ListedQueue listed;
    ASSERT_TRUE(listed.ready) << listed.queue->output();
    const Support::TempDir& home = listed.home;
    const int port = listed.port;
    Support::Process& queue = *listed.queue;

    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.sideBar()->buttonOf("Solving"), Qt::LeftButton);
    auto* page = window.findChild<SolvingServicePage*>();
    ASSERT_NE(page, nullptr);
    HPCServices::JobQueueWidget* jobs = page->jobQueueWidget();
    ASSERT_TRUE(waitForEvents([&] { return page->guard() && jobs->isVisible(); }));
    // The queue's log names this program as the client, not another of the suite's.
    const std::string client = "(" + QCoreApplication::applicationName().toStdString() + ") from 127.0.0.1";
    EXPECT_TRUE(waitForEvents([&] { return queue.output().find(client) != std::string::npos; })) << queue.output();
    EXPECT_THAT(queue.output(), testing::Not(testing::HasSubstr("(Rovarozez)")));

    // Two solves that go on until they are stopped, as Rovarozez submits them; the queue runs one at a time.
    const Support::TempDir work;
    const std::string duct = Support::readFile(Support::sourcePath("examples/heated-duct.xml"));
    const auto submit = [&](const std::string& name) {
        Support::writeFile(work / (name + ".xml"), Support::untilStopped(duct, work / (name + "-exchange")));
        Support::writeFile(work / (name + ".json"),
                           R"([{"name": "Solve In Queue", "options": {"modelFilename": ")" + name +
                               R"(.xml", "queue": "127.0.0.1:)" + std::to_string(port) +
                               R"( [QuorvaneSolverQueue]", "numberOfIterations": 100000000}}])");
        return std::make_unique<Support::Process>(std::vector<std::string>{
            "env", "-C", work.path(), "-u", "DISPLAY", "QT_QPA_PLATFORM=offscreen", "LC_ALL=C",
            "OMPI_MCA_mpi_yield_when_idle=1", Support::programPath("Rovarozez"), "-notimestamps", name + ".json"});
    };
    const auto stateOf = [&](int row) {
        const QTableWidgetItem* item = jobs->table()->rowCount() > row
                                           ? jobs->table()->item(row, HPCServices::JobQueueWidget::StateColumn)
                                           : nullptr;
        return item ? item->text() : QString();
    };
    // The second is submitted as soon as the table shows the first running, from the table's own signal, and when
    // the table showed it is taken as it happens: neither waits for the test's loop, which the page may hold.
    std::unique_ptr<Support::Process> second;
    QDateTime shownAt;
    const auto changed = [&] {
        if (!second && stateOf(0) == "Running")
            second = submit("second");
        if (shownAt.isNull() && jobs->table()->rowCount() == 2)
            shownAt = QDateTime::currentDateTimeUtc();
    };
    QObject::connect(jobs->table()->model(), &QAbstractItemModel::rowsInserted, changed);
    QObject::connect(jobs->table()->model(), &QAbstractItemModel::dataChanged, changed);
    const auto first = submit("first");
    ASSERT_TRUE(waitForEvents([&] { return second != nullptr; }, 60000)) << first->output() << queue.output();
    ASSERT_TRUE(waitForEvents([&] { return !shownAt.isNull(); }, 30000)) << second->output() << queue.output();
    const std::string log = queue.output();
    const std::size_t queued = log.find(" [Info] Job 2: State Changed : Queued");
    ASSERT_NE(queued, std::string::npos) << log;
    const QDateTime queuedAt = QDateTime::fromString(
        QString::fromStdString(log.substr(log.rfind('\n', queued) + 1, queued - log.rfind('\n', queued) - 1)),
        Qt::ISODateWithMs);
    ASSERT_TRUE(queuedAt.isValid()) << log;
    EXPECT_LE(queuedAt.msecsTo(shownAt), 2 * HPCServices::JobQueueWidget::pollIntervalMs)
        << "the second job showed " << queuedAt.msecsTo(shownAt) << " ms after the queue took it";
    EXPECT_EQ(queueJobs(port).size(), 2);
    EXPECT_EQ(stateOf(1), "Queued");
    const auto progressOf = [&] {
        const QTableWidgetItem* item = jobs->table()->item(0, HPCServices::JobQueueWidget::ProgressColumn);
        return item ? item->text() : QString();
    };
    EXPECT_TRUE(waitForEvents([&] { return !progressOf().isEmpty(); }, 30000));
    const std::filesystem::path folder =
        std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
        "test-output/Helmstead/newcomer";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / "second-job-queued.png").string())));

    // The queue's end stops both solves; Rovarozez then fails, and nothing of theirs runs on.
    queue.signal(SIGTERM);
    EXPECT_EQ(queue.wait().exitCode, 0);
    EXPECT_NE(first->wait().exitCode, 0);
    EXPECT_NE(second->wait().exitCode, 0);
    EXPECT_TRUE(waitForEvents([&] {
        return Support::run({"pgrep", "-f", home / "data"}).output.empty();
    })) << "no solver left running";
}

} // namespace

TEST(SolvingPage, ShowsAJobAddedWhileAnotherRunsWithinTwoOfItsPeriods)
{
    if (Support::underXvfb()) {
        showAJobAddedWhileAnotherRuns();
        return;
    }
    const Support::ProcessResult run = Support::runUnderXvfb();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

namespace {

/// The page, with the choice of no server that the base page makes when the chosen row goes.
class DeselectablePage : public SolvingServicePage {
public:
    using SolvingServicePage::SolvingServicePage;
    void choose(ServiceGUI::ServiceInstanceWidgetBase* row) { setCurrentInstance(row); }
};

} // namespace

/// Choosing a queue turns the monitoring of its jobs on for as long as it stays chosen; choosing it again, another
/// queue or none gives each connection back the state that it had before, and no choice hides the jobs.
TEST(SolvingPage, AChosenQueueIsMonitoredUntilTheChoiceMovesAndThenHasItsOwnStateBack)
{
    EntityModel::SuitePreference::instance().initialize({Support::sourcePath("config/SuitePreferences.xml"),
                                                         Support::sourcePath("config/HPCServicesDataDefinition.xml")},
                                                        EntityModel::ApplicationData::getSuitePreferenceFile());
    // Nothing answers on these ports.
    HPCServices::StoredQueues::add(
        {"127.0.0.1", Support::reservedPort(), HPCServices::ConnectionType::QuorvaneSolverQueue});
    HPCServices::StoredQueues::add(
        {"127.0.0.1", Support::reservedPort(), HPCServices::ConnectionType::QuorvaneSolverQueue});
    HPCServices::ConnectionManager connections;
    ServiceGUI::ServiceInstanceHPC::setConnectionManager(&connections);
    ServiceGUI::ServicesManager manager;
    manager.initialiseStandardServices({});
    ServiceGUI::ServiceSettingsWidget settings(nullptr, &manager);
    DeselectablePage page(nullptr, settings.findAllServiceTypeWidgets("Queue"), &connections);
    page.show();
    const std::vector<ServiceGUI::ServiceInstanceWidgetBase*> rows = page.instanceWidgets();
    ASSERT_EQ(rows.size(), 2u);
    HPCServices::QueueConnection* first =
        qobject_cast<ServiceGUI::ServiceInstanceHPC*>(rows[0]->getInstance())->getConnection();
    HPCServices::QueueConnection* second =
        qobject_cast<ServiceGUI::ServiceInstanceHPC*>(rows[1]->getInstance())->getConnection();
    ASSERT_TRUE(first && second);
    HPCServices::JobQueueWidget* jobs = page.jobQueueWidget();
    HPCServices::JobQueueWidget::setMonitoring(second, true); // another view of this program monitors it already

    page.choose(rows[0]);
    EXPECT_TRUE(HPCServices::JobQueueWidget::isMonitoring(first));
    EXPECT_TRUE(jobs->isVisible());
    EXPECT_EQ(jobs->editMode(), 2);
    page.choose(rows[0]); // the old guard gives back "off" before the new one takes it and turns monitoring on
    EXPECT_TRUE(HPCServices::JobQueueWidget::isMonitoring(first));
    ASSERT_NE(page.guard(), nullptr);

    page.choose(rows[1]);
    EXPECT_FALSE(HPCServices::JobQueueWidget::isMonitoring(first));
    EXPECT_TRUE(HPCServices::JobQueueWidget::isMonitoring(second));
    page.choose(nullptr);
    EXPECT_EQ(page.guard(), nullptr);
    EXPECT_FALSE(jobs->isVisible());
    EXPECT_TRUE(HPCServices::JobQueueWidget::isMonitoring(second)) << "its own state, which was on";
    EXPECT_FALSE(HPCServices::JobQueueWidget::isMonitoring(first));
}

namespace {

/// A job of this account that the solver cannot do (its archive is no archive) fails on the real queue; the page
/// shows it failed, and why, as the solver said it first. The reason quotes the archive's name, which holds markup:
/// the cell's tip shows it as the cell does.
void showWhyAJobFailed()
{
    const ListedQueue listed;
    ASSERT_TRUE(listed.ready) << listed.queue->output();
    const std::string broken = listed.home / "broken <b>x</b><img src=\"tip.png\">.zip";
    Support::writeFile(broken, "no archive at all");
    const Support::ProcessResult failed =
        Support::run({Support::pythonPath(), Support::sourcePath("tests/SolverQueue/scenarios.py"),
                      std::to_string(listed.port), "shared", broken});
    ASSERT_THAT(failed.output, testing::HasSubstr("[\"Failed\", 102]")) << failed.output << listed.queue->output();

    HelmsteadWindow window(true);
    HPCServices::JobQueueWidget* jobs = openSolvingPage(window);
    ASSERT_NE(jobs, nullptr);
    const auto state = [&] {
        const QTableWidgetItem* item =
            jobs->table()->rowCount() == 1 ? jobs->table()->item(0, HPCServices::JobQueueWidget::StateColumn) : nullptr;
        return item ? item->text().toStdString() : std::string();
    };
    const std::string why = "Failed: Zip File Failure : Cannot open " + broken + ": Not a zip archive";
    EXPECT_TRUE(waitForEvents([&] { return state() == why; }, 20000)) << state() << "\n" << listed.queue->output();
    if (jobs->table()->rowCount() == 1) {
        const QString tip = jobs->table()->item(0, HPCServices::JobQueueWidget::StateColumn)->toolTip();
        EXPECT_EQ((Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip).toStdString(),
                  why)
            << tip.toStdString();
    }
    const std::filesystem::path folder =
        std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
        "test-output/Helmstead/newcomer";
    std::filesystem::create_directories(folder);
    QTest::qWait(200);
    EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / "job-failed-says-why.png").string())));
}

/// A job that another account named with markup, shown to the queue's administrator: the question before its removal
/// quotes the name as written, with no link or picture of that account's drawn, and a "No" leaves the job queued.
void askAboutAnotherAccountsJob(const Support::TestAccount& other)
{
    const ListedQueue listed;
    ASSERT_TRUE(listed.ready) << listed.queue->output();
    ASSERT_THAT(listed.runNone(), testing::HasSubstr("\"limit\": 0"));
    const std::string name = R"(<a href="file:///tmp/run-me">Hall</a><img src="tip.png">)";
    // The other account's model, in a folder of its own.
    const Support::TempDir shared;
    const std::string archive = shared / "hall.zip";
    Support::writeFile(archive, Support::readFile(Support::sourcePath("examples/heated-duct.xml")));
    for (const std::string& path : {shared.path(), archive})
        ASSERT_EQ(::chown(path.c_str(), other.uid, other.gid), 0) << path;
    const Support::ProcessResult added = Support::run(
        {Support::pythonPath(), "-c", R"(import sys
sys.path.insert(0, sys.argv[1])
import queue_client, scenarios
client = queue_client.Client(int(sys.argv[2]), uid=int(sys.argv[3]))
print(scenarios.add(client, Original_File_Name=sys.argv[5], Remote_File_Name=sys.argv[5], Version_Folder="x",
                    Copy_to_Server="No", Manual_Submit="Yes", Job_Name=sys.argv[4], Number_Of_Cores=1))
)",
         Support::sourcePath("tests/SolverQueue"), std::to_string(listed.port), std::to_string(other.uid), name,
         archive});
    ASSERT_EQ(added.exitCode, 0) << added.output << listed.queue->output();

    HelmsteadWindow window(true);
    HPCServices::JobQueueWidget* jobs = openSolvingPage(window);
    ASSERT_NE(jobs, nullptr);
    const auto shownName = [&] {
        const QTableWidgetItem* item =
            jobs->table()->rowCount() == 1 ? jobs->table()->item(0, HPCServices::JobQueueWidget::NameColumn) : nullptr;
        return item ? item->text().toStdString() : std::string();
    };
    ASSERT_TRUE(waitForEvents([&] { return shownName() == name; }, 20000)) << shownName();
    EXPECT_NE(jobs->table()->item(0, HPCServices::JobQueueWidget::UserColumn)->text().toStdString(),
              Support::accountName(::getuid()))
        << "the job is the other account's";
    jobs->table()->selectRow(0);
    std::string question;
    bool markup = true;
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text().toStdString();
            const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            markup = !label || label->textFormat() == Qt::RichText ||
                     (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            box->button(QMessageBox::No)->click();
        }
    });
    QTest::mouseClick(jobs->removeButton(), Qt::LeftButton);
    EXPECT_THAT(question, testing::HasSubstr("(" + name + ") from the queue?"));
    EXPECT_FALSE(markup) << question;
    EXPECT_EQ(queueJobs(listed.port).size(), 1) << "a No removes nothing";
}

/// The queue's port, in the run of the test as an account that is not the queue's administrator.
constexpr const char* otherAccountsQueue = "SOLVING_PAGE_QUEUE_OF_ANOTHER_ACCOUNT";

/// As an account that is neither the job's owner nor an administrator: the queue lists root's job, and takes no Remove
/// or Stop of it, which it answers with nothing. The page says what it asked and why the job may stay as it was.
void stopAndRemoveAJobOfAnotherAccount(int port, const std::string& pictures)
{
    EntityModel::SuitePreference::instance().initialize(
        {Support::sourcePath("config/SuitePreferences.xml"),
         Support::sourcePath("config/HPCServicesDataDefinition.xml")},
        EntityModel::ApplicationData::getSuitePreferenceFile());
    HPCServices::StoredQueues::add({"127.0.0.1", port, HPCServices::ConnectionType::QuorvaneSolverQueue});
    HelmsteadWindow window(true);
    HPCServices::JobQueueWidget* jobs = openSolvingPage(window);
    ASSERT_NE(jobs, nullptr);
    ASSERT_TRUE(waitForEvents([&] { return jobs->table()->rowCount() == 1; }, 20000));
    const QString job = jobs->table()->item(0, HPCServices::JobQueueWidget::IdColumn)->text();
    EXPECT_EQ(jobs->table()->item(0, HPCServices::JobQueueWidget::UserColumn)->text(), "root");
    const QString waiting = jobs->table()->item(0, HPCServices::JobQueueWidget::StateColumn)->text();
    jobs->table()->selectRow(0);
    ASSERT_TRUE(jobs->stopButton()->isVisible() && jobs->stopButton()->isEnabled());
    QTest::mouseClick(jobs->stopButton(), Qt::LeftButton);
    EXPECT_EQ(jobs->messageLabel()->text().toStdString(),
              "The queue was asked to stop job " + job.toStdString() +
                  ", which is root's: it stops another account's job only for its administrators.");
    QCoreApplication::processEvents(); // the message's second line laid out before the picture
    EXPECT_TRUE(window.grab().save(QString::fromStdString(pictures + "/stop-refused-by-the-queue.png")));
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(jobs->removeButton(), Qt::LeftButton);
    // The queue's lists after the Stop and the Remove, each drawn anew: the job stays in them, as it waited.
    int lists = 0;
    QObject::connect(jobs->table()->model(), &QAbstractItemModel::rowsInserted, [&] { ++lists; });
    for (int asked = 1; asked <= 2; ++asked) {
        jobs->refresh();
        ASSERT_TRUE(waitForEvents([&] { return lists >= asked; }, 20000));
    }
    EXPECT_EQ(jobs->table()->rowCount(), 1);
    EXPECT_EQ(jobs->table()->item(0, HPCServices::JobQueueWidget::StateColumn)->text(), waiting);
    const std::string said = jobs->messageLabel()->text().toStdString();
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("was removed"))) << said;
    EXPECT_EQ(said, "The queue was asked to remove job " + job.toStdString() +
                        ", which is root's: it removes another account's job only for its administrators.");
    EXPECT_TRUE(window.grab().save(QString::fromStdString(pictures + "/remove-refused-by-the-queue.png")));
}

} // namespace

/// A Stop or a Remove that the queue refuses, of another account's job, is not said to have acted: the page said "Job …
/// was asked to stop." and "Job … was removed from the queue." as it sent the requests, and the job stayed.
TEST(SolvingPage, AStopOrRemoveThatTheQueueRefusesIsNotSaidToHaveActed)
{
    if (const char* port = std::getenv(otherAccountsQueue)) {
        stopAndRemoveAJobOfAnotherAccount(std::stoi(port), std::getenv("HOME"));
        return;
    }
    const Support::TestAccount other{"vxqdesk"};
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    const ListedQueue listed;
    ASSERT_TRUE(listed.ready) << listed.queue->output();
    ASSERT_THAT(listed.runNone(), testing::HasSubstr("\"limit\": 0"));
    const std::string archive = listed.home / "hall.zip";
    Support::writeFile(archive, Support::readFile(Support::sourcePath("examples/heated-duct.xml")));
    const Support::ProcessResult added = Support::run(
        {Support::pythonPath(), "-c", R"(import sys
sys.path.insert(0, sys.argv[1])
import queue_client, scenarios
client = queue_client.Client(int(sys.argv[2]))
print(scenarios.add(client, Original_File_Name=sys.argv[3], Remote_File_Name=sys.argv[3], Version_Folder="x",
                    Copy_to_Server="No", Manual_Submit="Yes", Job_Name="Hall", Number_Of_Cores=1))
)",
         Support::sourcePath("tests/SolverQueue"), std::to_string(listed.port), archive});
    ASSERT_EQ(added.exitCode, 0) << added.output << listed.queue->output();
    ASSERT_EQ(queueJobs(listed.port).size(), 1);

    // The other account's own folders, in which its run keeps its settings and its picture.
    const Support::TempDir desk;
    for (const char* folder : {"config", "data", "run"})
        std::filesystem::create_directories(desk / folder);
    std::filesystem::permissions(desk / "run", std::filesystem::perms::owner_all);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(desk.path()))
        ASSERT_EQ(::chown(entry.path().c_str(), other.uid, other.gid), 0) << entry.path();
    ASSERT_EQ(::chown(desk.path().c_str(), other.uid, other.gid), 0);
    const Support::ProcessResult run = Support::run(other.as(
        {"env", "HOME=" + desk.path(), "XDG_CONFIG_HOME=" + desk / "config", "XDG_DATA_HOME=" + desk / "data",
         "XDG_RUNTIME_DIR=" + desk / "run", "QT_QPA_PLATFORM=offscreen",
         std::string(otherAccountsQueue) + "=" + std::to_string(listed.port),
         std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=SolvingPage.AStopOrRemoveThatTheQueueRefusesIsNotSaidToHaveActed"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(queueJobs(listed.port).size(), 1) << "the queue kept the job";
    const std::filesystem::path pictures =
        std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
        "test-output/Helmstead/newcomer";
    std::filesystem::create_directories(pictures);
    for (const char* picture : {"stop-refused-by-the-queue.png", "remove-refused-by-the-queue.png"})
        std::filesystem::copy_file(desk / picture, pictures / picture, std::filesystem::copy_options::overwrite_existing);
}

TEST(SolvingPage, TheRemoveQuestionQuotesAnotherAccountsJobNameAsPlainText)
{
    if (Support::underXvfb()) {
        const Support::TestAccount other{"vxqother"};
        if (!other.why.empty())
            GTEST_SKIP() << "No second account here: " << other.why;
        askAboutAnotherAccountsJob(other);
        return;
    }
    const Support::ProcessResult run = Support::runUnderXvfb();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(SolvingPage, AFailedJobShowsWhyAsTheSolverSaidIt)
{
    if (Support::underXvfb()) {
        showWhyAJobFailed();
        return;
    }
    const Support::ProcessResult run = Support::runUnderXvfb();
    EXPECT_EQ(run.exitCode, 0) << run.output;
}
