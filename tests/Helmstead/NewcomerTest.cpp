#include "EntityModel/ServerList.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/DevicesView.h"
#include "Helmstead/GatewayServicePage.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/LibraryServicePage.h"
#include "Helmstead/ModelStorePage.h"
#include "Helmstead/SideBarWidget.h"
#include "Helmstead/SolvingServicePage.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "SchedulerModelGUI/SchedulerServicePage.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/StatusPage.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "EventWait.h"
#include "SuiteServers.h"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <map>

using SuiteTesting::statusRows;

namespace {

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
           "test-output/Helmstead/newcomer";
}

void screenshot(QWidget& window, const std::string& name)
{
    QTest::qWait(200);
    std::filesystem::create_directories(screenshotFolder());
    const QString file = QString::fromStdString((screenshotFolder() / name).string());
    ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
}

/// Runs the current test under Xvfb with the user's folders in `home`, and the given variables.
void runHelmsteadUnderXvfb(const Support::TempDir& home, std::vector<std::string> variables = {})
{
    variables.push_back("NEWCOMER_HOME=" + home.path());
    const Support::ProcessResult run = Support::runUnderXvfb(variables);
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

/// In the run under Xvfb: the user's folders are those of the run's home, whatever the test program chose.
struct NewcomersFolders {
    explicit NewcomersFolders(const std::string& home)
        : config("XDG_CONFIG_HOME", home + "/config"), data("XDG_DATA_HOME", home + "/data"),
          runtime("XDG_RUNTIME_DIR", home + "/run")
    {
    }
    Support::ScopedVariable config;
    Support::ScopedVariable data;
    Support::ScopedVariable runtime;
};

} // namespace

/// A user who has set nothing in Helmstead, beside the suite's servers that run here: the status page names each at the
/// port of its own settings, the store over HTTPS, and shows them ready; a queue added in the settings page is ready
/// within 5 s.
TEST(Newcomer, SeesTheServersOfThisComputerReadyAndAQueueAddedConnectsAtOnce)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        SuiteTesting::SuiteServers servers(home);
        const int other = servers.startAnotherQueue();
        runHelmsteadUnderXvfb(home, {"NEWCOMER_OTHER_QUEUE=" + std::to_string(other)});
        return;
    }
    const NewcomersFolders folders(std::getenv("NEWCOMER_HOME"));
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.resize(1100, 700);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.sideBar()->buttonOf("Status"), Qt::LeftButton);
    const std::map<std::string, std::string> ready = SuiteTesting::fiveReady(std::getenv("XDG_CONFIG_HOME"));
    EXPECT_TRUE(waitForEvents([&] { return statusRows(*window.statusPage()) == ready; }, 10000))
        << testing::PrintToString(statusRows(*window.statusPage()));
    screenshot(window, "status-ready.png");
    ServiceGUI::ServiceTypeWidget* store = window.settingsPage()->findServiceTypeWidget("ModelStore");
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->instances().size(), 1u);
    EXPECT_TRUE(store->instances()[0]->usesSSL());

    // The user adds the other queue in the settings page.
    QTest::mouseClick(window.sideBar()->buttonOf("Settings"), Qt::LeftButton);
    // In the window's first size, the page is as wide as the window: the scheduler's own settings are whole in sight.
    window.resize(900, 600);
    QTest::qWait(300);
    auto* settingsScroll = window.settingsPage()->findChild<QScrollArea*>();
    ASSERT_NE(settingsScroll, nullptr);
    EXPECT_EQ(settingsScroll->horizontalScrollBar()->maximum(), 0);
    ServiceGUI::ServiceTypeWidget* schedulers = window.settingsPage()->findServiceTypeWidget("Scheduler");
    ASSERT_TRUE(schedulers && schedulers->instanceSettingsWidget());
    for (QPushButton* button : schedulers->instanceSettingsWidget()->findChildren<QPushButton*>())
        EXPECT_LE(button->mapTo(settingsScroll->viewport(), QPoint(button->width(), 0)).x(),
                  settingsScroll->viewport()->width())
            << button->text().toStdString();
    window.resize(1100, 700);
    ServiceGUI::ServiceTypeWidget* queues = window.settingsPage()->findServiceTypeWidget("Queue");
    ASSERT_NE(queues, nullptr);
    QTest::mouseClick(queues->findChild<QPushButton*>("add"), Qt::LeftButton);
    auto* table = queues->findChild<QTableWidget*>("instances");
    ASSERT_EQ(table->rowCount(), 2);
    qobject_cast<QSpinBox*>(table->cellWidget(1, 1))->setValue(std::stoi(std::getenv("NEWCOMER_OTHER_QUEUE")));
    QTest::mouseClick(window.sideBar()->buttonOf("Status"), Qt::LeftButton);
    const std::string added = "Solver Queues/localhost:" + std::string(std::getenv("NEWCOMER_OTHER_QUEUE"));
    EXPECT_TRUE(waitForEvents([&] { return statusRows(*window.statusPage())[added] == "Ready"; }, 5000))
        << testing::PrintToString(statusRows(*window.statusPage()));
    screenshot(window, "status-queue-added.png");

    // The empty gateway's lists load, and no progress box stays behind, on the page or over another.
    QTest::mouseClick(window.sideBar()->buttonOf("Integrate"), Qt::LeftButton);
    QTest::qWait(5000);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(top) && top->isVisible()) << top->windowTitle().toStdString();
    // Every button shown says what it is, by a text or a picture.
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        const bool named = !button->text().trimmed().isEmpty() || !button->icon().availableSizes().isEmpty();
        EXPECT_TRUE(!button->isVisible() || named) << button->objectName().toStdString();
    }
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString((screenshotFolder() / "integrate-empty-gateway.png").string())));
    for (const char* page : {"Solving", "Scheduler", "Library", "Model Store"}) {
        QTest::mouseClick(window.sideBar()->buttonOf(page), Qt::LeftButton);
        screenshot(window, "page-" + std::string(page) + ".png");
    }
}

