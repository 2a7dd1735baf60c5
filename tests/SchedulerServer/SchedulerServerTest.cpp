#include "EntityModel/ApplicationData.h"
#include "SchedulerModel/SchedulerClient.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"
#include "Support/KilledAtCall.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/SmallDisk.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* token = "tok-SECRET-4711";

/// The real scheduler server as a child process on a free loopback port, with its settings, data and runtime folder
/// in a folder of the test's own; the client is Debian's Python, which knows only the frame's description.
class SchedulerService : public testing::Test {
protected:
    std::string config() const { return root / "config"; }
    std::string data() const { return root / "data"; }
    std::string runtime() const { return root / "run"; }
    std::string stateFile() const { return data() + "/Orvix/SchedulerServer/Scheduler.xml"; }
    std::string runsFolder() const { return data() + "/Orvix/SchedulerServer/Runs"; }

    void start()
    {
        writeFile(config() + "/Orvix/Services/SchedulerServer.ini", "Port=" + std::to_string(port) + "\n");
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        service = std::make_unique<Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(),
                                     "XDG_RUNTIME_DIR=" + runtime(), programPath("SchedulerServer")});
        ASSERT_TRUE(service->waitForOutput("Listening on port")) << service->output();
    }

    int stop()
    {
        service->signal(SIGTERM);
        return service->wait().exitCode;
    }

    /// The scenario's last line, as JSON.
    QJsonObject python(const std::vector<std::string>& arguments) const
    {
        return runJsonScenario(std::string(SCHEDULER_TEST_DIR) + "/scenarios.py", port, arguments,
                               service ? service->output() : "");
    }

    /// The model store list of the server's user, as the suite's programs find it.
    void listModelStore(const std::string& row) const
    {
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"), row + "\n");
    }

    void expectValidStateWithoutToken() const
    {
        const ProcessResult lint = run({"xmllint", "--noout", stateFile()});
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
        EXPECT_THAT(readFile(stateFile()), Not(HasSubstr(token)));
    }

    static QStringList names(const QJsonObject& state)
    {
        QStringList found;
        for (const QJsonValue& task : state["tasks"].toArray())
            found << task.toArray()[1].toString();
        return found;
    }

    TempDir root;
    int port = Support::reservedPort();
    std::unique_ptr<Process> service;
};

TEST_F(SchedulerService, EveryEditReachesEveryClientAndIsSavedWithTheTokenEnciphered)
{
    start();
    const QJsonObject seen = python({"edits"});
    for (auto step = seen.begin(); step != seen.end(); ++step)
        EXPECT_TRUE(step.value()["same"].toBool()) << step.key().toStdString();
    const auto tasksAfter = [&](const char* step) { return names(seen[step].toObject()); };

    EXPECT_EQ(tasksAfter("add"), QStringList{"Nightly"});
    EXPECT_EQ(tasksAfter("add taken id"), (QStringList{"Nightly", "Gateway"}));
    const QJsonArray both = seen["add taken id"]["tasks"].toArray();
    EXPECT_EQ(both[0].toArray()[0].toString(), "t1");
    EXPECT_NE(both[1].toArray()[0].toString(), "t1") << "a taken ID gets a new one";
    // A copy is told apart from its task by a number.
    EXPECT_EQ(tasksAfter("duplicate"), (QStringList{"Nightly", "Gateway", "Nightly 2"}));
    EXPECT_EQ(tasksAfter("duplicate none"), tasksAfter("duplicate"));
    EXPECT_EQ(tasksAfter("modify"), (QStringList{"Nightly renamed", "Gateway", "Nightly 2"}));
    EXPECT_EQ(seen["template"]["templates"].toArray(), QJsonArray{"Racks"});
    EXPECT_EQ(seen["modify template"]["templates"].toArray(), QJsonArray{"Racks and PDUs"});
    EXPECT_EQ(tasksAfter("move task to scheduler"), (QStringList{"Nightly renamed", "Nightly 2", "Gateway"}));
    EXPECT_EQ(tasksAfter("delete"), (QStringList{"Nightly 2", "Gateway"}));
    EXPECT_EQ(seen["delete template"]["templates"].toArray(), QJsonArray{});

    expectValidStateWithoutToken();
    EXPECT_THAT(readFile(stateFile()), HasSubstr("<Token>enciphered:"));
    EXPECT_THAT(service->output(), Not(HasSubstr(token)));
}

