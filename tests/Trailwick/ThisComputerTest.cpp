#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"
#include "TrailwickRun.h"

#include "EntityModel/Entity.h"
#include "ModelStore/StoreServerRun.h"
#include "Trailwick/DiagnosticsWindow.h"
#include "Trailwick/TopologyView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Trailwick;
using namespace Trailwick::TopologyTypes;

/// A user's own run from the build folder: no installation record and no server list, but a model store and a
/// queue started by hand, each at the port that its settings file gives.
class ThisComputer : public testing::Test {
protected:
    ThisComputer()
    {
        store.start();
        Support::writeFile(dir / "config/Orvix/Services/ModelStoreServer.ini",
                           "Port=" + std::to_string(store.port()) + "\n");
        Support::writeFile(dir / "config/Orvix/Services/QuorvaneSolverQueue.ini",
                           "Port=" + std::to_string(queuePort) + "\n");
        std::filesystem::create_directories(dir / "run");
        queue = std::make_unique<Support::Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + dir / "config", "XDG_DATA_HOME=" + dir / "data",
                                     "XDG_RUNTIME_DIR=" + dir / "run", Support::programPath("QuorvaneSolverQueue")});
        EXPECT_TRUE(queue->waitForOutput("Listening on 127.0.0.1")) << queue->output();
    }

    void startLibrary()
    {
        Support::writeFile(dir / "config/Orvix/Services/LibraryService.ini",
                           "Port=" + std::to_string(Support::reservedPort()) + "\n");
        library = std::make_unique<Support::Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + dir / "config", "XDG_DATA_HOME=" + dir / "data",
                                     "XDG_RUNTIME_DIR=" + dir / "run", Support::programPath("LibraryService")});
        EXPECT_TRUE(library->waitForOutput("Listening on port")) << library->output();
    }

    Support::ProcessResult runTrailwick(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment = {}) const
    {
        return TrailwickTesting::runTrailwick(dir, arguments, environment);
    }

    /// "name status port secure" of each service of the topology file, a line each.
    static std::string services(const std::string& topology)
    {
        return Support::run({"/usr/bin/python3", "-c",
                             "import sys, xml.etree.ElementTree as ET\n"
                             "for s in ET.parse(sys.argv[1]).getroot().iter('Service'):\n"
                             "    print(s.findtext('Service_Short_Name'), s.findtext('Status'), s.findtext('Port'),"
                             " s.findtext('Use_Secure_HTTP') or 'No')\n",
                             topology})
            .output;
    }

    ModelStoreTesting::StoreServerRun store;
    const Support::TempDir& dir = store.dir();
    const int queuePort = Support::reservedPort();
    std::unique_ptr<Support::Process> queue, library;
};