namespace {

/// The note of a page, when it shows one.
std::string noteOf(const ServiceGUI::ServicePage& page)
{
    return page.pageNote()->isVisibleTo(&page) ? page.pageNote()->text().toStdString() : std::string();
}

/// Opens the page of the side bar and waits until its note holds `text`; the note.
std::string openAndWaitForNote(HelmsteadWindow& window, const char* label, const ServiceGUI::ServicePage& page,
                               const std::string& text)
{
    QTest::mouseClick(window.sideBar()->buttonOf(label), Qt::LeftButton);
    waitForEvents([&] { return noteOf(page).find(text) != std::string::npos; }, 10000);
    return noteOf(page);
}

template <typename Page>
Page& pageOf(const HelmsteadWindow& window)
{
    Page* page = window.findChild<Page*>();
    if (!page)
        throw std::logic_error("the window has no such page");
    return *page;
}

/// The port of a server's settings file in the run's folders, as "localhost:<port>".
std::string addressOf(const std::string& program)
{
    // "Port=N\n", as the servers' settings were written
    return "localhost:" + std::to_string(std::stoi(
                              Support::readFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Orvix/Services/" +
                                                program + ".ini")
                                  .substr(5)));
}

/// Runs `run`; each modal window that shows meanwhile goes to `act`, which says whether it took it. A message box
/// that it does not take is closed, and its text kept in `boxes`.
void whileModal(const std::function<void()>& run, const std::function<bool(QWidget*)>& act,
                std::vector<std::string>& boxes)
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || act(modal))
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back(box->text().toStdString());
            box->reject();
        }
    });
    timer.start(50);
    run();
}

/// Whether the widget's top lies in the upper fifth of the area.
bool nearTheTop(const QWidget& widget, const QWidget& page)
{
    return widget.mapTo(&page, QPoint(0, 0)).y() < page.height() / 5;
}

} // namespace

