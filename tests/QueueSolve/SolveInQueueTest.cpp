#include "EntityModel/ApplicationData.h"
#include "EntityModel/Preferences.h"
#include "HPCClient/StoredQueues.h"
#include "SolverQueue/QueueService.h"
#include "Support/Hosts.h"
#include "Support/Accounts.h"
#include "Support/SecondNamespace.h"
#include "Support/UntilStopped.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

/// The real queue service, the real Nestrel under it and Rovarozez as a user runs it; a Python client looks on.
class SolveInQueue : public QueueService {
protected:
    /// The heated duct beside the command file; `solutionControl` adds attributes to its solution control.
    std::string model(const std::string& name, const std::string& solutionControl = {}) const
    {
        std::string text = readFile(sourcePath("examples/heated-duct.xml"));
        if (!solutionControl.empty())
            text.replace(text.find("<Solution_Control ") + 18, 0, solutionControl + " ");
        writeFile(work / (name + ".xml"), text);
        return work / (name + ".xml");
    }

    /// The heated duct as a model whose solve only a stop ends.
    void endlessModel(const std::string& name) const
    {
        writeFile(work / (name + ".xml"),
                  untilStopped(readFile(sourcePath("examples/heated-duct.xml")), work / "exchange"));
    }

    /// Keeps a queue as the user's settings in Helmstead do, in the suite preferences.
    void keepQueue(const HPCServices::ConnectionId& id) const
    {
        const std::string previous = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
        ::setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
        EntityModel::SuitePreference::instance().initialize(
            {sourcePath("config/SuitePreferences.xml"), sourcePath("config/HPCServicesDataDefinition.xml")},
            EntityModel::ApplicationData::getSuitePreferenceFile());
        HPCServices::StoredQueues::add(id);
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }

    /// The queue as the user adds it in Helmstead's settings: kept in the suite preferences, named by its text.
    std::string storedQueueOption() const
    {
        keepQueue({"127.0.0.1", port, HPCServices::ConnectionType::QuorvaneSolverQueue});
        return R"("queue": "127.0.0.1:)" + std::to_string(port) + R"( [QuorvaneSolverQueue]")";
    }

    std::string queueOption() const
    {
        return R"("queue": {"type": "QuorvaneSolverQueue", "server": "127.0.0.1:)" + std::to_string(port) + R"("})";
    }

    std::vector<std::string> commandLine(const std::string& file, const std::string& name, const std::string& options,
                                         bool testing = true) const
    {
        writeFile(work / file,
                  R"([{"name": ")" + name + R"(", "options": {"modelFilename": "duct.xml", )" + options + "}}]");
        std::vector<std::string> words{"env",
                                       "-C",
                                       work.path(),
                                       "-u",
                                       "DISPLAY",
                                       "LC_ALL=C",
                                       "XDG_CONFIG_HOME=" + root / "user",
                                       "OMPI_MCA_mpi_yield_when_idle=1",
                                       programPath("Rovarozez"),
                                       "-notimestamps",
                                       "-jsonlog"};
        if (testing)
            words.push_back("-testing");
        words.push_back(file);
        return words;
    }

    ProcessResult solveInQueue(const std::string& options, bool testing = true) const
    {
        return Process(commandLine("queue.json", "Solve In Queue", options, testing)).wait();
    }

    /// The queue's jobs, as the witness sees them.
    QJsonArray jobs() const
    {
        const ProcessResult result = run({"/usr/bin/python3", std::string(WITNESS), std::to_string(port), "jobs"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).array();
    }

    void setLimit(int limit) const
    {
        const ProcessResult result =
            run({"/usr/bin/python3", std::string(WITNESS), std::to_string(port), "limit", std::to_string(limit)});
        ASSERT_THAT(result.output, HasSubstr(R"("limit": )" + std::to_string(limit))) << result.output;
    }

    static double outletTemperature(const std::string& file)
    {
        const EntityModel::EntityPtr root =
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
        for (const EntityModel::Entity* entity : root->getSubtree())
            if (entity->getName() == "Outlet")
                return entity->number("Simulation Results.Air Temperature");
        throw std::runtime_error("The model has no outlet.");
    }

    /// The errors and the messages of the first command of a JSON log, as Python's json reads it.
    std::pair<std::string, std::string> logged(const std::string& log) const
    {
        const ProcessResult result = run({"/usr/bin/python3", "-c", R"(import json, sys
entries = json.load(open(sys.argv[1]))[0]["Output"]
print(json.dumps([[e.get("Error") for e in entries if "Error" in e], [e.get("Informational") for e in entries if "Informational" in e]]))
)",
                                          work / log});
        const QJsonArray both = QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).array();
        const auto joined = [](const QJsonValue& value) {
            std::string text;
            for (const QJsonValue& each : value.toArray())
                text += each.toString().toStdString() + "\n";
            return text;
        };
        EXPECT_EQ(both.size(), 2) << result.output;
        return {joined(both[0]), joined(both[1])};
    }

    bool waitForState(const std::string& state) const
    {
        return waitUntil([&] {
            const QJsonArray found = jobs();
            return !found.isEmpty() && found[0].toObject()["State"].toString().toStdString() == state;
        });
    }
};

class SolvedInQueue : public SolveInQueue, public testing::WithParamInterface<bool> {};