TEST_F(ThisComputer, TheTopologyAndTheReportHoldTheServersRunningHereInLinuxTerms)
{
    const Support::ProcessResult topology = runTrailwick({"-topology", dir / "t.xml"});
    ASSERT_EQ(topology.exitCode, 0) << topology.output;
    const std::string found = services(dir / "t.xml");
    EXPECT_NE(found.find("QuorvaneSolverQueue Running " + std::to_string(queuePort) + " No"), std::string::npos)
        << found;
    // The store's certificate is trusted by no one here: it takes connections, but is not counted running, and its
    // status says why.
    const std::size_t storeAt = found.find("ModelStoreServer Not reached securely: SSL handshake failed (");
    EXPECT_NE(storeAt, std::string::npos) << found;
    if (storeAt != std::string::npos) {
        const std::string storeLine = found.substr(storeAt, found.find('\n', storeAt) - storeAt);
        EXPECT_THAT(storeLine, testing::HasSubstr("self-signed")) << storeLine;
        EXPECT_THAT(storeLine, testing::EndsWith(" " + std::to_string(store.port()) + " Yes")) << storeLine;
    }

    const std::string report = dir / "d.html";
    const Support::ProcessResult written = runTrailwick({"-report", report});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    // Nothing of another system: each of these would be a fault.
    const Support::ProcessResult windows =
        Support::run({"grep", "-ioE", "windows|\\.net|ipconfig|\\bdll\\b|event ?log|fwMgr|msmpi", report});
    EXPECT_EQ(windows.exitCode, 1) << windows.output;
    const Support::ProcessResult progress = Support::run(
        {"sh", "-c", "printf '%s' \"$1\" | grep -ioE 'windows|\\.net|ipconfig|event log'", "-", written.output});
    EXPECT_EQ(progress.exitCode, 1) << progress.output;
    // The progress names only the kinds of server that the suite has.
    EXPECT_THAT(written.output, testing::HasSubstr("Get Running QuorvaneSolverQueue(s)"));
    EXPECT_THAT(written.output, testing::Not(testing::HasSubstr("SolverServer(s)")));
    // What was read, and with what.
    const std::string text = Support::readFile(report);
    for (const std::string& said :
         {std::string("Firewall (nftables, \"nft list ruleset\"): "),
          std::string("Read with \"ip address\" and \"ip route\""), std::string("Qt: 5."),
          std::string("OpenSSL: OpenSSL 3"), std::string("Open MPI: "), std::string("journal"),
          std::string("ModelStoreServer Summary"),
          "Status of ModelStoreServer on localhost port: " + std::to_string(store.port()) + " (https)",
          std::string("QuorvaneSolverQueue Summary")})
        EXPECT_NE(text.find(said), std::string::npos) << said;
    // The store's certificate is its own, which no one trusts here: the section says so, what the check found, how
    // a private authority is trusted, and that the port listens.
    for (const char* said : {"SSL handshake failed (", "self-signed", "SSL_CERT_FILE", "update-ca-certificates",
                             "(the port takes connections)"})
        EXPECT_NE(text.find(said), std::string::npos) << said;
}

TEST_F(ThisComputer, EveryServerReportsItsReleaseAndIsDrawnUnderIt)
{
    startLibrary();
    // The store's certificate trusted, as a user trusts a private authority.
    const Support::ProcessResult topology =
        runTrailwick({"-topology", dir / "t.xml"}, {"SSL_CERT_FILE=" + store.certificate()});
    ASSERT_EQ(topology.exitCode, 0) << topology.output;
    const Support::ProcessResult services =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, xml.etree.ElementTree as ET\n"
                      "for i in ET.parse(sys.argv[1]).getroot().iter('Installation'):\n"
                      "    for s in i.iter('Service'):\n"
                      "        print(s.findtext('Service_Short_Name'), s.findtext('Status'), i.findtext('Name'))\n",
                      dir / "t.xml"});
    for (const char* server : {"QuorvaneSolverQueue", "ModelStoreServer", "LibraryService"})
        EXPECT_NE(services.output.find(std::string(server) + " Running 2023.1.1\n"), std::string::npos)
            << server << "\n"
            << services.output;
    EXPECT_EQ(services.output.find("Version not reported"), std::string::npos) << services.output;
}

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(Support::programPath("Trailwick")).parent_path().parent_path() /
           "test-output/Trailwick";
}