/// Helmstead with each server's settings naming a port that nothing serves: each page says that it is not connected,
/// and what to do; with the gateway's row removed in the settings, its page says that none is listed. The scheduler's
/// buttons stay at the top of their page.
TEST(Newcomer, EveryPageWithoutItsServerSaysWhatToDo)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        for (const char* program :
             {"QuorvaneSolverQueue", "ModelStoreServer", "LibraryService", "SchedulerServer", "GatewayServer"})
            Support::writeFile(home / ("config/Orvix/Services/" + std::string(program) + ".ini"),
                               "Port=" + std::to_string(Support::reservedPort()) + "\n");
        runHelmsteadUnderXvfb(home);
        return;
    }
    const NewcomersFolders folders(std::getenv("NEWCOMER_HOME"));
    const auto at = addressOf;
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.resize(1100, 700);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The status page names the program of each server that does not answer.
    QTest::mouseClick(window.sideBar()->buttonOf("Status"), Qt::LeftButton);
    const QLabel* away = window.statusPage()->note();
    EXPECT_TRUE(waitForEvents(
        [&] {
            return away->isVisible() && away->text().contains("start QuorvaneSolverQueue, ModelStoreServer, "
                                                              "LibraryService, GatewayServer, SchedulerServer there");
        },
        10000))
        << away->text().toStdString();
    screenshot(window, "no-server-Status.png");

    const struct {
        const char* label;
        const ServiceGUI::ServicePage* page;
        std::string says;
    } pages[] = {
        {"Solving", &pageOf<SolvingServicePage>(window),
         "Not connected to the queue at " + at("QuorvaneSolverQueue") + ". Start QuorvaneSolverQueue there"},
        {"Integrate", &pageOf<GatewayServicePage>(window),
         "Not connected to the gateway at " + at("GatewayServer") + ". Start GatewayServer there"},
        {"Scheduler", &pageOf<Scheduler::SchedulerServicePage>(window),
         "Not connected to the scheduler at " + at("SchedulerServer") + ". Start SchedulerServer there"},
        {"Model Store", &pageOf<ModelStorePage>(window),
         "The model store at " + at("ModelStoreServer") + " does not answer. Start ModelStoreServer there"},
    };
    for (const auto& expected : pages) {
        SCOPED_TRACE(expected.label);
        EXPECT_THAT(openAndWaitForNote(window, expected.label, *expected.page, expected.says),
                    testing::HasSubstr(expected.says));
        screenshot(window, "no-server-" + std::string(expected.label) + ".png");
    }
    // The library page says it in its status line.
    {
        auto& library = pageOf<LibraryServicePage>(window);
        const std::string says = "The library service at " + at("LibraryService") +
                                 " does not answer. Start LibraryService there, or correct its address under Settings.";
        QTest::mouseClick(window.sideBar()->buttonOf("Library"), Qt::LeftButton);
        EXPECT_TRUE(waitForEvents([&] { return library.statusText().toStdString().find(says) != std::string::npos; }))
            << library.statusText().toStdString();
        screenshot(window, "no-server-Library.png");
    }
    // The jobs table, its buttons and the gateway's tabs are not shown as empty boxes.
    EXPECT_FALSE(pageOf<SolvingServicePage>(window).jobQueueWidget()->isVisibleTo(&window));
    EXPECT_FALSE(pageOf<GatewayServicePage>(window).tabs()->isVisibleTo(&window));
    auto& scheduler = pageOf<Scheduler::SchedulerServicePage>(window);
    QTest::mouseClick(window.sideBar()->buttonOf("Scheduler"), Qt::LeftButton);
    const QWidget& content = *scheduler.getContentWidget();
    EXPECT_TRUE(nearTheTop(*scheduler.loginButton(), content))
        << scheduler.loginButton()->mapTo(&content, {}).y() << " of " << content.height();
    EXPECT_TRUE(nearTheTop(*scheduler.pageNote(), content))
        << scheduler.pageNote()->mapTo(&content, {}).y() << " of " << content.height();

    // The user removes the gateway's row.
    QTest::mouseClick(window.sideBar()->buttonOf("Settings"), Qt::LeftButton);
    ServiceGUI::ServiceTypeWidget* gateways = window.settingsPage()->findServiceTypeWidget("Gateway");
    ASSERT_NE(gateways, nullptr);
    gateways->selectRow(0);
    QTest::mouseClick(gateways->findChild<QPushButton*>("remove"), Qt::LeftButton);
    ASSERT_TRUE(gateways->instances().empty());
    const std::string none = "No server of Gateway is listed. Add one under Settings";
    EXPECT_THAT(openAndWaitForNote(window, "Integrate", pageOf<GatewayServicePage>(window), none),
                testing::HasSubstr(none));
    screenshot(window, "no-server-listed-Integrate.png");
}

