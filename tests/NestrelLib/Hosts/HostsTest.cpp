// The fixture of computers on this machine (Support/Hosts.h) itself.

#include "Support/Hosts.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>

namespace {

using namespace Support;

/// Ended, and not waiting to be reaped.
bool isGone(pid_t process)
{
    const std::string stat = "/proc/" + std::to_string(process) + "/stat";
    if (!std::filesystem::exists(stat))
        return true;
    try {
        const std::string text = readFile(stat);
        return text.substr(text.rfind(')') + 2, 1) == "Z";
    } catch (const std::exception&) { // reaped meanwhile
        return true;
    }
}

TEST(Hosts, GoWithATestThatDiesWithoutEndingThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "network namespaces and their links need root";
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0); // the hosts keep no end of it
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(pipeEnds[0]);
        const Hosts hosts({"hosta", "hostb"});
        std::string holders;
        for (const Hosts::Host& host : hosts.hosts)
            holders += std::to_string(host.holder->id()) + '\n';
        if (!hosts.why.empty())
            holders = "none: " + hosts.why;
        (void)!write(pipeEnds[1], holders.data(), holders.size());
        close(pipeEnds[1]);
        pause();
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string holders;
    char buffer[256];
    for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        holders.append(buffer, count);
    close(pipeEnds[0]);
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);

    ASSERT_THAT(holders, testing::Not(testing::StartsWith("none"))) << holders;
    std::istringstream lines(holders);
    std::vector<pid_t> processes;
    for (pid_t process; lines >> process;)
        processes.push_back(process);
    ASSERT_EQ(processes.size(), 2u) << holders;
    EXPECT_TRUE(waitUntil([&] { return std::ranges::all_of(processes, isGone); })) << holders;
}

} // namespace