TEST_F(SchedulerService, UnknownIdsOtherTypesAndBadXmlAreAnsweredWithTheListAndChangeNothing)
{
    start();
    python({"add", "t1", "Nightly", "Solve Model", token});
    const std::string before = readFile(stateFile());

    const QJsonObject seen = python({"hostile"});
    for (const char* request :
         {"modify unknown", "modify as other type", "modify half unknown", "modify to no name", "delete unknown",
          "delete scheduler",
          "duplicate unknown", "run unknown", "move into nothing", "move scheduler", "add two", "add template as task",
          "add malformed", "add unknown attribute", "add bad choice", "add random"})
        EXPECT_TRUE(seen[request].toBool()) << request;
    EXPECT_EQ(seen["noise"].toString(), "closed");
    EXPECT_TRUE(seen["serves on"].toBool());
    EXPECT_EQ(readFile(stateFile()), before);
    EXPECT_THAT(service->output(), HasSubstr("\"ModifiedEntities\" refused: no entity has the ID nobody"));
    EXPECT_THAT(service->output(), HasSubstr("\"ModifiedEntities\" refused: the task t1 would have no name"));
}

TEST_F(SchedulerService, SigtermEndsWithZeroAndARestartHasTheSameTasks)
{
    start();
    python({"add", "t1", "Nightly", "Solve Model", token});
    const QJsonObject before = python({"add", "t2", "Weekly", "OrvixGateway Synchronise"});
    ASSERT_EQ(names(before), (QStringList{"Nightly", "Weekly"}));

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    expectValidStateWithoutToken();

    start();
    const QJsonObject after = python({"add", "t3", "Later", "Solve Model"});
    EXPECT_EQ(after["scheduler"], before["scheduler"]);
    QJsonArray expected = before["tasks"].toArray();
    expected.append(after["tasks"].toArray().last());
    EXPECT_EQ(after["tasks"].toArray(), expected);

    // What was acknowledged with a task list was saved before: a kill loses none of it.
    service->signal(SIGKILL);
    service->wait();
    start();
    const QJsonObject killed = python({"add", "t4", "After kill", "Solve Model"});
    expected.append(killed["tasks"].toArray().last());
    EXPECT_EQ(killed["tasks"].toArray(), expected);
}

// On a full disk a client's change is undone and the list says so, where the task was listed to every client as added
// and lost at a kill of the server; once there is room a change is kept, and what is listed outlives a kill.
TEST_F(SchedulerService, AChangeThatTheStateCannotKeepIsUndoneAndWhatIsListedOutlivesAKill)
{
    const SmallDisk disk(data());
    ASSERT_TRUE(disk.isMounted()) << "a file system of its own needs root";
    start();
    EXPECT_EQ(names(python({"add", "t1", "Nightly", "Solve Model"})), QStringList{"Nightly"});
    disk.leave(0);
    const QJsonObject refused = python({"add", "t2", "Weekly", "Solve Model"});
    EXPECT_EQ(names(refused), QStringList{"Nightly"});
    EXPECT_EQ(refused["said"].toArray().size(), 1) << QJsonDocument(refused).toJson().toStdString();
    EXPECT_THAT(refused["said"].toArray().first().toString().toStdString(),
                HasSubstr("The change was not saved, and is undone: " + stateFile() +
                          ": the file cannot be written. The disk is full"));
    EXPECT_THAT(service->output(), HasSubstr("The state cannot be saved: " + stateFile() +
                                             ": the file cannot be written. The disk is full"));
    std::filesystem::remove(data() + "/filler");
    EXPECT_EQ(names(python({"add", "t3", "Later", "Solve Model"})), (QStringList{"Nightly", "Later"}));
    service->signal(SIGKILL);
    service->wait();
    start();
    EXPECT_EQ(names(python({"tasks"})), (QStringList{"Nightly", "Later"}));
    EXPECT_EQ(stop(), 0);
}

