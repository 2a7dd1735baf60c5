#include "Foundation/FileSystem/Environment.h"
#include "SolveJob/Launch/CoreClaims.h"
#include "SolveJob/Launch/MPIInstallation.h"
#include "SolveJob/Launch/MPILaunchers.h"
#include "SolveJob/Launch/ParallelSolve.h"
#include "SolveJob/Launch/SolverProcessDefinition.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <future>
#include <optional>
#include <span>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Support;
using namespace Utilities::ProcessHelpers;
using namespace testing;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

auto throwsWith(const std::string& text)
{
    return ThrowsMessage<std::runtime_error>(HasSubstr(text));
}

/// The cores that this thread may run on.
std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set))
            cores.push_back(core);
    return cores;
}

/// Lets this thread run on the given cores alone until the end of the scope.
class ScopedAffinity {
public:
    explicit ScopedAffinity(std::span<const int> cores)
    {
        CPU_ZERO(&before_);
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int core : cores)
            CPU_SET(core, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            throw std::runtime_error("Cannot restrict the test to its cores");
    }
    ~ScopedAffinity() { sched_setaffinity(0, sizeof before_, &before_); }
    ScopedAffinity(const ScopedAffinity&) = delete;
    ScopedAffinity& operator=(const ScopedAffinity&) = delete;

private:
    cpu_set_t before_;
};

struct Launch : Test {
    Support::TempDir dir;
    const std::string hosts = dir / "hosts", hostLines = "a:2\r\nb 4\n# c:1\nd slots=3\ne\n10.0.0.7:2 # f\n";
    /// The cores are claimed here, out of the way of the other jobs of this computer.
    const ScopedVariable locks{"TMPDIR", dir.path()};

    Launch() { writeFile(hosts, hostLines); }

    std::string program(const std::string& name, const std::string& script = {}) const
    {
        writeFile(dir / name, "#!/bin/sh\n" + script);
        fs::permissions(dir / name, fs::perms::owner_all);
        return dir / name;
    }

    ProcessDefinition definition(const std::string& solver, const std::string& machineFile = {}, int count = 8) const
    {
        return createSolverProcessDefinition({count, machineFile, program(solver)}, "/in put");
    }
};

TEST_F(Launch, EachVendorGetsItsOwnOptionsAndTheUsersReplaceThem)
{
    const struct {
        const char *solver, *userArguments;
        Words options;
    } cases[] = {
        // More ranks than the one core that the test may use: Open MPI, which counts the computer's, lets them spin
        // unless told to yield.
        {"Ventrix", "", {"-np", "8", "--oversubscribe", "--bind-to", "none", "--mca", "mpi_yield_when_idle", "1"}},
        {"impi_Ventrix", "-n 4 --bind-to core",
         {"--oversubscribe", "--mca", "mpi_yield_when_idle", "1", "-n", "4", "--bind-to", "core"}},
        {"Ventrix", "--mca mpi_yield_when_idle 0",
         {"-np", "8", "--oversubscribe", "--bind-to", "none", "--mca", "mpi_yield_when_idle", "0"}},
        {"Ventrix_msmpi", "", {"/np", "8", "/affinity_layout", "3:P:L", "/aa", "/priority", "0"}},
        {"Ventrix_msmpi", "-priority 2", {"/np", "8", "/affinity_layout", "3:P:L", "-priority", "2"}},
        {"Ventrix_IMPI", "", {"-np", "8"}},
    };
    const ScopedVariable priority("KV_ORVIX_MPI_MICROSOFT_PRIORITY", "0");
    const std::vector<int> allowed = allowedCores();
    const ScopedAffinity fewerCoresThanRanks(std::span<const int>(allowed).first(1));
    for (auto [solver, userArguments, options] : cases) {
        const ScopedVariable user("KV_ORVIX_MPI_ARGS", userArguments);
        options.insert(options.end(), {dir / solver, "/in put"});
        EXPECT_EQ(definition(solver).arguments, options);
    }
    EXPECT_EQ(definition("Ventrix", {}, 0).commandLine(), dir / "Ventrix" + " \"/in put\"");
}

