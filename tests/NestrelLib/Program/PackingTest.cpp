#include "NestrelProgram.h"
#include "Support/KilledAtCall.h"
#include "Support/SmallDisk.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// An archive whose run solved, and then did not pack its results into it: the next run takes them from the working
/// folder, as long as the archive is the one that they were solved from.
class Packing : public NestrelProgram {
protected:
    void SetUp() override
    {
        NestrelProgram::SetUp();
        makeArchive();
    }

    /// Incompressible bytes beside the model version, which the pack takes along: it lasts long enough to be killed,
    /// and needs more room than the solve.
    void addBallast(int megabytes = 40) const
    {
        const ProcessResult result = Support::run({pythonPath(), "-c", R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'a') as archive:
    archive.writestr('ballast.bin', os.urandom(int(sys.argv[2]) * 1024 * 1024))
)",
                                                   archive, std::to_string(megabytes)});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    /// Kills the run while the zip library writes the archive's replacement, which it does aside.
    void killWhilePacking() const
    {
        Process run(command({"-model", archive}));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!run.hasEnded() && std::chrono::steady_clock::now() < end && zipLeftovers().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(zipLeftovers().empty()) << "the run packed nothing aside:\n" << run.output();
        run.signal(SIGKILL);
        run.wait();
        ASSERT_TRUE(fs::exists(path("duct/Baseline.modelversion")));
    }

    /// "duct.zip.temp.XXXXXX"
    Names zipLeftovers() const
    {
        Names found;
        for (const std::string& name : namesIn(folder))
            if (name.starts_with("duct.zip.temp.") && name.size() == 20)
                found.insert(name);
        return found;
    }

    /// The run goes on from the results of the one before, and packs them; nothing else is left beside the archive.
    void expectGoesOnAndPacks(const Names& besides = {"duct.zip", "ductCSVs"}) const
    {
        const std::string output = expectExit(0, {"-model", archive});
        EXPECT_THAT(output, HasSubstr("holds the results of an earlier run of " + archive +
                                      ", which were not packed into it: this run goes on from them"));
        EXPECT_THAT(output, Not(HasSubstr("Removing existing files in working folder\n")));
        EXPECT_THAT(output, Not(HasSubstr("Iteration=  1\n")));
        EXPECT_EQ(namesIn(folder), besides);
        EXPECT_EQ(printed({"unzip", "-tqq", archive}), "");
        EXPECT_EQ(record(archive, "Solve Status"), "Converged");
        EXPECT_NEAR(riseIn(archive), knownRise, 0.01 * knownRise);
    }

    static std::string printed(const Arguments& words)
    {
        const ProcessResult result = Support::run(words);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }
};

TEST_F(Packing, AKillWhileItPacksLeavesTheResultsToTheNextRunAndNothingBesideTheArchive)
{
    addBallast();
    const std::string sent = readFile(archive);
    killWhilePacking();
    EXPECT_EQ(readFile(archive), sent);
    EXPECT_TRUE(fs::exists(path("duct.topack")));
    // The lock files of the killed run, which no one holds now, go too.
    expectGoesOnAndPacks();
}

