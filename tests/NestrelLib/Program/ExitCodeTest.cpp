#include "HPCServices/SettingsFile.h"
#include "NestrelProgram.h"
#include "SolveJob/Launch/CoreClaims.h"
#include "Support/SmallDisk.h"

#include <csignal>
#include <fstream>
#include <list>

#include <sched.h>
#include <sys/mount.h>

namespace {

using namespace Support;
using namespace std::string_literals;
using testing::Not;
namespace fs = std::filesystem;

class ExitCodes : public NestrelProgram {
protected:
    /// The code is in the exit-code file too, and the output says why.
    void expectFailure(int code, const std::string& reason, Arguments arguments) const
    {
        SCOPED_TRACE(reason);
        const std::string output = expectExit(code, arguments + Arguments{"-exitCodeFile"});
        EXPECT_THAT(output, HasSubstr(reason));
        EXPECT_THAT(output, HasSubstr("Nestrel Completed with exit code " + std::to_string(code)));
        EXPECT_EQ(readFile(fs::path(arguments[1]).replace_extension(".exitCode")), std::to_string(code) + '\n');
    }

    /// Adds an entry to a copy of the archive, with another program's zip writer.
    void tamper(const std::string& copy, const std::string& name, const std::string& content, bool isLink = false) const
    {
        const char* script = R"(
import sys, zipfile
source, copy, name, content, link = sys.argv[1:]
with zipfile.ZipFile(source) as old, zipfile.ZipFile(copy, "w") as new:
    for entry in old.namelist():
        if entry != name:
            new.writestr(entry, old.read(entry))
    info = zipfile.ZipInfo(name)
    info.external_attr = (0o120777 if link else 0o100644) << 16
    new.writestr(info, content)
    if link:
        new.writestr(name + "/precious", "overwritten")
)";
        ASSERT_EQ(Support::run({pythonPath(), "-c", script, archive, copy, name, content, isLink ? "1" : ""}).exitCode,
                  0);
    }

    /// Every path below the folder, with the bytes of the files.
    static std::map<std::string, std::string> snapshot(const std::string& directory)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            files[entry.path()] = entry.is_regular_file() ? readFile(entry.path()) : "";
        return files;
    }
};

