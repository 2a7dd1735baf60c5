#include "NestrelProgram.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// The folder of the model is renamed or deleted while the model is solved.
class FolderGone : public NestrelProgram {
protected:
    /// Ends the run by Ctrl-C when it has not ended by itself within `limit`.
    static ProcessResult endWithin(Process& run, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!run.hasEnded() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(run.hasEnded()) << "the run did not notice within " << limit.count() << " s";
        run.signal(SIGINT);
        return run.wait();
    }

    /// Deletes a folder that the run may still be writing into, as a user's repeated `rm -rf` would: a file made
    /// while the folder is emptied leaves it not empty, and the deletion goes on until the folder is gone.
    static void deleteWhileWritten(const std::string& directory)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code error;
        while (fs::remove_all(directory, error) == static_cast<std::uintmax_t>(-1) || fs::exists(directory)) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << directory << ": " << error.message();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    /// The last error that the run reported: the reason why it stopped, which nothing that failed after it may hide.
    static std::string lastError(const std::string& output)
    {
        const std::size_t start = output.rfind("\nError: ");
        return start == std::string::npos ? std::string()
                                          : output.substr(start + 1, output.find('\n', start + 1) - start - 1);
    }

    static Names everythingIn(const std::string& directory)
    {
        Names names;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            names.insert(fs::relative(entry.path(), directory));
        return names;
    }
};

TEST_F(FolderGone, TheRunStopsSoonWritesNothingAtTheOldPathAndGivesBackItsLocks)
{
    makeEndless();
    const std::string xml = readFile(model);
    makeArchive();
    const std::string packed = readFile(archive);
    const std::string moved = root / "jobs/moved";

    struct Case {
        std::string name;
        Arguments run;
        bool deleted;
        std::string solving; ///< what the run writes once it solves
    };
    const Case cases[] = {
        {"a model file, renamed", {"-model", model, "-exitCodeFile", "-CFDProgress"}, false, "Iteration="},
        {"a model file, deleted", {"-model", model, "-exitCodeFile"}, true, "Iteration="},
        {"an archive, renamed", {"-model", archive, "-exitCodeFile"}, false, "Iteration="},
        {"a model file on two ranks, renamed", {"-model", model, "-np", "2"}, false, "Running parallel solver..."},
    };
    // The store alone goes, that of a solved model; the model's folder stays, and the model says that it holds no
    // solution, neither the run's nor that of the solve before, which nothing backs at the store's path.
    const std::string store = path("duct/Baseline");
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "the store of a model on two ranks, moved" : "the store of a model file, deleted");
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeFile(model, xml);
        expectExit(0, Arguments{"-model", model} + converging);
        ASSERT_EQ(record(model, "Solve Status"), "Converged");
        Process run(command(Arguments{"-model", model} + (parallel ? Arguments{"-np", "2"} : Arguments{}) + endless));
        ASSERT_TRUE(run.waitForOutput(parallel ? "Running parallel solver..." : "Iteration=")) << run.output();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (parallel)
            fs::rename(path("duct"), path("elsewhere"));
        else
            deleteWhileWritten(store);
        const auto gone = std::chrono::steady_clock::now();
        const ProcessResult result = endWithin(run, std::chrono::seconds(30));
        EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(3));
        EXPECT_EQ(result.exitCode, 113) << result.output;
        EXPECT_THAT(lastError(result.output),
                    HasSubstr("The folder " + store +
                              (parallel ? " was moved to " + path("elsewhere/Baseline") : " was deleted") +
                              " during the run"))
            << result.output;
        EXPECT_THAT(result.output, Not(HasSubstr("Failed to write"))) << "it wrote on where the store was";
        EXPECT_THAT(result.output, Not(HasSubstr("The run goes on"))) << "it has said that it stops";
        EXPECT_FALSE(fs::exists(store)) << "it was made again";
        EXPECT_FALSE(fs::exists(path("duct.xml~")));
        EXPECT_EQ(record(model, "Solve Status"), "Not Solved");
        EXPECT_THROW(riseIn(model), std::exception) << "results that no store backs";
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(moved);
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeFile(model, xml);
        writeFile(archive, packed);
        Process run(command(test.run + endless));
        ASSERT_TRUE(run.waitForOutput(test.solving)) << run.output();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (test.deleted)
            deleteWhileWritten(folder);
        else
            fs::rename(folder, moved);
        const ProcessResult result = endWithin(run, std::chrono::seconds(30));

        EXPECT_EQ(result.exitCode, 113) << result.output;
        EXPECT_THAT(lastError(result.output), HasSubstr("The folder " + folder +
                                                        (test.deleted ? " was deleted during the run"
                                                                      : " was moved to " + moved + " during the run")))
            << result.output;
        EXPECT_THAT(result.output, Not(HasSubstr("Successfully")));
        EXPECT_THAT(result.output, Not(HasSubstr("The run goes on")));
        EXPECT_FALSE(fs::exists(folder)) << "it was made again";
        if (test.deleted)
            continue;
        const Names left = everythingIn(moved);
        for (const std::string lock : {"duct.xml~", "duct.zip~", "duct~"})
            EXPECT_FALSE(left.contains(lock)) << lock << " was kept";
        EXPECT_EQ(readFile(moved + "/duct.xml"), xml);
        EXPECT_EQ(readFile(moved + "/duct.zip"), packed);
        // Nothing holds the model there.
        expectExit(0, Arguments{"-model", moved + '/' + fs::path(test.run[1]).filename().string()} + continuing);
    }
}

/// The working folder of an archive, deleted during its solve: the run stops, the archive stays as it was sent, and the
/// next run unpacks it afresh and solves it from its start.
TEST_F(FolderGone, AnArchivesWorkingFolderDeletedLeavesTheArchiveAsItWasSentToTheNextRun)
{
    makeEndless();
    makeArchive();
    const std::string sent = readFile(archive);
    Process run(command(Arguments{"-model", archive} + endless));
    ASSERT_TRUE(run.waitForOutput("Iteration=")) << run.output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    deleteWhileWritten(path("duct"));
    const ProcessResult result = endWithin(run, std::chrono::seconds(30));

    EXPECT_EQ(result.exitCode, 113) << result.output;
    EXPECT_THAT(result.output, HasSubstr(" was deleted during the run: the run stops."));
    EXPECT_THAT(lastError(result.output),
                HasSubstr("The folder " + path("duct/Baseline") + " was deleted during the run"))
        << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("Failed to write"))) << "it wrote on where the store was";
    EXPECT_THAT(result.output, Not(HasSubstr("Successfully")));
    EXPECT_FALSE(fs::exists(path("duct"))) << "it was made again";
    EXPECT_EQ(readFile(archive), sent);
    const std::string next = expectExit(0, Arguments{"-model", archive} + continuing);
    EXPECT_THAT(next, HasSubstr("Iteration=  1\n"));
    EXPECT_THAT(next, Not(HasSubstr("this run goes on from them")));
    EXPECT_NO_THROW(riseIn(archive)) << "the archive holds no results";
    EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "ductCSVs"}));
}

} // namespace
