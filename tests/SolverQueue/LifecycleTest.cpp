#include "QueueService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

using Lifecycle = QueueService;

TEST_F(Lifecycle, AHelloIsAnsweredAndSigtermSavesAndEndsWithZero)
{
    start();
    const ProcessResult result = python({"hello"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const QJsonObject seen = lastLineJson(result);
    EXPECT_EQ(seen["version"].toVariant().toStringList(),
              (QStringList{"QuorvaneSolverQueue", "20230101", "2023.1 HF1"}));
    EXPECT_EQ(seen["running"].toInt(), 0);
    EXPECT_EQ(seen["admin"].toInt(), 1);
    // A first start, which sets up its store, warns of nothing and names the program, not its service's label.
    EXPECT_THAT(service->output(), HasSubstr("Initializing QuorvaneSolverQueue store to "));
    EXPECT_THAT(service->output(), Not(HasSubstr("[Warning]")));
    EXPECT_THAT(service->output(), Not(HasSubstr("HF1")));

    writeSettings({}, 69);
    service->signal(SIGHUP);
    EXPECT_TRUE(service->waitForOutput("Settings read again")) << service->output();
    EXPECT_EQ(python({"hello"}).exitCode, 0);
    EXPECT_TRUE(service->waitForOutput("[Debug 5] ")) << "the new log level writes the traces";

    std::filesystem::remove(stateFile());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_THAT(readFile(stateFile()), HasSubstr("<Solver_Server_Port_Number>" + std::to_string(port)));
}

/// A port held by a listening socket of this process on both loopback addresses, as another program would hold it.
class HeldPort {
public:
    explicit HeldPort(int port)
    {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        hold(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        v6.sin6_addr = in6addr_loopback;
        hold(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6);
    }
    ~HeldPort()
    {
        for (int socket : sockets_)
            ::close(socket);
    }

private:
    void hold(int family, const sockaddr* address, socklen_t size)
    {
        const int socket = ::socket(family, SOCK_STREAM, 0);
        if (socket < 0)
            return; // no IPv6 here: the service cannot listen there either
        if (family == AF_INET6) {
            const int only = 1;
            setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        }
        EXPECT_EQ(::bind(socket, address, size), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(socket, 1), 0);
        sockets_.push_back(socket);
    }
    std::vector<int> sockets_;
};

TEST_F(Lifecycle, APortThatCannotBeOpenedAtStartIsRecordedAndAMoveToOneKeepsTheOldPort)
{
    const int busy = reservedPort();
    const HeldPort held(busy);
    const std::string settings = config() + "/Orvix/Services/QuorvaneSolverQueue.ini";

    // At start: nothing listens, the service ends with 1, and the saved state holds the port that was asked for.
    writeFile(settings, "Port=" + std::to_string(busy) + "\n");
    const ProcessResult refused = run({"env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(),
                                       "XDG_RUNTIME_DIR=" + (root / "run"), programPath("QuorvaneSolverQueue")});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("cannot listen on port " + std::to_string(busy)));
    EXPECT_THAT(readFile(stateFile()), HasSubstr("<Solver_Server_Port_Number>" + std::to_string(busy) + "<"));

    // While it runs: the old port goes on listening, and that is the port recorded, so that the next start listens
    // where clients reach it now (recording the port that failed would leave the service deaf at its next start).
    writeSettings();
    start();
    writeFile(settings, "Port=" + std::to_string(busy) + "\n");
    service->signal(SIGHUP);
    EXPECT_TRUE(service->waitForOutput("alone")) << service->output();
    EXPECT_EQ(python({"hello"}).exitCode, 0);
    EXPECT_EQ(stop(), 0);
    EXPECT_THAT(readFile(stateFile()), HasSubstr("<Solver_Server_Port_Number>" + std::to_string(port) + "<"));
}

TEST_F(Lifecycle, TheStoreStaysWhileAQueuedJobCopiesItsModelThereAndTheRefusalIsLoggedAsAnError)
{
    start();
    const std::string elsewhere = work / "elsewhere";
    const ProcessResult result = python({"store_move", elsewhere});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = lastLineJson(result);
    EXPECT_EQ(seen["while_queued"].toInt(), 0);
    EXPECT_EQ(seen["after"].toInt(), 1);
    EXPECT_THAT(service->output(),
                HasSubstr("[Error] Unable to change Solver Store location when there are still items in the queue"));
    EXPECT_EQ(stop(), 0);
    EXPECT_THAT(readFile(stateFile()), HasSubstr(elsewhere));
}

TEST_F(Lifecycle, AClientSeesTheJobsOfTheProjectFlagsThatItSetAndNoneBefore)
{
    start();
    const ProcessResult result = python({"project_flags", makeArchive("duct")});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = lastLineJson(result);
    EXPECT_EQ(seen["answer"].toInt(), 6);
    EXPECT_TRUE(seen["without flags"].toArray().isEmpty());
    EXPECT_EQ(seen["with flags"].toArray(), QJsonArray{seen["job"]});
    EXPECT_EQ(stop(), 0);
}

TEST_F(Lifecycle, TheUserUnitPassesSystemdsCheck)
{
    const std::string unit = readFile(SYSTEMD_UNIT);
    const std::size_t at = unit.find("ExecStart=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = unit.find('\n', at);
    EXPECT_THAT(unit.substr(at, end - at), testing::EndsWith("/bin/QuorvaneSolverQueue"));
    // The installed program is the built one.
    writeFile(root / "unit/QuorvaneSolverQueue.service",
              unit.substr(0, at) + "ExecStart=" + programPath("QuorvaneSolverQueue") + unit.substr(end));
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    const ProcessResult check = run({"env", "XDG_RUNTIME_DIR=" + (root / "run"), "systemd-analyze", "--user", "verify",
                                     root / "unit/QuorvaneSolverQueue.service"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");
}

TEST_F(Lifecycle, TheStatusIsHtmlWithEscapedTextsAndTheServerHasItsCores)
{
    start();
    const std::string archive = makeArchive("status");
    const ProcessResult result = python({"status", archive, work.path()});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const std::string page = readFile(work / "status.html");
    EXPECT_THAT(page, HasSubstr("&lt;script&gt;alert("));
    EXPECT_THAT(page, Not(HasSubstr("<script>")));
    EXPECT_THAT(page, HasSubstr("Number of Jobs : 1"));
    const ProcessResult lint = run({"xmllint", "--html", "--noout", work / "status.html"});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
    const ProcessResult nproc = run({"nproc"});
    EXPECT_EQ(lastLineJson(result)["cores"].toInt(), std::stoi(nproc.output));
    EXPECT_EQ(stop(), 0);
}

} // namespace
