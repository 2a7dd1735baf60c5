#include "Support/GatewayProject.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "TrailwickRun.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/Preferences.h"
#include "Foundation/BuildBanner.h"
#include "HPCClient/StoredQueues.h"
#include "ModelStore/StoreServerRun.h"
#include "Trailwick/ServiceDiagnostics.h"

#include <QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using Support::readFile;
using Support::writeFile;

/// An installation of the suite, a real queue service, scheduler server and gateway server on loopback ports of their
/// own that the user's server lists name, and a listed library service that nothing serves.
class Servers : public ::testing::Test {
protected:
    Servers()
    {
        writeFile(dir / "data/Orvix/installations/Orvix.ini",
                  "[Installation]\nPublisher=Veltrane Ltd\nDisplayName=Veltrane Orvix\nInstallLocation=" + install +
                      "/\n");
        std::filesystem::create_directories(install);
        std::filesystem::copy_file("/bin/true", install + "/Helmstead");
        writeFile(install + "/shared/EntityModel/ProductVersion.json",
                  "{\n  \"MajorVersion\": '2023',\n  \"MinorVersion\": '1',\n  \"SPVersion\": '1',\n"
                  "  \"BuildNumber\": '0'\n}\n");
        writeFile(dir / "config/Orvix/Services/QuorvaneSolverQueue.ini", "Port=" + std::to_string(queuePort) + "\n");
        writeFile(dir / "config/Orvix/Services/SchedulerServer.ini", "Port=" + std::to_string(schedulerPort) + "\n");
        writeFile(dir / "config/Orvix/Services/GatewayServer.ini", "Port=" + std::to_string(gatewayPort) + "\n");
        Support::giveGatewayAWebServicesPortOfItsOwn(dir / "data");
        writeFile(dir / "config/Orvix/1.0/GatewayServerList.csv", "127.0.0.1," + std::to_string(gatewayPort) + ",0\n");
        writeFile(dir / "config/Orvix/1.0/QuorvaneSolverQueueList.csv",
                  "127.0.0.1," + std::to_string(queuePort) + ",0\n");
        writeFile(dir / "config/Orvix/1.0/LibraryServiceList.csv", "localhost," + std::to_string(stoppedPort) + ",0\n");
        writeFile(dir / "config/Orvix/1.0/SchedulerServerList.csv",
                  "127.0.0.1," + std::to_string(schedulerPort) + ",0\n");
        std::filesystem::create_directories(dir / "run");
        const std::vector<std::string> env{"env", "XDG_CONFIG_HOME=" + dir / "config", "XDG_DATA_HOME=" + dir / "data",
                                           "XDG_RUNTIME_DIR=" + dir / "run"};
        std::vector<std::string> queue = env, scheduler = env, gateway = env;
        // The queue may use one core of the machine's, as under a cgroup or taskset.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        int first = 0;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &allowed))
                ++first;
        queue.insert(queue.end(), {"taskset", "-c", std::to_string(first)});
        queue.push_back(Support::programPath("QuorvaneSolverQueue"));
        scheduler.push_back(Support::programPath("SchedulerServer"));
        gateway.push_back(Support::programPath("GatewayServer"));
        queue_ = std::make_unique<Support::Process>(queue);
        scheduler_ = std::make_unique<Support::Process>(scheduler);
        gateway_ = std::make_unique<Support::Process>(gateway);
        EXPECT_TRUE(queue_->waitForOutput("Listening on 127.0.0.1")) << queue_->output();
        EXPECT_TRUE(scheduler_->waitForOutput("Listening on port")) << scheduler_->output();
        EXPECT_TRUE(gateway_->waitForOutput("Listening on port")) << gateway_->output();
    }

    Support::ProcessResult runTrailwick(const std::vector<std::string>& arguments) const
    {
        return TrailwickTesting::runTrailwick(dir, arguments);
    }

    Support::TempDir dir;
    const std::string install = dir / "Orvix 2023/bin";
    const int queuePort = Support::reservedPort();
    const int schedulerPort = Support::reservedPort();
    const int gatewayPort = Support::reservedPort();
    const int stoppedPort = Support::reservedPort();
    std::unique_ptr<Support::Process> queue_, scheduler_, gateway_;
};

