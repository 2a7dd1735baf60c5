#include "Gateway/GatewayClient.h"
#include "Gateway/Network/DataSourceClient.h"
#include "HPCClient/QueueConnection.h"
#include "Helmstead/LibraryServicePage.h"
#include "ModelStore/ModelStoreRestClient.h"
#include "SchedulerModel/SchedulerClient.h"
#include "ServiceLayer/ServiceSettings.h"
#include "Trailwick/ServiceDiagnostics.h"

#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QNetworkInterface>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <regex>

namespace {

using namespace Support;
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

/// What a client made of a port: whether it went on, and the reason it gave when it did not.
struct Outcome {
    bool connected = false;
    std::string error;
};

/// A client of the suite as Helmstead's pages, Rovarozez, Trailwick and the library service make it, reaching a
/// server at `host`:`port`.
struct Client {
    std::string name;
    std::function<Outcome(const QString& host, int port)> reach;
};

QString urlHost(const QString& host)
{
    return host.contains(':') ? '[' + host + ']' : host;
}

Outcome storeLogin(const QString& scheme, const QString& host, int port)
{
    ModelServer::ModelStoreRestClient store(scheme + "://" + urlHost(host) + ':' + QString::number(port), {}, true);
    store.setTimeouts({10'000, 10'000});
    QString error;
    const bool in = store.logIn("alice", "the password of alice", error);
    return {in, error.toStdString()};
}

std::vector<Client> clients()
{
    using HPCServices::ConnectionType;
    const auto queue = [](ConnectionType type) {
        return [type](const QString& host, int port) {
            HPCServices::QueueConnection connection({host, port, type});
            const bool connected = connection.connectToServer();
            return Outcome{connected, connection.lastError().toStdString()};
        };
    };
    const auto serviceClient = [](auto make) {
        return [make](const QString& host, int port) {
            auto client = make();
            const bool connected = client->connectToServer(host, port, 3000);
            return Outcome{connected, client->lastError().toStdString()};
        };
    };
    const auto diagnostics = [](const char* type) {
        return [type](const QString& host, int port) {
            Trailwick::ServiceDiagnostics server(type, type, type);
            server.setServer(host.toStdString(), port, false);
            const bool connected = server.isConnected();
            return Outcome{connected, server.getStatus()};
        };
    };
    const auto storeQuery = [](bool secure) {
        return [secure](const QString& host, int port) {
            Trailwick::ServiceDiagnostics store("ModelStoreServer", "ModelStoreServer", "ModelStoreServer");
            store.setIgnoreSslErrors(true);
            store.setServer(host.toStdString(), port, secure);
            return Outcome{store.isConnected(), store.getStatus()};
        };
    };
    return {
        {"Solve In Queue's queue", queue(ConnectionType::QuorvaneSolverQueue)},
        {"the embedded queue", queue(ConnectionType::EmbeddedLocal)},
        {"the scheduler page", serviceClient([] {
             return std::make_unique<Scheduler::SchedulerClient>(ClientHello::ofThisProcess("Helmstead"));
         })},
        {"the gateway page",
         serviceClient([] { return std::make_unique<Gateway::GatewayClient>(nullptr, "Helmstead"); })},
        {"the library page", serviceClient([] { return std::make_unique<LibraryManager::LibraryServiceClient>(); })},
        {"Trailwick's queue query", diagnostics("QuorvaneSolverQueue")},
        {"Trailwick's gateway query", diagnostics("GatewayServer")},
        {"Trailwick's scheduler query", diagnostics("SchedulerServer")},
        {"Trailwick's library query", diagnostics("LibraryService")},
        {"Trailwick's store query over HTTPS", storeQuery(true)},
        {"Trailwick's store query over HTTP", storeQuery(false)},
        {"the store client over HTTPS", [](const QString& host, int port) { return storeLogin("https", host, port); }},
        {"the store client over HTTP", [](const QString& host, int port) { return storeLogin("http", host, port); }},
        {"the push test's sending system",
         [](const QString& host, int port) {
             DataSource::DataSourceClient push(("http://" + urlHost(host) + ':' + QString::number(port)).toStdString(),
                                               false);
             push.setKey("the sending systems' key");
             std::string connection, error;
             const bool connected = push.connect("tester", "1", "Push test", connection, error);
             return Outcome{connected, error};
         }},
    };
}

/// One of this computer's addresses that is not a loopback one; empty when it has none.
QString otherInterfaceAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    return {};
}

/// Another account of this computer holds the port of a suite server while that server is down.
class HeldPort : public testing::Test {
protected:
    void SetUp() override
    {
        if (!other.why.empty())
            GTEST_SKIP() << "No second account here: " << other.why;
        application();
        // The clients read the servers' settings as this user keeps them: here, none but what a test writes.
        ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
        ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
    }

