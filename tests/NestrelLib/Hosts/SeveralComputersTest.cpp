// Solves over several computers, which are namespaces of this machine (Support/Hosts.h), as a user runs them:
// `Nestrel -np 4 -machinefile hosts` on the first.

#include "Support/Hosts.h"
#include "Support/NestrelRun.h"
#include "Support/Verify.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

constexpr double rhoCp = 1.19 * 1005;

/// Two ranks on each of two computers, in the forms that a machine file may take.
const std::string byAddress = "# two ranks each\n10.77.0.1:2\n\n10.77.0.2 slots=2\n";
const std::string byName = "hosta 2\nhostb:2\n";

std::string machineFile(const NestrelRun& run, const std::string& text)
{
    const std::string path = run.folder / "hosts";
    writeFile(path, text);
    return path;
}

/// On the first of the hosts, over them all.
ProcessResult solveOver(const Hosts& hosts, NestrelRun& run, const std::string& machines,
                        NestrelRun::Options options = {})
{
    options.insert(options.end(), {"-np", "4", "-machinefile", machineFile(run, machines)});
    const ProcessResult result = Support::run(hosts.on(0, run.command(options)));
    run.finish(result);
    return result;
}

std::string parallelLog(const NestrelRun& run)
{
    return readFile(run.store.getParallelLogFileName());
}

/// Runs `command` in the network of host `index`, as root there.
void inNetworkOf(const Hosts& hosts, std::size_t index, std::vector<std::string> command)
{
    command.insert(command.begin(), {"nsenter", "-t", std::to_string(hosts.hosts.at(index).holder->id()), "-n", "--"});
    const ProcessResult result = run(command);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

/// An address on the hosts' network that takes packets and never answers: its requests for a connection go unanswered
/// until the kernel gives up.
void addSilentComputer(const Hosts& hosts, const std::string& address)
{
    inNetworkOf(hosts, 0,
                {"ip", "neigh", "replace", address, "lladdr", "02:00:00:00:00:99", "dev", "eth0", "nud", "permanent"});
}

/// The command on host 0, with Open MPI's own launcher: ssh, not the fixture's agent.
std::vector<std::string> overSsh(const Hosts& hosts, const std::vector<std::string>& command)
{
    std::vector<std::string> words = hosts.on(0, command);
    std::erase_if(words, [](const std::string& word) { return word.starts_with("OMPI_MCA_plm_rsh_agent="); });
    return words;
}

bool ranksRunOn(const Hosts& hosts)
{
    for (std::size_t host = 0; host < hosts.hosts.size(); ++host)
        for (const std::string& process : hosts.processesOn(host))
            if (process.starts_with("Ventrix "))
                return true;
    return false;
}

class SeveralComputers : public testing::Test {
protected:
    void SetUp() override
    {
        if (!hosts.why.empty())
            GTEST_SKIP() << hosts.why;
    }

    Hosts hosts{{"hosta", "hostb"}};
};

TEST_F(SeveralComputers, SolveTheDataHallAsOneDoesAndTheLogNamesThem)
{
    NestrelRun spread(exampleText("data-hall.xml")), one(exampleText("data-hall.xml"));
    ASSERT_EQ(solveOver(hosts, spread, byName).exitCode, 0) << spread.output;
    one.solve({"-np", "4"});
    ASSERT_EQ(spread.status(), "Converged");

    int inlets = 0; // of the cabinets and the cooling units
    for (const EntityModel::Entity* entity : spread["Hall"].getSubtree())
        if (entity->getType() == EntityModel::Cabinet_t || entity->getType() == EntityModel::Air_Cooling_Unit_t) {
            ++inlets;
            for (const char* result : {"Max Temperature In", "Mean Temperature In"})
                EXPECT_NEAR(spread.result(entity->getName(), result), one.result(entity->getName(), result), 0.01)
                    << entity->getName() << ' ' << result;
        }
    EXPECT_EQ(inlets, 22);
    EXPECT_THAT(parallelLog(spread), HasSubstr("hosta (10.77.0.1): ranks 0, 1\nhostb (10.77.0.2): ranks 2, 3\n"));
    EXPECT_THAT(spread.output, HasSubstr("Ranks on hostb (10.77.0.2): ranks 2, 3"));
    EXPECT_FALSE(ranksRunOn(hosts));
}

TEST(ComputersOfOneName, AreRefusedBeforeTheSolveWithBothAddresses)
{
    Hosts twins({"twin", "twin"});
    if (!twins.why.empty())
        GTEST_SKIP() << twins.why;
    NestrelRun hall(exampleText("data-hall.xml"));
    EXPECT_EQ(solveOver(twins, hall, byAddress).exitCode, 113) << hall.output;
    EXPECT_THAT(hall.output, HasSubstr("Two computers of the machine file are both named \"twin\" (at 10.77.0.1 and "
                                       "at 10.77.0.2)"));
    EXPECT_THAT(hall.output, Not(HasSubstr("Running parallel solver")));
    EXPECT_THAT(hall.output, Not(HasSubstr("Access Violation")));
    EXPECT_EQ(hall.status(), "Not Solved");
    EXPECT_FALSE(ranksRunOn(twins));
}

TEST_F(SeveralComputers, TheSwitchesOfTheSolverReachTheRanksOnTheOthers)
{
    NestrelRun hall(exampleText("data-hall.xml"));
    const ScopedVariable failLast("KV_ORVIX_FAILSOLVER", "3");
    EXPECT_EQ(solveOver(hosts, hall, byName).exitCode, 113) << hall.output;
    EXPECT_THAT(hall.output, HasSubstr("Failed Request : Solver - 3"));
    EXPECT_FALSE(ranksRunOn(hosts));
}

/// Whether a marker of the check of the folder is left in it.
bool hasCheckMarker(const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(".hostcheck"))
            return true;
    return false;
}