TEST_P(SolvedInQueue, HoldsTheTemperaturesOfALocalSolveAndLeavesNothingBehind)
{
    const bool copied = GetParam();
    model("duct");
    ASSERT_EQ(Process(commandLine("local.json", "Solve Model", R"("saveModel": true)")).wait().exitCode, 0);
    const double expected = outletTemperature(work / "duct.xml");
    EXPECT_NEAR(expected - 18, knownRise, 0.01 * knownRise);

    start();
    model("duct");
    // The copied job finds its queue by name in the suite preferences.
    const ProcessResult result = solveInQueue(
        (copied ? storedQueueOption() : queueOption()) + R"(, "copyToServer": )" + (copied ? "true" : "false"), false);
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    EXPECT_NEAR(outletTemperature(work / "duct.xml"), expected, 1e-6);
    // The saved version names its job, which a later run may continue.
    EXPECT_THAT(readFile(work / "duct.xml"),
                HasSubstr("jobConnection=\"127.0.0.1:" + std::to_string(port) + " [QuorvaneSolverQueue]\""));
    EXPECT_TRUE(jobs().isEmpty());
    for (const char* left : {"ductSolve.zip", ".ductSolve.retrieve", "ductSolve.cfdprogress", "ductSolve.exitCode",
                             "ductSolve.nestrel.log"})
        EXPECT_FALSE(std::filesystem::exists(work / left)) << left;

    // The job's messages are the command's; the connection is named without -testing.
    const auto [errors, messages] = logged("queue.log.json");
    EXPECT_THAT(messages,
                HasSubstr("Connected Successfully : 127.0.0.1:" + std::to_string(port) + " [QuorvaneSolverQueue]"));
    EXPECT_THAT(messages, HasSubstr("Nestrel Completed Successfully."));
    EXPECT_THAT(messages, HasSubstr("End Solve In Queue: Completed"));
    EXPECT_THAT(messages, Not(HasSubstr("Shortfall: "))) << "a converged solve falls short of nothing";
    EXPECT_EQ(messages.find("Received model file: ductSolve.zip.") != std::string::npos, copied) << messages;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(CopiedAndShared, SolvedInQueue, testing::Bool(),
                         [](const auto& info) { return info.param ? "Copied" : "Shared"; });

// An embedded local connection solves on this computer, through a queue of Rovarozez's own that ends with it: the
// temperatures are those of a local solve, and neither its service nor its folder is left behind.
TEST_F(SolveInQueue, OnTheEmbeddedLocalSolverHoldsTheTemperaturesOfALocalSolveAndLeavesNothingRunning)
{
    model("duct");
    ASSERT_EQ(Process(commandLine("local.json", "Solve Model", R"("saveModel": true)")).wait().exitCode, 0);
    const double expected = outletTemperature(work / "duct.xml");

    model("duct");
    const std::string temporary = work / "tmp";
    std::filesystem::create_directories(temporary);
    std::vector<std::string> words =
        commandLine("queue.json", "Solve In Queue", R"("queue": {"type": "EmbeddedLocal"})", false);
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    words.insert(std::ranges::find(words, programPath("Rovarozez")),
                 {"TMPDIR=" + temporary, "XDG_RUNTIME_DIR=" + (root / "run")});
    const ProcessResult result = Process(words).wait();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NEAR(outletTemperature(work / "duct.xml"), expected, 1e-6);
    const auto [errors, messages] = logged("queue.log.json");
    EXPECT_THAT(messages, HasSubstr("Connected Successfully : localhost [EmbeddedLocal]"));
    EXPECT_THAT(messages, HasSubstr("End Solve In Queue: Completed"));
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << run({"find", temporary}).output;
    // No process is left whose settings lay in that folder.
    const ProcessResult left = run({"/usr/bin/python3", "-c", R"(import os, sys
found = []
for pid in filter(str.isdigit, os.listdir('/proc')):
    try:
        if ('XDG_CONFIG_HOME=' + sys.argv[1]).encode() in open('/proc/%s/environ' % pid, 'rb').read():
            found.append(pid)
    except OSError:
        pass
print(len(found))
)",
                                    temporary});
    EXPECT_EQ(left.output, "0\n");
}