    /// Starts the listener of the other account on `address`, over TLS when asked.
    void hold(const std::string& address, bool tls = false)
    {
        std::vector<std::string> command{"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/held_port.py", address,
                                         std::to_string(port)};
        if (tls) {
            if (!std::filesystem::exists(work / "held.pem")) {
                EXPECT_EQ(run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                               "-days", "1", "-keyout", work / "held.key", "-out", work / "held.pem"})
                              .exitCode,
                          0);
            }
            ASSERT_EQ(run({"chown", other.name, work / "held.key"}).exitCode, 0);
            command.insert(command.end(), {work / "held.pem", work / "held.key"});
        }
        holder = std::make_unique<Process>(other.as(command));
        ASSERT_TRUE(holder->waitForOutput("listening")) << holder->output();
    }

    /// What the listener received on each connection that has ended, in order.
    std::vector<long> received() const
    {
        std::vector<long> bytes;
        const std::string output = holder->output();
        const std::regex line(R"(connection \d+ bytes=(\d+))");
        for (auto at = std::sregex_iterator(output.begin(), output.end(), line); at != std::sregex_iterator(); ++at)
            bytes.push_back(std::stol((*at)[1]));
        return bytes;
    }

    /// What the listener received on its connections since `seen` of them had ended: waits for at least one.
    std::vector<long> receivedAfter(std::size_t seen) const
    {
        EXPECT_TRUE(waitUntil([&] { return received().size() > seen; })) << holder->output();
        std::vector<long> bytes = received();
        return {bytes.begin() + static_cast<long>(std::min(seen, bytes.size())), bytes.end()};
    }

    void writeSettings(const std::string& server, const std::string& text) const
    {
        writeFile(ServiceSettings::filePath(QString::fromStdString(server)).toStdString(), text);
    }

    const TestAccount other{"vxqother"};
    TempDir work;
    const int port = reservedPort();
    std::unique_ptr<Process> holder;
};

// Every client, on each way that it may reach this computer, finds the other account on the port and sends it
// nothing: not a hello, not a login. It names the port and the account.
TEST_F(HeldPort, EveryClientRefusesAListenerOfAnotherAccountBeforeItSendsAnything)
{
    struct Way {
        std::string bind;
        QString reach;
    };
    std::vector<Way> ways{{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"::", "localhost"}, {"::", "127.0.0.1"}};
    if (const QString own = otherInterfaceAddress(); !own.isEmpty())
        ways.push_back({"0.0.0.0", own});
    else
        std::cout << "This computer has no address beside loopback: that way is not tried\n";
    for (const bool tls : {false, true})
        for (const Way& way : ways) {
            hold(way.bind, tls);
            for (const Client& client : clients()) {
                // Only the store speaks TLS, and it is judged once the handshake is done: a listener that speaks
                // none sees its hello of TLS and no more. The others meet the TLS listener too, and send it nothing.
                if (!tls && client.name == "the store client over HTTPS")
                    continue;
                SCOPED_TRACE(client.name + " at " + way.reach.toStdString() + " held on " + way.bind +
                             (tls ? " over TLS" : ""));
                const std::size_t seen = received().size();
                const Outcome outcome = client.reach(way.reach, port);
                EXPECT_FALSE(outcome.connected);
                EXPECT_THAT(outcome.error,
                            HasSubstr(":" + std::to_string(port) + " is held by the account " + other.name));
                EXPECT_THAT(outcome.error, HasSubstr("nothing was sent to it"));
                for (const long bytes : receivedAfter(seen))
                    EXPECT_EQ(bytes, 0);
            }
            holder.reset();
        }
}

// The account that a server's settings name as its own is talked to, as this account and root are: the client then
// greets it (or logs in), where the private embedded queue still answers this account alone.
TEST_F(HeldPort, TheServiceAccountOfTheSettingsMayHoldThePort)
{
    for (const char* server : {"QuorvaneSolverQueue", "SchedulerServer", "ModelStoreServer"})
        writeSettings(server, "ServiceAccount=" + other.name + "\n");
    const std::vector<Client> all = clients();
    const auto find = [&](const std::string& name) { return *std::ranges::find(all, name, &Client::name); };
    for (const char* name : {"Solve In Queue's queue", "the scheduler page", "the store client over HTTPS"}) {
        SCOPED_TRACE(name);
        hold("127.0.0.1", name == std::string("the store client over HTTPS"));
        const std::size_t seen = received().size();
        const Outcome outcome = find(name).reach("127.0.0.1", port);
        EXPECT_THAT(outcome.error, Not(HasSubstr("is held by"))) << outcome.error;
        const std::vector<long> bytes = receivedAfter(seen);
        ASSERT_FALSE(bytes.empty());
        // Its first connection: the store client tries a closed connection's request again, and one that its own
        // time-out cuts short may end before it has sent anything.
        EXPECT_GT(bytes.front(), 0) << "The listener of the service account was sent nothing: " << outcome.error
                                    << holder->output();
        holder.reset();
    }
    hold("127.0.0.1");
    // Not a server that names no such account.
    const std::size_t seen = received().size();
    EXPECT_THAT(find("the gateway page").reach("127.0.0.1", port).error, HasSubstr("is held by the account " + other.name));
    EXPECT_EQ(receivedAfter(seen), std::vector<long>{0});
    const std::size_t before = received().size();
    EXPECT_THAT(find("the embedded queue").reach("127.0.0.1", port).error,
                HasSubstr("is held by the account " + other.name));
    EXPECT_EQ(receivedAfter(before), std::vector<long>{0});
}

