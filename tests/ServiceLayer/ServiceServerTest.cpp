#include "ServiceLayer/ServiceServer.h"
#include "Foundation/BuildBanner.h"
#include "ServiceLayer/ListenerSet.h"
#include "ServiceLayer/ServiceClient.h"
#include "ServiceLayer/SignalBridge.h"

#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gmock/gmock.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

namespace {

using namespace Support;
using testing::HasSubstr;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_ServiceLayer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& condition, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds && !condition(); waited += 5)
        spin(5);
    return condition();
}

std::unique_ptr<QTcpSocket> rawConnection(int port, const QByteArray& first, const char* from = "127.0.0.1")
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(from));
    socket->connectToHost("127.0.0.1", static_cast<quint16>(port));
    EXPECT_TRUE(socket->waitForConnected(5000));
    socket->write(first);
    return socket;
}

bool closes(QTcpSocket& socket, int milliseconds = 10000)
{
    return spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, milliseconds);
}

/// Takes files under "in/" only.
class FileServer : public ServiceServer {
public:
    using ServiceServer::ServiceServer;
    bool acceptsIncomingFile(ServiceConnection*, const QString& remoteFile, qint64, QString& reason) override
    {
        reason = "Only files under in/ are awaited";
        return remoteFile.startsWith("/in/");
    }
};

class Service : public testing::Test {
protected:
    Service()
    {
        application();
        writeFile(config / "Orvix/Services/TestServer.ini", "Port=" + std::to_string(port) + "\nLogLevel=69\n");
        server.setFileReceiveLocation(store.path());
        EXPECT_TRUE(server.start());
    }

    ClientHello hello{"ann", "desk7", "tests", 2, ServiceVersion::protocol};
    TempDir config;
    TempDir store;
    ScopedVariable configHome{"XDG_CONFIG_HOME", config.path()};
    int port = Support::reservedPort();
    FileServer server{"TestServer", 1};
};

TEST_F(Service, AClientIsGreetedAndServedTheCommonQuestions)
{
    ServiceClient client(hello);
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
    EXPECT_EQ(client.connection()->serverVersion(),
              (std::vector<std::string>{"TestServer", "20230101", ServiceVersion::full}));
    ASSERT_EQ(server.connections().size(), 1u);
    // The user is the account that owns the client's socket, whatever the hello claims.
    const std::string account = Support::accountName(geteuid());
    EXPECT_EQ(server.connections()[0]->getUserAtMachine().toStdString(), account + "@desk7");
    EXPECT_EQ(server.connections()[0]->peerIdentity().source, PeerIdentity::Source::Kernel);
    EXPECT_EQ(server.connections()[0]->peerIdentity().uid, geteuid());
    EXPECT_TRUE(server.connections()[0]->canConfigureRemotely());

    client.sendMessage(ServiceMessage("GetStatus"));
    // The greeting names the release as peers know it; the status, read by people, states it as every program does.
    EXPECT_THAT(client.waitForResponse("Status")->getStringData(),
                HasSubstr("TestServer 2023.1.1, build " + buildNumber() + " of "));
    client.sendMessage(ServiceMessage("GetServerLog"));
    EXPECT_THAT(client.waitForResponse("ServerLog")->getStringData(),
                testing::ContainsRegex("[0-9:.TZ-]+ \\[Info\\] Connected: " + account + "@desk7 \\(tests\\)"));
    client.sendMessage(ServiceMessage("GetServerDiagnostics"));
    EXPECT_THAT(client.waitForResponse("ServerDiagnostics")->getStringData(), HasSubstr("<h1>TestServer</h1>"));
    // The topology comes from the diagnostics program beside the server, which a test program has not.
    client.sendMessage(ServiceMessage("GetServerTopology"));
    const std::optional<ServiceMessage> topology = client.waitForResponse("ServerTopology");
    ASSERT_TRUE(topology);
    EXPECT_EQ(topology->getId(), "Error:");
    EXPECT_EQ(topology->getStringData(), "No topology can be made on this server");
    // A request that the server does not answer is dropped; the connection serves on.
    client.sendMessage(ServiceMessage("GetNothing"));

    client.sendMessage(ServiceMessage::text("setFileReceiveLocation", "/elsewhere"));
    EXPECT_EQ(client.waitForResponse("setFileReceiveLocationResult")->getIntData(), 1);
    EXPECT_EQ(server.fileReceiveLocation(), "/elsewhere");
    client.sendMessage(ServiceMessage::bytes("setFileTransferPortRange", {"40000", "39000"}));
    EXPECT_EQ(client.waitForResponse("setFileTransferPortRangeResult")->getIntData(), 1);
    EXPECT_EQ(server.fileTransferPortRange(), std::make_pair(40000, 39000));

    client.disconnectFromServer();
    EXPECT_TRUE(spinUntil([&] { return server.connections().empty(); }));
}

