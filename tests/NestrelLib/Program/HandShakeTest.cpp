#include "HPCServices/HandShake.h"

#include "HPCServices/Scrambling.h"
#include "NestrelProgram.h"

#include <linux/sockios.h>

#include <csignal>
#include <optional>
#include <thread>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace HPCServices;
using namespace Support;
using HandShake::decodeServerText;
using HandShake::encodeServerText;
using HandShake::ServerKind;
using Scrambling::scrambleText;

/// The launcher's end of a local socket.
class Launcher {
public:
    explicit Launcher(const std::string& path)
        : listener_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_un address{.sun_family = AF_UNIX};
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        unlink(address.sun_path);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
    }
    ~Launcher()
    {
        hangUp();
        close(listener_);
    }

    /// The next message. Nestrel writes each in one piece.
    std::string receive()
    {
        char bytes[4096];
        ssize_t count = -1;
        waitUntil([&] {
            if (peer_ < 0)
                peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            return (count = recv(peer_, bytes, sizeof bytes, MSG_DONTWAIT)) >= 0;
        });
        return std::string(bytes, std::max<ssize_t>(count, 0));
    }

    /// Each packet is read by the other side before the next is sent.
    void send(std::string_view bytes, std::size_t packetSize = 1 << 16)
    {
        for (std::size_t at = 0; at < bytes.size(); at += packetSize) {
            const std::string_view packet = bytes.substr(at, packetSize);
            ::send(peer_, packet.data(), packet.size(), MSG_NOSIGNAL);
            int unread = 0;
            waitUntil([&] { return ioctl(peer_, SIOCOUTQ, &unread) != 0 || unread == 0; });
        }
    }

    void hangUp() { close(std::exchange(peer_, -1)); }

private:
    int listener_;
    int peer_ = -1;
};

class Launched : public NestrelProgram {
protected:
    const std::string socketName = root / "socket";
    const ScopedVariable debugLevel{"KV_ORVIXNESTRELDEBUGLEVEL", "5"};
};

TEST_F(Launched, AServerDeliversTheArgumentsInSplitPackets)
{
    makeArchive();
    for (const bool blocking : {false, true}) {
        SCOPED_TRACE(blocking);
        const ScopedVariable form("KV_ORVIX_NESTREL_AUTHSYNC", blocking ? std::optional("1") : std::nullopt);
        const std::string solved = path(blocking ? "second.zip" : "first.zip");
        Launcher server(socketName);
        const std::string encodedName = encodeServerText(socketName);
        Process solve(command(blocking ? Arguments{"-cfdSolveUnencrypted", socketName, archive}
                                       : Arguments{"-cfdSolve", encodedName, archive}));

        EXPECT_EQ(decodeServerText(server.receive()), HandShake::greeting);
        server.send(encodeServerText(HandShake::identityLine(ServerKind::QuorvaneSolverQueue) +
                                     "\r\n-outputZip\r\n\r\n" + solved + "\n-ENCRYPTED\nhunter2\n") +
                        '\n',
                    37);
        EXPECT_EQ(decodeServerText(server.receive()), HandShake::acknowledgement);
        server.hangUp();
        const ProcessResult result = solve.wait();

        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Connected To Server : QuorvaneSolverQueue"));
        // Only an encoded name is told, as it came, before it is decoded.
        EXPECT_EQ(result.output.find("Decrypt socket name.") != std::string::npos, !blocking);
        EXPECT_EQ(result.output.find("Encrypted Pipe Name From Server:") != std::string::npos, !blocking);
        EXPECT_EQ(result.output.find(encodedName) != std::string::npos, !blocking);
        EXPECT_THAT(result.output, testing::AllOf(HasSubstr("-ENCRYPTED"), Not(HasSubstr("hunter2"))));
        EXPECT_NEAR(riseIn(solved), knownRise, 0.01 * knownRise);
        EXPECT_EQ(readFile(path("duct.exitCode")), "0\n");
    }
    EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "first.zip", "second.zip", "duct.cfdprogress", "duct.exitCode"}));
}