TEST_F(ExitCodes, OfACommandLineWithoutAModel)
{
    const std::tuple<Arguments, int, std::string> cases[] = {
        {{}, 113, "Exception : Invalid solver"},
        {{"-crashTest"}, 113, "Exception : Invalid solver"},
        {{"-model", model, "-vtl"}, 113, "Unknown argument -vtl"},
        {{"-model", ""}, 102, "Missing model file on command line."},
        {{"-machineInfoTest"}, 0, "Scheduler Nodes Count: "},
        {{"-help"}, 0, "  -model\n      Specify model to solve"},
        {{"-getEncryptionKey", path("key.pem")}, 0, "Nestrel Completed Successfully."},
        {{"-getEncryptionKey", path("missing/key.pem")}, 113, "Failed to write"},
    };
    for (const auto& [arguments, code, text] : cases)
        EXPECT_THAT(expectExit(code, arguments), HasSubstr(text));

    // A user's help leaves out the modes that other programs start Nestrel in; the whole list has them.
    const std::string common = expectExit(0, {"-help"}), all = expectExit(0, {"-helpAll"});
    for (const char* internal : {"-SIG", "-cfdSolveUnencrypted", "-crashTest", "-getEncryptionKey", "-cfdSolve\n"}) {
        EXPECT_THAT(common, Not(HasSubstr(std::string("  ") + internal))) << internal;
        EXPECT_THAT(all, HasSubstr(std::string("  ") + internal)) << internal;
    }
    EXPECT_THAT(common, HasSubstr("  -xmlModel\n"));

    EXPECT_EQ(namesIn(folder), (Names{"duct.xml", "key.pem"}));
    EXPECT_THAT(readFile(path("key.pem")), testing::StartsWith("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_EQ(readFile(path("key.pem")).size(), 451u);
}

TEST_F(ExitCodes, NameTheReleaseUnlessTesting)
{
    const ScopedVariable server("KV_ORVIXSOLVERSERVERNAME", "server"), job("KV_ORVIXSOLVERSERVERJOB", "job42");
    EXPECT_THAT(expectExit(0, {"-machineInfoTest"}), HasSubstr("Nestrel Release: "));
    EXPECT_THAT(expectExit(0, {"-machineInfoTest", "-testing"}), Not(HasSubstr("Nestrel Release")));
    EXPECT_THAT(expectExit(113, {}), Not(HasSubstr("Nestrel Release")));
}

TEST_F(ExitCodes, OfAModelThatCannotBeReadWhichStaysAsItWas)
{
    writeFile(path("corrupt.zip"), "PK, and no more");
    writeFile(path("corrupt/mine"), "not the run's");
    writeFile(path("broken.xml"), "<Room_Project><Room>");
    writeFile(path("blocked.xml"), readFile(model));
    writeFile(path("blocked"), "a file where the working folder would be");
    // An exported version whose settings file, which names its store, did not come with it.
    writeFile(path("lone.modelversion"), readFile(model));
    const auto before = snapshot(folder);

    expectFailure(102, "Model file does not exist.", {"-model", path("missing.xml")});
    EXPECT_THAT(expectExit(102, {"-model", path("missing.xml")}), HasSubstr("Error: Failed to prepare Model\n"));
    expectFailure(102, "XML file does not exist.", {"-xmlModel", path("missing.xml")});
    expectFailure(102, "Zip File Failure : ", {"-model", path("corrupt.zip")});
    expectFailure(102, "ModelVersion File Failure : ", {"-model", model, "-settingsFile", path("missing.settings")});
    expectFailure(102, "Settings File Failure : ", {"-model", model, "-settingsFile", path("broken.xml")});
    expectFailure(102, "Missing settings file.", {"-model", path("lone.modelversion")});
    expectFailure(102, "Failed to copy the XML file", {"-xmlModel", path("blocked.xml")});
    expectFailure(106, "Failed to load Model File. ", {"-model", path("broken.xml")});
    expectFailure(113, "Iterashuns", {"-model", model, "-solutionControlModifications", "Iterashuns=5"});

    auto after = snapshot(folder);
    std::erase_if(after, [](const auto& file) { return file.first.ends_with(".exitCode"); });
    EXPECT_EQ(after, before);

    expectFailure(106, "Specified Template: Nonesuch, was not found.", {"-xmlModel", model, "-template", "Nonesuch"});

    // A host's file is solved as it was written: one of older data definitions would be updated, so it is refused.
    std::string older = readFile(model);
    older.replace(older.find("<Room_Project "), 14, "<Room_Project version=\"0.5\" ");
    writeFile(path("older.xml"), older);
    expectFailure(106, "Failed to load Model File. File is from an older version of the software than",
                  {"-xmlModel", path("older.xml"), "-noZip"});
    EXPECT_EQ(readFile(path("older.xml")), older);
}

TEST_F(ExitCodes, OfAnArchiveThatLostItsSettingsFile)
{
    makeArchive();
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as old, zipfile.ZipFile(sys.argv[2], "w") as new:
    for entry in old.namelist():
        if not entry.endswith(".settings"):
            new.writestr(entry, old.read(entry))
)";
    ASSERT_EQ(Support::run({pythonPath(), "-c", script, archive, path("bare.zip")}).exitCode, 0);
    const std::string packed = readFile(path("bare.zip"));

    expectFailure(102, "Missing settings file from zip archive.", {"-model", path("bare.zip")});
    EXPECT_EQ(readFile(path("bare.zip")), packed);
    EXPECT_FALSE(fs::exists(path("bare")));
}

/// A relative path in an archive's settings is one in its working folder.
TEST_F(ExitCodes, OfGridRulesThatTheArchiveNamesButLacks)
{
    makeArchive();
    const char* script = R"(
import json, sys, zipfile
source, copy = sys.argv[1:]
with zipfile.ZipFile(source) as old, zipfile.ZipFile(copy, "w") as new:
    for entry in old.namelist():
        data = old.read(entry)
        if entry.endswith(".settings"):
            settings = json.loads(data)
            settings["gridRulesFile"] = "rules/grid.csv"
            data = json.dumps(settings)
        new.writestr(entry, data)
)";
    ASSERT_EQ(Support::run({pythonPath(), "-c", script, archive, path("rules.zip")}).exitCode, 0);
    EXPECT_THAT(expectExit(113, {"-model", path("rules.zip")}),
                HasSubstr("Error: " + path("rules/rules/grid.csv") + ": the file cannot be read"));
}

