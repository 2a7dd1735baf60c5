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

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <map>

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

/// The rows of the status page, "Service/server" to state.
std::map<std::string, std::string> statusRows(const ServiceGUI::StatusPage& page)
{
    std::map<std::string, std::string> rows;
    for (int top = 0; top < page.tree()->topLevelItemCount(); ++top) {
        const QTreeWidgetItem* kind = page.tree()->topLevelItem(top);
        if (kind->childCount() == 0)
            rows[kind->text(0).toStdString()] = kind->text(1).toStdString();
        for (int child = 0; child < kind->childCount(); ++child)
            rows[kind->text(0).toStdString() + "/" + kind->child(child)->text(0).toStdString()] =
                kind->child(child)->text(1).toStdString();
    }
    return rows;
}

/// Every server of the suite, started as the README says, each at the port of its own settings file, which is all
/// that the user's folders hold.
class SuiteServers {
public:
    explicit SuiteServers(const Support::TempDir& home) : home_(home)
    {
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        const Support::ProcessResult made =
            Support::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", home / "key.pem",
                          "-out", home / "cert.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                          "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        start("QuorvaneSolverQueue", {}, "Listening on 127.0.0.1");
        start("ModelStoreServer", {"--data", home / "store", "--cert", home / "cert.pem", "--key", home / "key.pem"},
              "Listening on 127.0.0.1");
        start("LibraryService", {}, "Listening on port");
        start("SchedulerServer", {}, "Listening on port");
        Support::writeFile(home / "config/Orvix/Services/GatewayServer.ini",
                           "Port=" + std::to_string(Support::reservedPort()) + "\n");
        start("GatewayServer", {}, "Listening on port");
    }
    ~SuiteServers()
    {
        for (auto& [name, server] : servers_)
            server->signal(SIGTERM);
        for (auto& [name, server] : servers_)
            server->wait();
    }

    /// A second queue, which the user adds by hand; its port.
    int startAnotherQueue()
    {
        const int port = Support::reservedPort();
        const std::filesystem::path other = home_ / "other";
        Support::writeFile(other / "config/Orvix/Services/QuorvaneSolverQueue.ini",
                           "Port=" + std::to_string(port) + "\n");
        std::filesystem::create_directories(other / "run");
        std::filesystem::permissions(other / "run", std::filesystem::perms::owner_all);
        auto queue = std::make_unique<Support::Process>(std::vector<std::string>{
            "env", "XDG_CONFIG_HOME=" + (other / "config").string(), "XDG_DATA_HOME=" + (other / "data").string(),
            "XDG_RUNTIME_DIR=" + (other / "run").string(), Support::programPath("QuorvaneSolverQueue")});
        EXPECT_TRUE(queue->waitForOutput("Listening on 127.0.0.1")) << queue->output();
        servers_["other queue"] = std::move(queue);
        return port;
    }

private:
    void start(const std::string& program, const std::vector<std::string>& arguments, const std::string& ready)
    {
        const std::string ini = home_ / ("config/Orvix/Services/" + program + ".ini");
        if (!std::filesystem::exists(ini))
            Support::writeFile(ini, "Port=" + std::to_string(Support::reservedPort()) + "\n");
        std::vector<std::string> command{"env", "XDG_CONFIG_HOME=" + home_ / "config",
                                         "XDG_DATA_HOME=" + home_ / "data", "XDG_RUNTIME_DIR=" + home_ / "run",
                                         Support::programPath(program)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto server = std::make_unique<Support::Process>(command);
        EXPECT_TRUE(server->waitForOutput(ready)) << program << ": " << server->output();
        servers_[program] = std::move(server);
    }

    const Support::TempDir& home_;
    std::map<std::string, std::unique_ptr<Support::Process>> servers_;
};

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
        SuiteServers servers(home);
        const int other = servers.startAnotherQueue();
        runHelmsteadUnderXvfb(home, {"NEWCOMER_OTHER_QUEUE=" + std::to_string(other)});
        return;
    }
    const NewcomersFolders folders(std::getenv("NEWCOMER_HOME"));
    const auto portOf = [](const std::string& program) {
        // "Port=N\n", as the servers' settings were written
        return std::stoi(
            Support::readFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Orvix/Services/" + program + ".ini")
                .substr(5));
    };
    HelmsteadWindow window(true);
    setupHelmsteadWindow(window, false);
    window.resize(1100, 700);
    window.slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.sideBar()->buttonOf("Status"), Qt::LeftButton);
    const auto at = [&](const std::string& program) { return "localhost:" + std::to_string(portOf(program)); };
    const std::map<std::string, std::string> ready{{"Solver Queues/" + at("QuorvaneSolverQueue"), "Ready"},
                                                   {"Model Store/" + at("ModelStoreServer"), "Ready"},
                                                   {"Library/" + at("LibraryService"), "Ready"},
                                                   {"Gateway/" + at("GatewayServer"), "Ready"},
                                                   {"Scheduler/" + at("SchedulerServer"), "Ready"}};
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