// The embedded queue is this account's alone: its folder is closed to others, another account of this computer that
// reaches its port is refused, and a Rovarozez that is killed takes it, and the solve under it, down.
TEST_F(SolveInQueue, TheEmbeddedLocalSolverAnswersItsOwnAccountAloneAndEndsWithAKilledRovarozez)
{
    const TestAccount other{"vxqother"};
    if (!other.why.empty())
        GTEST_SKIP() << other.why;
    model("duct");
    const std::string temporary = work / "tmp";
    std::filesystem::create_directories(temporary);
    std::vector<std::string> words = commandLine(
        "queue.json", "Solve In Queue", R"("queue": {"type": "EmbeddedLocal"}, "numberOfIterations": 1000000)", false);
    words.insert(std::ranges::find(words, programPath("Rovarozez")), "TMPDIR=" + temporary);
    // Each process whose settings lie in that folder: its id, its program and that folder.
    const auto inFolder = [&] {
        return run({"/usr/bin/python3", "-c", R"(import os, sys
for pid in sorted(filter(str.isdigit, os.listdir('/proc')), key=int):
    try:
        for entry in open('/proc/%s/environ' % pid, 'rb').read().split(b'\0'):
            if entry.startswith(('XDG_CONFIG_HOME=' + sys.argv[1]).encode()):
                print(pid, os.path.basename(os.readlink('/proc/%s/exe' % pid)), entry.decode().split('=', 1)[1])
    except OSError:
        pass
)",
                    temporary})
            .output;
    };
    // Whatever is still there at the end, found afresh, so that no other program is hit.
    const auto cleanUp = qScopeGuard([&] {
        std::istringstream still(inFolder());
        for (std::string line; std::getline(still, line);)
            ::kill(std::stoi(line), SIGKILL);
    });
    Process rovarozez(words);
    // The service and the Nestrel that it runs.
    ASSERT_TRUE(waitUntil([&] {
        const std::string found = inFolder();
        return rovarozez.hasEnded() || (found.find(" QuorvaneSolverQueue ") != std::string::npos &&
                                        found.find(" Nestrel ") != std::string::npos);
    }));
    ASSERT_FALSE(rovarozez.hasEnded()) << inFolder() << rovarozez.output();
    std::istringstream lines(inFolder());
    std::string config;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" QuorvaneSolverQueue ") != std::string::npos)
            config = line.substr(line.rfind(' ') + 1);
    const std::string folder = std::filesystem::path(config).parent_path();
    EXPECT_EQ(run({"stat", "-c", "%a", folder}).output, "700\n");
    QSettings settings(QString::fromStdString(config + "/Orvix/Services/QuorvaneSolverQueue.ini"), QSettings::IniFormat);
    const int embeddedPort = settings.value("Port").toInt();
    ASSERT_GT(embeddedPort, 0) << config;

    // This account is greeted; another of this computer gets no greeting, and can ask nothing.
    const auto greeting = [&](const std::string& uid) {
        return run({"/usr/bin/python3", "-c", R"(import sys
sys.path.insert(0, sys.argv[1])
import queue_client
try:
    client = queue_client.Client(int(sys.argv[2]), uid=None if sys.argv[3] == '-' else int(sys.argv[3]), timeout=10)
    name, payload = client.wait('ServerVersion', timeout=10)
    text = lambda p: p.decode(errors='replace') if isinstance(p, bytes) else str(p)
    print(name, text(payload) if isinstance(payload, (str, bytes)) else ' '.join(map(text, payload)))
except (OSError, EOFError, TimeoutError) as error:
    print('closed', type(error).__name__)
)",
                    QUEUE_TEST_DIR, std::to_string(embeddedPort), uid})
            .output;
    };
    EXPECT_THAT(greeting("-"), HasSubstr("ServerVersion QuorvaneSolverQueue"));
    const std::string refused = greeting(std::to_string(other.uid));
    EXPECT_THAT(refused, Not(HasSubstr("ServerVersion"))) << refused;
    EXPECT_THAT(refused, testing::AnyOf(HasSubstr("Error: The server answers its own account alone"),
                                        HasSubstr("closed")));

    // Killed outright, Rovarozez cannot end its queue: the kernel does, and the queue its solve.
    rovarozez.signal(SIGKILL);
    rovarozez.wait();
    EXPECT_TRUE(waitUntil([&] { return inFolder().empty(); })) << inFolder();
}

// The embedded queue is a child of this account's program. Should it go, another account could listen on its port in
// its place: an embedded local connection talks to a queue of this account alone, and sends that one nothing. A shared
// queue of this computer may run as the service account that its settings, as the user keeps them, name.
TEST_F(SolveInQueue, AnEmbeddedLocalConnectionTalksToAQueueOfThisAccountAlone)
{
    const TestAccount other{"vxqother"};
    if (!other.why.empty())
        GTEST_SKIP() << other.why;
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    ASSERT_EQ(run({"chown", "-R", other.name, root.path()}).exitCode, 0);
    start({}, {}, other.as({}));
    const std::string previous = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    ::setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
    const auto restore = qScopeGuard([&] { ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1); });
    const std::string held = "The port 127.0.0.1:" + std::to_string(port) + " is held by the account " + other.name;
    HPCServices::ConnectionId id{"127.0.0.1", port, HPCServices::ConnectionType::EmbeddedLocal};
    for (const std::string& settings : {std::string(), "ServiceAccount=" + other.name + "\n"}) {
        writeFile(root / "user/Orvix/Services/QuorvaneSolverQueue.ini", settings);
        HPCServices::QueueConnection embedded(id);
        EXPECT_FALSE(embedded.connectToServer());
        EXPECT_THAT(embedded.lastError().toStdString(), HasSubstr(held)) << settings;
    }
    // A queue service of another account is what a shared queue is, once the user's settings name that account.
    id.type = HPCServices::ConnectionType::QuorvaneSolverQueue;
    HPCServices::QueueConnection shared(id);
    EXPECT_TRUE(shared.connectToServer()) << shared.lastError().toStdString();
    writeFile(root / "user/Orvix/Services/QuorvaneSolverQueue.ini", "");
    HPCServices::QueueConnection unnamed(id);
    EXPECT_FALSE(unnamed.connectToServer());
    EXPECT_THAT(unnamed.lastError().toStdString(), HasSubstr(held));
}

// While the queue is down, another account listens on its port and greets as the queue does. Solve In Queue sends it
// nothing, neither its hello nor the job with the model's path nor the archive, and says who holds the port.
TEST_F(SolveInQueue, SendsNothingToAListenerOfAnotherAccountOnTheQueuesPort)
{
    const TestAccount other{"vxqother"};
    if (!other.why.empty())
        GTEST_SKIP() << other.why;
    model("duct");
    Process holder(other.as({"/usr/bin/python3", sourcePath("tests/ServiceLayer/held_port.py"), "127.0.0.1",
                             std::to_string(port), "greet", "QuorvaneSolverQueue"}));
    ASSERT_TRUE(holder.waitForOutput("listening")) << holder.output();
    for (const bool copied : {false, true}) {
        const ProcessResult result =
            solveInQueue(queueOption() + R"(, "copyToServer": )" + (copied ? "true" : "false"), false);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_THAT(result.output, Not(HasSubstr("Connected Successfully")));
        EXPECT_THAT(result.output, HasSubstr("Failed to connect : 127.0.0.1:" + std::to_string(port) +
                                             " [QuorvaneSolverQueue] : The port 127.0.0.1:" + std::to_string(port) +
                                             " is held by the account " + other.name))
            << result.output;
    }
    ASSERT_TRUE(waitUntil([&] { return holder.output().find("connection 2 ") != std::string::npos; }))
        << holder.output();
    EXPECT_THAT(holder.output(), Not(testing::ContainsRegex("bytes=[1-9]"))) << holder.output();
    EXPECT_FALSE(std::filesystem::exists(work / "ductSolve.zip"));
}