TEST_F(ExitCodes, OfAModellingErrorWhichTheModelRecords)
{
    editModel("Name=\"Outlet\"", "Name=\"Outlet\" Flow_Rate=\"-0.05\"");

    expectFailure(113, "Critical", {"-model", model});

    EXPECT_EQ(record(model, "Solve Status"), "Not Solved");
    EXPECT_NE(record(model, "Verification Errors"), "");
}

TEST_F(ExitCodes, OfASolutionTypeThatTheSettingsFileAsksForInVain)
{
    using EntityModel::ProjectFlags;
    const std::pair<ProjectFlags, const char*> cases[] = {
        {ProjectFlags::Equipment, "Unsupported Solution Type and application combination"},
        {ProjectFlags::Room, "does not make solutions of the type"}};
    for (const auto& [application, reason] : cases) {
        HPCServices::SettingsFile{.applicationType = application, .solutionType = Ventrix::SolutionType::UnderFloor}
            .write(path("duct.settings"));
        expectFailure(113, reason, {"-model", model});
    }
}

TEST_F(ExitCodes, OfAFailedSolverWhoseArchiveIsStillPacked)
{
    makeArchive();
    const ScopedVariable failure("KV_ORVIX_FAILSOLVER", "0");

    expectFailure(113, "CFDSolution Failed", {"-model", archive});

    EXPECT_THAT(record(archive, "Log"), HasSubstr("CFDSolution Failed"));
    EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "duct.exitCode"}));
}

TEST_F(ExitCodes, OfADivergedSolveWhichTakesTheEarlierResultsAway)
{
    expectExit(0, {"-model", model});

    expectFailure(104, "Divergent", {"-model", model, "-restart", "-solutionControlModifications", "Air.Density=1e30"});

    EXPECT_EQ(record(model, "Solve Status"), "Diverged");
    EXPECT_ANY_THROW(riseIn(model));
}

TEST_F(ExitCodes, OfResultsThatCannotBeSaved)
{
    makeEndless();
    // During the solve a folder takes the file's place.
    const auto obstruct = [&](const std::string& file) {
        Process solve(command(Arguments{"-model", file, "-exitCodeFile"} + endless));
        EXPECT_TRUE(solve.waitForOutput("Iteration=  2")) << solve.output();
        fs::rename(file, root / "original");
        fs::create_directories(file + "/obstacle");
        solve.signal(SIGINT);
        const ProcessResult result = solve.wait();
        EXPECT_EQ(readFile(path("duct.exitCode")), std::to_string(result.exitCode) + '\n');
        fs::remove_all(file);
        fs::rename(root / "original", file);
        return result;
    };

    // A model file that was replaced is left to what replaced it, and the results go beside it.
    const ProcessResult unsaved = obstruct(model);
    EXPECT_EQ(unsaved.exitCode, 113);
    EXPECT_THAT(unsaved.output, HasSubstr("was replaced by another program during the run"));
    EXPECT_EQ(record(path("duct.solved.xml"), "Solve Status"), "Not Converged");

    // So is an archive, and its results are packed beside it.
    makeArchive();
    const ProcessResult unplaced = obstruct(archive);
    EXPECT_EQ(unplaced.exitCode, 113);
    EXPECT_THAT(unplaced.output, HasSubstr("was replaced by another program during the run"));
    EXPECT_EQ(record(path("duct.solved.zip"), "Solve Status"), "Not Converged");

    const std::string original = readFile(archive);
    fs::create_directories(archive + ".temp/obstacle");
    expectFailure(107, "Packing Failed : ", Arguments{"-model", archive} + continuing);
    EXPECT_TRUE(readFile(archive) == original);
    EXPECT_EQ(record(path("duct/Baseline.modelversion"), "Solve Status"), "Converged");
}