TEST_F(Service, NoHelloOrABadFrameEndsTheConnection)
{
    auto stranger = rawConnection(port, ServiceMessage::text("GetStatus", "").encode());
    ASSERT_TRUE(closes(*stranger));
    EXPECT_THAT(stranger->readAll().toStdString(), HasSubstr("The first message must be \"Hello\""));

    auto huge =
        rawConnection(port, hello.toMessage().encode() + QByteArray::fromHex("04000001") + QByteArray(4096, 'x'));
    EXPECT_TRUE(closes(*huge));
    std::mt19937 random(7);
    QByteArray noise(4096, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    noise[0] = 0; // a length that fits, so that the body is judged
    noise[1] = 0;
    noise[2] = 0;
    noise[3] = 100;
    auto noisy = rawConnection(port, hello.toMessage().encode() + noise);
    EXPECT_TRUE(closes(*noisy));

    ServiceClient client(hello); // the server serves on
    EXPECT_TRUE(client.connectToServer("127.0.0.1", port));
}

TEST_F(Service, FilesTravelInChunksBothWaysAndOnlyUnderPlainAwaitedNames)
{
    TempDir local;
    std::string bytes(3 * ServiceConnection::fileChunkSize + 12345, '\0');
    std::mt19937 random(11);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    writeFile(local / "model.zip", bytes);

    ServiceClient client(hello);
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
    std::vector<qlonglong> progress;
    bool sent = false;
    QObject::connect(client.connection(), &ServiceConnection::fileSendProgress,
                     [&](const QString&, qlonglong at) { progress.push_back(at); });
    QObject::connect(client.connection(), &ServiceConnection::fileSendFinished, [&] { sent = true; });
    ASSERT_TRUE(
        client.connection()->sendFileInThread(QString::fromStdString(local / "model.zip"), "/in/a@b/model.zip"));
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(store / "in/a@b/model.zip"); }));
    EXPECT_TRUE(sent);
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_EQ(readFile(store / "in/a@b/model.zip"), bytes);
    EXPECT_FALSE(std::filesystem::exists(store / "in/a@b/model.zip.partial"));

    std::vector<QString> refused;
    QObject::connect(client.connection(), &ServiceConnection::fileSendError,
                     [&](const QString& remote, const QString&) { refused.push_back(remote); });
    for (const char* name : {"/in/../../escape.zip", "/in//x.zip", "/other/x.zip", "/in/./x.zip"}) {
        SCOPED_TRACE(name);
        // A name that is not plain does not even leave; one that is plain but not awaited is refused there.
        if (client.connection()->sendFileInThread(QString::fromStdString(local / "model.zip"), name)) {
            EXPECT_THAT(client.waitForResponse("Error:")->getStringData(), HasSubstr("File refused"));
        }
    }
    spin(50);
    EXPECT_EQ(refused, (std::vector<QString>{"/other/x.zip"}));
    EXPECT_FALSE(std::filesystem::exists(store / "other"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(store.path()).parent_path() / "escape.zip"));

    // And back: the server's end sends, the client takes it under its own folder.
    TempDir fetched;
    client.connection()->setFileReceiveLocation(QString::fromStdString(fetched.path()));
    server.connections()[0]->sendFileInThread(QString::fromStdString(store / "in/a@b/model.zip"), "/a@b/back.zip");
    ASSERT_TRUE(client.waitForFile("/a@b/back.zip", 10000));
    EXPECT_EQ(readFile(fetched / "a@b/back.zip"), bytes);
}