TEST_F(SolveInQueue, ANewcomerNamesTheQueueOfThisComputerAsHelmsteadListsItWithNoQueueKept)
{
    // Nothing kept: no suite preference file; the queue's settings file, which the user shares with the queue, gives
    // its port (not the default one).
    start();
    writeFile(root / "user/Orvix/Services/QuorvaneSolverQueue.ini",
              readFile(config() + "/Orvix/Services/QuorvaneSolverQueue.ini"));
    const std::string named = std::to_string(port) + " [QuorvaneSolverQueue]";
    for (const std::string host : {"localhost:", "127.0.0.1:"}) {
        model("duct");
        const ProcessResult result = solveInQueue(R"("queue": ")" + host + named + R"(", "copyToServer": true)", false);
        ASSERT_EQ(result.exitCode, 0) << host << result.output << service->output();
        EXPECT_THAT(result.output, HasSubstr("Connected Successfully : localhost:" + named)) << result.output;
        EXPECT_NEAR(outletTemperature(work / "duct.xml") - 18, knownRise, 0.01 * knownRise) << host;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "user"))
        EXPECT_NE(entry.path().filename(), "Suite.xml") << "Nothing kept the queue";

    // A user who has kept queues is offered only those.
    keepQueue({"host7", port, HPCServices::ConnectionType::QuorvaneSolverQueue});
    model("duct");
    const ProcessResult kept = solveInQueue(R"("queue": "localhost:)" + named + R"(")");
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_THAT(kept.output, HasSubstr("Queue 'localhost:" + named + "' not found in suite preferences."));
    EXPECT_EQ(stop(), 0);
}

// Rovarozez on another computer (a network namespace) sends the queue no job until it keeps the key that the queue
// issued to its user's account; with it, the copied job solves as on this computer.
TEST_F(SolveInQueue, FromAnotherComputerTakesTheKeyThatTheQueueIssued)
{
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("ListenAddresses=127.0.0.1, " + far.nearAddress + "\n");
    start();
    const std::string key = issueKey();
    model("duct");

    const std::string server = far.nearAddress + ":" + std::to_string(port);
    const auto quoted = [](const std::vector<std::string>& words) {
        std::string line;
        for (const std::string& word : words)
            line += " '" + word + "'";
        return line;
    };
    const std::string solve = quoted(commandLine(
        "far.json", "Solve In Queue",
        R"("queue": {"type": "QuorvaneSolverQueue", "server": ")" + server + R"("}, "copyToServer": true)", false));
    const std::string script = solve + " > '" + (work / "without.log") + "' 2>&1; echo without=$?; echo '" + key +
                               "' | env 'XDG_CONFIG_HOME=" + (root / "user") + "'" +
                               quoted({programPath("QuorvaneSolverQueue"), "keep-key", server}) + " && " + solve +
                               " > '" + (work / "with.log") + "' 2>&1; echo with=$?";
    const ProcessResult inside = far.runInside({"sh", "-c", script});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    EXPECT_THAT(inside.output, HasSubstr("without=1")) << inside.output << readFile(work / "without.log");
    // Rovarozez refuses before it sends the job, which the queue would refuse ("adds jobs only with the key").
    EXPECT_THAT(readFile(work / "without.log"), HasSubstr("is on another computer, and this account keeps no key"));
    ASSERT_THAT(inside.output, HasSubstr("with=0"))
        << inside.output << readFile(work / "with.log") << service->output();
    EXPECT_NEAR(outletTemperature(work / "duct.xml") - 18, knownRise, 0.01 * knownRise);
    EXPECT_THAT(service->output(), HasSubstr("Proved by its key: root@"));
    // The key is kept enciphered.
    EXPECT_THAT(readFile(root / "user/Orvix/QueueKeys.ini"), Not(HasSubstr(key.substr(key.find(':') + 1))));
    EXPECT_EQ(stop(), 0);
}

