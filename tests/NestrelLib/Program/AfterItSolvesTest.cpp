#include "NestrelProgram.h"

#include "SolveJob/Launch/SolverProcessDefinition.h"

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <numeric>
#include <memory>
#include <thread>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// The ways in which a run ends once it solves, after a solve with checkpoints: what each leaves of the model's status,
/// its checkpoints and its histories. Rows of the table in docs/architecture.md.
class AfterItSolves : public NestrelProgram {
protected:
    const Arguments checkpoints = {"-numberOfCheckPoints", "3", "-checkPointInterval", "20"};

    /// The iterations that the checkpoint list names, by Python's own reading of its lines.
    std::vector<int> listed() const
    {
        const ProcessResult result =
            Support::run({pythonPath(), "-c",
                          "import re, sys\nprint(*re.findall(r'^ +Iteration (\\d+)$', open(sys.argv[1]).read(), re.M))",
                          path("duct/Baseline.checkpoint.info")});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<int> iterations;
        std::istringstream numbers(result.output);
        for (int number = 0; numbers >> number;)
            iterations.push_back(number);
        return iterations;
    }

    /// The iterations of the residual records of the store's history, of the rows of both tables, in order.
    struct Histories {
        std::vector<int> store, residuals, monitors;
    };
    Histories histories() const
    {
        const ProcessResult result = Support::run({pythonPath(), "-c", R"(
import csv, re, sys
store, residuals, monitors = sys.argv[1:]
print(*re.findall(r'^  Outer Iteration= (\d+) ', open(store).read(), re.M))
for table in (residuals, monitors):
    print(*[row[0] for row in list(csv.reader(open(table)))[1:]])
)",
                                                   path("duct/Baseline/duct.convergence"),
                                                   path("ductCSVs/Residuals.csv"), path("ductCSVs/Monitors.csv")});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        Histories found;
        std::istringstream lines(result.output);
        for (std::vector<int>* list : {&found.store, &found.residuals, &found.monitors}) {
            std::string line;
            std::getline(lines, line);
            std::istringstream numbers(line);
            for (int number = 0; numbers >> number;)
                list->push_back(number);
        }
        return found;
    }

    static std::vector<int> upTo(int last)
    {
        std::vector<int> all(last);
        std::iota(all.begin(), all.end(), 1);
        return all;
    }

    static int firstIteration(const std::string& output)
    {
        const std::string label = "Iteration=";
        return std::stoi(output.substr(output.find(label) + label.size()));
    }

    /// Kills the run once the condition holds.
    void killWhen(const Arguments& arguments, const std::function<bool(Process&)>& condition) const
    {
        Process solve(command(arguments));
        ASSERT_TRUE(waitUntil([&] { return solve.hasEnded() || condition(solve); })) << solve.output();
        ASSERT_FALSE(solve.hasEnded()) << solve.output();
        solve.signal(SIGKILL);
        solve.wait();
    }

    /// Runs Nestrel while a rank of the killed run solves on, as they do for some seconds after their runner: a
    /// process with the command line that the launcher gives a rank, the model's folder encoded as it is beyond ASCII.
    /// Until that process ends, the run neither reads nor replaces anything of the store.
    ProcessResult runBesideARank(const Arguments& arguments) const
    {
        using namespace std::chrono_literals;
        const auto solver = Utilities::ProcessHelpers::createSolverProcessDefinition(
            {.processCount = 0, .executable = programPath("Ventrix")}, path("duct/Baseline/duct.parallel"));
        auto rank = std::make_unique<Process>(Arguments{"bash", "-c", R"(exec -a "$0" tail "$1" -F 2>/dev/null)",
                                                        solver.program, solver.arguments.at(0)});
        Process next(command(arguments));
        EXPECT_TRUE(next.waitForOutput("CFDSolution Started\n")) << next.output();
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(next.output().ends_with("CFDSolution Started\n")) << next.output();
        rank.reset();
        return next.wait();
    }

    /// The rows of the table of residuals.
    std::size_t rows() const
    {
        std::ifstream file(path("ductCSVs/Residuals.csv"));
        return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(file), {}, '\n'));
    }
};

/// A solve from the start that is killed: from its generation on, the model no longer claims the solution that its
/// store held, and the checkpoints of that solve stay, to go on from: its own early one, of two iterations, is worth
/// less than any of them, and takes no place.
TEST_F(AfterItSolves, ARestartThatIsKilledClaimsNoSolutionAndKeepsTheCheckpointsOfTheSolveBefore)
{
    expectExit(0, Arguments{"-model", model} + checkpoints);
    ASSERT_EQ(record(model, "Solve Status"), "Converged");
    const std::vector<int> before = listed();
    ASSERT_EQ(before.size(), 3u);

    makeEndless();
    // Only its early one, at its second iteration.
    killWhen(Arguments{"-model", model, "-restart", "-numberOfCheckPoints", "3", "-checkPointInterval", "100000"} +
                 endless,
             [](Process& solve) { return solve.output().find("Iteration=  10\n") != std::string::npos; });

    EXPECT_EQ(record(model, "Solve Status"), "Not Solved");
    EXPECT_THROW(riseIn(model), std::exception) << "results that the store no longer holds";
    EXPECT_EQ(listed(), before);

    const std::string output = expectExit(0, Arguments{"-model", model, "-continueFromCheckPoint"} + checkpoints + continuing);
    EXPECT_EQ(firstIteration(output), before[0] + 1);
    EXPECT_NEAR(riseIn(model), knownRise, 0.01 * knownRise);
}