TEST_F(Service, ACutTransferLeavesNoFile)
{
    QString failed;
    const QObject scope; // ends the lambda's connection with the test
    ServiceClient client(hello);
    ASSERT_TRUE(client.connectToServer("127.0.0.1", port));
    QObject::connect(server.connections()[0], &ServiceConnection::fileReceiveError, &scope,
                     [&](const QString& remote, const QString&) { failed = remote; });
    client.sendMessage(ServiceMessage::bytes("FileStart", {"/in/cut.zip", "100"}));
    client.sendMessage(ServiceMessage::bytes("FileChunk", {"/in/cut.zip", std::string(60, 'x')}));
    client.sendMessage(ServiceMessage::bytes("FileEnd", {"/in/cut.zip"}));
    EXPECT_TRUE(spinUntil([&] { return !failed.isEmpty(); }));
    EXPECT_FALSE(std::filesystem::exists(store / "in/cut.zip"));
    EXPECT_FALSE(std::filesystem::exists(store / "in/cut.zip.partial"));

    failed.clear();
    client.sendMessage(ServiceMessage::bytes("FileStart", {"/in/lost.zip", "100"}));
    client.sendMessage(ServiceMessage::bytes("FileChunk", {"/in/lost.zip", std::string(60, 'x')}));
    spinUntil([&] { return std::filesystem::exists(store / "in/lost.zip.partial"); });
    client.disconnectFromServer();
    EXPECT_TRUE(spinUntil([&] { return failed == "/in/lost.zip"; }));
    EXPECT_FALSE(std::filesystem::exists(store / "in/lost.zip.partial"));
}

TEST_F(Service, SettingsAreReadAgainOnAHangUp)
{
    SignalBridge bridge;
    QObject::connect(&bridge, &SignalBridge::hangUpRequested, &server, [&] { server.reloadSettings(); });
    EXPECT_EQ(server.logLevel(), Log::LogLevel::Debug_L5);
    writeFile(config / "Orvix/Services/TestServer.ini",
              "Port=" + std::to_string(port) + "\nLogLevel=5\nAdministratorAddresses=10.1.2.0/24, fe80::1, nonsense\n");
    std::raise(SIGHUP);
    EXPECT_TRUE(spinUntil([&] { return server.logLevel() == Log::LogLevel::Warning; }));
    ASSERT_EQ(server.settings().administratorSubnets.size(), 2u);

    const auto& subnets = server.settings().administratorSubnets;
    struct Case {
        const char* address;
        bool local;
        bool administrator;
    };
    for (const Case& peer :
         {Case{"127.0.0.1", true, true}, Case{"::1", true, true}, Case{"::ffff:127.0.0.1", true, true},
          Case{"10.1.2.77", false, true}, Case{"10.1.3.1", false, false}, Case{"fe80::1", false, true},
          Case{"203.0.113.9", false, false}}) {
        SCOPED_TRACE(peer.address);
        EXPECT_EQ(PeerAddress::isLocal(QHostAddress(peer.address)), peer.local);
        EXPECT_EQ(PeerAddress::isAdministrator(QHostAddress(peer.address), subnets), peer.administrator);
    }
    bool terminated = false;
    QObject::connect(&bridge, &SignalBridge::terminateRequested, [&] { terminated = true; });
    std::raise(SIGTERM);
    EXPECT_TRUE(spinUntil([&] { return terminated; }));
}

/// Answers "Wait" from an event loop of its own, as a fetch from the store does, once its caller has hung up.
class WaitingServer : public ServiceServer {
public:
    explicit WaitingServer(int defaultPort) : ServiceServer("WaitingServer", defaultPort)
    {
        setAuthorization({{"Wait", Authorization::owner}});
        handle("Wait", [this](ServiceConnection* connection, const ServiceMessage&) {
            waiting = connection;
            hangUp();
            spinUntil([&] { return connections().empty(); });
            spin(200); // time for a deletion that the hang-up asked for
            callerKeptThroughTheWait = !waiting.isNull();
            handled = true;
        });
    }
    std::function<void()> hangUp;
    QPointer<ServiceConnection> waiting;
    bool callerKeptThroughTheWait = false;
    bool handled = false;
};

TEST(WaitingHandler, ACallerThatHangsUpMeanwhileGoesOnlyOnceTheHandlerHasReturnedAndTheServerServesOn)
{
    application();
    TempDir config;
    const ScopedVariable configHome{"XDG_CONFIG_HOME", config.path()};
    const int port = Support::reservedPort();
    writeFile(config / "Orvix/Services/WaitingServer.ini", "Port=" + std::to_string(port) + "\n");
    WaitingServer server(1);
    ASSERT_TRUE(server.start());
    const ClientHello hello{"ann", "desk7", "tests", 2, ServiceVersion::protocol};
    auto caller = rawConnection(port, hello.toMessage().encode() + ServiceMessage("Wait").encode());
    server.hangUp = [&caller] { caller->abort(); };
    ASSERT_TRUE(spinUntil([&] { return server.handled; }));
    // Deleted in the handler's loop, the connection and its socket were gone under the reading that called it.
    EXPECT_TRUE(server.callerKeptThroughTheWait);
    EXPECT_TRUE(spinUntil([&] { return server.waiting.isNull(); }));

    ServiceClient next(hello);
    ASSERT_TRUE(next.connectToServer("127.0.0.1", port));
    next.sendMessage(ServiceMessage("GetStatus"));
    const std::optional<ServiceMessage> status = next.waitForResponse("Status");
    ASSERT_TRUE(status);
    EXPECT_THAT(status->getStringData(), HasSubstr("WaitingServer"));
}