// Rovarozez on another computer, with the queue's key, while the queue is down and another account of the queue's
// computer holds its address and port: a listener that asks for no key, one that asks but cannot prove that it holds
// the key, one that asks and never answers the claim, and any listener where the user keeps no key, are refused and
// named by their address (the third once the connection's time is up), and none gets the proof of the user's key, the
// job or its archive.
TEST_F(SolveInQueue, FromAnotherComputerItRefusesAListenerOnTheQueuesAddressThatCannotProveItHoldsTheKey)
{
    const TestAccount squatter{"vxqsquat"};
    if (!squatter.why.empty())
        GTEST_SKIP() << "No second account here: " << squatter.why;
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("ListenAddresses=127.0.0.1, " + far.nearAddress + "\n");
    start();
    const std::string key = issueKey();
    ASSERT_EQ(stop(), 0);
    model("duct");

    // The same key kept for each port but the last, as for the one queue.
    const std::string held = std::string(QUEUE_TEST_DIR) + "/../ServiceLayer/held_port.py";
    const int second = reservedPort();
    const std::vector<std::pair<std::string, int>> listeners{
        {"greet", port}, {"challenge", second}, {"silent", reservedPort()}, {"keyless", reservedPort()}};
    std::vector<std::unique_ptr<Process>> holders;
    std::string script;
    for (const auto& [label, at] : listeners) {
        const std::string mode = label == "keyless" ? "greet" : label;
        holders.push_back(std::make_unique<Process>(squatter.as(
            {"/usr/bin/python3", held, far.nearAddress, std::to_string(at), mode, "QuorvaneSolverQueue"})));
        ASSERT_TRUE(holders.back()->waitForOutput("listening")) << holders.back()->output();
        const std::string server = far.nearAddress + ":" + std::to_string(at);
        if (label != "keyless")
            script += "echo '" + key + "' | env 'XDG_CONFIG_HOME=" + (root / "user") + "' '" +
                      programPath("QuorvaneSolverQueue") + "' keep-key " + server + " >/dev/null && ";
        for (const std::string& word :
             commandLine(label + ".json", "Solve In Queue",
                         R"("queue": {"type": "QuorvaneSolverQueue", "server": ")" + server +
                             R"("}, "copyToServer": true)",
                         false))
            script += " '" + word + "'";
        script += " > '" + (work / (label + ".log")) + "' 2>&1; echo " + label + "=$?; ";
    }
    const ProcessResult inside = far.runInside({"sh", "-c", script});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    for (std::size_t index = 0; index < listeners.size(); ++index) {
        const auto& [label, at] = listeners[index];
        SCOPED_TRACE(label);
        const std::string log = readFile(work / (label + ".log"));
        EXPECT_THAT(inside.output, HasSubstr(label + "=1")) << inside.output << log;
        EXPECT_THAT(log, HasSubstr("The server at " + far.nearAddress + ":" + std::to_string(at) +
                                   (label == "greet"       ? " asked for no key"
                                    : label == "challenge" ? " did not prove that it holds the key"
                                    : label == "silent"    ? " did not prove within 10000 ms that it holds the key"
                                                           : " is on another computer, and this account keeps no key")))
            << log;
        EXPECT_THAT(log, Not(HasSubstr("Connected Successfully"))) << log;
        ASSERT_TRUE(holders[index]->waitForOutput("connection 1 ")) << holders[index]->output();
        const std::string heard = holders[index]->output();
        EXPECT_THAT(heard, HasSubstr("Hello")) << heard;
        for (const char* sent : {"IdentityProof", "addJob", "FileStart"})
            EXPECT_THAT(heard, Not(HasSubstr(sent))) << heard;
    }
}

/// Rovarozez on host B solves the data hall on the queue of host A (`Support/Hosts.h`, where the test runs too), with
/// the model copied to the server or on the folder that both share.
class SolvedOnAnotherComputer : public SolveInQueue, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (!hosts.why.empty())
            GTEST_SKIP() << hosts.why;
        hosts.enter(0);
    }

    /// A command file of Rovarozez run on host B, after the user there has kept the queue's key.
    ProcessResult onB(const std::string& file, const std::string& name, const std::string& options,
                      const std::string& key = {}) const
    {
        std::string script;
        for (const std::string& word : commandLine(file, name, options, false))
            script += " '" + word + "'";
        if (!key.empty())
            script = "echo '" + key + "' | env 'XDG_CONFIG_HOME=" + (root / "user") + "' '" +
                     programPath("QuorvaneSolverQueue") + "' keep-key " + server() + " && " + script;
        return Process(hosts.on(1, {"sh", "-c", script})).wait();
    }
    std::string server() const { return hosts.hosts[0].address + ':' + std::to_string(port); }

    /// The inlet temperatures of the cabinets and the cooling units, by name.
    static std::map<std::string, double> inlets(const std::string& file)
    {
        const EntityModel::EntityPtr model =
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
        std::map<std::string, double> found;
        for (const EntityModel::Entity* entity : model->getSubtree())
            if (entity->findAttribute("Simulation Results.Max Temperature In"))
                found[entity->getName()] = entity->number("Simulation Results.Max Temperature In");
        return found;
    }

    Hosts hosts{{"hosta", "hostb"}};
};

TEST_P(SolvedOnAnotherComputer, HoldsTheInletTemperaturesOfASolveThere)
{
    const bool copied = GetParam();
    const std::string hall = readFile(sourcePath("examples/data-hall.xml"));
    writeFile(work / "duct.xml", hall);
    const ProcessResult local = onB("local.json", "Solve Model", R"("saveModel": true)");
    ASSERT_EQ(local.exitCode, 0) << local.output;
    const std::map<std::string, double> expected = inlets(work / "duct.xml");
    ASSERT_EQ(expected.size(), 22u);

    writeSettings("ListenAddresses=127.0.0.1, " + hosts.hosts[0].address + '\n');
    start();
    writeFile(work / "duct.xml", hall);
    const ProcessResult result = onB("queue.json", "Solve In Queue",
                                     R"("queue": {"type": "QuorvaneSolverQueue", "server": ")" + server() +
                                         R"("}, "copyToServer": )" + (copied ? "true" : "false"),
                                     issueKey());
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const std::map<std::string, double> solved = inlets(work / "duct.xml");
    ASSERT_EQ(solved.size(), expected.size());
    for (const auto& [name, temperature] : expected)
        EXPECT_NEAR(solved.at(name), temperature, 0.01) << name;
    EXPECT_THAT(service->output(), HasSubstr("Proved by its key: root@"));
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(CopiedAndShared, SolvedOnAnotherComputer, testing::Bool(),
                         [](const auto& info) { return info.param ? "Copied" : "Shared"; });

