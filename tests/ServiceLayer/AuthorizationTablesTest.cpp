#include "GatewayServer/GatewayServer.h"
#include "LibraryService/LibraryServer.h"
#include "SchedulerServer/SchedulerServer.h"
#include "ServiceLayer/Authorization.h"
#include "SolverQueue/Server.h"

#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/SecondNamespace.h"
#include "Support/TempDir.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {

using namespace Support;
using Authorization::Caller;
using testing::HasSubstr;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_ServiceLayer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

/// The server of the program, made in this process: its dispatch and its table, as the program has them.
std::unique_ptr<ServiceServer> inProcess(const std::string& program)
{
    if (program == "QuorvaneSolverQueue")
        return std::make_unique<SolverManager::Server>(SolverManager::ServerType::QueueService);
    if (program == "SchedulerServer")
        return std::make_unique<Scheduler::SchedulerServer>();
    if (program == "LibraryService")
        return std::make_unique<LibraryManager::LibraryServer>();
    return std::make_unique<GatewayServer::Server>();
}

/// One of the five callers: how it runs and who the server should take it for.
struct Calling {
    const char* machine; ///< the hello's, which tells the callers apart in the server's log
    Caller caller;
};

/// Every framed server, as a child process on a port of its own, asked every request that its dispatch answers by
/// each kind of caller, for real: this process (root, the server's own account), a member of the administrators'
/// group and a second account (both made with useradd, run through setpriv), and two peers in a second network
/// namespace, one with the key that the queue issued to the second account and one with none. Who was refused what
/// is read from the server's log, which names the caller as the server took it.
class Tables : public testing::TestWithParam<const char*> {
protected:
    std::string program() const { return GetParam(); }
    bool isQueue() const { return program() == "QuorvaneSolverQueue"; }

    void SetUp() override
    {
        application();
        for (const TestAccount* account : {&other, &admin})
            if (!account->why.empty())
                GTEST_SKIP() << "No second account here: " << account->why;
    }

    /// The requests that the program's dispatch answers, and its table, from the server made here with its folders
    /// in a temporary one.
    void readDispatch()
    {
        TempDir home;
        const ScopedVariable data("XDG_DATA_HOME", home / "data");
        const ScopedVariable config("XDG_CONFIG_HOME", home / "config");
        const ScopedVariable runtime("XDG_RUNTIME_DIR", home.path());
        const std::unique_ptr<ServiceServer> server = inProcess(program());
        dispatched = server->dispatchedRequests();
        table = server->authorization();
    }

    void start(const std::string& nearAddress)
    {
        const std::string settings = "Port=" + std::to_string(port) + "\nLogLevel=69\nListenAddresses=127.0.0.1" +
                                     (nearAddress.empty() ? "" : ", " + nearAddress) +
                                     "\nAdministratorGroup=vxtadmins\nHelloTimeout=60\n";
        writeFile(root / ("config/Orvix/Services/" + program() + ".ini"), settings);
        // The scheduler's administrators are the queue's.
        if (!isQueue())
            writeFile(root / "config/Orvix/Services/QuorvaneSolverQueue.ini", "AdministratorGroup=vxtadmins\n");
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        service = std::make_unique<Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + (root / "config"), "XDG_DATA_HOME=" + (root / "data"),
                                     "XDG_RUNTIME_DIR=" + (root / "run"), programPath(program())});
        ASSERT_TRUE(service->waitForOutput("Listening on 127.0.0.1 port")) << service->output();
    }

    std::vector<std::string> callerCommand(const std::string& host, const std::string& key, const char* machine,
                                           const std::vector<std::string>& requests) const
    {
        std::vector<std::string> command{"/usr/bin/python3",
                                         std::string(SERVICE_TEST_DIR) + "/callers.py",
                                         std::to_string(port),
                                         host,
                                         key,
                                         machine};
        command.insert(command.end(), requests.begin(), requests.end());
        return command;
    }

    /// Every request, each with the owner's job where its row names one; those that end or remove what the others
    /// name go last.
    std::vector<std::string> requestsNaming(const std::string& job) const
    {
        std::vector<std::string> requests;
        std::vector<std::string> last;
        for (const std::string& name : dispatched) {
            const Authorization::Row* row = table.find(name);
            const std::string request = row && row->subject == Authorization::Subject::Named ? name + "=" + job : name;
            const bool ends = name == "ClearQueue" || name == "ClearMyJobsFromQueue" || name == "removeJob" ||
                              name == "killJob" || name == "stopJob";
            (ends ? last : requests).push_back(request);
        }
        requests.insert(requests.end(), last.begin(), last.end());
        return requests;
    }

    bool probed(const char* machine) const
    {
        return waitUntil([&] {
            return service->output().find("\"TablesProbe\" from ") != std::string::npos &&
                   service->output().find(std::string("@") + machine + " is not a request") != std::string::npos;
        });
    }

    /// The requests refused to the caller, with the kind of caller that the server named.
    std::map<std::string, std::string> refusals(const char* machine) const
    {
        std::map<std::string, std::string> refused;
        const std::regex line("Refused \"([^\"]+)\" to [^ ]*@" + std::string(machine) + " \\(([^,]+(, (un)?proved)?),");
        const std::string output = service->output();
        for (auto found = std::sregex_iterator(output.begin(), output.end(), line); found != std::sregex_iterator();
             ++found)
            refused[(*found)[1]] = (*found)[2];
        return refused;
    }

    void expectTheTable(const Calling& calling) const
    {
        SCOPED_TRACE(calling.machine);
        const std::map<std::string, std::string> refused = refusals(calling.machine);
        for (const std::string& request : dispatched) {
            const bool allowed = table.allows(request, calling.caller);
            const auto found = refused.find(request);
            EXPECT_EQ(found == refused.end(), allowed)
                << request << " to a caller who is " << Authorization::nameOf(calling.caller).toStdString();
            if (found != refused.end()) {
                EXPECT_EQ(found->second, Authorization::nameOf(calling.caller).toStdString()) << request;
            }
        }
    }

    TestAccount other{"vxtother"};
    TestAccount admin{"vxtadmin", "vxtadmins"};
    TempDir root;
    TempDir work;
    int port = reservedPort();
    std::unique_ptr<Process> service;
    std::vector<std::string> dispatched;
    Authorization::Table table;
};