TEST_F(Launch, AMachineFileIsConvertedIntoACopyThatLivesAsLongAsTheDefinition)
{
    std::string copy;
    for (const auto& [solver, text] :
         {std::pair{"Ventrix", "a slots=2\nb slots=4\n# c:1\nd slots=3\ne\n10.0.0.7 slots=2 # f\n"},
          {"Ventrix_msmpi", "a 2\nb 4\n# c 1\nd slots=3\ne\n10.0.0.7 2 # f\n"}}) {
        const ProcessDefinition launch = definition(solver, hosts);
        copy = launch.arguments.at(3);
        EXPECT_EQ(readFile(copy), text);
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(readFile(hosts), hostLines);
    EXPECT_EQ(definition("Ventrix_impi", hosts).arguments.at(3), hosts);
}

TEST_F(Launch, OverAMachineFileOpenMPIGivesUpASilentComputerSoonAndPassesOnTheSwitches)
{
    const Words keepAlive = {"--mca", "oob_tcp_keepalive_time",   "10", "--mca", "oob_tcp_keepalive_intvl", "5",
                             "--mca", "oob_tcp_keepalive_probes", "3"};
    const auto arguments = [&] { return definition("Ventrix", hosts).arguments; };
    EXPECT_THAT(arguments(), testing::IsSupersetOf(keepAlive));
    EXPECT_THAT(definition("Ventrix").arguments, testing::Not(testing::Contains("oob_tcp_keepalive_time")));
    {
        const ScopedVariable user("KV_ORVIX_MPI_ARGS", "--mca oob_tcp_keepalive_time 60");
        EXPECT_EQ(std::ranges::count(arguments(), "oob_tcp_keepalive_time"), 1);
        EXPECT_THAT(arguments(), testing::Contains("60"));
    }
    const ScopedVariable own("OMPI_MCA_oob_tcp_keepalive_probes", "9");
    EXPECT_THAT(arguments(), testing::Not(testing::Contains("oob_tcp_keepalive_probes")));

    // The suite's switches go to the other computers by name
    const ScopedVariable secret("KV_ORVIX_TEST_SWITCH", "secret");
    EXPECT_THAT(arguments(), testing::AllOf(testing::IsSupersetOf({"-x", "KV_ORVIX_TEST_SWITCH"}),
                                            testing::Not(testing::Contains(testing::HasSubstr("secret")))));
    EXPECT_THAT(definition("Ventrix").arguments, testing::Not(testing::Contains("KV_ORVIX_TEST_SWITCH")));
}

TEST_F(Launch, WhatIsMissingIsNamed)
{
    EXPECT_THAT([&] { definition("Ventrix", dir / "none"); }, throwsWith("Unable to locate machineFile : '"));
    const ScopedVariable solver("KV_VELTRANE_EXE_SOLVER", hosts); // not executable
    EXPECT_THAT([&] { definition("Ventrix"); }, throwsWith("Unable to locate solver ('" + hosts + "')"));
}

TEST_F(Launch, AnInputPathOutsideAsciiIsPassedAsUtf7UnlessASwitchSaysOtherwise)
{
    const auto argument = [&](const std::string& input) {
        return createSolverProcessDefinition({0, {}, program("Ventrix")}, input).arguments;
    };
    EXPECT_THAT(argument("/tmp/Sale"), ElementsAre("/tmp/Sale"));
    EXPECT_THAT(argument("/tmp/Säle"), ElementsAre("?UTF7?/tmp/S+AOQ-le"));
    const ScopedVariable plain("KV_ORVIX_SOLVER_NO_UTF7_ARGUMENTS", "");
    EXPECT_THAT(argument("/tmp/Säle"), ElementsAre("/tmp/Säle"));
}

TEST_F(Launch, RelativePathsAreTakenInTheCurrentFolderWhereverTheSolverRuns)
{
    const fs::path start = fs::current_path();
    fs::create_directory(dir / "install");
    const ScopedVariable install("KV_VELTRANE_EXE_PATH", dir / "install");
    fs::current_path(dir.path());
    const std::string solver = program("Ventrix_impi");
    for (const int count : {0, 2}) {
        const ProcessDefinition launch = createSolverProcessDefinition({count, "hosts", solver}, "in/put");
        EXPECT_EQ(launch.workingDirectory, dir / "install/") << count;
        EXPECT_THAT(launch.arguments, Contains(dir / "in/put")) << count;
        if (count > 0) {
            EXPECT_THAT(launch.arguments, Contains(hosts));
        }
    }
    EXPECT_THAT(
        [&] {
            createSolverProcessDefinition({2, "none", solver}, "in/put");
        },
        throwsWith("Unable to locate machineFile : '" + dir / "none" + "'."));
    fs::current_path(start);
}

TEST_F(Launch, TheLauncherIsNeverTakenFromTheCurrentFolder)
{
    const fs::path start = fs::current_path();
    const std::string planted = program("mpiexec", "exec " + definition("Ventrix").program + " --version\n");
    fs::current_path(fs::path(planted).parent_path());
    {
        const ScopedVariable path("PATH", ".::" + FileSystem::getEnvironmentVariable("PATH"));
        EXPECT_FALSE(fs::equivalent(definition("Ventrix").program, planted));
        const ScopedVariable noPath("PATH", ".");
        EXPECT_THAT([&] { definition("Ventrix"); }, throwsWith("unable to locate mpiexec for Open MPI ( library"));
    }
    fs::current_path(start);
}

TEST_F(Launch, ALauncherOfAnotherBuildIsPassedOver)
{
    const std::string installed = definition("Ventrix").program;
    program("other/mpiexec", "echo Version: 1.0.2\n");
    const std::string same = program("same/mpiexec", "exec " + installed + " --version\n");
    const ScopedVariable path("PATH",
                              dir / "other" + ':' + dir / "same" + ':' + FileSystem::getEnvironmentVariable("PATH"));
    EXPECT_EQ(definition("Ventrix").program, same);
    const ScopedVariable onlyOther("PATH", dir / "other");
    EXPECT_THAT([&] { definition("Ventrix"); }, throwsWith("unable to locate mpiexec for Open MPI ( library"));
}

TEST_F(Launch, AnInstallationIsCheckedAndPutOnThePath)
{
    const std::string launcher = program("intel/bin/MPIEXEC"), library = dir / "intel/bin/release/libimpi.so";
    const ScopedVariable root("I_MPI_ROOT", dir / "intel"), configure("KV_ORVIX_MPI_ENV_CONFIG", "1");
    const auto install = [&](const std::string& version) {
        fs::remove(library);
        writeFile(library + version, "");
        if (!version.empty())
            fs::create_symlink(library + version, library);
    };
    install("");
    EXPECT_THAT([&] { definition("Ventrix_impi"); }, throwsWith("Unable to locate libimpi.so of Intel MPI"));
    install(".2019.7");
    EXPECT_THAT([&] { definition("Ventrix_impi"); }, throwsWith("version 2019.7.0.0 is not supported"));
    {
        const ScopedVariable unchecked("KV_ORVIX_MPI_NO_VERS_CHECK", "");
        EXPECT_EQ(definition("Ventrix_impi").program, launcher);
    }
    {
        const ScopedVariable byDefault("KV_ORVIX_MPI_USE_DEFAULT", "");
        EXPECT_EQ(definition("Ventrix_impi").program, "mpiexec");
    }
    install(".2021");
    const ProcessDefinition launch = definition("Ventrix_impi");
    EXPECT_EQ(launch.program, launcher);
    EXPECT_THAT(launch.environment.variables.at("PATH"),
                AllOf(StartsWith(dir / "intel/libfabric/bin/utils:"),
                      EndsWith(dir / "intel/bin:" + FileSystem::getEnvironmentVariable("PATH"))));
}

/// "none", or the cores that the launcher binds the ranks to, one a rank.
std::string binding(const ProcessDefinition& launch)
{
    const std::vector<std::string>& words = launch.arguments;
    const auto bind = std::ranges::find(words, "--bind-to");
    if (bind == words.end() || bind + 1 == words.end())
        return "no binding";
    if (bind[1] == "none")
        return std::ranges::count(words, "--cpu-set") == 0 && !launch.cores ? "none" : "none, and cores";
    const auto set = std::ranges::find(words, "--cpu-set");
    if (bind[1] != "cpu-list:ordered" || set == words.end() || set + 1 == words.end() || !launch.cores ||
        launch.cores->list() != set[1])
        return "another binding";
    return set[1];
}

TEST_F(Launch, OnOneComputerEachRankRunsOnACoreThatNoOtherJobHolds)
{
    const std::vector<int> allowed = allowedCores();
    if (allowed.size() < 4)
        GTEST_SKIP() << "Needs four cores";
    const ScopedAffinity four(std::span<const int>(allowed).first(4));
    const auto cores = [&](std::initializer_list<int> which) {
        std::string text;
        for (const int index : which)
            text += (text.empty() ? "" : ",") + std::to_string(allowed[index]);
        return text;
    };

    std::optional<ProcessDefinition> first = definition("Ventrix", {}, 2);
    EXPECT_EQ(binding(*first), cores({0, 1}));
    EXPECT_THAT(first->arguments, Not(Contains("mpi_yield_when_idle"))) << "as many cores as ranks";
    // A core that another program holds is passed over, and so is one whose lock file is not a plain file: a link
    // planted in its place is not followed.
    const int held = open(CoreClaims::lockFile(dir.path(), allowed[2]).c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    fs::create_symlink(dir / "planted", CoreClaims::lockFile(dir.path(), allowed[3]));
    EXPECT_EQ(binding(definition("Ventrix", {}, 1)), "none");
    EXPECT_FALSE(fs::exists(dir / "planted"));
    fs::remove(CoreClaims::lockFile(dir.path(), allowed[3]));
    {
        const ProcessDefinition second = definition("Ventrix", {}, 1);
        EXPECT_EQ(binding(second), cores({3}));
        const ProcessDefinition copy = second; // the claim goes with the last copy
        EXPECT_EQ(binding(definition("Ventrix", {}, 1)), "none");
    }
    close(held);
    EXPECT_EQ(binding(definition("Ventrix", {}, 2)), cores({2, 3}));
    EXPECT_EQ(binding(definition("Ventrix", {}, 3)), "none"); // as many are not free
    first.reset();
    EXPECT_EQ(binding(definition("Ventrix", {}, 4)), cores({0, 1, 2, 3}));

    // Other computers place their own ranks. Any user argument at all leaves the placement to the user, as it does
    // the automatic affinity of the other launchers, and so does that affinity switched off.
    EXPECT_EQ(binding(definition("Ventrix", hosts, 2)), "none");
    for (const char* user : {"--bind-to core", "--map-by socket", "-np 2", "--cpu-set 0", "--mca btl self,vader",
                             "--report-bindings"}) {
        const ScopedVariable arguments("KV_ORVIX_MPI_ARGS", user);
        const ProcessDefinition launch = definition("Ventrix", {}, 2);
        EXPECT_FALSE(launch.cores) << user;
        EXPECT_EQ(std::ranges::count(launch.arguments, "--cpu-set"), std::string_view(user).starts_with("--cpu"))
            << user;
    }
    for (const auto& [autoAffinity, bound] : {std::pair{"0", false}, {"1", true}}) {
        const ScopedVariable affinity("KV_ORVIX_MPI_MICROSOFT_AUTO_AFFINITY", autoAffinity);
        EXPECT_EQ(binding(definition("Ventrix", {}, 2)), bound ? cores({0, 1}) : "none") << autoAffinity;
    }
}

/// Acts as another account until the end of the scope: its files' rights apply, not root's.
class ScopedIdentity {
public:
    explicit ScopedIdentity(const TestAccount& account)
    {
        if (setegid(account.gid) != 0 || seteuid(account.uid) != 0)
            throw std::runtime_error("Cannot act as " + account.name);
    }
    ~ScopedIdentity()
    {
        [[maybe_unused]] const int user = seteuid(0), group = setegid(0);
    }
    ScopedIdentity(const ScopedIdentity&) = delete;
    ScopedIdentity& operator=(const ScopedIdentity&) = delete;
};

TEST_F(Launch, AnotherAccountsLockFilesNeitherMisleadNorStopTheClaims)
{
    const std::vector<int> allowed = allowedCores();
    if (allowed.size() < 6)
        GTEST_SKIP() << "Needs six cores";
    const TestAccount intruder("orvixclaimintruder"), owner("orvixclaimowner");
    if (!intruder.why.empty() || !owner.why.empty())
        GTEST_SKIP() << intruder.why << owner.why;
    const ScopedAffinity sixCores(std::span<const int>(allowed).first(6));
    // A folder that every account may write to, as the temporary folder is.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string shared = dir / "shared", ownersFile = dir / "owners", ownersText = "the owner's own\n";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    writeFile(ownersFile, ownersText);
    ASSERT_EQ(chown(ownersFile.c_str(), owner.uid, owner.gid), 0);
    const auto lock = [&](int index) { return CoreClaims::lockFile(shared, allowed[index]); };

    // Before the owner's runner: a file that only the intruder may read, a link to the owner's file, a pipe, and a
    // file that the intruder holds locked for as long as it runs.
    for (const std::vector<std::string>& command : {Words{"sh", "-c", "umask 077 && : > \"$0\"", lock(0)},
                                                    Words{"ln", "-s", ownersFile, lock(1)}, Words{"mkfifo", lock(2)}})
        ASSERT_EQ(run(intruder.as(command)).exitCode, 0) << command[0];
    Process holder(intruder.as({"sh", "-c", "exec 9>>\"$0\" && flock -n 9 && exec sleep 600", lock(3)}));
    ASSERT_TRUE(waitUntil([&] {
        const int file = open(lock(3).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool held = file >= 0 && flock(file, LOCK_EX | LOCK_NB) != 0;
        if (file >= 0)
            close(file);
        return held || holder.hasEnded();
    }));
    ASSERT_FALSE(holder.hasEnded()) << holder.output();

    std::shared_ptr<const CoreClaims> two, six;
    {
        const ScopedIdentity asOwner(owner);
        // Whatever the runner's mask, nobody else may write to its files.
        const mode_t mask = umask(0);
        // A claim that waits on a pipe or a lock would never end: it is given a minute, and then a writer.
        auto claiming = std::async(std::launch::async, [&] {
            two = CoreClaims::claim(2, shared);
            six = CoreClaims::claim(6, shared);
        });
        if (claiming.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            ADD_FAILURE() << "The claim waits";
            holder.signal(SIGKILL);
            if (const int pipe = open(lock(2).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); pipe >= 0)
                close(pipe);
        }
        claiming.get();
        umask(mask);
    }
    ASSERT_TRUE(two);
    EXPECT_EQ(two->cores(), (std::vector<int>{allowed[4], allowed[5]}));
    EXPECT_FALSE(six); // too few are free: the ranks run unbound

    // The link was not followed: the owner's file is as it was, and no lock is held on it.
    EXPECT_EQ(readFile(ownersFile), ownersText);
    const int owners = open(ownersFile.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(owners, LOCK_EX | LOCK_NB), 0);
    close(owners);
    EXPECT_TRUE(fs::is_symlink(lock(1)));

    // The files that the owner's runner made are its own, empty, and writable by no one else.
    for (const int index : {4, 5}) {
        struct stat status {};
        ASSERT_EQ(lstat(lock(index).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, owner.uid);
        EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), 0u) << std::oct << status.st_mode;
        EXPECT_EQ(status.st_size, 0);
    }
    two.reset();
    holder.signal(SIGKILL);
    holder.wait();
}

TEST_F(Launch, TheRanksRunOnTheCoresThatTheyWereGivenOneARank)
{
    const std::vector<int> allowed = allowedCores();
    if (allowed.size() < 3)
        GTEST_SKIP() << "Needs three cores";
    const std::string solver =
        program("Ventrix", "grep Cpus_allowed_list: /proc/self/status > \"$0.$OMPI_COMM_WORLD_RANK\"\n");
    const ProcessDefinition launch = createSolverProcessDefinition({3, {}, solver}, "input");
    ASSERT_TRUE(launch.cores);
    std::vector<std::unique_ptr<ScopedVariable>> environment;
    for (const auto& [name, value] : launch.environment.variables)
        environment.push_back(std::make_unique<ScopedVariable>(name, value));
    std::vector<std::string> command{launch.program};
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    const ProcessResult result = run(command);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (int rank = 0; rank < 3; ++rank)
        EXPECT_EQ(readFile(solver + '.' + std::to_string(rank)),
                  "Cpus_allowed_list:\t" + std::to_string(launch.cores->cores()[rank]) + '\n')
            << rank;
}

TEST(SplitCommandLine, KnowsQuotesAndCarets)
{
    const std::pair<const char*, Words> cases[] = {{"", {}},
                                                   {" a  b ", {"a", "", "b", ""}},
                                                   {"-x \"a b\"c", {"-x", "a bc"}},
                                                   {"^\"a b^ c^^ d^", {"\"a", "b c^", "d"}}};
    for (const auto& [text, words] : cases)
        EXPECT_EQ(splitCommandLine(text), words) << text;
}

} // namespace

/// The watch of the ranks reads each one's stat file under /proc. A rank that the launcher reaps after the list of its
/// children was read leaves a file whose read fails, which threw from the file's buffer and ended the whole solve; a
/// directory's read fails alike. Such a process is gone, and one that is there has its state.
TEST(RankWatch, AProcessWhoseStatFileFailsToReadIsGone)
{
    const Support::TempDir folder;
    EXPECT_EQ(CFDSolveJob::processStateFrom(folder.path()).first, 'X');
    EXPECT_EQ(CFDSolveJob::processStateFrom(folder / "absent").first, 'X');
    EXPECT_EQ(CFDSolveJob::processStateFrom("/proc/self/stat").first, 'R');
}