TEST_F(SolveInQueue, ADivergingJobFailsTheCommandWithItsErrorsAndLeavesTheModelAsItWas)
{
    start();
    std::string text = readFile(model("duct"));
    text.replace(text.find(R"(Heat_Dissipated="1 kW")"), 22, R"(Heat_Dissipated="3e38 W")");
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "copied" : "shared");
        writeFile(work / "duct.xml", text);
        const ProcessResult result =
            solveInQueue(queueOption() + R"(, "copyToServer": )" + (copied ? "true" : "false"));
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Job not in finished state : Failed (exit code 104)"));
        EXPECT_EQ(readFile(work / "duct.xml"), text);
        // The job's own errors are the command's, in the JSON log as another reader sees it.
        const auto [errors, messages] = logged("queue.log.json");
        EXPECT_THAT(errors, HasSubstr("Divergent"));
        EXPECT_THAT(errors, HasSubstr("Job not in finished state : Failed (exit code 104)"));
        EXPECT_THAT(messages, HasSubstr("End Solve In Queue: Failed"));
        EXPECT_TRUE(jobs().isEmpty());
        // The job's archive comes back for a look; what Nestrel said beside a shared model stays there too.
        EXPECT_TRUE(std::filesystem::exists(work / "ductSolve.zip"));
        for (const char* kept : {"ductSolve.exitCode", "ductSolve.nestrel.log"})
            EXPECT_EQ(std::filesystem::exists(work / kept), !copied) << kept;
        if (!copied) {
            EXPECT_THAT(readFile(work / "ductSolve.nestrel.log"), HasSubstr("Divergent"));
        }
    }
    EXPECT_EQ(stop(), 0);
}

// A job that ends short of convergence is no failure: its warning is the command's warning, in the words that
// Nestrel gives it, not an error.
TEST_F(SolveInQueue, AJobThatDoesNotConvergeWarnsAsNestrelDoes)
{
    start();
    model("duct", R"(Number_of_Iterations="3")");
    const ProcessResult result = solveInQueue(queueOption());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string warning = "Warning: The solve has reached its last iteration without converging: ";
    EXPECT_THAT(result.output, HasSubstr(warning)) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("The solution has not converged."))) << "said once";
    EXPECT_THAT(result.output, Not(HasSubstr("Error: The solve has reached"))) << result.output;
    // The line that the scheduler shows in place of plain success.
    EXPECT_THAT(result.output, HasSubstr("Shortfall: Not converged: the solution of Heated duct has not converged; "
                                         "its results are kept"));
    const auto [errors, messages] = logged("queue.log.json");
    EXPECT_THAT(errors, Not(HasSubstr("has not converged")));
    EXPECT_THAT(messages, HasSubstr(warning));
    // Nestrel's last line does not call that a success.
    EXPECT_THAT(messages, HasSubstr("Nestrel Completed: its results are kept, but the solution has not converged."));
    EXPECT_THAT(messages, Not(HasSubstr("Nestrel Completed Successfully.")));
    EXPECT_THAT(messages, HasSubstr("End Solve In Queue: Completed"));
    EXPECT_THAT(readFile(work / "duct.xml"), HasSubstr("Not Converged"));
    EXPECT_EQ(stop(), 0);
}

TEST_F(SolveInQueue, AModelThatCannotBeSavedFailsTheCommandAndKeepsTheJobsResults)
{
    start();
    // The job waits in the queue, its archive made, until the model's place is taken.
    setLimit(0);
    model("duct");
    writeFile(work / "duct/Baseline/notes.txt", "of the model's store");
    Process rovarozez(commandLine("queue.json", "Solve In Queue", queueOption() + R"(, "copyToServer": false)"));
    ASSERT_TRUE(waitForState("Queued")) << rovarozez.output();
    // The results of the job cannot be saved where the model was.
    std::filesystem::rename(work / "duct.xml", work / "moved.xml");
    std::filesystem::create_directories(work / "duct.xml/in the way");
    setLimit(1);
    const ProcessResult result = rovarozez.wait();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // A folder in the model's place is another program's doing: the save refuses it rather than write past it.
    EXPECT_THAT(result.output, HasSubstr("duct.xml was replaced by another program since this run read it"));
    EXPECT_THAT(result.output, HasSubstr("End Solve In Queue: Failed"));
    // The results stay in the archive and the job in the queue, for another try; the store, which they were put in
    // place of, is given back.
    EXPECT_NEAR(riseIn(work / "ductSolve.zip"), knownRise, 0.01 * knownRise);
    EXPECT_EQ(readFile(work / "duct/Baseline/notes.txt"), "of the model's store");
    EXPECT_FALSE(std::filesystem::exists(work / "duct/Baseline/duct.project"));
    EXPECT_FALSE(std::filesystem::exists(work / "duct/Baseline~kept"));
    const QJsonArray left = jobs();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].toObject()["State"].toString(), "Finished");
    EXPECT_EQ(stop(), 0);
}