/// Killed on entry to each write and each rename of the state in turn (of its copy aside, or of the copy's rename over
/// the state) while tasks are added one by one: the restarted server holds exactly the tasks last listed to the
/// clients, none that was not listed and none fewer. Only the state's own calls are counted, so that the kills fall on
/// each of them in turn however the server's log, socket and event loop writes fall between them.
TEST_F(SchedulerService, AKillOnEntryToAWriteOrRenameOfTheStateKeepsWhatWasListed)
{
    const std::string trace = root / "trace";
    for (const std::string call : {"rename", "write"}) {
        int atTheState = 0;
        bool ended = false;
        for (int kill = 1; !ended && kill < 400; ++kill) {
            SCOPED_TRACE(call + " " + std::to_string(kill));
            std::filesystem::remove_all(data());
            writeFile(config() + "/Orvix/Services/SchedulerServer.ini", "Port=" + std::to_string(port) + "\n");
            std::filesystem::create_directories(runtime());
            std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
            service = std::make_unique<Process>(std::vector<std::string>{
                "env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(), "XDG_RUNTIME_DIR=" + runtime(),
                toolPath("KillOnEntry"), "--call", call, "--when", std::to_string(kill), "--path", stateFile(),
                "--trace", trace, "--", programPath("SchedulerServer")});
            QStringList listed;
            if (service->waitForOutput("Listening on port"))
                for (const char* name : {"Nightly", "Weekly", "Later"}) {
                    const ProcessResult added = run({"/usr/bin/python3",
                                                     std::string(SCHEDULER_TEST_DIR) + "/scenarios.py",
                                                     std::to_string(port), "add", name, name, "Solve Model"});
                    if (added.exitCode != 0)
                        break;
                    listed = names(lastJsonLine(added.output));
                }
            // The call killed on entry, which was not made, as the tracer saw it. Each add is answered once its save
            // is done, so no call is left to come: without a kill, the sweep has passed the last of them, and the
            // server, which lives on, is ended here. (A server killed as an add fails may not have ended yet.)
            const TracedRun traced{{}, tracedCalls(trace, call)};
            const TracedCall* killedAt = traced.killedAt();
            if (!killedAt) {
                ended = true;
                const pid_t server = liveTraceeOf(service->id());
                EXPECT_GT(server, 0) << "the server ended but not by the kill: " << service->output();
                if (server > 0)
                    ::kill(server, SIGKILL);
            }
            service->wait();
            if (!killedAt)
                continue;
            EXPECT_THAT(killedAt->paths.back(), HasSubstr("/Orvix/SchedulerServer/"));
            EXPECT_THAT(killedAt->paths.back(), HasSubstr("Scheduler.xml"));
            ++atTheState;
            start();
            EXPECT_EQ(names(python({"tasks"})).join(", ").toStdString(), listed.join(", ").toStdString());
            EXPECT_EQ(stop(), 0);
        }
        EXPECT_TRUE(ended) << "the server was still killed at the last " << call << " tried";
        // Each of the three saves has its rename, and its copy aside at least one write.
        EXPECT_GE(atTheState, 3) << call;
    }
}