// The window on a real X server: Regenerate draws this computer with its running servers; an unknown computer is
// refused at once by name; Quit closes.
TEST_F(ThisComputer, RegenerateDrawsTheRunningServersAndAnUnknownComputerIsSaidToBeUnknown)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "this-computer.png");
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_DATA_DIRS=" + dir / "none"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "this-computer.png"));
        return;
    }
    // This run's own store and queue, found through this run's own settings.
    const Support::ScopedVariable config("XDG_CONFIG_HOME", dir / "config");
    DiagnosticsWindow window;
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAction* regenerate = nullptr;
    QAction* quit = nullptr;
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == "Regenerate")
            regenerate = action;
        if (action->text() == "Quit")
            quit = action;
    }
    ASSERT_NE(regenerate, nullptr);
    ASSERT_NE(quit, nullptr);
    regenerate->trigger();
    QStringList drawn;
    for (EntityModel::Entity* entity : window.view()->items().keys())
        if (entity->is(Service))
            drawn << QString::fromStdString(textOf(*entity, Service_Short_Name) + " " + textOf(*entity, Status));
    EXPECT_TRUE(drawn.contains("QuorvaneSolverQueue Running")) << drawn.join(", ").toStdString();
    // The store's certificate is trusted by no one here, and the box says so.
    EXPECT_EQ(drawn.filter(QRegularExpression("^ModelStoreServer Not reached securely: SSL handshake failed \\(")).size(),
              1)
        << drawn.join(", ").toStdString();
    EXPECT_TRUE(window.messagesText()->toPlainText().contains(
        "ModelStoreServer is not reached securely: SSL handshake failed ("));
    QTest::qWait(200);
    std::filesystem::create_directories(screenshotFolder());
    ASSERT_TRUE(window.grab().save(QString::fromStdString((screenshotFolder() / "this-computer.png").string())));

    QString said;
    QTimer::singleShot(100, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
        }
    });
    window.addComputerNamed("no-such-computer.invalid");
    EXPECT_TRUE(said.contains("\"no-such-computer.invalid\" is not known")) << said.toStdString();
    quit->trigger();
    EXPECT_FALSE(window.isVisible());
}

} // namespace

namespace {

// Add Computer with this computer's name: the servers that run here at the ports of their settings, the store among
// them, are found and drawn under their release. Another loopback address is this computer too: it is looked at on
// the same ports, those of the suite's five servers, and on no other.
TEST_F(ThisComputer, AddComputerFindsTheServersRunningHereAtTheirPortsUnderTheirRelease)
{
    if (!Support::underXvfb()) {
        std::filesystem::remove(screenshotFolder() / "add-this-computer.png");
        const Support::ProcessResult run = Support::runUnderXvfb({"XDG_DATA_DIRS=" + dir / "none"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(screenshotFolder() / "add-this-computer.png"));
        return;
    }
    const Support::ScopedVariable config("XDG_CONFIG_HOME", dir / "config");
    const Support::ScopedVariable trust("SSL_CERT_FILE", store.certificate());
    DiagnosticsWindow window;
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.addComputerNamed("localhost");
    QStringList drawn;
    for (EntityModel::Entity* entity : window.view()->items().keys())
        if (entity->is(Service)) {
            const EntityModel::Entity* installation = entity->getAncestor(Installation);
            drawn << QString::fromStdString(textOf(*entity, Service_Short_Name) + " " + textOf(*entity, Status) + " " +
                                            textOf(*entity, Port) + " " +
                                            (installation ? textOf(*installation, Name) : std::string("-")));
        }
    drawn.sort();
    for (const std::string& expected :
         {"ModelStoreServer Running " + std::to_string(store.port()) + " 2023.1.1",
          "QuorvaneSolverQueue Running " + std::to_string(queuePort) + " 2023.1.1"})
        EXPECT_TRUE(drawn.contains(QString::fromStdString(expected)))
            << expected << "\n"
            << drawn.join("\n").toStdString();
    const QString messages = window.messagesText()->toPlainText();
    EXPECT_TRUE(messages.contains("Found on localhost: ")) << messages.toStdString();
    QTest::qWait(200);
    std::filesystem::create_directories(screenshotFolder());
    ASSERT_TRUE(window.grab().save(QString::fromStdString((screenshotFolder() / "add-this-computer.png").string())));

    window.addComputerNamed("127.0.0.2");
    const QString other = window.messagesText()->toPlainText().mid(messages.size());
    // The servers listen on 127.0.0.1 alone.
    EXPECT_TRUE(other.contains(QString::fromStdString("No server of the suite answers on 127.0.0.2 at its ports " +
                                                      std::to_string(queuePort) + ", " + std::to_string(store.port()) +
                                                      ", 8332, 23771 and 24771.")))
        << other.toStdString();
}

} // namespace