/// Killed once its solver has ended, while the results are taken into the model and saved, before the pack begins: the
/// next run goes on from the solve in the working folder, as after a kill during the pack, and solves none of it again.
/// Without the record it unpacks the archive afresh, and solves it from its start.
TEST_F(Packing, AKillAfterTheSolveBeforeThePackLeavesTheSolveToTheNextRun)
{
    // A finer grid, whose results take long enough to be caught before the pack.
    fs::remove(archive);
    writeFile(model, readFile(sourcePath("examples/heated-duct.xml")));
    editModel("0.05 m", "0.02 m");
    // Also a version as the store hands it out: its model file at the archive's top.
    const std::string handedOut = root / "handed-out.zip";
    const ProcessResult zipped = Support::run({pythonPath(), "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    archive.write(sys.argv[2], 'duct.xml')
)",
                                               handedOut, model});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    makeArchive();
    for (const auto& [kind, sent] : {std::pair(std::string("a model version"), readFile(archive)),
                                     std::pair(std::string("a model file at its top"), readFile(handedOut))})
        for (const bool recordKept : {true, false}) {
            SCOPED_TRACE(kind + (recordKept ? ", with its record" : ", its record deleted"));
            writeFile(archive, sent);
            Process run(command({"-model", archive}));
            ASSERT_TRUE(run.waitForOutput("Updating model from CFD solution...")) << run.output();
            run.signal(SIGKILL);
            const std::string output = run.wait().output;
            ASSERT_THAT(output, Not(HasSubstr("Cleaning Up"))) << "killed too late";
            ASSERT_EQ(zipLeftovers(), Names()) << "killed while it packed";
            EXPECT_EQ(readFile(archive), sent);
            ASSERT_TRUE(fs::exists(path("duct.topack")));
            if (recordKept) {
                expectGoesOnAndPacks();
                continue;
            }
            fs::remove(path("duct.topack"));
            const std::string afresh = expectExit(0, {"-model", archive});
            EXPECT_THAT(afresh, HasSubstr("Removing existing files in working folder\n"));
            EXPECT_THAT(afresh, HasSubstr("Iteration=  1\n"));
            EXPECT_EQ(record(archive, "Solve Status"), "Converged");
            EXPECT_NEAR(riseIn(archive), knownRise, 0.01 * knownRise);
            EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "ductCSVs"}));
        }
}

TEST_F(Packing, ResultsOfAnArchiveThatWasReplacedSinceAreNotTaken)
{
    addBallast();
    killWhilePacking();
    // As a program that sends the model to solve again writes it: with an edit.
    fs::remove(archive);
    writeFile(model, readFile(sourcePath("examples/heated-duct.xml")));
    editModel("Heat_Dissipated=\"1 kW\"", "Heat_Dissipated=\"2 kW\"");
    makeArchive();

    const std::string output = expectExit(0, {"-model", archive});
    EXPECT_THAT(output, HasSubstr("Removing existing files in working folder\n"));
    EXPECT_THAT(output, HasSubstr("Iteration=  1\n"));
    EXPECT_NEAR(riseIn(archive), 2 * knownRise, 0.01 * 2 * knownRise);
    EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "ductCSVs"}));
}