/// What is mounted in the working folder holds it: the results are packed, and the folder stays.
TEST_F(ExitCodes, OfAWorkingFolderThatCannotBeRemoved)
{
    makeEndless();
    makeArchive();
    Process solve(command(Arguments{"-model", archive, "-exitCodeFile"} + endless));
    ASSERT_TRUE(solve.waitForOutput("Iteration=  2")) << solve.output();
    const SmallDisk held(path("duct/held"));
    solve.signal(SIGINT);
    const ProcessResult result = solve.wait();
    umount2(path("duct.todelete/held").c_str(), MNT_DETACH);
    if (!held.isMounted())
        GTEST_SKIP() << "This process may not mount a file system.";

    EXPECT_EQ(result.exitCode, 108) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Cleaning Up working directory Failed : Failed to Remove All Files"));
    EXPECT_EQ(readFile(path("duct.exitCode")), "108\n");
    EXPECT_EQ(record(archive, "Solve Status"), "Not Converged");
    EXPECT_TRUE(fs::exists(path("duct.todelete/held")));
}

TEST_F(ExitCodes, OfHostileArchivesWhichTouchNothing)
{
    makeArchive();
    const std::string jobs = root / "jobs";
    for (const std::string& file : {path("precious"), path("CSVs/precious"), jobs + "/precious"})
        writeFile(file, "precious");
    tamper(path("up.zip"), "../precious", "overwritten");
    tamper(path("absolute.zip"), path("precious"), "overwritten");
    tamper(path("link.zip"), "out", jobs, true);
    tamper(path("name.zip"), "Baseline.settings", R"({"nestrelSettings": 1, "modelName": "../../precious"})");
    tamper(path("folder.zip"), "Baseline.settings", R"({"nestrelSettings": 1, "versionFolder": ".."})");
    for (const char* name : {".zip", "..zip", "...zip"})
        fs::copy_file(archive, path(name));
    const auto before = snapshot(jobs);

    const std::pair<Names, std::string> refusals[] = {{{"up.zip", "absolute.zip", "link.zip"}, "Cannot unpack"},
                                                      {{"name.zip", "folder.zip"}, "is not a plain name"},
                                                      {{".zip", "..zip", "...zip"}, "needs a name"}};
    for (const auto& [names, reason] : refusals)
        for (const std::string& name : names)
            EXPECT_THAT(expectExit(102, {"-model", path(name), "-noProgress"}), HasSubstr(reason));
    expectExit(102, {"-xmlModel", path("...zip")});

    EXPECT_TRUE(snapshot(jobs) == before) << testing::PrintToString(namesIn(folder));
}

TEST_F(ExitCodes, EveryLineCarriesThePrefixAndThenTheTime)
{
    const ScopedVariable prefix("KV_ORVIXNESTREL_PREPEND_ID", "node7");
    std::istringstream lines(expectExit(0, {"-mpiTest", "-PREPENDUTCTIME", "-delayedStart", "1"}));

    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line); texts.push_back(line))
        EXPECT_THAT(line, testing::MatchesRegex(R"(node7 > \[20[-0-9T:.]+Z\]: .+)"));
    EXPECT_THAT(texts, testing::Contains(testing::EndsWith("Sleeping 1ms")));
    EXPECT_THAT(texts, testing::Contains(testing::EndsWith("]: MPI Test Ranks : 2")));

    // Defined with no value, the switch still marks every line.
    const ScopedVariable empty("KV_ORVIXNESTREL_PREPEND_ID", "");
    std::istringstream unnamed(expectExit(113, {}));
    for (std::string line; std::getline(unnamed, line);)
        EXPECT_THAT(line, testing::StartsWith(" > "));
}