/// Beside the suite's servers, with nothing in them and no setting made: the queue says it holds no jobs, the gateway
/// that it has no data sources and no devices; the scheduler logs in to this computer's store over HTTPS, with no
/// store list kept, and says that it holds no tasks.
TEST(Newcomer, EmptyServersSayHowToFillThemAndTheSchedulerLogsInToThisComputersStore)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        SuiteTesting::SuiteServers servers(home, {{"alice", "alice's secret", "3,6,8"}});
        // The store's own certificate is trusted as a user trusts a private authority.
        runHelmsteadUnderXvfb(home, {"SSL_CERT_FILE=" + (home / "cert.pem")});
        return;
    }
    const NewcomersFolders folders(std::getenv("NEWCOMER_HOME"));
    ASSERT_FALSE(std::filesystem::exists(EntityModel::modelStoreListFile()));
    const std::string store = addressOf("ModelStoreServer");
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.resize(1100, 700);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Every server answers: the status page has nothing to ask of the user.
    ASSERT_TRUE(waitForEvents([&] { return window.statusPage()->overallStatus(); }, 10000));
    EXPECT_FALSE(window.statusPage()->note()->isVisibleTo(&window));

    const std::string noJobs = "holds no jobs. A job shows here, with its progress, once a model is sent to this queue";
    EXPECT_THAT(openAndWaitForNote(window, "Solving", pageOf<SolvingServicePage>(window), noJobs),
                testing::HasSubstr(noJobs));
    EXPECT_TRUE(pageOf<SolvingServicePage>(window).jobQueueWidget()->isVisible());
    screenshot(window, "empty-Solving.png");

    auto& gateway = pageOf<GatewayServicePage>(window);
    QTest::mouseClick(window.sideBar()->buttonOf("Integrate"), Qt::LeftButton);
    auto* sources = gateway.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    EXPECT_THAT(sources->emptyNote()->text().toStdString(),
                testing::HasSubstr("no data sources yet. Add one with \"Add New Data Source\""));
    EXPECT_EQ(noteOf(gateway), "");
    screenshot(window, "empty-Integrate-sources.png");
    gateway.tabs()->setCurrentIndex(1);
    auto* devices = gateway.findChild<Gateway::DevicesView*>();
    ASSERT_TRUE(waitForEvents([&] { return devices && devices->emptyNote()->isVisible(); }, 10000));
    EXPECT_THAT(devices->emptyNote()->text().toStdString(), testing::HasSubstr("knows no devices yet"));
    screenshot(window, "empty-Integrate-devices.png");

    auto& scheduler = pageOf<Scheduler::SchedulerServicePage>(window);
    const std::string logIn = "Log in with your account on the model store at " + store;
    EXPECT_THAT(openAndWaitForNote(window, "Scheduler", scheduler, logIn), testing::HasSubstr(logIn));
    ASSERT_TRUE(waitForEvents([&] { return scheduler.loginButton()->isEnabled(); }, 10000));
    screenshot(window, "empty-Scheduler-login.png");
    std::vector<std::string> boxes;
    whileModal([&] { QTest::mouseClick(scheduler.loginButton(), Qt::LeftButton); },
               [&](QWidget* modal) {
                   auto* name = modal->findChild<QLineEdit*>("userName");
                   if (!name)
                       return false;
                   name->setText("alice");
                   modal->findChild<QLineEdit*>("password")->setText("alice's secret");
                   QTest::mouseClick(modal->findChild<QPushButton*>("logIn"), Qt::LeftButton);
                   return true;
               },
               boxes);
    ASSERT_TRUE(waitForEvents([&] { return scheduler.isLoggedIn(); }, 10000)) << testing::PrintToString(boxes);
    EXPECT_EQ(scheduler.modelStoreClient()->getUrl().toString().toStdString(), "https://" + store);
    const std::string noTasks = "holds no tasks yet. Make the first with \"New Task\".";
    EXPECT_THAT(openAndWaitForNote(window, "Scheduler", scheduler, noTasks), testing::HasSubstr(noTasks));
    EXPECT_TRUE(scheduler.newTaskButton()->isEnabled());
    screenshot(window, "empty-Scheduler-logged-in.png");
}