/// The tracer that the sweep above stands on kills on entry to the call that it counts, so that the call is not
/// made, and refuses a count of calls that is no count: read as 0, no kill, it would make a sweep that kills nothing.
TEST(KillOnEntry, KillsOnEntryToTheCountedCallAndRefusesACountThatIsNone)
{
    TempDir folder;
    for (const auto& [when, killed] : std::vector<std::pair<std::string, bool>>{{"1", true}, {"0", false}}) {
        SCOPED_TRACE(when);
        writeFile(folder / "a", "kept");
        std::filesystem::remove(folder / "b");
        const ProcessResult moved = run({toolPath("KillOnEntry"), "--call", "rename", "--when", when, "--path",
                                         folder / "a", "--trace", folder / "trace", "--", "/bin/mv", folder / "a",
                                         folder / "b"});
        EXPECT_EQ(moved.exitCode, killed ? 128 + SIGKILL : 0) << moved.output;
        EXPECT_EQ(std::filesystem::exists(folder / "a"), killed);
        EXPECT_EQ(std::filesystem::exists(folder / "b"), !killed);
        EXPECT_EQ(readFile(folder / "trace").ends_with("= ?\n"), killed) << readFile(folder / "trace");
    }
    for (const std::string when : {"two", "", "3x", "-1", "99999999999999999999"}) {
        const ProcessResult refused = run({toolPath("KillOnEntry"), "--call", "rename", "--when", when, "--path",
                                           folder / "a", "--trace", folder / "trace", "--", "/bin/true"});
        EXPECT_EQ(refused.exitCode, 2) << when;
        EXPECT_THAT(refused.output, HasSubstr("--when")) << when;
    }
    const ProcessResult none = run({toolPath("KillOnEntry"), "--call", "rename", "--path", folder / "a", "--trace",
                                    folder / "trace", "--", "/bin/true"});
    EXPECT_EQ(none.exitCode, 2) << none.output;
}

TEST_F(SchedulerService, AStateThatDoesNotLoadIsKeptAsideAndAFreshOneBegun)
{
    writeFile(stateFile(), "<Entities version=\"1\"><Scheduler id=\"s\"><Tasks>");
    start();
    EXPECT_EQ(readFile(stateFile() + ".fail"), "<Entities version=\"1\"><Scheduler id=\"s\"><Tasks>");
    EXPECT_EQ(names(python({"add", "t1", "Nightly", "Solve Model"})), QStringList{"Nightly"});
}

TEST_F(SchedulerService, ATaskAddedWithoutANameIsNamedAfterItsKindWithTheFirstFreeNumber)
{
    start();
    python({"add", "t1", "Solve Model 1", "Solve Model"});
    python({"add", "t2", "", "Solve Model"});
    python({"add", "t3", "  ", "OrvixGateway Synchronise"});
    EXPECT_EQ(names(python({"add", "t4", "", "Undefined"})),
              (QStringList{"Solve Model 1", "Solve Model 2", "Gateway Synchronise 1", "Task 1"}))
        << service->output();
    // So is an inventory template, which the menu of templates would otherwise show by its id.
    python({"add_template", "i1", ""});
    const QJsonObject listed = python({"add_template", "i2", " "});
    EXPECT_EQ(QJsonDocument(listed["templates"].toArray()).toJson(QJsonDocument::Compact).toStdString(),
              R"(["Inventory Template 1","Inventory Template 2"])")
        << service->output();
}