/// A disk that fills at any write of the run: the unpack, its record, the solve, the model's save, the pack. The
/// archive stays as it was, and the next run, with room on the disk, ends with the results: from those in the working
/// folder after 107, "the results are in the working folder", and from the archive anew after any failure before the
/// solver ended.
TEST_F(Packing, ADiskThatFillsAtAnyWriteKeepsTheArchiveAndTheNextRunEndsWithTheResults)
{
    const SmallDisk disk(root / "disk");
    if (!disk.isMounted())
        GTEST_SKIP() << "This process may not mount a file system.";
    // A model whose save needs room enough to fill the disk at: a name of 300,000 bytes, saved with the results.
    fs::remove(archive);
    writeFile(model, readFile(sourcePath("examples/heated-duct.xml")));
    editModel("<Room ", "<Material Name='" + std::string(300'000, 'x') + "'/><Room ");
    makeArchive();
    addBallast(1);
    const std::string sent = readFile(archive);
    const std::string jobs = root / "disk/jobs";
    const std::string onDisk = jobs + "/duct.zip";
    int packingFailures = 0, saveFailures = 0, otherFailures = 0;
    for (std::uintmax_t room = 0;; room += 64'000) {
        ASSERT_LT(room, 8'000'000u) << "No run succeeded.";
        fs::remove_all(jobs);
        fs::remove(root / "disk/filler");
        fs::create_directories(jobs);
        writeFile(onDisk, sent);
        disk.leave(room);
        const ProcessResult result = Support::run(command({"-model", onDisk, "-noCSVProgress"}));
        SCOPED_TRACE("with " + std::to_string(room) + " bytes:\n" + result.output);
        if (result.exitCode == 0)
            break;
        EXPECT_EQ(readFile(onDisk), sent);
        if (result.exitCode == 107) {
            ++packingFailures;
            EXPECT_THAT(result.output, HasSubstr("Packing Failed : "));
            EXPECT_THAT(result.output, HasSubstr("No space left on device"));
        } else if (result.output.find("Failed to save Model") != std::string::npos) {
            ++saveFailures;
        } else {
            ++otherFailures;
        }

        fs::remove(root / "disk/filler");
        const ProcessResult next = Support::run(command({"-model", onDisk, "-noCSVProgress"}));
        SCOPED_TRACE("the next run:\n" + next.output);
        EXPECT_EQ(next.exitCode, 0);
        const bool goesOn = next.output.find("this run goes on from them") != std::string::npos;
        // Once the solver has ended, at the results, the model's save or the pack, nothing is solved again.
        if (result.output.find("Updating model from CFD solution") != std::string::npos) {
            EXPECT_TRUE(goesOn);
        }
        EXPECT_EQ(next.output.find("Iteration=  1\n") == std::string::npos, goesOn);
        EXPECT_EQ(namesIn(jobs), Names{"duct.zip"});
        EXPECT_EQ(printed({"unzip", "-tqq", onDisk}), "");
        EXPECT_EQ(record(onDisk, "Solve Status"), "Converged");
        EXPECT_NEAR(riseIn(onDisk), knownRise, 0.01 * knownRise);
    }
    EXPECT_GT(packingFailures, 0);
    EXPECT_GT(saveFailures, 0);
    EXPECT_GT(otherFailures, 0);
}

/// Killed at any moment of its run, an archive is as it was or holds the run's results whole, and the next run ends
/// with the results: unpacked afresh before the solver ended, gone on from after.
TEST_F(Packing, AKillAtAnyMomentLeavesTheArchiveWholeAndTheNextRunEndsWithTheResults)
{
    addBallast(4);
    const std::string sent = readFile(archive);
    const auto start = std::chrono::steady_clock::now();
    expectExit(0, {"-model", archive, "-noCSVProgress"});
    const auto whole = std::chrono::steady_clock::now() - start;
    constexpr int moments = 12;
    for (int moment = 1; moment <= moments; ++moment) {
        const auto delay = whole * moment / (moments + 1);
        SCOPED_TRACE("killed after " + std::to_string(std::chrono::duration<double>(delay).count()) + " s");
        writeFile(archive, sent);
        Process run(command({"-model", archive, "-noCSVProgress"}));
        std::this_thread::sleep_for(delay);
        run.signal(SIGKILL);
        const ProcessResult killed = run.wait();
        const bool packed = readFile(archive) != sent;
        if (packed) {
            EXPECT_EQ(printed({"unzip", "-tqq", archive}), "");
            EXPECT_EQ(record(archive, "Solve Status"), "Converged");
        }
        const ProcessResult next = Support::run(command({"-model", archive, "-noCSVProgress"}));
        SCOPED_TRACE("the kill's output:\n" + killed.output + "\nthe next run:\n" + next.output);
        EXPECT_EQ(next.exitCode, 0);
        const bool goesOn = next.output.find("this run goes on from them") != std::string::npos;
        // Once the solver has ended, nothing is solved again.
        if (killed.output.find("Updating model from CFD solution") != std::string::npos && !packed) {
            EXPECT_TRUE(goesOn);
        }
        // An archive that holds the results is solved on from them; one as it was sent, from its start.
        EXPECT_EQ(next.output.find("Iteration=  1\n") == std::string::npos, goesOn || packed);
        EXPECT_EQ(namesIn(folder), Names{"duct.zip"});
        EXPECT_EQ(printed({"unzip", "-tqq", archive}), "");
        EXPECT_EQ(record(archive, "Solve Status"), "Converged");
        EXPECT_NEAR(riseIn(archive), knownRise, 0.01 * knownRise);
    }
}

/// Killed by the system tracer on entry to each rename from the solver's final save to the first of the timings after
/// it, before the record says "packing", for an archive of a model version as for one with its model file at its top:
/// once the save's record has taken its place, the solver has ended, and the next run goes on from its results, whose
/// renames it finishes; killed at that record's rename, the solver had not ended, and the next run unpacks afresh.
TEST_F(Packing, AKillAtAnyRenameOfTheSolversFinalSaveLeavesTheSolveToTheNextRun)
{
    writeFile(model, readFile(sourcePath("examples/heated-duct.xml")));
    const std::string handedOut = root / "handed-out.zip";
    const ProcessResult zipped = Support::run({pythonPath(), "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    archive.write(sys.argv[2], 'duct.xml')
)",
                                               handedOut, model});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    fs::remove(model);
    const Arguments solve = command({"-model", archive, "-noCSVProgress"});
    for (const auto& [kind, sent] : {std::pair(std::string("a model version"), readFile(archive)),
                                     std::pair(std::string("a model file at its top"), readFile(handedOut))}) {
        SCOPED_TRACE(kind);
        writeFile(archive, sent);
        const TracedRun whole = runTraced(solve, "rename", 0, root / "trace");
        ASSERT_EQ(whole.result.exitCode, 0) << whole.result.output;
        const auto [first, last] = finalSaveIn(whole, "duct");
        ASSERT_LT(first, last);
        for (std::size_t call = first; call <= last; ++call) {
            writeFile(archive, sent);
            const TracedRun killed = runTraced(solve, "rename", whole.ordinalOf(call), root / "trace");
            ASSERT_NE(killed.killedAt(), nullptr) << killed.result.output;
            const std::string at = killed.killedAt()->paths.back();
            SCOPED_TRACE("killed on entry to the rename to " + at + ":\n" + killed.result.output);
            EXPECT_EQ(readFile(archive), sent);
            ASSERT_TRUE(fs::exists(path("duct.topack")));
            if (!at.ends_with(".lastsave")) {
                expectGoesOnAndPacks();
                continue;
            }
            const std::string afresh = expectExit(0, {"-model", archive});
            EXPECT_THAT(afresh, HasSubstr("Removing existing files in working folder\n"));
            EXPECT_THAT(afresh, HasSubstr("Iteration=  1\n"));
            EXPECT_EQ(record(archive, "Solve Status"), "Converged");
            EXPECT_NEAR(riseIn(archive), knownRise, 0.01 * knownRise);
        }
    }
}

/// The copies of the model that checkpoints are packed with, which a killed run leaves beside the archive.
TEST_F(Packing, TheNextRunRemovesWhatAKilledRunWithCheckpointsLeftBesideTheArchive)
{
    fs::remove(archive);
    writeFile(model, readFile(sourcePath("examples/heated-duct.xml")));
    makeEndless();
    makeArchive();
    // Long enough to be killed; the checkpoints keep the model, with its count of iterations.
    const Arguments longer = {"-solutionControlModifications", "Number of Iterations=300"};
    Process run(
        command(Arguments{"-model", archive, "-numberOfCheckPoints", "2", "-checkPointInterval", "5"} + longer));
    ASSERT_TRUE(run.waitForOutput("Iteration=  12\n")) << run.output();
    run.signal(SIGKILL);
    run.wait();
    ASSERT_TRUE(fs::exists(path("duct.checkpoint.modelversion")));

    // A run that goes on from the checkpoints, and makes none.
    expectExit(0, {"-model", archive, "-continueFromCheckPoint"});
    for (const char* name : {"duct.checkpoint.modelversion", "duct.checkpoint.settings", "duct.topack"})
        EXPECT_FALSE(fs::exists(path(name))) << name;
}

} // namespace