/// A solve from the start that diverges: the checkpoints of the solve before it are what a continue goes on from. One
/// that diverges at once wrote none of its own; one that diverges after 33 iterations stored that of its twentieth
/// iteration in the place of the oldest of the solve before, of its second, and leaves the other two. Its own early
/// one, of its second iteration too, was worth no more than that, and took no place.
TEST_F(AfterItSolves, ARestartThatDivergesLeavesTheCheckpointsOfTheSolveBefore)
{
    struct Case {
        const char* name;
        const char* density;
        std::size_t kept; ///< of the checkpoints of the solve before, the newest first
    };
    for (const Case test : {Case{"at once", "1e30", 3}, Case{"after a checkpoint of its own", "2e14", 2}}) {
        SCOPED_TRACE(test.name);
        fs::remove_all(path("duct"));
        writeFile(model, readFile(sourcePath("examples/heated-duct.xml")));
        // Fifty-nine iterations, so that the list holds the solve's early checkpoint, of its second iteration, beside
        // those of its twentieth and fortieth, whichever iteration the duct's own stop would come at.
        expectExit(0, Arguments{"-model", model} + checkpoints +
                          Arguments{"-solutionControlModifications", "Number of Iterations=59"});
        const std::vector<int> before = listed();
        ASSERT_EQ(before, (std::vector<int>{40, 20, 2}));
        const std::string archive = readFile(path("duct/Baseline.0.checkpoint"));

        const std::string diverged = expectExit(
            104, Arguments{"-model", model, "-restart", "-solutionControlModifications",
                           std::string("Air.Density=") + test.density} +
                     checkpoints);
        if (test.kept < before.size()) {
            ASSERT_THAT(diverged, HasSubstr("Iteration=  21\n")) << "it diverged before its own checkpoints";
        }
        EXPECT_EQ(record(model, "Solve Status"), "Diverged");
        EXPECT_EQ(listed(), std::vector<int>(before.begin(), before.begin() + static_cast<long>(test.kept)));
        EXPECT_TRUE(readFile(path("duct/Baseline.0.checkpoint")) == archive);

        const std::string output = expectExit(0, Arguments{"-model", model, "-continueFromCheckPoint"} + continuing);
        EXPECT_THAT(output, HasSubstr("Restoring Checkpoint"));
        EXPECT_EQ(firstIteration(output), before[0] + 1);
        EXPECT_NEAR(riseIn(model), knownRise, 0.01 * knownRise);
    }
}

/// A continued solve on one core or two that is killed: the next goes on from the fields of the solve before, and
/// its histories, tables and checkpoints hold each iteration once, from the first on, also when the ranks of the
/// killed run solve on.
TEST_F(AfterItSolves, AfterAContinueThatIsKilledTheNextRunKeepsTheWholeHistory)
{
    makeEndless();
    for (const std::string cores : {"1", "2"}) {
        SCOPED_TRACE(cores + " cores");
        fs::remove_all(path("duct"));
        fs::remove_all(path("ductCSVs"));
        const Arguments on = Arguments{"-model", model, "-np", cores} + checkpoints;
        expectExit(0, on + Arguments{"-restart", "-solutionControlModifications", "Number of Iterations=50"});
        ASSERT_EQ(histories().store, upTo(50));
        // Its table holds the rows of the solve before too.
        killWhen(on + endless, [&](Process&) { return rows() > 95; });

        // It goes on from the fields of iteration 50, for 50 more.
        const Arguments next = on + Arguments{"-solutionControlModifications", "Number of Iterations=50"};
        const ProcessResult result = cores == "2" ? runBesideARank(next) : run(next);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const int last = 100;
        const Histories found = histories();
        EXPECT_EQ(found.store, upTo(last));
        EXPECT_EQ(found.residuals, upTo(last));
        EXPECT_EQ(found.monitors, upTo(last));
        const std::vector<int> list = listed();
        EXPECT_TRUE(std::ranges::is_sorted(list, std::greater<>())) << testing::PrintToString(list);
        EXPECT_EQ(std::ranges::adjacent_find(list), list.end()) << testing::PrintToString(list);
    }
}

/// A solve from the start after a killed parallel one waits for its ranks as well, which would write on into the
/// stores of its own cut.
TEST_F(AfterItSolves, ARestartAfterAKilledParallelSolveHasAHistoryOfItsOwn)
{
    makeEndless();
    const Arguments restart = {"-model", model, "-np", "2", "-restart"};
    killWhen(restart + endless, [&](Process&) { return rows() > 20; });

    const ProcessResult result =
        runBesideARank(restart + Arguments{"-solutionControlModifications", "Number of Iterations=50"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const Histories found = histories();
    EXPECT_EQ(found.store, upTo(50));
    EXPECT_EQ(found.residuals, upTo(50));
    EXPECT_EQ(found.monitors, upTo(50));
}

} // namespace