TEST_F(SeveralComputers, AMachineThatCannotBeReachedStopsTheRunBeforeTheSolve)
{
    NestrelRun hall(exampleText("data-hall.xml"));
    EXPECT_EQ(solveOver(hosts, hall, "10.77.0.1:2\n10.77.0.9:2\n").exitCode, 113) << hall.output;
    EXPECT_THAT(hall.output, HasSubstr("The computers of the machine file could not be reached"));
    EXPECT_THAT(hall.output, Not(HasSubstr("Running parallel solver")));
    EXPECT_FALSE(hasCheckMarker(hall.store.getStoreDirectoryName()));
}

TEST_F(SeveralComputers, OneThatDoesNotShareTheModelsFolderIsNamedBeforeTheSolve)
{
    NestrelRun hall(exampleText("data-hall.xml"));
    const std::string folder = hall.store.getStoreDirectoryName();
    std::filesystem::create_directories(folder);
    hosts.mountOver(1, folder);
    EXPECT_EQ(solveOver(hosts, hall, byName).exitCode, 113) << hall.output;
    EXPECT_THAT(hall.output, HasSubstr("The model's folder '" + folder +
                                       "' is not shared with hostb (10.77.0.2): a file written there from this "
                                       "computer is not seen there"));
    EXPECT_THAT(hall.output, HasSubstr("Share the folder with every computer of the machine file at the same path."));
    EXPECT_THAT(hall.output, Not(HasSubstr("shared with hosta")));
    EXPECT_THAT(hall.output, Not(HasSubstr("Running parallel solver")));
    EXPECT_THAT(hall.output, Not(HasSubstr("Failed to read from temporary file")));
    EXPECT_EQ(hall.status(), "Not Solved");
    EXPECT_FALSE(ranksRunOn(hosts));
    EXPECT_FALSE(hasCheckMarker(folder));
}

/// A launcher that never returns for `computer`, as ssh to one that does not answer, and the fixture's for the others.
std::string hangingAgent(const Hosts& hosts, const NestrelRun& run, const std::string& computer)
{
    const std::string agent = run.folder / "agent";
    writeFile(agent, "#!/bin/sh\nfor word; do [ \"$word\" = " + computer + " ] && exec sleep 600; done\nexec " +
                         hosts.agent + " \"$@\"\n");
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
    return agent;
}