TEST_F(SchedulerService, TheUserUnitPassesSystemdsCheck)
{
    const std::string unit = readFile(SYSTEMD_UNIT);
    const std::size_t at = unit.find("ExecStart=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = unit.find('\n', at);
    EXPECT_THAT(unit.substr(at, end - at), testing::EndsWith("/bin/SchedulerServer"));
    writeFile(root / "unit/SchedulerServer.service",
              unit.substr(0, at) + "ExecStart=" + programPath("SchedulerServer") + unit.substr(end));
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    const ProcessResult check = run({"env", "XDG_RUNTIME_DIR=" + runtime(), "systemd-analyze", "--user", "verify",
                                     root / "unit/SchedulerServer.service"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");
}

/// Every file below `folder`.
std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            files.push_back(entry.path().string());
    return files;
}

TEST_F(SchedulerService, ARunThatCannotBeDoneEndsFailedWithTheReasonAndLeavesNoTokenBehind)
{
    // The queue's ID is the task's own: one that is taken would give the whole task new IDs.
    const auto queue = [](const std::string& id) {
        return "<Solve_On_List><HPC_Queue id=\"" + id +
               "\"><Name>Local</Name><Port>1</Port></HPC_Queue>"
               "</Solve_On_List><Solve_Model_Options><Solve_On>Local</Solve_On></Solve_Model_Options>"
               "<Select_Models><Model><Model_Name>Hall A</Model_Name></Model></Select_Models>";
    };
    start();
    python({"add", "none", "No store", "Solve Model", token, queue("q1")});
    // A fourth column that Helmstead does not read as set leaves the certificate checked.
    const std::string store = "127.0.0.1," + std::to_string(Support::reservedPort()) + ",1";
    listModelStore(store + ",junk");
    python({"add", "solve", "Hall A", "Solve Model", token, queue("q2")});
    const std::string withModel = "<Model><Model_Name>Hall A</Model_Name></Model>";
    std::string noModel = queue("q3");
    noModel.replace(noModel.find(withModel), withModel.size(), "<Model><Model_Name>Undefined</Model_Name></Model>");
    python({"add", "nomodel", "No model", "Solve Model", token, noModel});
    python({"add", "noqueue", "No queue", "Solve Model", token,
            "<Select_Models><Model><Model_Name>Hall A</Model_Name></Model></Select_Models>"});
    std::string otherQueue = queue("q4");
    otherQueue.replace(otherQueue.find("<Solve_On>Local<"), 16, "<Solve_On>Elsewhere<");
    python({"add", "otherqueue", "Other queue", "Solve Model", token, otherQueue});
    python({"add", "undefined", "Undefined", "Undefined", token});
    // A synchronisation of the model ticked in the model chooser, and one of none.
    python({"add", "sync", "Sync", "OrvixGateway Synchronise", token,
            "<Select_Models>" + withModel + "</Select_Models>"});
    python({"add", "syncnone", "Sync none", "OrvixGateway Synchronise", token,
            "<Select_Models><Model><Model_Name>Undefined</Model_Name></Model></Select_Models>"});

    const QJsonObject runs =
        python({"run", "solve", "nomodel", "noqueue", "otherqueue", "undefined", "sync", "syncnone"});
    // Rovarozez's own error: the listed store does not answer, so the download fails. Its command is named, without
    // the marks of Rovarozez's log.
    EXPECT_THAT(runs["solve"].toString().toStdString(), StartsWith("Failed: Download Room Model: Connection refused, "));
    EXPECT_THAT(runs["nomodel"].toString().toStdString(),
                StartsWith("Failed: the task chooses no model: choose one under \"Select Models\", "));
    // A queue that is not known is named, and so are those that are; with none, how the scheduler is given them.
    EXPECT_THAT(runs["noqueue"].toString().toStdString(),
                StartsWith("Failed: the task names no queue to solve on; the scheduler knows no queue: copy yours to "
                           "it with \"Copy User Queues to Scheduler\" under Helmstead's Settings, Scheduler, "));
    // The synchronisation names its model to Rovarozez, which goes on to the store (that does not answer).
    EXPECT_THAT(runs["sync"].toString().toStdString(), StartsWith("Failed: Gateway Synchronise: Connection refused, "));
    EXPECT_THAT(runs["sync"].toString().toStdString(), Not(HasSubstr("Need to specify a model")));
    EXPECT_THAT(runs["syncnone"].toString().toStdString(),
                StartsWith("Failed: the task chooses no model: choose one under \"Select Models\", "));
    EXPECT_THAT(runs["otherqueue"].toString().toStdString(),
                StartsWith("Failed: the queue \"Elsewhere\" is not known; the queues known are \"Local\", "));
    EXPECT_THAT(runs["undefined"].toString().toStdString(),
                StartsWith("Failed: a task of the type \"Undefined\" cannot run, "));

    EXPECT_TRUE(filesBelow(runtime()).empty()) << "the command file goes with its folder";
    // Each reason's full stop gives way to the comma before the time.
    for (const QString& task : runs.keys())
        EXPECT_THAT(runs[task].toString().toStdString(), Not(testing::ContainsRegex("\\., [0-9]{4}-")))
            << task.toStdString();
    const std::vector<std::string> logs = filesBelow(runsFolder());
    ASSERT_FALSE(logs.empty());
    for (const std::string& log : logs) {
        if (std::filesystem::is_regular_file(log)) {
            EXPECT_THAT(readFile(log), Not(HasSubstr(token))) << log;
        }
    }
    expectValidStateWithoutToken();
    EXPECT_THAT(service->output(), Not(HasSubstr(token)));
    EXPECT_THAT(service->output(), Not(HasSubstr("is not checked")));

    // The user's own choice for the row is followed, and the server's log says so.
    listModelStore(store + ",1");
    EXPECT_THAT(python({"run", "solve"})["solve"].toString().toStdString(), StartsWith("Failed: "));
    EXPECT_THAT(service->output(),
                HasSubstr("Task solve: the certificate of the model store 127.0.0.1 is not checked"));
}

TEST_F(SchedulerService, ARunWithoutAStoreFailsAndOneWithNoListKeptGoesToThisComputersStore)
{
    // A list kept empty names no store.
    listModelStore("");
    start();
    python({"add", "t1", "Nightly", "Solve Model", token,
            "<Select_Models><Model><Model_Name>Hall A</Model_Name></Model></Select_Models>"});
    const std::string failed = python({"run", "t1"})["t1"].toString().toStdString();
    EXPECT_THAT(failed, StartsWith("Failed: no model store is listed, "));

    // With no list kept, the store is this computer's own at the port of its settings file, as Helmstead shows it;
    // none listens there, so Rovarozez's download is refused.
    const int storePort = Support::reservedPort();
    writeFile(config() + "/Orvix/Services/ModelStoreServer.ini", "Port=" + std::to_string(storePort) + "\n");
    std::filesystem::remove(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"));
    python({"add", "t2", "Local", "Solve Model", token,
            "<Solve_On_List><HPC_Queue id=\"q1\"><Name>Local</Name><Port>1</Port></HPC_Queue></Solve_On_List>"
            "<Solve_Model_Options><Solve_On>Local</Solve_On></Solve_Model_Options>"
            "<Select_Models><Model><Model_Name>Hall A</Model_Name></Model></Select_Models>"});
    const std::string local = python({"run", "t2"})["t2"].toString().toStdString();
    EXPECT_THAT(local, StartsWith("Failed: "));
    EXPECT_THAT(local, HasSubstr("Connection refused"));
    std::string logs;
    for (const std::string& log : filesBelow(runsFolder()))
        if (std::filesystem::is_regular_file(log))
            logs += readFile(log);
    EXPECT_THAT(logs, HasSubstr("https://localhost:" + std::to_string(storePort)));

    // A client's copy of the scheduler does not say how runs went: the task keeps its own, a new one has none.
    const QJsonObject after =
        python({"modify_scheduler", "<Scheduler id=\"SCHEDULER\"><Name>Scheduler</Name><Tasks>"
                                    "<Task id=\"t1\"><Name>Nightly</Name><Last_Run>Succeeded</Last_Run></Task>"
                                    "<Task id=\"t9\"><Name>Other</Name><Last_Run>Succeeded</Last_Run></Task>"
                                    "</Tasks></Scheduler>"});
    const QJsonArray tasks = after["tasks"].toArray();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].toArray()[2].toString().toStdString(), failed);
    EXPECT_EQ(tasks[1].toArray()[2].toString().toStdString(), "");
}
} // namespace