/// The Add New Data Source menu of the Integrate page, opened in Helmstead's window as it first shows on a screen of
/// 1024 x 768 and of 1920 x 1080 under a desktop's window manager, lies whole on the screen; its notes wrap, so that it
/// is no wider than half the smaller screen, and each shows its whole text.
TEST(Newcomer, TheAddMenuOfTheIntegratePageStaysOnTheScreen)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        SuiteTesting::SuiteServers servers(home);
        for (const std::string screen : {"1024x768", "1920x1080"}) {
            const auto picture = screenshotFolder() / ("add-menu-" + screen + ".png");
            std::filesystem::remove(picture);
            const Support::ProcessResult run = Support::runUnderXvfb(
                {"NEWCOMER_HOME=" + home.path(), "SSL_CERT_FILE=" + (home / "cert.pem"), "ADD_MENU_SCREEN=" + screen},
                screen);
            EXPECT_EQ(run.exitCode, 0) << screen << "\n" << run.output;
            EXPECT_TRUE(Support::isPng(picture)) << run.output;
        }
        return;
    }
    const NewcomersFolders folders(std::getenv("NEWCOMER_HOME"));
    const std::string screenName = std::getenv("ADD_MENU_SCREEN");
    const Support::WindowManager manager;
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto& gateway = pageOf<GatewayServicePage>(window);
    QTest::mouseClick(window.sideBar()->buttonOf("Integrate"), Qt::LeftButton);
    auto* sources = gateway.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    auto* add = sources->findChild<QPushButton*>("Add New Data Source");
    ASSERT_NE(add, nullptr);
    QScreen* screen = window.screen();
    QRect shown;
    std::vector<std::pair<std::string, bool>> notes;
    QTimer::singleShot(500, [&] {
        shown = add->menu()->geometry();
        for (const QLabel* note : add->menu()->findChildren<QLabel*>("notMadeHere"))
            notes.emplace_back(note->text().toStdString(),
                               note->isVisible() && note->heightForWidth(note->width()) <= note->height() &&
                                   shown.contains(QRect(note->mapToGlobal(QPoint(0, 0)), note->size())));
        std::filesystem::create_directories(screenshotFolder());
        screen->grabWindow(0).save(
            QString::fromStdString((screenshotFolder() / ("add-menu-" + screenName + ".png")).string()));
        add->menu()->close();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::qWait(700);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(screen->geometry().contains(shown))
        << "the menu at " << shown.left() << ", " << shown.top() << ", " << shown.width() << " x " << shown.height()
        << " on " << screenName;
    EXPECT_LE(shown.width(), 512) << screenName;
    ASSERT_EQ(notes.size(), 2u) << screenName;
    for (const auto& [text, whole] : notes)
        EXPECT_TRUE(whole) << text << " on " << screenName;
}
