#include "EntityModel/ApplicationData.h"
#include "Foundation/Cipher/StoredString.h"
#include "GatewayServer/GatewayServer.h"
#include "LibraryService/LibraryServer.h"
#include "SchedulerServer/SchedulerServer.h"
#include "ServiceLayer/Authorization.h"
#include "SolverQueue/Server.h"

#include "ModelStore/StoreServerRun.h"
#include "Support/GatewayProject.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/SecondNamespace.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace Support;
using Authorization::Caller;
using testing::HasSubstr;
using testing::Not;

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
        notices = server->notices();
    }

    /// With more settings (written as the server reads them) and more of the environment, where they are given.
    void start(const std::string& nearAddress, const std::map<QString, QString>& moreSettings = {},
               const std::vector<std::string>& moreEnvironment = {})
    {
        const std::string settings = "Port=" + std::to_string(port) + "\nLogLevel=69\nListenAddresses=127.0.0.1" +
                                     (nearAddress.empty() ? "" : ", " + nearAddress) +
                                     "\nAdministratorGroup=" + admin.group + "\nHelloTimeout=60\n";
        const std::string file = root / ("config/Orvix/Services/" + program() + ".ini");
        writeFile(file, settings);
        if (!moreSettings.empty()) {
            QSettings ini(QString::fromStdString(file), QSettings::IniFormat);
            for (const auto& [key, value] : moreSettings)
                ini.setValue(key, value);
        }
        // The scheduler's administrators are the queue's.
        if (!isQueue())
            writeFile(root / "config/Orvix/Services/QuorvaneSolverQueue.ini", "AdministratorGroup=" + admin.group + "\n");
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        std::vector<std::string> command{"env", "XDG_CONFIG_HOME=" + (root / "config"),
                                         "XDG_DATA_HOME=" + (root / "data"), "XDG_RUNTIME_DIR=" + (root / "run")};
        command.insert(command.end(), moreEnvironment.begin(), moreEnvironment.end());
        if (program() == "GatewayServer")
            giveGatewayAWebServicesPortOfItsOwn(root / "data");
        command.push_back(programPath(program()));
        service = std::make_unique<Process>(command);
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
    std::map<std::string, std::string> notices;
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

TEST_P(Tables, EveryNoticeIsReadByARequestWithARowAndTheDocumentPrintsThem)
{
    readDispatch();
    for (const auto& [notice, readBy] : notices)
        EXPECT_NE(table.find(readBy), nullptr)
            << notice << " is sent as what \"" << readBy << "\" reads, which has no row: it would go to no one";
    if (!notices.empty()) {
        EXPECT_THAT(readFile(sourcePath("docs/architecture.md")),
                    HasSubstr(Authorization::noticesMarkdown(table, notices).toStdString()))
            << "docs/architecture.md prints the notices of " << program() << ":\n"
            << Authorization::noticesMarkdown(table, notices).toStdString();
    }
}

/// Listeners of the five kinds greet the real server and ask nothing, while its owner makes it send every notice that
/// it sends after a change (notices.py make): each listener is sent a notice exactly when the table allows it the
/// request that reads the same, and nothing that the server does not list among its notices; no one but the owner and
/// the administrators sees a token, a password, a key or another account's model path.
TEST_P(Tables, EachKindOfListenerIsSentOnlyTheNoticesThatItsRowAllows)
{
    readDispatch();
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    start(far.nearAddress);
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    // The notices that no scenario makes: "A_isOK" goes out once, while the queue starts, before anyone can listen;
    // "ServerError" when a transfer that no job follows fails, which a client cannot start.
    const std::set<std::string> notMade{"A_isOK", "ServerError"};

    std::string key = "vxtother:" + std::string(64, '0');
    if (isQueue()) {
        const ProcessResult issued = run(other.as({"env", "XDG_CONFIG_HOME=" + (work / "issuer"),
                                                   programPath(program()), "issue-key", std::to_string(port)}));
        ASSERT_EQ(issued.exitCode, 0) << issued.output << service->output();
        key = issued.output.substr(0, issued.output.find('\n'));
    }
    const std::string script = std::string(SERVICE_TEST_DIR) + "/notices.py";
    const std::string stop = work / "stop";
    const auto listener = [&](const std::string& host, const std::string& peerKey, const char* machine) {
        return std::vector<std::string>{"/usr/bin/python3", script, "listen", std::to_string(port),
                                        host,               peerKey, machine, stop};
    };
    std::string inside;
    for (const auto& [peerKey, machine] :
         {std::pair{key, "caller-proved"}, std::pair{std::string("-"), "caller-none"}}) {
        for (const std::string& part : listener(far.nearAddress, peerKey, machine))
            inside += "'" + part + "' ";
        inside += "& ";
    }
    inside += "wait";
    ProcessResult remote;
    std::thread fromFar([&] { remote = far.runInside({"sh", "-c", inside}); });
    Process byOther(other.as(listener("127.0.0.1", "-", "caller-local")));
    Process byAdmin(admin.as(listener("127.0.0.1", "-", "caller-admin")));
    Process byOwner(listener("127.0.0.1", "-", "caller-owner"));
    const auto listening = [&] {
        const std::string log = service->output();
        for (const char* machine : {"caller-proved", "caller-none", "caller-local", "caller-admin", "caller-owner"})
            if (log.find(std::string("@") + machine + " (listeners)") == std::string::npos)
                return false;
        return !isQueue() || log.find("Proved by its key: " + other.name + "@caller-proved") != std::string::npos;
    };
    const bool ready = waitUntil([&] { return listening() || !far.why.empty(); });
    ProcessResult made;
    if (ready && far.why.empty())
        made = run({"/usr/bin/python3", script, "make", program(), std::to_string(port), work.path()});
    writeFile(stop, "");
    fromFar.join();
    const std::string listened =
        remote.output + byOther.wait().output + byAdmin.wait().output + byOwner.wait().output;
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_TRUE(ready) << listened << service->output();
    ASSERT_EQ(made.exitCode, 0) << made.output << service->output();

    // Each listener's object of JSON (it holds no other).
    std::map<std::string, QJsonObject> heard;
    for (std::size_t at = 0; (at = listened.find("{\"machine\"", at)) != std::string::npos;) {
        const std::size_t end = listened.find('}', at);
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(listened.substr(at, end + 1 - at))).object();
        heard[object["machine"].toString().toStdString()] = object;
        at = end;
    }
    for (const Calling& calling :
         {Calling{"caller-owner", Caller::Owner}, Calling{"caller-admin", Caller::Administrator},
          Calling{"caller-local", Caller::LocalAccount},
          Calling{"caller-proved", isQueue() ? Caller::ProvedRemote : Caller::Unproved},
          Calling{"caller-none", Caller::Unproved}}) {
        SCOPED_TRACE(calling.machine);
        ASSERT_TRUE(heard.contains(calling.machine)) << listened;
        std::set<std::string> received;
        for (const QJsonValue& name : heard[calling.machine]["received"].toArray())
            received.insert(name.toString().toStdString());
        for (const std::string& name : received)
            EXPECT_TRUE(notices.contains(name) || name == "ServerVersion" || name == "IdentityChallenge")
                << name << " was sent unasked, and the server lists it among no notice with a row";
        for (const auto& [notice, readBy] : notices) {
            if (notMade.contains(notice) && table.allows(readBy, calling.caller))
                continue;
            EXPECT_EQ(received.contains(notice), table.allows(readBy, calling.caller))
                << notice << " to a listener who is " << Authorization::nameOf(calling.caller).toStdString()
                << ", which \"" << readBy << "\" is " << (table.allows(readBy, calling.caller) ? "" : "not ")
                << "for";
        }
        const QJsonArray secrets = heard[calling.machine]["secrets"].toArray();
        if (calling.caller == Caller::Owner) {
            if (program() == "SchedulerServer" || program() == "GatewayServer") {
                EXPECT_FALSE(secrets.isEmpty()) << "the owner sees what it keeps";
            }
        } else if (calling.caller != Caller::Administrator) {
            EXPECT_TRUE(secrets.isEmpty()) << QJsonDocument(secrets).toJson().toStdString();
        }
    }
    // A notice that the server sends but does not list goes to no one, and says so.
    EXPECT_THAT(service->output(), Not(HasSubstr("has no row of authorization: it goes to no one")));
    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0) << service->output();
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
    std::string key = other.name + ":" + std::string(64, '0');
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