/// The level is read once as a number, and one outside 0 to 5 shows everything.
TEST_F(Launched, TheDebugLevelDecidesWhichDebugLinesAreShownAndTheDebugFileGetsThem)
{
    const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.002");
    const std::string log = path("debug.log");
    const ScopedVariable debugFile("KV_ORVIXNESTRELDEBUGFILE", log);
    const std::tuple<std::optional<std::string>, bool, bool> levels[] = {
        {"3", true, true},  {"2", true, false},    {"9", true, true},
        {"-1", true, true}, {"x", false, false}, {std::nullopt, false, false}};
    for (const auto& [level, first, third] : levels) {
        SCOPED_TRACE(level.value_or("unset"));
        const ScopedVariable debugLevel("KV_ORVIXNESTRELDEBUGLEVEL", level);
        const std::string output = expectExit(201, {"-cfdSolve", encodeServerText(socketName), model});
        EXPECT_EQ(output.find("Decrypt socket name.") != std::string::npos, first);
        EXPECT_EQ(output.find("Encrypted Pipe Name From Server:") != std::string::npos, third);
        EXPECT_EQ(readFile(log).find("Encrypted Pipe Name From Server:") != std::string::npos, third);
    }
}

TEST_F(Launched, AWrongIdentityOrNoServerGives201)
{
    const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.004");
    const auto expectTimeOut = [&](const ProcessResult& result) {
        EXPECT_EQ(result.exitCode, 201) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Server Timed Out"));
        EXPECT_EQ(readFile(path("duct.exitCode")), "201\n");
    };
    const std::string impostor = encodeServerText("Orvix:SomeoneElse has a job\n-vtk") + '\n';

    for (const bool blocking : {false, true}) {
        const ScopedVariable form("KV_ORVIX_NESTREL_AUTHSYNC", blocking ? std::optional("1") : std::nullopt);
        Launcher server(socketName);
        Process solve(command({"-cfdSolveUnencrypted", socketName, model}));
        server.receive();
        server.send(impostor);
        expectTimeOut(solve.wait());
        EXPECT_EQ(server.receive(), "");

        expectTimeOut(run({"-cfdSolveUnencrypted", root / "nobody", model}));
    }
    EXPECT_FALSE(std::filesystem::exists(path("duct")));
}

/// Without the hand-shake no server is asked, and the command line is all there is.
TEST_F(Launched, ASkippedHandShakeLeavesTheCommandLineAlone)
{
    const ScopedVariable skip("KV_ORVIX_NESTREL_SKIPAUTH", "");
    const std::string output = expectExit(102, {"-cfdSolveUnencrypted", socketName, path("missing.zip")});
    EXPECT_THAT(output, HasSubstr("Model file does not exist."));
    EXPECT_THAT(output, Not(HasSubstr("Solver Socket State")));
    EXPECT_EQ(readFile(path("missing.exitCode")), "102\n");
}

TEST_F(Launched, ACancelDuringTheHandShakeIsASuccessThatSolvesNothing)
{
    Launcher server(socketName);
    Process solve(command({"-cfdSolveUnencrypted", socketName, model}));
    server.receive();
    solve.signal(SIGINT);

    EXPECT_EQ(solve.wait().exitCode, 0);
    EXPECT_EQ(readFile(path("duct.exitCode")), "0\n");
    EXPECT_FALSE(std::filesystem::exists(path("duct")));
}

/// The server reports the job as running once Nestrel has started, so its user may stop it before the hand-shake ends.
TEST_F(Launched, AStopThatTheServerAsksForDuringTheHandShakeEndsTheSolve)
{
    makeEndless();
    Launcher server(socketName);
    Process solve(command({"-cfdSolveUnencrypted", socketName, model}));
    EXPECT_EQ(decodeServerText(server.receive()), HandShake::greeting);
    writeFile(path("duct.cancel"), "");
    std::string lines = HandShake::identityLine(ServerKind::QuorvaneSolverQueue);
    for (const std::string& argument : endless)
        lines += '\n' + argument;
    server.send(encodeServerText(lines) + '\n');
    EXPECT_EQ(decodeServerText(server.receive()), HandShake::acknowledgement);
    server.hangUp();
    const ProcessResult result = solve.wait();

    // The checkers may find the cancel file before the solver starts, under load, and then there is no closing line;
    // or once it solves, and then the run closes as stopped. Its model would otherwise solve for ever.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Stop Requested"));
    EXPECT_THAT(result.output, Not(HasSubstr("Nestrel Completed")));
    EXPECT_EQ(readFile(path("duct.exitCode")), "0\n");
    EXPECT_FALSE(std::filesystem::exists(path("duct.cancel")));
}