class Limits : public Service {
protected:
    void restart(const std::string& settings)
    {
        writeFile(config / "Orvix/Services/TestServer.ini", "Port=" + std::to_string(port) + "\n" + settings);
        server.reloadSettings();
    }
};

TEST_F(Limits, BeforeItsHelloAPeerSendsOnlyASmallFrameAfterItALargeOne)
{
    auto large = rawConnection(port, QByteArray::fromHex("00010000") + QByteArray(1000, 'x'));
    ASSERT_TRUE(closes(*large));
    EXPECT_THAT(large->readAll().toStdString(), HasSubstr("A frame over 8192 bytes before the hello"));

    // A hello and a larger frame in one write: the frame is read once the hello has greeted the peer, up to what
    // its request needs (1 MiB for "GetStatus"); beyond, the connection is closed as soon as the name is in.
    const std::string text(900 << 10, 't');
    auto greeted = rawConnection(port, hello.toMessage().encode() +
                                           ServiceMessage::text("GetStatus", QString::fromStdString(text)).encode());
    QByteArray answers;
    ASSERT_TRUE(spinUntil([&] {
        answers += greeted->readAll();
        return answers.contains("TestServer 2023.1.1, build ") || greeted->state() != QAbstractSocket::ConnectedState;
    }));
    EXPECT_EQ(greeted->state(), QAbstractSocket::ConnectedState);

    const QByteArray tooLarge = ServiceMessage::text("GetStatus", QString(2 << 20, 't')).encode();
    auto over = rawConnection(port, hello.toMessage().encode() + tooLarge.left(64));
    ASSERT_TRUE(closes(*over));
    EXPECT_THAT(over->readAll().toStdString(), HasSubstr("A frame of \"GetStatus\" over 1048576 bytes"));
}

TEST_F(Limits, ConnectionsAreBoundedInAllAndOfOneCallerWhateverItsAddressGreetedOrNot)
{
    // A peer of this computer is the caller of its account, from whichever address of this computer it comes. The
    // bound is given by its older name.
    restart("MaxConnections=5\nMaxConnectionsPerAddress=3\n");
    EXPECT_EQ(server.maximumConnections(), 5);
    EXPECT_EQ(server.maximumConnectionsPerCaller(), 3);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (const char* address : {"127.0.0.2", "127.0.0.2", "127.0.0.3"})
        held.push_back(rawConnection(port, {}, address));
    spin(100);
    auto fourth = rawConnection(port, {}, "127.0.0.4");
    ASSERT_TRUE(closes(*fourth));
    EXPECT_THAT(fourth->readAll().toStdString(),
                HasSubstr("Too many connections of the account " + Support::accountName(geteuid())));
    for (const auto& socket : held)
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    held.front()->abort();
    ServiceClient another(hello);
    bool connected = false;
    EXPECT_TRUE(spinUntil([&] { return connected = connected || another.connectToServer("127.0.0.1", port, 500); }));
    another.disconnectFromServer();

    // All callers together: here one, whose own bound is the whole one.
    held.clear();
    restart("MaxConnections=3\nMaxConnectionsPerCaller=10\n");
    EXPECT_EQ(server.maximumConnectionsPerCaller(), 3);
    spin(100);
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        held.push_back(rawConnection(port, {}, address));
    spin(100);
    auto over = rawConnection(port, {}, "127.0.0.5");
    ASSERT_TRUE(closes(*over));
    EXPECT_THAT(over->readAll().toStdString(), HasSubstr("The server has too many connections"));
}