/// The library service, filling its folder from a real store, asked every request by each of the five callers in
/// turn: what each changed on disk (an item of the store that is new for each caller reaches the folder or not) and
/// what each was sent (the replies by name) is what the table allows that caller, and no more.
using LibraryEffects = Tables;

TEST_P(LibraryEffects, EachCallerChangesAndReadsWhatTheTableAllowsIt)
{
    readDispatch();
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ModelStoreTesting::StoreServerRun store;
    ASSERT_EQ(store.addUser("alice", "alice's own password", "3,6,8"), 0);
    store.start();
    ModelServer::ModelStoreRoomRestClient alice(QString::fromStdString(store.url()), {}, true);
    alice.setApplicationName("Helper");
    QString error;
    ASSERT_TRUE(alice.logIn("alice", "alice's own password", error)) << error.toStdString();
    // The service's own session, which nothing here uses after.
    ModelServer::ModelStoreRoomRestClient forTheService(QString::fromStdString(store.url()), {}, true);
    forTheService.setApplicationName("LibraryService");
    ASSERT_TRUE(forTheService.logIn("alice", "alice's own password", error)) << error.toStdString();
    std::string token;
    const std::string keys = root / "keys";
    {
        // The service's configuration: its store, and the token enciphered with its keys.
        const ScopedVariable config("XDG_CONFIG_HOME", root / "config");
        const ScopedVariable keyFile("KV_ORVIX_KEY_FILE", keys);
        writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"),
                  "127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
        token = encryptStoredString(forTheService.token().toStdString(), CipherType::Password);
    }
    const std::string library = root / "library";
    start(far.nearAddress, {{"ModelStoreUser", "alice"}, {"ModelStoreToken", QString::fromStdString(token)}},
          {"KV_ORVIX_LIBRARY_FOLDER=" + library, "KV_ORVIX_KEY_FILE=" + keys});
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);

    // Every request; the receive folder is one of the test's own, which the administrator may write.
    std::filesystem::create_directories(work / "elsewhere");
    ASSERT_EQ(run({"chown", admin.name, work / "elsewhere"}).exitCode, 0);
    std::vector<std::string> requests;
    for (const std::string& name : dispatched)
        requests.push_back(name == "setFileReceiveLocation"     ? name + "=" + (work / "elsewhere")
                           : name == "setFileTransferPortRange" ? name + "=40000,40100"
                                                                : name);
    // What each request sends back when it is served; a refusal is an "Error:".
    const std::map<std::string, std::string> replyOf{
        {"GetLibraryStatus", "LibraryStatus"},   {"GetLibraryUpdates", "LibraryStatus"},
        {"GetServerLog", "ServerLog"},           {"GetServerTopology", "ServerTopology"},
        {"GetServerDiagnostics", "ServerDiagnostics"}, {"GetStatus", "Status"},
        {"setFileReceiveLocation", "setFileReceiveLocationResult=1"},
        {"setFileTransferPortRange", "setFileTransferPortRangeResult=1"}};
    for (const std::string& request : dispatched)
        ASSERT_TRUE(replyOf.contains(request)) << request << " is new to this test: say what it sends back";
    // Each request is answered once, served or refused: the callers wait for all of them, an update taking its time.
    const ScopedVariable waited("CALLERS_REPLIES", std::to_string(requests.size()));

    // An item that is new to the store just before a caller asks: only that caller's update can bring it.
    const auto addItem = [&](const char* machine) {
        const std::string item = work / (std::string(machine) + ".xml");
        writeFile(item, std::string("<Cabinet Name=\"") + machine + "\"/>");
        QString fileId;
        ASSERT_TRUE(alice.uploadFile(QString::fromStdString(item), QString(machine) + ".xml", "LibraryItemFiles",
                                     fileId, error))
            << error.toStdString();
        ASSERT_FALSE(alice
                         .addLibraryItem({{"Library_Path", QString("Items/") + machine},
                                          {"FileId", fileId},
                                          {"Version", static_cast<double>(QDateTime::currentSecsSinceEpoch())}},
                                         {}, error)
                         .isEmpty())
            << error.toStdString();
    };
    const auto expectEffects = [&](const Calling& calling, const std::string& output) {
        SCOPED_TRACE(calling.machine);
        const std::size_t line = output.find(std::string("{\"challenged\"")); // the caller's own line of JSON
        ASSERT_NE(line, std::string::npos) << output;
        const std::string json = output.substr(line, output.find('\n', line) - line);
        std::map<std::string, int> replies;
        const std::regex quoted("\"([A-Za-z:=0-9]+)\"");
        for (std::sregex_iterator found(json.begin(), json.end(), quoted), end; found != end; ++found)
            ++replies[(*found)[1]];
        for (const std::string& request : dispatched) {
            const std::string& reply = replyOf.at(request);
            int served = 0; // how many of the requests that send this reply the caller may make
            for (const auto& [asked, sent] : replyOf)
                if (sent == reply && table.allows(asked, calling.caller))
                    ++served;
            EXPECT_EQ(replies[reply], served) << request << ": " << json;
        }
        EXPECT_EQ(std::filesystem::exists(library + "/Items/" + calling.machine + ".xml"),
                  table.allows("GetLibraryUpdates", calling.caller))
            << service->output();
    };

    // From the other computer, with a key (the library service issues none, so it proves nothing) and without.
    const Calling remote[] = {{"caller-proved", Caller::Unproved}, {"caller-none", Caller::Unproved}};
    std::string script;
    for (const Calling& calling : remote) {
        addItem(calling.machine);
        const std::string key = calling.machine == std::string("caller-proved") ? other.name + ":" + std::string(64, '0')
                                                                               : "-";
        for (const std::string& part : callerCommand(far.nearAddress, key, calling.machine, requests))
            script += "'" + part + "' ";
        script += "; echo; ";
    }
    const ProcessResult fromFar = far.runInside({"sh", "-c", script});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    for (const Calling& calling : remote) {
        // Each caller printed one line; the first is the proved one's.
        const std::size_t first = fromFar.output.find("{\"challenged\"");
        const std::size_t second = fromFar.output.find("{\"challenged\"", first + 1);
        expectEffects(calling, fromFar.output.substr(calling.machine == std::string("caller-proved") ? first : second));
    }
    // Then the second account, an administrator and the owner.
    for (const auto& [calling, account] :
         {std::pair{Calling{"caller-local", Caller::LocalAccount}, static_cast<const TestAccount*>(&other)},
          std::pair{Calling{"caller-admin", Caller::Administrator}, static_cast<const TestAccount*>(&admin)},
          std::pair{Calling{"caller-owner", Caller::Owner}, static_cast<const TestAccount*>(nullptr)}}) {
        addItem(calling.machine);
        const std::vector<std::string> command = callerCommand("127.0.0.1", "-", calling.machine, requests);
        const ProcessResult result = run(account ? account->as(command) : command);
        ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
        expectEffects(calling, result.output);
    }
    // A caller that hangs up while its update waits for the store leaves a service that serves on.
    {
        const ScopedVariable hangUp("CALLERS_HANG_UP", "1");
        addItem("caller-gone");
        ASSERT_EQ(run(callerCommand("127.0.0.1", "-", "caller-gone", {"GetLibraryUpdates", "GetLibraryUpdates"})).exitCode,
                  0);
    }
    const ScopedVariable one("CALLERS_REPLIES", "1");
    const ProcessResult after = run(callerCommand("127.0.0.1", "-", "caller-after", {"GetLibraryStatus"}));
    EXPECT_THAT(after.output, HasSubstr("\"replies\": [\"LibraryStatus\"]")) << service->output();
    service->signal(SIGTERM);
    EXPECT_EQ(service->wait().exitCode, 0) << service->output();
}

INSTANTIATE_TEST_SUITE_P(TheLibraryService, LibraryEffects, testing::Values("LibraryService"));

INSTANTIATE_TEST_SUITE_P(EveryFramedServer, Tables,
                         testing::Values("QuorvaneSolverQueue", "SchedulerServer", "LibraryService", "GatewayServer"));

} // namespace