namespace {

TEST_F(SchedulerService, TheQueueListAsksEachQueueAndMarksThoseThatAreStoppedOrSilent)
{
    // A running queue, one whose port nobody listens on, and one that accepts but never answers.
    const TempDir queueRoot;
    const int queuePort = Support::reservedPort();
    writeFile(queueRoot / "config/Orvix/Services/QuorvaneSolverQueue.ini", "Port=" + std::to_string(queuePort) + "\n");
    std::filesystem::create_directories(queueRoot / "run");
    Process queue({"env", "XDG_CONFIG_HOME=" + (queueRoot / "config"), "XDG_DATA_HOME=" + (queueRoot / "data"),
                   "XDG_RUNTIME_DIR=" + (queueRoot / "run"), "taskset", "-c", "0-2",
                   programPath("QuorvaneSolverQueue")});
    ASSERT_TRUE(queue.waitForOutput("Listening on 127.0.0.1")) << queue.output();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));

    start();
    const auto entry = [](const char* name, int at) {
        return "<HPC_Queue id=\"" + std::string(name) + "\"><Name>" + name + "</Name><Host>127.0.0.1</Host><Port>" +
               std::to_string(at) + "</Port></HPC_Queue>";
    };
    python({"modify_scheduler", "<Scheduler id=\"SCHEDULER\"><Name>Scheduler</Name><HPC_Queues>" +
                                    entry("running", queuePort) + entry("stopped", Support::reservedPort()) +
                                    entry("silent", silent.serverPort()) + "</HPC_Queues></Scheduler>"});

    const QJsonObject seen = python({"queues"});
    EXPECT_EQ(seen["running"]["error"].toString(), "");
    EXPECT_EQ(seen["running"]["cores"].toString(), "3");
    EXPECT_THAT(seen["stopped"]["error"].toString().toStdString(), HasSubstr("refused"));
    EXPECT_EQ(seen["silent"]["error"].toString(), "The queue did not answer within 10 s");
    EXPECT_GE(seen["seconds"].toDouble(), 10);
    EXPECT_LT(seen["seconds"].toDouble(), 20);
}