TEST_P(Tables, EveryRequestOfTheDispatchHasARowAndTheDocumentPrintsTheTable)
{
    readDispatch();
    ASSERT_FALSE(dispatched.empty());
    for (const std::string& request : dispatched)
        EXPECT_NE(table.find(request), nullptr) << request << " is dispatched without a row of authorization";
    for (const std::string& request : table.requests())
        EXPECT_TRUE(std::find(dispatched.begin(), dispatched.end(), request) != dispatched.end())
            << request << " has a row but no handler";
    EXPECT_THAT(readFile(sourcePath("docs/architecture.md")), HasSubstr(table.markdown().toStdString()))
        << "docs/architecture.md prints the table of " << program() << ":\n"
        << table.markdown().toStdString();
}

TEST_P(Tables, EachOfTheFiveCallersGetsWhatTheTableSays)
{
    readDispatch();
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    start(far.nearAddress);
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);

    // The queue's requests that name a job name one of this account's, the server's own.
    std::string job;
    if (isQueue()) {
        writeFile(work / "archive.zip", "not solved here");
        const ProcessResult added =
            run(callerCommand("127.0.0.1", "-", "caller-setup", {"addJob=" + (work / "archive.zip")}));
        ASSERT_EQ(added.exitCode, 0) << added.output << service->output();
        const std::smatch found = [&] {
            std::smatch match;
            std::regex_search(added.output, match, std::regex("\"job\": \"([0-9]+)\""));
            return match;
        }();
        ASSERT_FALSE(found.empty()) << added.output << service->output();
        job = found[1];
    }
    const std::vector<std::string> requests = requestsNaming(job);

    // A key of the second account's, for its peer on the other computer: only the queue issues them.
    std::string key = "vxtother:" + std::string(64, '0');
    if (isQueue()) {
        const ProcessResult issued = run(other.as({"env", "XDG_CONFIG_HOME=" + (work / "issuer"),
                                                   programPath(program()), "issue-key", std::to_string(port)}));
        ASSERT_EQ(issued.exitCode, 0) << issued.output << service->output();
        key = issued.output.substr(0, issued.output.find('\n'));
    }

    // From the other computer first, then the second account, the owner, and an administrator last (its
    // "ClearQueue" takes the owner's job).
    const auto quote = [](const std::string& text) { return "'" + text + "'"; };
    std::string script;
    for (const auto& [peerKey, machine] :
         {std::pair{key, "caller-proved"}, std::pair{std::string("-"), "caller-none"}}) {
        for (const std::string& part : callerCommand(far.nearAddress, peerKey, machine, requests))
            script += quote(part) + " ";
        script += "; ";
    }
    const ProcessResult remote = far.runInside({"sh", "-c", script});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_TRUE(probed("caller-proved")) << remote.output << service->output();
    ASSERT_TRUE(probed("caller-none")) << remote.output << service->output();
    EXPECT_THAT(remote.output, HasSubstr(isQueue() ? "\"challenged\": true" : "\"challenged\": false"));

    const ProcessResult byOther = run(other.as(callerCommand("127.0.0.1", "-", "caller-local", requests)));
    ASSERT_EQ(byOther.exitCode, 0) << byOther.output;
    ASSERT_TRUE(probed("caller-local")) << service->output();
    const ProcessResult byOwner = run(callerCommand("127.0.0.1", "-", "caller-owner", requests));
    ASSERT_EQ(byOwner.exitCode, 0) << byOwner.output;
    ASSERT_TRUE(probed("caller-owner")) << service->output();
    const ProcessResult byAdmin = run(admin.as(callerCommand("127.0.0.1", "-", "caller-admin", requests)));
    ASSERT_EQ(byAdmin.exitCode, 0) << byAdmin.output;
    ASSERT_TRUE(probed("caller-admin")) << service->output();

    for (const Calling& calling :
         {Calling{"caller-owner", Caller::Owner}, Calling{"caller-admin", Caller::Administrator},
          Calling{"caller-local", Caller::LocalAccount},
          Calling{"caller-proved", isQueue() ? Caller::ProvedRemote : Caller::Unproved},
          Calling{"caller-none", Caller::Unproved}})
        expectTheTable(calling);
    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0) << service->output();
}

INSTANTIATE_TEST_SUITE_P(EveryFramedServer, Tables,
                         testing::Values("QuorvaneSolverQueue", "SchedulerServer", "LibraryService", "GatewayServer"));

} // namespace