TEST_F(Limits, HelloAndFrameTimeOutsCloseButAGreetedIdleConnectionStaysWithKeepAlive)
{
    restart("HelloTimeout=0.5\nFrameTimeout=0.5\n");
    auto silent = rawConnection(port, {});
    auto halfHello = rawConnection(port, hello.toMessage().encode().left(10));
    auto halfFrame = rawConnection(port, hello.toMessage().encode() + QByteArray::fromHex("00000100") + "abc");
    ServiceClient idle(hello);
    ASSERT_TRUE(idle.connectToServer("127.0.0.1", port));
    for (QTcpSocket* socket : {silent.get(), halfHello.get(), halfFrame.get()})
        EXPECT_TRUE(closes(*socket, 3000));
    EXPECT_THAT(silent->readAll().toStdString(), HasSubstr("No hello in time"));
    EXPECT_THAT(halfFrame->readAll().toStdString(), HasSubstr("A frame was not finished in time"));
    spin(1500);
    idle.sendMessage(ServiceMessage("GetStatus"));
    EXPECT_TRUE(idle.waitForResponse("Status"));
    ASSERT_EQ(server.connections().size(), 1u);
    int on = 0;
    socklen_t size = sizeof on;
    getsockopt(static_cast<int>(server.connections()[0]->socket()->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE, &on,
               &size);
    EXPECT_EQ(on, 1);
}

TEST(Listeners, AChangeKeepsWhatStillListensAndEverythingWhenANewAddressCannotListen)
{
    application();
    std::vector<qintptr> accepted;
    ListenerSet listeners([&](qintptr descriptor) { accepted.push_back(descriptor); });
    const quint16 port = static_cast<quint16>(reservedPort());
    const QHostAddress one("127.0.0.1");
    const QHostAddress two("127.0.0.2");
    ListenerSet::Outcome first = listeners.listen({one, QHostAddress("::1")}, port);
    EXPECT_EQ(first.opened.size(), 2u);
    const qintptr kept = listeners.listener(one);
    QTcpSocket waiting;
    waiting.connectToHost(one, port);
    ASSERT_TRUE(waiting.waitForConnected(5000));

    const ListenerSet::Outcome second = listeners.listen({one, two}, port);
    EXPECT_EQ(second.opened, std::vector<QHostAddress>{two});
    EXPECT_EQ(second.closed, std::vector<QHostAddress>{QHostAddress("::1")});
    EXPECT_EQ(listeners.listener(one), kept);
    EXPECT_TRUE(spinUntil([&] { return accepted.size() == 1; })) << "a client that waited is still there";
    for (const qintptr descriptor : accepted)
        close(static_cast<int>(descriptor));
    EXPECT_TRUE(listeners.listensOn({two, one}, port));

    // Another program holds 127.0.0.3 at a port of this test's own, so that 127.0.0.2 is free at it: a port the system
    // hands out may be held there by a test beside this one.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress("127.0.0.3"), static_cast<quint16>(reservedPort())));
    const ListenerSet::Outcome third = listeners.listen({QHostAddress("127.0.0.3"), two}, other.serverPort());
    EXPECT_TRUE(third.keptOld);
    ASSERT_EQ(third.problems.size(), 1) << third.problems.join("; ").toStdString();
    EXPECT_THAT(third.problems[0].toStdString(), HasSubstr("Cannot listen on 127.0.0.3 port"));
    EXPECT_EQ(listeners.port(), port);
    EXPECT_EQ(listeners.listener(one), kept);
    EXPECT_TRUE(listeners.listensOn({one, two}, port));
}

/// A server that a test starts takes a port of its own: free on both loopback addresses, below the ports the system
/// hands outgoing connections, and held from the other test programs for as long as this one runs.
TEST(ReservedPort, IsFreeOnBothLoopbackAddressesAndHeldFromOtherPrograms)
{
    const int first = reservedPort();
    const int second = reservedPort();
    EXPECT_NE(first, second);
    for (const int port : {first, second}) {
        EXPECT_LT(port, 32768);
        QTcpServer v4;
        QTcpServer v6;
        EXPECT_TRUE(v4.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) << port;
        EXPECT_TRUE(v6.listen(QHostAddress::LocalHostIPv6, static_cast<quint16>(port))) << port;
        // A second opening of the lock file, as another program's would be, cannot lock it.
        const int handle = open(portLockFile(port).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(handle, 0);
        EXPECT_NE(flock(handle, LOCK_EX | LOCK_NB), 0);
        close(handle);
        // Nor can another user's program, which may open the file but finds it locked (flock's exit code 3); only
        // root can run one.
        if (geteuid() == 0) {
            const Support::ProcessResult other =
                Support::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "flock", "--nonblock",
                              "--conflict-exit-code", "3", portLockFile(port), "true"});
            EXPECT_EQ(other.exitCode, 3) << other.output;
        }
    }
}

} // namespace