TEST_F(Servers, TheReportAndTopologyShowEveryListedServerAndOneStoppedDoesNotStopThem)
{
    // The scheduler's own logs on this computer: today's, and one of a day that its name gives.
    writeFile(dir / "data/Orvix/Logs/SchedulerServer.log", "started\n");
    writeFile(dir / "data/Orvix/Logs/20240502_SchedulerServer.log", "an older day\n");
    const std::string archive = dir / "out/d.zip";
    std::filesystem::create_directories(dir / "out");
    const Support::ProcessResult result = runTrailwick({"-archive", archive, "-onlyCurrentVersion"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Support::run({"/usr/bin/unzip", "-tq", archive}).exitCode, 0);
    // The judge reads the report and the topology out of the archive.
    const Support::ProcessResult judged =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, zipfile, xml.etree.ElementTree as ET\n"
                      "z = zipfile.ZipFile(sys.argv[1])\n"
                      "html = z.read('d.html').decode()\n"
                      "root = ET.fromstring(z.read('d.xml'))\n"
                      "for s in root.iter('Service'):\n"
                      "    print('service', s.findtext('Service_Short_Name'), s.findtext('Port'), s.findtext('Status'),"
                      " s.findtext('Version'), [d.findtext('Section_Name') for d in s.iter('Item_Details')])\n"
                      "for i in root.iter('Installation'):\n"
                      "    print('installation', i.findtext('Name'), i.findtext('Version'))\n"
                      "print('queue summary', 'QuorvaneSolverQueue Summary</button>' in html)\n"
                      "print('scheduler summary', 'SchedulerServer Summary</button>' in html)\n"
                      "print('gateway summary', 'GatewayServer Summary</button>' in html)\n"
                      "print('stopped', html.count('Failed to connect to server after '))\n"
                      "print('connected', html.count('Connection took '))\n"
                      "print('logs', html.count('<h3>Log from '))\n"
                      "print('solver processes', 'This server can run 1 solver process per job in parallel' in html,"
                      " 'Ventrixs' in html)\n"
                      "print('port range', 'File Transfer Port Range : 1-65535 (kept only: files travel on each "
                      "client' in html)\n"
                      "print('cores the queue may use', 'Cores this Server May Use :  <b>1</b>' in html)\n",
                      archive});
    ASSERT_EQ(judged.exitCode, 0) << judged.output;
    const std::string& out = judged.output;
    for (const std::string& line :
         {"service QuorvaneSolverQueue " + std::to_string(queuePort) + " Running 2023.1.1 ['Status', 'Log']",
          "service SchedulerServer " + std::to_string(schedulerPort) +
              " Running 2023.1.1 ['Status', 'Log', 'Log - Thu May 2 2024', 'Log - SchedulerServer.log']",
          "service OrvixGatewayServer " + std::to_string(gatewayPort) + " Running 2023.1.1 ['Status', 'Log']",
          std::string("gateway summary True"),
          "service LibraryService " + std::to_string(stoppedPort) + " None None []",
          std::string("installation Veltrane Orvix 2023.1.1.0"), std::string("queue summary True"),
          std::string("scheduler summary True"), std::string("stopped 1"), std::string("connected 3"),
          std::string("logs 3"), std::string("solver processes True False"), std::string("port range True"),
          std::string("cores the queue may use ") + (std::thread::hardware_concurrency() > 1 ? "True" : "False")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out/d.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/d.html"));
}

// A listed server that is not reached is said why, when the connection tells it (a listener of another account on
// its port, named), and else what to check.
TEST_F(Servers, AServerThatIsNotReachedIsSaidWhyOrWhatToCheck)
{
    const Support::TestAccount other("vxtwother");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    const int heldPort = Support::reservedPort();
    Support::Process listener(other.as(
        {"/usr/bin/python3", "-c",
         "import socket\ns = socket.socket()\ns.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
         "s.bind(('127.0.0.1', " + std::to_string(heldPort) +
             "))\ns.listen()\nprint('listening', flush=True)\nkept = []\nwhile True:\n    kept.append(s.accept())\n"}));
    ASSERT_TRUE(listener.waitForOutput("listening")) << listener.output();
    writeFile(dir / "config/Orvix/1.0/QuorvaneSolverQueueList.csv",
              "127.0.0.1," + std::to_string(queuePort) + ",0\n127.0.0.1," + std::to_string(heldPort) + ",0\n");
    const Support::ProcessResult result = runTrailwick({"-report", dir / "r.html", "-no-folderListing"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string html = readFile(dir / "r.html");
    const auto after = [&](const std::string& heading) {
        const std::size_t at = html.find(heading);
        return at == std::string::npos ? "missing from " + html : html.substr(at + heading.size(), 400);
    };
    EXPECT_THAT(after("Status of QuorvaneSolverQueue on localhost port: " + std::to_string(heldPort) + "</h2>\n"),
                testing::MatchesRegex("Failed to connect to server after [0-9.]+s The port 127\\.0\\.0\\.1:" +
                                      std::to_string(heldPort) + " is held by the account " + other.name +
                                      ", not by one that QuorvaneSolverQueue may run as.*"));
    EXPECT_THAT(after("Status of LibraryService on localhost port: " + std::to_string(stoppedPort) + "</h2>\n"),
                testing::MatchesRegex("Failed to connect to server after [0-9.]+s Is LibraryService running there, "
                                      "and at that port\\?.*"));
}

// A listener that takes connections into its backlog and never accepts them, and one whose backlog is full, hold the
// report no longer than its connection limit each; each is said to have not answered, and the running queue beside
// them is still asked.
TEST_F(Servers, AListenerThatNeverAnswersHoldsTheReportOnlyItsConnectionLimit)
{
    Support::Process listeners({"/usr/bin/python3", "-c", R"(import socket, time
def listener(backlog):
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    s.listen(backlog)
    return s
silent, full = listener(8), listener(0)
filling = []
for _ in range(3):
    c = socket.socket()
    c.setblocking(False)
    try:
        c.connect(full.getsockname())
    except BlockingIOError:
        pass
    filling.append(c)
print('ports %d %d' % (silent.getsockname()[1], full.getsockname()[1]), flush=True)
time.sleep(600)
)"});
    ASSERT_TRUE(listeners.waitForOutput("\n")) << listeners.output();
    std::istringstream ports(listeners.output().substr(listeners.output().find("ports ") + 6));
    int silentPort = 0, fullPort = 0;
    ports >> silentPort >> fullPort;
    ASSERT_GT(fullPort, 0) << listeners.output();
    writeFile(dir / "config/Orvix/1.0/SchedulerServerList.csv", "127.0.0.1," + std::to_string(silentPort) + ",0\n");
    writeFile(dir / "config/Orvix/1.0/LibraryServiceList.csv", "127.0.0.1," + std::to_string(fullPort) + ",0\n");
    std::filesystem::create_directories(dir / "out");
    const auto started = std::chrono::steady_clock::now();
    const Support::ProcessResult result = runTrailwick({"-archive", dir / "out/d.zip", "-no-folderListing"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Each of the two waited once, for the three seconds of a connection check, where it waited thirty.
    EXPECT_LT(seconds, 25.0) << result.output;
    const Support::ProcessResult judged = Support::run(
        {"/usr/bin/python3", "-c",
         "import re, sys, zipfile\n"
         "html = zipfile.ZipFile(sys.argv[1]).read('d.html').decode()\n"
         "for port in sys.argv[2:]:\n"
         "    m = re.search(r'port: ' + port + r'</h2>\\n(Connection took|Failed to connect to server after ([0-9.]+)s "
         "([^<]*))', html)\n"
         "    print(port, m and (m.group(1) if m.group(2) is None else\n"
         "                      ('late ' if float(m.group(2)) > 6 else 'in time ') + m.group(3)))\n",
         dir / "out/d.zip", std::to_string(queuePort), std::to_string(silentPort), std::to_string(fullPort)});
    ASSERT_EQ(judged.exitCode, 0) << judged.output;
    EXPECT_THAT(judged.output, testing::HasSubstr(std::to_string(queuePort) + " Connection took"));
    EXPECT_THAT(judged.output,
                testing::HasSubstr(std::to_string(silentPort) + " in time The listener on the port 127.0.0.1:" +
                                   std::to_string(silentPort) + " did not take the connection within 3000 ms"));
    EXPECT_THAT(judged.output, testing::HasSubstr(std::to_string(fullPort) +
                                                  " in time Is LibraryService running there, and at that port? "
                                                  "(localhost:" +
                                                  std::to_string(fullPort) +
                                                  ": no answer to the connection within 3000 ms)"));
}

// The gateway's data sources of this suite name no server of their own: they are no services of another computer,
// and the topology draws no computer for them.
TEST_F(Servers, TheGatewaysDataSourcesThatNameNoServerAreNoComputersOfTheTopology)
{
    gateway_->signal(SIGTERM);
    gateway_->wait();
    const std::string project = dir / "data/Orvix/GatewayServer/GatewayProject.xml";
    std::string text = readFile(project);
    text.insert(text.find("</Gateway_Project>"),
                "  <Data_Sources>\n"
                "    <Data_Source><Name>Lab</Name><Data_Source_Type>SNMP</Data_Source_Type></Data_Source>\n"
                "    <Data_Source><Name>Files</Name><Data_Source_Type>File</Data_Source_Type></Data_Source>\n"
                "  </Data_Sources>\n");
    writeFile(project, text);
    gateway_ = std::make_unique<Support::Process>(std::vector<std::string>{
        "env", "XDG_CONFIG_HOME=" + dir / "config", "XDG_DATA_HOME=" + dir / "data", "XDG_RUNTIME_DIR=" + dir / "run",
        Support::programPath("GatewayServer")});
    ASSERT_TRUE(gateway_->waitForOutput("Listening on port")) << gateway_->output();

    const Support::ProcessResult topology = runTrailwick({"-topology", dir / "t.xml", "-no-serverreports"});
    ASSERT_EQ(topology.exitCode, 0) << topology.output;
    const Support::ProcessResult judged =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, xml.etree.ElementTree as ET\n"
                      "root = ET.parse(sys.argv[1]).getroot()\n"
                      "print('computers', sorted(str(c.findtext('Name')) for c in root.iter('Computer')))\n"
                      "print('sources', sorted(s.findtext('Service_Short_Name') for s in root.iter('Service')\n"
                      "                        if s.findtext('Service_Short_Name') in ('SNMP', 'File')))\n",
                      dir / "t.xml"});
    ASSERT_EQ(judged.exitCode, 0) << judged.output;
    EXPECT_NE(judged.output.find("sources []"), std::string::npos) << judged.output << topology.output;
    EXPECT_EQ(judged.output.find("''"), std::string::npos) << judged.output;
    EXPECT_EQ(judged.output.find("None"), std::string::npos) << judged.output;
}

// Each suite server that runs here as a unit of an installation is known by its program and asked on the port of its
// own settings, with no server list naming it.
TEST_F(Servers, ServersRunningHereAsServicesOfAnInstallationAreAskedOnTheirSettingsPorts)
{
    // The programs' own folder as a second installation, whose servers run as units of the user's.
    const std::string programs = std::filesystem::path(Support::programPath("QuorvaneSolverQueue")).parent_path();
    writeFile(dir / "data/Orvix/installations/Programs.ini",
              "[Installation]\nPublisher=Veltrane Ltd\nDisplayName=Veltrane Programs\nInstallLocation=" + programs +
                  "/\n");
    const int libraryPort = Support::reservedPort();
    writeFile(dir / "config/Orvix/Services/LibraryService.ini", "Port=" + std::to_string(libraryPort) + "\n");
    Support::Process library({"env", "XDG_CONFIG_HOME=" + dir / "config", "XDG_DATA_HOME=" + dir / "data",
                              "XDG_RUNTIME_DIR=" + dir / "run", Support::programPath("LibraryService")});
    ASSERT_TRUE(library.waitForOutput("Listening on port")) << library.output();
    const std::vector<std::pair<std::string, int>> services{{"QuorvaneSolverQueue", queuePort},
                                                            {"GatewayServer", gatewayPort},
                                                            {"SchedulerServer", schedulerPort},
                                                            {"LibraryService", libraryPort}};
    for (const auto& [program, port] : services) {
        writeFile(dir / ("config/systemd/user/Orvix" + program + ".service"),
                  "[Service]\nExecStart=" + programs + "/" + program + "\n");
        std::filesystem::remove(dir / ("config/Orvix/1.0/" + program + "List.csv"));
    }
    const Support::ProcessResult result = runTrailwick({"-report", dir / "r.html", "-no-folderListing"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string html = readFile(dir / "r.html");
    for (const auto& [program, port] : services) {
        EXPECT_NE(html.find("Orvix" + program + " Full Path: " + programs + "/" + program + " Status: Running"),
                  std::string::npos)
            << program;
        EXPECT_NE(html.find("<h2>Status of " + program + " on localhost port: " + std::to_string(port) +
                            "</h2>\nConnection took "),
                  std::string::npos)
            << program << "\n"
            << result.output;
    }
}

} // namespace

// The queues that the user added in the suite preferences, written by the suite's own writer: a queue service is
// asked as a listed one is, an integrated solver and a third-party queue are summarised under their kinds, and the
// third-party queues of the suite preference files are linked into the topology as secure servers, running or not.
TEST_F(Servers, TheQueuesOfTheSuitePreferencesAreAskedSummarisedAndLinked)
{
    QTcpServer lsf;
    ASSERT_TRUE(lsf.listen(QHostAddress::LocalHost, 0));
    const std::string lsfPort = std::to_string(lsf.serverPort());
    std::filesystem::remove(dir / "config/Orvix/1.0/QuorvaneSolverQueueList.csv");
    const std::string previous = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    EntityModel::SuitePreference::instance().initialize({Support::sourcePath("config/SuitePreferences.xml"),
                                                         Support::sourcePath("config/HPCServicesDataDefinition.xml")},
                                                        EntityModel::ApplicationData::getSuitePreferenceFile());
    const std::vector<std::pair<std::string, HPCServices::ConnectionType>> queues{
        {"127.0.0.1:" + std::to_string(queuePort), HPCServices::ConnectionType::QuorvaneSolverQueue},
        {"127.0.0.1:" + std::to_string(stoppedPort), HPCServices::ConnectionType::QuorvaneSolverQueue},
        {"cluster-a", HPCServices::ConnectionType::IntegratedSolver},
        {"127.0.0.1:" + lsfPort, HPCServices::ConnectionType::LSF},
        {"127.0.0.1:" + std::to_string(stoppedPort), HPCServices::ConnectionType::Rescale}};
    for (const auto& [server, type] : queues) {
        HPCServices::ConnectionId id;
        ASSERT_TRUE(id.setServer(QString::fromStdString(server)));
        id.type = type;
        HPCServices::StoredQueues::add(id);
    }
    EntityModel::SuitePreference::instance().terminate();
    // The queues that Helmstead's "Copy User Queues to Scheduler" gave the scheduler, in the file that it writes.
    {
        const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilePaths(
            {"HPCServices/config/HPCServicesDataDefinition", "SolverServer/config/SolverServerDataDefinition",
             "SchedulerServer/config/SchedulerDataDefinition"}));
        EntityModel::EntityPtr copied = factory.createNewEntity(EntityModel::TypeRef("HPC Queue"), "copied");
        copied->setValue("Name", "localhost:" + std::to_string(queuePort) + " [QuorvaneSolverQueue]");
        copied->setValue("Host", "localhost");
        copied->setValue("Port", std::to_string(queuePort));
        EntityModel::EntitySaver(factory).saveEntities({copied.get()},
                                                       EntityModel::ApplicationData::getSchedulerSuitePreferencesFile());
    }
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    // Only files whose names begin with "Suite" and end in ".xml" are suite preference files.
    const std::string other = readFile(dir / "config/Orvix/1.0/Suite.xml");
    const std::string elsewhere = std::to_string(Support::reservedPort());
    for (const char* name : {"MySuite.xml", ".Suite.xml", "Suite.XML"}) {
        std::string text = other;
        text.replace(text.find(lsfPort), lsfPort.size(), elsewhere);
        writeFile(dir / ("config/Orvix/1.0/" + std::string(name)), text);
    }

    const std::string report = dir / "d.html";
    const Support::ProcessResult result = runTrailwick({"-report", report});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The judge masks the times that the report took, and only those: the folder's random name may hold "4s".
    const Support::ProcessResult judged = Support::run(
        {"/usr/bin/python3", "-c",
         "import sys, re, html.parser\n"
         "class P(html.parser.HTMLParser):\n"
         "    def __init__(s):\n"
         "        super().__init__(); s.sections = {}; s.title = None; s.inButton = False\n"
         "    def handle_starttag(s, tag, attrs):\n"
         "        if tag == 'button': s.inButton = True; s.title = ''\n"
         "        if tag == 'br' and s.title: s.sections[s.title] += '|'\n"
         "    def handle_endtag(s, tag):\n"
         "        if tag == 'button': s.inButton = False; s.sections[s.title] = ''\n"
         "    def handle_data(s, d):\n"
         "        if s.inButton: s.title += d\n"
         "        elif s.title: s.sections[s.title] += d\n"
         "p = P(); p.feed(open(sys.argv[1]).read())\n"
         "for t in ('QuorvaneSolverQueue Summary', 'Integrated Queue Summary', 'Third-Party Queue Summary',\n"
         "          'User Preferences for current user from folder'):\n"
         "    print(t, '=>', re.sub(r'(took|after) [0-9.]+s', r'\\1 Ns',\n"
         "                          p.sections.get(t, 'missing').replace('\\n', '')))\n",
         report});
    ASSERT_EQ(judged.exitCode, 0) << judged.output;
    const std::string port = std::to_string(queuePort);
    // Two queues of one computer are both asked: the one that runs, and the one that does not.
    for (const std::string& line :
         {"Status of QuorvaneSolverQueue on localhost port: " + port + "Connection took Ns|",
          "Status of QuorvaneSolverQueue on localhost port: " + std::to_string(stoppedPort) +
              "Failed to connect to server after Ns",
          std::string("Integrated Queue Summary => Integrated Queues SummaryIntegratedSolvercluster-a"
                      "Manual Selection CFD Generation Cores : No|Number Of CFD Generation Cores : 1||"),
          "Third-Party Queue Summary => Third-Party Queues SummaryLSFlocalhostPort Number = " + lsfPort +
              "||RescalelocalhostPort Number = " + std::to_string(stoppedPort) + "||",
          "Scheduler Queues from file: " + (dir / "config/Orvix/1.0/SchedulerSuitePreferences.xml") +
              "Queue localhost:" + port + " [QuorvaneSolverQueue]: Host = localhost, Port = " + port + "|"})
        EXPECT_NE(judged.output.find(line), std::string::npos) << line << "\n" << judged.output;
    EXPECT_EQ(judged.output.find("SchedulerSuitePreferences.xml:"), std::string::npos) << judged.output;

    const Support::ProcessResult topology = runTrailwick({"-topology", dir / "t.xml"});
    ASSERT_EQ(topology.exitCode, 0) << topology.output;
    const Support::ProcessResult services =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, xml.etree.ElementTree as ET\n"
                      "for i in ET.parse(sys.argv[1]).getroot().iter('Installation'):\n"
                      "    for s in i.iter('Service'):\n"
                      "        if s.findtext('Service_Short_Name') in ('LSF', 'Rescale', 'HPCPack'):\n"
                      "            print(s.findtext('Service_Short_Name'), s.findtext('Port'), s.findtext('Status'),"
                      " s.findtext('Use_Secure_HTTP'))\n",
                      dir / "t.xml"});
    EXPECT_EQ(services.output, "LSF " + lsfPort + " Running Yes\nRescale None None Yes\n") << services.output;
}

namespace {

/// A scheduler of the test's own on a loopback port that answers a hello with the release it is given, answers the
/// status, log, topology and diagnostics requests, and prints the name of each message that it is sent.
constexpr const char* recordingServer = R"(import socket, struct, sys, threading
release = sys.argv[1].encode()
def frame(name, form, payload):
    body = struct.pack('>H', len(name)) + name + bytes([form]) + payload
    return struct.pack('>I', len(body)) + body
def strings(items):
    return struct.pack('>I', len(items)) + b''.join(struct.pack('>I', len(i)) + i for i in items)
answers = {'GetStatus': b'Status', 'GetServerTopology': b'ServerTopology',
           'GetServerDiagnostics': b'ServerDiagnostics'}
def serve(c):
    held = b''
    while True:
        data = c.recv(65536)
        if not data:
            return
        held += data
        while len(held) >= 4 and len(held) >= 4 + struct.unpack('>I', held[:4])[0]:
            length = struct.unpack('>I', held[:4])[0]
            body, held = held[4:4 + length], held[4 + length:]
            name = body[2:2 + struct.unpack('>H', body[:2])[0]].decode()
            print('asked', name, flush=True)
            if name == 'Hello':
                c.sendall(frame(b'ServerVersion', 1, strings([b'SchedulerServer', release, b'another release'])))
            if name == 'GetServerLog':
                c.sendall(frame(b'ServerLog', 1, strings([b'first line', b'second line'])))
            elif name in answers:
                c.sendall(frame(answers[name], 0, b'<' + answers[name] + b'/>'))
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen()
print('port', s.getsockname()[1], flush=True)
while True:
    threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
)";

// A server of any release, older or newer than this suite, is connected and asked for its status and log, and shows
// its release; only one of 14.0.0 or later is asked for its topology, which an older one does not know.
TEST(ServerQueries, AServerOfAnyReleaseIsAskedAndOnlyOneOf14OrLaterForItsTopology)
{
    struct Case {
        int release;
        const char* shown;
        bool topology;
    };
    for (const Case& c : {Case{1150, "11.5.0", false}, Case{139999, "13.99.99", false}, Case{140000, "14.0.0", true},
                          Case{20300101, "2030.1.1", true}}) {
        SCOPED_TRACE(c.release);
        Support::Process server({"/usr/bin/python3", "-c", recordingServer, std::to_string(c.release)});
        ASSERT_TRUE(server.waitForOutput("\n")) << server.output();
        const int port = std::stoi(server.output().substr(server.output().find("port ") + 5));
        Trailwick::ServiceDiagnostics record("SchedulerServer", "SchedulerServer", "SchedulerServer");
        record.setServer("127.0.0.1", port, false);
        ASSERT_TRUE(record.isConnected()) << record.getStatus() << "\n" << server.output();
        EXPECT_EQ(record.getServerVersion(), c.shown);
        EXPECT_EQ(record.getStatus(), "<Status/>");
        EXPECT_EQ(record.getServerLog(), "first line\nsecond line") << "a log of several lines is one text";
        EXPECT_EQ(record.requestServerTopology(), c.topology);
        // The diagnostics, asked after it, come once the server has read all that was sent before them.
        ASSERT_TRUE(record.requestServerDiagnostics());
        std::string diagnostics;
        ASSERT_TRUE(record.getServerDiagnostics(diagnostics)) << server.output();
        EXPECT_EQ(diagnostics, "<ServerDiagnostics/>");
        const std::string asked = server.output();
        EXPECT_EQ(asked.find("asked GetServerTopology") != std::string::npos, c.topology) << asked;
        EXPECT_NE(asked.find("asked GetStatus\n"), std::string::npos) << asked;
        if (c.topology) {
            std::string topology;
            EXPECT_TRUE(record.getServerTopology(topology));
            EXPECT_EQ(topology, "<ServerTopology/>");
        }
    }
}

// The model store is asked over HTTPS for its database, which it keeps itself: it is linked as running and names no
// database server. Its certificate is accepted unchecked only where the user's list says so.
TEST(ModelStore, IsLinkedRunningAndNamesNoDatabaseServer)
{
    ModelStoreTesting::StoreServerRun store;
    store.start();
    const Support::TempDir& dir = store.dir();
    const std::string install = dir / "Orvix/bin";
    writeFile(dir / "data/Orvix/installations/Orvix.ini",
              "[Installation]\nPublisher=Veltrane Ltd\nDisplayName=Veltrane Orvix\nInstallLocation=" + install + "/\n");
    std::filesystem::create_directories(install);
    std::filesystem::copy_file("/bin/true", install + "/Helmstead");
    writeFile(install + "/shared/EntityModel/ProductVersion.json",
              "'MajorVersion': '2023'\n'MinorVersion': '1'\n'SPVersion': '1'\n");
    const std::string port = std::to_string(store.port());
    const auto topology = [&](const std::string& ignore) {
        writeFile(dir / "config/Orvix/1.0/ModelStoreServerWebAPIList.csv", "127.0.0.1," + port + ",1," + ignore + "\n");
        const Support::ProcessResult result =
            Support::run({"/usr/bin/env", "HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir / "config",
                          "XDG_DATA_HOME=" + dir / "data", "XDG_DATA_DIRS=" + dir / "none", "QT_QPA_PLATFORM=offscreen",
                          Support::programPath("Trailwick"), "-topology", dir / "t.xml"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return Support::run(
                   {"/usr/bin/python3", "-c",
                    "import sys, xml.etree.ElementTree as ET\n"
                    "for s in ET.parse(sys.argv[1]).getroot().iter('Service'):\n"
                    "    print(s.findtext('Service_Short_Name'), s.findtext('Status'), s.findtext('Port'),"
                    " s.findtext('Use_Secure_HTTP'), [d.findtext('Section_Name') for d in s.iter('Item_Details')])\n",
                    dir / "t.xml"})
            .output;
    };
    const std::string accepted = topology("1");
    EXPECT_NE(accepted.find("OrvixModelStore Running " + port + " Yes []"), std::string::npos) << accepted;
    EXPECT_EQ(accepted.find("mongod"), std::string::npos) << accepted;
    // Checked, the self-signed certificate fails, and the failure is the store's status; a flag that the user's
    // settings do not write as set keeps the check, as in every other program that reads the list.
    for (const char* unset : {"0", "2"}) {
        const std::string checked = topology(unset);
        EXPECT_NE(checked.find("OrvixModelStore None " + port + " Yes ['Status']"), std::string::npos) << unset << '\n'
                                                                                                       << checked;
    }
}

// The installation rules of the programs write the record and the product version file that the report finds.
TEST(Installed, TheSuiteIsFoundWithItsReleaseAndConnectedAlsoWithOnlyCurrentVersion)
{
    const Support::TempDir dir;
    const std::string prefix = dir / "prefix";
    const std::string build = std::filesystem::path(Support::programPath("Trailwick")).parent_path().parent_path();
    for (const char* folder : {"source/Trailwick", "source/Helmstead", "source/SolverQueue"}) {
        const Support::ProcessResult installed = Support::run(
            {"cmake", "-DCMAKE_INSTALL_PREFIX=" + prefix, "-P", build + "/" + folder + "/cmake_install.cmake"});
        ASSERT_EQ(installed.exitCode, 0) << installed.output;
    }
    const int port = Support::reservedPort();
    writeFile(dir / "config/Orvix/1.0/QuorvaneSolverQueueList.csv", "localhost," + std::to_string(port) + ",0\n");
    writeFile(dir / "config/Orvix/Services/QuorvaneSolverQueue.ini", "Port=" + std::to_string(port) + "\n");
    std::filesystem::create_directories(dir / "run");
    Support::Process queue({"env", "XDG_CONFIG_HOME=" + dir / "config", "XDG_DATA_HOME=" + dir / "data",
                            "XDG_RUNTIME_DIR=" + dir / "run", Support::programPath("QuorvaneSolverQueue")});
    ASSERT_TRUE(queue.waitForOutput("Listening on 127.0.0.1")) << queue.output();
    const Support::ProcessResult result = Support::run(
        {"/usr/bin/env", "HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir / "config", "XDG_DATA_HOME=" + dir / "data",
         "XDG_DATA_DIRS=" + prefix + "/share", "QT_QPA_PLATFORM=offscreen", Support::programPath("Trailwick"),
         "-onlyCurrentVersion", "-topology", dir / "t.xml"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Add Connected Services for installation 2023.1.1"), std::string::npos)
        << result.output;
    const Support::ProcessResult judged = Support::run(
        {"/usr/bin/python3", "-c",
         "import sys, xml.etree.ElementTree as ET\n"
         "root = ET.parse(sys.argv[1]).getroot()\n"
         "for i in root.iter('Installation'):\n"
         "    print('installation', i.findtext('Name'), i.findtext('Version'), i.findtext('Install_Location'))\n"
         "    for s in i.iter('Service'):\n"
         "        print('service', s.findtext('Service_Short_Name'), s.findtext('Status'), s.findtext('Port'))\n"
         "    for a in i.iter('Application'):\n"
         "        print('application', a.findtext('Name'), a.findtext('Version'))\n",
         dir / "t.xml"});
    ASSERT_EQ(judged.exitCode, 0) << judged.output;
    // The release, and the number of the build that was installed.
    for (const std::string& line :
         {"installation Veltrane Orvix 2023.1.1 2023.1.1." + buildNumber() + " " + prefix + "/bin/",
          "service QuorvaneSolverQueue Running " + std::to_string(port),
          "application Helmstead 2023.1.1." + buildNumber() + "\n"})
        EXPECT_NE(judged.output.find(line), std::string::npos) << line << "\n" << judged.output;
}

} // namespace