/// While a queue of this computer is down, another account may listen on its port: the scheduler sends it nothing,
/// not even its hello, and the queue's entry names the account that holds the port.
TEST_F(SchedulerService, AQueuePortThatAnotherAccountHoldsIsSentNothingAndTheListNamesTheAccount)
{
    const TestAccount other("vxqother");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    const int queuePort = Support::reservedPort();
    Process holder(other.as({"/usr/bin/python3", std::string(SCHEDULER_TEST_DIR) + "/../ServiceLayer/held_port.py",
                             "127.0.0.1", std::to_string(queuePort), "greet", "QuorvaneSolverQueue"}));
    ASSERT_TRUE(holder.waitForOutput("listening")) << holder.output();
    start();
    python({"modify_scheduler", "<Scheduler id=\"SCHEDULER\"><Name>Scheduler</Name><HPC_Queues><HPC_Queue "
                                "id=\"held\"><Name>held</Name><Host>127.0.0.1</Host><Port>" +
                                    std::to_string(queuePort) + "</Port></HPC_Queue></HPC_Queues></Scheduler>"});
    const QJsonObject seen = python({"queues"});
    EXPECT_THAT(seen["held"]["error"].toString().toStdString(),
                HasSubstr("127.0.0.1:" + std::to_string(queuePort) + " is held by the account " + other.name));
    EXPECT_EQ(seen["held"]["cores"].toString(), "");
    ASSERT_TRUE(holder.waitForOutput("connection 1 bytes=")) << holder.output();
    EXPECT_THAT(holder.output(), HasSubstr("connection 1 bytes=0 \n")) << "the scheduler greeted it";
    EXPECT_EQ(stop(), 0) << service->output();
}