// The queue's own command that asks it for a key goes no further than the connection either.
TEST_F(HeldPort, TheQueuesKeyCommandRefusesAListenerOfAnotherAccount)
{
    hold("127.0.0.1");
    const ProcessResult result = run({"env", "XDG_CONFIG_HOME=" + (work / "config"), programPath("QuorvaneSolverQueue"),
                                      "issue-key", "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("127.0.0.1:" + std::to_string(port) + " is held by the account " + other.name));
    EXPECT_EQ(receivedAfter(0), std::vector<long>{0});
}

} // namespace

namespace {

// A client that does not run as root: a listener of root, or of the client's own account, is one that a server may run
// as and is greeted; one of a third account is refused.
TEST_F(HeldPort, ForAClientOfAnotherAccountRootAndItsOwnMayHoldThePortAndAThirdMayNot)
{
    const TestAccount user{"vxqowner"};
    ASSERT_TRUE(user.why.empty()) << user.why;
    std::filesystem::create_directories(work / "user");
    ASSERT_EQ(run({"chown", user.name, work / "user"}).exitCode, 0);
    const std::vector<std::string> issueKey =
        user.as({"env", "HOME=" + (work / "user"), "XDG_CONFIG_HOME=" + (work / "user"),
                 programPath("QuorvaneSolverQueue"), "issue-key", "127.0.0.1:" + std::to_string(port)});
    const std::string script = std::string(SERVICE_TEST_DIR) + "/held_port.py";
    for (const auto& [holderName, command] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"root", {"/usr/bin/python3", script, "127.0.0.1", std::to_string(port)}},
             {user.name, user.as({"/usr/bin/python3", script, "127.0.0.1", std::to_string(port)})},
             {other.name, other.as({"/usr/bin/python3", script, "127.0.0.1", std::to_string(port)})}}) {
        SCOPED_TRACE("held by " + holderName);
        holder = std::make_unique<Process>(command);
        ASSERT_TRUE(holder->waitForOutput("listening")) << holder->output();
        const ProcessResult result = run(issueKey);
        EXPECT_EQ(result.exitCode, 1) << "the listener never greets";
        const std::vector<long> bytes = receivedAfter(0);
        ASSERT_FALSE(bytes.empty());
        if (holderName == other.name) {
            EXPECT_THAT(result.output, HasSubstr(":" + std::to_string(port) + " is held by the account " + other.name +
                                                 ", not by one that QuorvaneSolverQueue may run as here (" +
                                                 user.name + ", root)"));
            EXPECT_EQ(bytes, std::vector<long>{0});
        } else {
            EXPECT_THAT(result.output, Not(HasSubstr("is held by")));
            EXPECT_GT(bytes.front(), 0) << "its hello";
        }
        holder.reset();
    }
}

} // namespace

namespace {

// A listener that leaves the connection in its backlog has no account that the kernel can name: the client waits for
// it within its time, then refuses, and has sent nothing.
TEST_F(HeldPort, AListenerThatNeverTakesTheConnectionIsRefusedWhenTheTimeIsOut)
{
    holder = std::make_unique<Process>(other.as({"/usr/bin/python3", "-c", R"(import socket, sys, time
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', int(sys.argv[1])))
listener.listen(4)
print('listening', flush=True)
time.sleep(4)
connection, _ = listener.accept()
received = 0
try:
    while piece := connection.recv(65536):
        received += len(piece)
except OSError:
    pass
print('connection 1 bytes=%d' % received, flush=True)
)",
                                                 std::to_string(port)}));
    ASSERT_TRUE(holder->waitForOutput("listening")) << holder->output();
    Scheduler::SchedulerClient client(ClientHello::ofThisProcess("Helmstead"));
    EXPECT_FALSE(client.connectToServer("127.0.0.1", port, 2000));
    EXPECT_THAT(client.lastError().toStdString(),
                HasSubstr("The listener on the port 127.0.0.1:" + std::to_string(port) +
                          " did not take the connection within 2000 ms (a server that does not answer, or whose "
                          "backlog is full), so no account of this computer can be told for it (SchedulerServer may "
                          "run as root): nothing was sent to it"));
    EXPECT_EQ(receivedAfter(0), std::vector<long>{0});
}

} // namespace