/// The solver's check of MPI on two ranks, started as a parallel solve starts it.
class MPITest : public ExitCodes {
protected:
    const ScopedVariable yields_{"OMPI_MCA_mpi_yield_when_idle", "1"}, noSearch_{"OMPI_MCA_pml", "ob1"};

    std::string script(const std::string& name, const std::string& body) const
    {
        writeFile(path(name), "#!/bin/sh\n" + body);
        fs::permissions(path(name), fs::perms::owner_all);
        return path(name);
    }

    /// The processes of that command line.
    static int countRunning(const std::string& command)
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc"))
            if (std::string line; std::getline(std::ifstream(entry.path() / "cmdline"), line) && line == command)
                ++count;
        return count;
    }
};

TEST_F(MPITest, PassesOnTheReportOfTheSolversRanks)
{
    const std::string output = expectExit(0, {"-mpiTest"});

    // Each rank on a core of its own, where two are free of other jobs (LaunchTest has the binding).
    EXPECT_THAT(output, testing::ContainsRegex(" -np 2 --oversubscribe (--cpu-set \"[0-9]+,[0-9]+\" --bind-to "
                                               "cpu-list:ordered|--bind-to none) "));
    EXPECT_THAT(output, HasSubstr("/Ventrix -mpiTest\nMPI Test Ranks : 2\nMPI Test Sum : 3, expected 3\n"
                                  "Open MPI version : "));
    EXPECT_THAT(output,
                testing::ContainsRegex("\nMPI DLL Library : Open MPI v[0-9.]+.*\nNestrel Completed Successfully."));
}

TEST_F(MPITest, ThatFailsSaysWhatFailed)
{
    // A search path on which Nestrel is found, and no launcher.
    fs::create_directories(root / "bin");
    fs::create_symlink("/usr/bin/env", root / "bin/env");
    const std::string noLauncher = root / "bin", solver = "KV_VELTRANE_EXE_SOLVER";
    const struct {
        std::vector<std::pair<std::string, std::string>> settings;
        std::vector<std::string> texts;
    } cases[] = {
        {{{solver, path("missing")}}, {"Exception : Error : Unable to locate solver ('" + path("missing")}},
        {{{"PATH", noLauncher}}, {"Exception : Error : MPI failure - unable to locate mpiexec for Open MPI"}},
        {{{"PATH", noLauncher}, {"KV_ORVIX_MPI_USE_DEFAULT", "1"}},
         {"Exception : MPI test: failed to start mpiexec : "}},
        {{{solver, script("failing", "echo 'rank lost' >&2\nexit 3\n")}},
         {"\nrank lost\n", "mpiexec failed with exit code 3\n"}},
        {{{"KV_ORVIX_MPI_ARGS", "-np 1"}}, {"Exception : MPI test: the number of ranks is 1 instead of 2\n"}},
        {{{solver, script("miscounting", "echo 'MPI Test Ranks : 2'\necho 'MPI Test Sum : 4, expected 4'\n")}},
         {"Exception : MPI test: the sum over the ranks is 4, expected 3\n"}},
    };
    for (const auto& [settings, texts] : cases) {
        SCOPED_TRACE(texts.back());
        std::list<ScopedVariable> variables;
        for (const auto& [name, value] : settings)
            variables.emplace_back(name, value);
        const std::string output = expectExit(113, {"-mpiTest"});
        for (const std::string& text : texts)
            EXPECT_THAT(output, HasSubstr(text));
        EXPECT_THAT(output, HasSubstr("Nestrel Completed with exit code 113."));
    }
}