TEST_F(SchedulerService, TheClientSignalsTheTaskListAndTheQueueListAndNothingElse)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    start();
    python({"add", "t1", "Nightly", "Solve Model"});

    Scheduler::SchedulerClient client(ClientHello::ofThisProcess("test"));
    QStringList tasks, queues;
    QObject::connect(&client, &Scheduler::SchedulerClient::receivedTaskList, [&](const QString& xml) { tasks << xml; });
    QObject::connect(&client, &Scheduler::SchedulerClient::receivedQueueList,
                     [&](const QString& xml) { queues << xml; });
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
    client.sendMessage(ServiceMessage("GetStatus"));
    client.sendMessage(ServiceMessage(Scheduler::Message::getTaskList));
    client.sendMessage(ServiceMessage(Scheduler::Message::getHPCQueueInfo));
    ASSERT_TRUE(client.waitForResponse("HPCQueueList"));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_THAT(tasks[0].toStdString(), HasSubstr("<Task id=\"t1\">"));
    ASSERT_EQ(queues.size(), 1);
    EXPECT_THAT(queues[0].toStdString(), HasSubstr("<Entities"));
    EXPECT_THAT(queues[0].toStdString(), Not(HasSubstr("HPC_Queue")));
}

TEST_F(SchedulerService, AnotherAccountClaimingTheOwnersNameNeitherReadsNorChangesTheTasks)
{
    const TestAccount intruder("vxsintruder");
    if (!intruder.why.empty())
        GTEST_SKIP() << "No second account here: " << intruder.why;
    start();
    python({"add", "t1", "Nightly", "Solve Model", token});
    const std::string before = readFile(stateFile());

    std::vector<std::string> command{"/usr/bin/python3", std::string(SCHEDULER_TEST_DIR) + "/scenarios.py",
                                     std::to_string(port), "intrude", accountName(::geteuid())};
    const ProcessResult intruded = run(intruder.as(command));
    ASSERT_EQ(intruded.exitCode, 0) << intruded.output << service->output();
    const std::size_t end = intruded.output.find_last_not_of('\n');
    const std::size_t start = intruded.output.rfind('\n', end);
    const QJsonObject seen =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(intruded.output.substr(start == std::string::npos ? 0 : start + 1)))
            .object();
    QStringList received;
    for (const QJsonValue& name : seen["received"].toArray())
        received << name.toString();
    // Each request is refused (the last in the form its callers wait for), and nothing that came back shows a task, a
    // template or the token.
    QStringList refusals;
    for (int request = 1; request < seen["requests"].toInt(); ++request)
        refusals << "Error:";
    refusals << "setFileReceiveLocationResult=0";
    EXPECT_EQ(received, refusals) << intruded.output;
    EXPECT_FALSE(seen["shown"].toBool()) << intruded.output;

    EXPECT_EQ(readFile(stateFile()), before);
    const QJsonArray tasks = python({"tasks"})["tasks"].toArray();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].toArray()[1].toString(), "Nightly");
    EXPECT_EQ(tasks[0].toArray()[2].toString(), "") << "the intruder's run was not started";
    EXPECT_FALSE(std::filesystem::exists(runsFolder()) && !std::filesystem::is_empty(runsFolder()));
}

TEST_F(SchedulerService, AnotherAccountHoldsNoMoreOfAFrameThanItsNameThoughItsOwnerMaySendMegabytes)
{
    const TestAccount intruder("vxsintruder");
    if (!intruder.why.empty())
        GTEST_SKIP() << "No second account here: " << intruder.why;
    start();
    const ProcessResult hoarded = run(intruder.as(
        {"/usr/bin/python3", std::string(SCHEDULER_TEST_DIR) + "/scenarios.py", std::to_string(port), "hoard"}));
    ASSERT_EQ(hoarded.exitCode, 0) << hoarded.output << service->output();
    EXPECT_THAT(hoarded.output, HasSubstr("A frame of \\\"ModifiedEntities\\\" over 65536 bytes"));
    EXPECT_THAT(hoarded.output, HasSubstr("\"closed\": true"));
    // The owner's own large frame of the same request is taken.
    const QJsonObject owner = python({"hoard"});
    EXPECT_EQ(owner["said"].toString(), "") << owner["said"].toString().toStdString();
    EXPECT_FALSE(owner["closed"].toBool());
}

} // namespace