bool mpiexecRunsOn(const Hosts& hosts)
{
    for (std::size_t host = 0; host < hosts.hosts.size(); ++host)
        for (const std::string& process : hosts.processesOn(host))
            if (process.starts_with("mpiexec "))
                return true;
    return false;
}

/// The command with another launcher's agent.
std::vector<std::string> withAgent(std::vector<std::string> command, const std::string& agent)
{
    std::ranges::replace_if(
        command, [](const std::string& word) { return word.starts_with("OMPI_MCA_plm_rsh_agent="); },
        "OMPI_MCA_plm_rsh_agent=" + agent);
    return command;
}

/// Ctrl-C while the launcher waits for a computer stops the run as it would stop a solve, and takes the marker along.
TEST_F(SeveralComputers, AStopDuringTheCheckOfTheComputersStopsTheRunAndTakesItsMarker)
{
    NestrelRun hall(exampleText("data-hall.xml"));
    const std::string folder = hall.store.getStoreDirectoryName();
    Process solve(withAgent(hosts.on(0, hall.command({"-np", "4", "-machinefile", machineFile(hall, byName)})),
                            hangingAgent(hosts, hall, "hostb")));
    ASSERT_TRUE(waitUntil([&] { return hasCheckMarker(folder) || solve.hasEnded(); }));
    ASSERT_FALSE(solve.hasEnded()) << solve.output();

    solve.signal(SIGINT);
    const ProcessResult result = solve.wait();
    hall.finish(result);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Nestrel Stopped Successfully."));
    EXPECT_THAT(result.output, Not(HasSubstr("Error:")));
    EXPECT_THAT(result.output, Not(HasSubstr("Running parallel solver")));
    EXPECT_FALSE(hasCheckMarker(folder));
    EXPECT_EQ(hall.status(), "Not Solved");
    EXPECT_FALSE(mpiexecRunsOn(hosts));
    EXPECT_FALSE(ranksRunOn(hosts));
}

/// Solves that take minutes.
class SlowSeveralComputers : public SeveralComputers {};

TEST_F(SlowSeveralComputers, SolveTheVentilatedRoomAsOneDoes)
{
    NestrelRun spread(exampleText("ventilated-room.xml")), one(exampleText("ventilated-room.xml"));
    ASSERT_EQ(solveOver(hosts, spread, byAddress).exitCode, 0) << spread.output;
    one.solve({"-np", "4"});
    ASSERT_EQ(spread.status(), "Converged");
    for (const auto& [entity, result, tolerance] : {std::tuple{"Outlet", "Air Temperature", 0.01},
                                                    {"Middle", "Temperature", 0.01},
                                                    {"Middle", "Speed", 1e-3},
                                                    {"Ceiling", "Heat Flow", 1.0}})
        verify(std::string("two-computers/room/") + entity + '/' + result, spread.result(entity, result),
               one.result(entity, result), tolerance);
}

/// ssh gives up a computer that does not answer once the kernel does (127 s by default): the check waits for that, so
/// that ssh's own message, which names the computer, comes through.
TEST_F(SlowSeveralComputers, OneThatSshCannotReachIsNamedWhenSshGivesUp)
{
    using Clock = std::chrono::steady_clock;
    addSilentComputer(hosts, "10.77.0.3");
    NestrelRun hall(exampleText("data-hall.xml"));
    const auto start = Clock::now();
    const ProcessResult result = run(
        overSsh(hosts, hall.command({"-np", "4", "-machinefile", machineFile(hall, "10.77.0.1:2\n10.77.0.3:2\n")})));
    const auto took = Clock::now() - start;
    EXPECT_EQ(result.exitCode, 113) << result.output;
    EXPECT_THAT(result.output, HasSubstr("The computers of the machine file could not be reached"));
    EXPECT_THAT(result.output, HasSubstr("ssh: connect to host 10.77.0.3 port 22: Connection timed out"));
    EXPECT_THAT(result.output, Not(HasSubstr("did not report within")));
    EXPECT_THAT(result.output, Not(HasSubstr("Running parallel solver")));
    EXPECT_GT(took, std::chrono::seconds(120));
}