/// Ranks that never end are stopped at the time limit, or at once by Ctrl-C, which does not reach them by itself.
TEST_F(MPITest, ThatHangsIsStoppedAtItsTimeLimitOrOnCtrlC)
{
    const std::string seconds = std::to_string(100000 + getpid()), ranks = "sleep"s + '\0' + seconds + '\0';
    const ScopedVariable hangs("KV_VELTRANE_EXE_SOLVER", script("hangs", "exec sleep " + seconds + "\n"));
    const struct {
        std::string scale;
        bool interrupted;
        std::string text;
    } cases[] = {
        {"0.1", false, "Exception : MPI test: the solver's 2 ranks did not end within 12 s, and were stopped\n"},
        {"1", true, "Exception : MPI test: cancelled\n"},
    };
    for (const auto& [scale, interrupted, text] : cases) {
        SCOPED_TRACE(text);
        const ScopedVariable waits("KV_ORVIX_NESTREL_WAIT_SCALE", scale);
        Process test(command({"-mpiTest"}));
        EXPECT_TRUE(waitUntil([&] { return test.hasEnded() || countRunning(ranks) == 2; })) << test.output();
        EXPECT_FALSE(test.hasEnded());
        if (interrupted)
            test.signal(SIGINT);
        const ProcessResult result = test.wait();
        EXPECT_EQ(result.exitCode, 113);
        EXPECT_THAT(result.output, HasSubstr(text));
        EXPECT_TRUE(waitUntil([&] { return countRunning(ranks) == 0; }));
    }
}

TEST_F(MPITest, HoldsTheRanksCoresWhileTheyRunAndFreesThemWhenTheRunnerIsKilled)
{
    using Utilities::ProcessHelpers::CoreClaims;
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE && cores.size() < 4; ++core)
        if (CPU_ISSET(core, &before))
            cores.push_back(core);
    if (cores.size() < 4)
        GTEST_SKIP() << "Needs four cores";
    // The runner and this test share four cores, and lock files of their own.
    cpu_set_t four;
    CPU_ZERO(&four);
    for (const int core : cores)
        CPU_SET(core, &four);
    ASSERT_EQ(sched_setaffinity(0, sizeof four, &four), 0);
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> restore(
        &before, [](cpu_set_t* set) { sched_setaffinity(0, sizeof *set, set); });
    const std::string locks = root / "locks";
    fs::create_directory(locks);
    const ScopedVariable folder("TMPDIR", locks);

    // Ranks that end with their launcher, as the solver's do.
    const ScopedVariable solver(
        "KV_VELTRANE_EXE_SOLVER",
        script("placed", "grep Cpus_allowed_list: /proc/self/status > \"$0.$OMPI_COMM_WORLD_RANK\"\n"
                         "while kill -0 $PPID 2>/dev/null; do sleep 0.2; done\n"));
    const std::string ranks = "/bin/sh"s + '\0' + path("placed") + '\0' + "-mpiTest" + '\0';
    Process runner(command({"-mpiTest"}));
    ASSERT_TRUE(waitUntil([&] { return runner.hasEnded() || countRunning(ranks) == 2; })) << runner.output();
    ASSERT_FALSE(runner.hasEnded()) << runner.output();
    const auto placed = [&](int rank) {
        const std::string file = path("placed." + std::to_string(rank));
        return fs::exists(file) && readFile(file).ends_with('\n');
    };
    ASSERT_TRUE(waitUntil([&] { return placed(0) && placed(1); }));
    for (int rank = 0; rank < 2; ++rank)
        EXPECT_EQ(readFile(path("placed." + std::to_string(rank))),
                  "Cpus_allowed_list:\t" + std::to_string(cores[rank]) + '\n')
            << rank;

    // A second job meanwhile gets the other cores, and no more.
    {
        const auto second = CoreClaims::claim(2, locks);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->cores(), (std::vector<int>{cores[2], cores[3]}));
        EXPECT_FALSE(CoreClaims::claim(1, locks));
    }
    runner.signal(SIGKILL);
    runner.wait();
    EXPECT_TRUE(waitUntil([&] { return countRunning(ranks) == 0; }));
    const auto all = CoreClaims::claim(4, locks);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->cores(), cores);
}

} // namespace