/// A server that is killed during the hand-shake never answers; when it starts again it abandons the job through the
/// cancel file, which must end the wait long before the hand-shake times out.
TEST_F(Launched, ACancelFileEndsAHandShakeThatTheServerNeverAnswers)
{
    const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.25"); // a time-out of a minute gives 201
    for (const bool hungUp : {true, false}) {
        SCOPED_TRACE(hungUp);
        std::optional<Launcher> server;
        if (hungUp)
            server.emplace(socketName);
        Process solve(command({"-cfdSolveUnencrypted", hungUp ? socketName : root / "nobody", model}));
        if (hungUp) {
            EXPECT_EQ(decodeServerText(server->receive()), HandShake::greeting);
            server->hangUp();
        }
        writeFile(path("duct.cancel"), "cancel\n");
        const ProcessResult result = solve.wait();

        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Stop Requested"));
        EXPECT_EQ(readFile(path("duct.exitCode")), "0\n");
        EXPECT_FALSE(std::filesystem::exists(path("duct.cancel")));
    }
    EXPECT_FALSE(std::filesystem::exists(path("duct")));
}

TEST_F(Launched, AHostDeliversTextsThatArriveJoinedAndSplit)
{
    const ScopedVariable patience("KV_ORVIX_NESTREL_WAIT_SCALE", "100");
    Launcher host(socketName);
    Process solve(command({"-SIG" + scrambleText(socketName)}));

    EXPECT_EQ(Scrambling::unscrambleText(host.receive()), Scrambling::hostGreeting);
    host.send("noise");
    host.send(scrambleText("-xmlModel\n" + model) + scrambleText("-encrypted"));
    host.send(scrambleText("hunter2\n-noZip") + scrambleText("-noProgress"), 21);
    host.hangUp();
    const ProcessResult result = solve.wait();

    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, testing::AllOf(HasSubstr("-encrypted"), Not(HasSubstr("hunter2"))));
    EXPECT_NEAR(riseIn(path("duct/duct.equipment")), knownRise, 0.01 * knownRise);
    EXPECT_EQ(namesIn(folder), (Names{"duct.xml", "duct"}));
}

/// Once the host has been silent for the wait, what it sends later is not read.
TEST_F(Launched, AHostsTextAfterTheSilenceIsNotRead)
{
    const ScopedVariable hurry("KV_ORVIX_NESTREL_WAIT_SCALE", "0.02");
    Launcher host(socketName);
    Process solve(command({"-SIG" + scrambleText(socketName)}));
    host.receive();
    host.send(scrambleText("-xmlModel\n" + model + "\n-noZip"));
    std::this_thread::sleep_for(std::chrono::seconds(3)); // thirty times the wait, also on a busy computer
    host.send(scrambleText("-vtl"));
    host.hangUp();

    const ProcessResult result = solve.wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("-vtl")));
}

TEST_F(Launched, AFailedExchangeWithAHostHasItsOwnCodes)
{
    const auto yesterday = std::chrono::system_clock::now() - std::chrono::hours(24);
    expectExit(200, {"-SIG" + scrambleText(socketName, yesterday)});
    expectExit(201, {"-SIG" + scrambleText(socketName)});

    Launcher host(socketName);
    Process solve(command({"-SIG" + scrambleText(socketName)}));
    host.receive();
    host.hangUp();
    const ProcessResult result = solve.wait();
    EXPECT_EQ(result.exitCode, 202);
    EXPECT_THAT(result.output, HasSubstr("Invalid socket: "));
    EXPECT_THAT(result.output, HasSubstr("Failed to get any arguments through socket."));
}

} // namespace