TEST_F(SolveInQueue, WithoutAServiceFailsSoon)
{
    model("duct");
    const std::string before = readFile(work / "duct.xml");
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = solveInQueue(queueOption(), false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Failed to connect : 127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(result.output,
                HasSubstr("Error: Failed to reconnect to the queue at 127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(result.output, HasSubstr("Is QuorvaneSolverQueue running there, and at that port?"));
    // Said once, as the command's failure: a queue that is not there is no fault of the program's.
    const auto times = [&](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = result.output.find(text); at != std::string::npos; at = result.output.find(text, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(times("Failed to reconnect"), 1u) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("Unhandled exception")));
    EXPECT_THAT(result.output, Not(HasSubstr("Successfully")));
    EXPECT_THAT(result.output, HasSubstr("End Solve In Queue: Failed"));
    EXPECT_EQ(readFile(work / "duct.xml"), before);
}

TEST_F(SolveInQueue, BadQueueOptionsAreNamed)
{
    model("duct");
    const std::pair<std::string, std::string> cases[] = {
        {R"("queue": "nowhere")", "Invalid Queue Name"},
        {R"("queue": "host7:26692 [QuorvaneSolverQueue]")",
         "Queue 'host7:26692 [QuorvaneSolverQueue]' not found in suite preferences. Check Helmstead."},
        {R"("copyToServer": true)", "Invalid ConnectionXML"},
        {R"("queue": 3)", "Invalid ConnectionXML"},
        {R"("queue": {"server": "localhost"})", "Invalid option"},
        {R"("queue": {"type": "Nowhere"})", "Invalid Queue Name"},
        {R"("queue": {"type": "LSF"})",
         "Unsupported queue Id : localhost [LSF] : a cluster batch system that is not installed here"},
        {R"("queue": {"type": "HPCPack"})", "Unsupported queue Id : localhost [HPCPack] : a Windows cluster's job"},
        {R"("queue": {"type": "Rescale"})", "Unsupported queue Id : localhost [Rescale] : a cloud service"},
        {R"("queue": {"type": "IntegratedSolver"})",
         "Unsupported queue Id : localhost [IntegratedSolver] : the integrated solver is the one of a modelling"},
        {R"("queue": {"type": "SolverServer"})",
         "Unsupported queue Id : localhost [SolverServer] : no solver server is installed with this suite"},
        {R"("queue": {"type": "EmbeddedLocal", "server": "host7"})",
         "Unsupported queue Id : host7 [EmbeddedLocal] : the embedded local solver is this computer's"},
    };
    for (const auto& [options, text] : cases) {
        const ProcessResult result = solveInQueue(options);
        EXPECT_EQ(result.exitCode, 1) << options;
        EXPECT_THAT(result.output, HasSubstr("Error: " + text)) << options << result.output;
        EXPECT_THAT(result.output, Not(HasSubstr("Unhandled exception"))) << options << result.output;
    }
}

// The queue is reached first; a model that is missing or cannot be read is then named, and no job is sent.
TEST_F(SolveInQueue, AModelThatIsMissingOrCannotBeReadSendsNoJob)
{
    start();
    const std::string file = work / "duct.xml";
    const std::pair<std::string, std::string> cases[] = {{"", "Error: File does not exist. " + file},
                                                         {"<Room_", "Error: Failed to load model. " + file}};
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(error);
        std::filesystem::remove(file);
        if (!text.empty())
            writeFile(file, text);
        const ProcessResult result = solveInQueue(queueOption(), false);
        EXPECT_EQ(result.exitCode, 1);
        const std::size_t connected = result.output.find("Connected Successfully : 127.0.0.1:");
        EXPECT_NE(connected, std::string::npos) << result.output;
        EXPECT_GT(result.output.find(error), connected) << result.output;
        EXPECT_THAT(result.output, HasSubstr("End Solve In Queue: Failed"));
        EXPECT_TRUE(jobs().isEmpty());
    }
    EXPECT_EQ(stop(), 0);
}

TEST_F(SolveInQueue, ABadQueueIsNamedBeforeTheModelIsLookedUp)
{
    writeFile(work / "bare.json", R"([{"name": "Solve In Queue", "options": {"queue": {"server": "localhost"}}}])");
    std::vector<std::string> words = commandLine("unused.json", "Solve In Queue", queueOption());
    words.back() = "bare.json";
    const ProcessResult result = Process(words).wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Error: Invalid option")) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("Need to specify a model file."))) << result.output;
}

TEST_F(SolveInQueue, OptionsReachTheJob)
{
    start();
    setLimit(0);
    model("duct");
    Process first(commandLine("first.json", "Solve In Queue",
                              queueOption() + R"(, "priority": "High", "numberOfCores": 2, "task": "GenerateGrid",)"
                                              R"( "testing": true, "copyToServer": false,)"
                                              R"( "numberOfCoresForCFDGeneration": 3)"));
    ASSERT_TRUE(waitForState("Queued")) << first.output();
    const QJsonObject job = jobs()[0].toObject();
    EXPECT_EQ(job["Priority"].toString(), "High");
    EXPECT_EQ(job["Number_Of_Cores"].toString(), "2");
    EXPECT_EQ(job["Testing"].toString(), "Yes");
    // Without "restart" the job does not try to continue; the generation's cores go to Nestrel as they are.
    EXPECT_EQ(job["Solve_Options"].toString(),
              "-generateGrid\n-testing\n-restart\n-numberOfThreadsForCFDGeneration\n3");
    EXPECT_EQ(job["Copy_to_Server"].toString(), "No");

    EXPECT_EQ(jobs().size(), 1);
    first.signal(SIGKILL);
    EXPECT_EQ(stop(), 0);
}

TEST_F(SolveInQueue, AnInterruptStopsTheJobAndKeepsItsResultsBesideTheModel)
{
    start();
    endlessModel("duct");
    const std::string before = readFile(work / "duct.xml");
    Process rovarozez(commandLine("queue.json", "Solve In Queue",
                                  queueOption() + R"(, "copyToServer": true, "numberOfIterations": 100000000)"));
    ASSERT_TRUE(waitForState("Running")) << rovarozez.output() << service->output();
    rovarozez.signal(SIGINT);
    const ProcessResult result = rovarozez.wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Stop Requested"));
    EXPECT_THAT(result.output, HasSubstr("Job not in finished state : Cancelled"));
    EXPECT_THAT(result.output, HasSubstr("), stopped by this run"));
    EXPECT_THAT(result.output, HasSubstr("End Solve In Queue: Failed"));
    EXPECT_EQ(readFile(work / "duct.xml"), before);
    // What the stopped job had is back beside the model, and the queue is empty.
    EXPECT_TRUE(std::filesystem::exists(work / "ductSolve.zip"));
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_EQ(stop(), 0);
}

// A running job that another client removes is cancelled by the queue, then removed: the command says that it was
// removed, not stopped.
TEST_F(SolveInQueue, ARunningJobRemovedByAnotherClientIsToldAsARemoval)
{
    start();
    endlessModel("duct");
    Process rovarozez(commandLine("queue.json", "Solve In Queue",
                                  queueOption() + R"(, "copyToServer": true, "numberOfIterations": 100000000)"));
    ASSERT_TRUE(waitForState("Running")) << rovarozez.output() << service->output();
    const std::string job = jobs()[0].toObject()["JobId"].toString().toStdString();
    const ProcessResult removal = run({"/usr/bin/python3", std::string(WITNESS), std::to_string(port), "remove", job});
    EXPECT_THAT(removal.output, HasSubstr(job)) << removal.output;
    const ProcessResult result = rovarozez.wait();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Job not in finished state : Cancelled (exit code "));
    EXPECT_THAT(result.output, HasSubstr("), removed from the queue by a Remove from outside this run: your own (such "
                                         "as Helmstead's Remove of the job) or one of the queue's administrators'"));
    EXPECT_THAT(result.output, Not(HasSubstr("Helmstead's Stop")));
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_EQ(stop(), 0);
}

class RestartedService : public SolveInQueue, public testing::WithParamInterface<bool> {};

TEST_P(RestartedService, UnderARunningJobFailsTheCommandAndStopsTheJobsNestrel)
{
    const bool copied = GetParam();
    start();
    endlessModel("duct");
    const std::string before = readFile(work / "duct.xml");
    Process rovarozez(commandLine("queue.json", "Solve In Queue",
                                  queueOption() + R"(, "copyToServer": )" + (copied ? "true" : "false") +
                                      R"(, "numberOfIterations": 100000000)"));
    const std::string archive = copied ? store() + "/.*ductSolve.zip" : work / "ductSolve.zip";
    const auto orphans = [&] { return run({"pgrep", "-f", archive}).output; };
    ASSERT_TRUE(waitForState("Running")) << rovarozez.output();
    // "Running" is reported as the job's Nestrel is started: under load its process may not show for a moment.
    ASSERT_TRUE(waitUntil([&] { return !orphans().empty(); })) << rovarozez.output();
    stop(SIGKILL);
    start();
    const ProcessResult result = rovarozez.wait();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.output, HasSubstr("End Solve In Queue: Failed"));
    EXPECT_EQ(readFile(work / "duct.xml"), before);
    // The service that starts again stops the Nestrel of the job that it lost.
    EXPECT_TRUE(waitUntil([&] { return orphans().empty(); })) << orphans();
    std::istringstream left(orphans());
    for (pid_t orphan = 0; left >> orphan;)
        ::kill(orphan, SIGKILL);
    EXPECT_EQ(stop(), 0);
}

/// A queue that dies under a running job and does not come back: the command says so, naming the queue and the job.
TEST_F(SolveInQueue, AQueueThatDiesUnderARunningJobIsNamed)
{
    start();
    endlessModel("duct");
    Process rovarozez(commandLine("queue.json", "Solve In Queue",
                                  queueOption() + R"(, "copyToServer": false, "numberOfIterations": 100000000)"));
    ASSERT_TRUE(waitForState("Running")) << rovarozez.output();
    const auto orphans = [&] { return run({"pgrep", "-f", work / "ductSolve.zip"}).output; };
    stop(SIGKILL);
    const ProcessResult result = rovarozez.wait();
    std::istringstream left(orphans());
    for (pid_t orphan = 0; left >> orphan;)
        ::kill(orphan, SIGKILL);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.output, testing::MatchesRegex("(.|\n)*Wait for finished failed: the queue .+ went away while "
                                                     "job [0-9]+ ran.*\\. Start the queue again, or check that it "
                                                     "runs at [^ ]+:[0-9]+, and run the command again(.|\n)*"))
        << result.output;
}

INSTANTIATE_TEST_SUITE_P(CopiedAndShared, RestartedService, testing::Bool(),
                         [](const auto& info) { return info.param ? "Copied" : "Shared"; });

TEST_F(SolveInQueue, AFailedRetrievalFailsTheCommandAndLeavesTheJobInTheQueue)
{
    start();
    model("duct");
    const std::string before = readFile(work / "duct.xml");
    // The results cannot be written where they are to arrive.
    writeFile(work / ".ductSolve.retrieve", "in the way");
    const ProcessResult result = solveInQueue(queueOption() + R"(, "copyToServer": true)");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Failed to retrieve job : The results of job"));
    EXPECT_EQ(readFile(work / "duct.xml"), before);
    const QJsonArray left = jobs();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].toObject()["State"].toString(), "Finished");
    EXPECT_EQ(stop(), 0);
}

