#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/SideBarWidget.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/StatusPage.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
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