/// A launch that hangs past the limit (here a launcher that never returns for one computer) is stopped, naming the
/// computers that have not reported: Open MPI starts no rank until it has reached all. The limit follows the kernel's
/// connection time-out: 1 + 2 s with one retry, and a minute.
TEST_F(SlowSeveralComputers, TheCheckThatOutlastsItsLimitNamesTheComputersThatHaveNotReported)
{
    using Clock = std::chrono::steady_clock;
    inNetworkOf(hosts, 0, {"sysctl", "-qw", "net.ipv4.tcp_syn_retries=1"});
    NestrelRun hall(exampleText("data-hall.xml"));
    const std::vector<std::string> command =
        withAgent(hosts.on(0, hall.command({"-np", "4", "-machinefile",
                                            machineFile(hall, "10.77.0.1:2\n10.77.0.2:1\n10.77.0.3:1\n")})),
                  hangingAgent(hosts, hall, "10.77.0.3"));
    const auto start = Clock::now();
    const ProcessResult result = run(command);
    const auto took = Clock::now() - start;
    EXPECT_EQ(result.exitCode, 113) << result.output;
    EXPECT_THAT(result.output, HasSubstr("The computers of the machine file could not be reached: the ranks did not "
                                         "report within 63 s, and were stopped"));
    EXPECT_THAT(result.output, HasSubstr("No rank has reported. Open MPI starts the ranks only once its launcher "
                                         "(ssh) has reached every computer of the machine file (10.77.0.1, 10.77.0.2, "
                                         "10.77.0.3): one of them has not answered."));
    EXPECT_THAT(result.output, Not(HasSubstr("Running parallel solver")));
    EXPECT_GT(took, std::chrono::seconds(63));
    EXPECT_LT(took, std::chrono::seconds(90));
    EXPECT_FALSE(ranksRunOn(hosts));
}

TEST_F(SlowSeveralComputers, OneThatIsCutOffEndsTheRunAndTheNewestCheckpointFinishesItOnOne)
{
    using Clock = std::chrono::steady_clock;
    NestrelRun room(exampleText("ventilated-room.xml"));
    const NestrelRun::Options options = {
        "-np", "4", "-machinefile", machineFile(room, byAddress), "-checkPointInterval", "100", "-checkPointCount",
        "2"};
    Process solve(hosts.on(0, room.command(options)));
    const std::string second = room.folder / "model/Baseline.1.checkpoint";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(second) || solve.hasEnded(); }));
    ASSERT_FALSE(solve.hasEnded()) << solve.output();

    hosts.cut(1);
    const auto cut = Clock::now();
    while (!solve.hasEnded() && Clock::now() - cut < std::chrono::seconds(90))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto ended = Clock::now() - cut;
    const ProcessResult result = solve.wait();
    EXPECT_EQ(result.exitCode, 113) << result.output;
    EXPECT_LT(ended, std::chrono::seconds(60));
    // Open MPI's daemon on the cut-off computer gives up the run as soon, ending the ranks there: none is left on any
    // computer 60 s after the cut.
    while (ranksRunOn(hosts) && Clock::now() - cut < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto gone = Clock::now() - cut;
    EXPECT_LT(gone, std::chrono::seconds(60));
    const auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
    std::cout << "From the cut: exit after " << seconds(ended) << " s, no rank left after " << seconds(gone) << " s\n";
    EXPECT_EQ(room.status(), "Not Solved");

    room.solve({"-np", "4", "-continueFromCheckPoint"});
    EXPECT_THAT(room.output, HasSubstr("Checkpoint Restored"));
    const double carriedAway = rhoCp * 0.96 * (room.result("Outlet", "Air Temperature") - 18);
    verifyRelative("two-computers/cut-off/room/heat", room.result("Ceiling", "Heat Flow"), carriedAway, 0.01);
}

} // namespace