/// Takes a minute: the command waits that long for the job to start.
using SlowSolveInQueue = SolveInQueue;

TEST_F(SlowSolveInQueue, AJobThatCannotStartFailsAfterAMinuteStaysQueuedAndBlocksItsVersion)
{
    start();
    setLimit(0);
    model("duct");
    const std::string before = readFile(work / "duct.xml");
    const std::string entry =
        R"({"name": "Solve In Queue", "options": {"abortOnFail": false, "modelFilename": "duct.xml", )" +
        queueOption() + R"(, "copyToServer": false}})";
    writeFile(work / "twice.json", "[" + entry + "," + entry + "]");
    std::vector<std::string> words = commandLine("unused.json", "Solve In Queue", queueOption());
    words.back() = "twice.json";
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = Process(words).wait();
    // The wait's timer is a coarse one, within 5 % of its minute.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(57));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Wait for started failed"));
    EXPECT_THAT(result.output, HasSubstr("Submission Failed"));
    EXPECT_THAT(result.output, HasSubstr("A Solver job with the same fileName and versionFolder already exists"));
    const QJsonArray left = jobs();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].toObject()["State"].toString(), "Queued");
    EXPECT_EQ(readFile(work / "duct.xml"), before);
    EXPECT_EQ(stop(), 0);
}

} // namespace
