#include "Support/NestrelRun.h"
#include "Support/SolvedCase.h"
#include "Support/UntilStopped.h"
#include "Support/Verify.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace Support;
using namespace std::chrono_literals;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double knownOutletTemperature = 21.344;

struct ParallelSolve : testing::Test {
    const ScopedVariable yields{"OMPI_MCA_mpi_yield_when_idle", "1"}, noSearch{"OMPI_MCA_pml", "ob1"};
    NestrelRun duct{exampleText("heated-duct.xml")};

    double outletTemperature() const { return duct.result("Outlet", "Air Temperature"); }
    bool hasDistributedData() const { return fs::exists(duct.store.getDistributedDirectoryName()); }

    /// That the runner has heard of, by the table of residuals that it keeps.
    long reportedIterations() const
    {
        std::ifstream table(duct.folder / "modelCSVs/Residuals.csv");
        return std::count(std::istreambuf_iterator<char>(table), {}, '\n') - 1;
    }

    /// A solve on three ranks that has begun to iterate, and would never end.
    std::unique_ptr<Process> startEndless()
    {
        writeFile(duct.modelFile, untilStopped(exampleText("heated-duct.xml"), duct.folder / "exchange"));
        duct.control().setValue("Number of Iterations", "1000000");
        duct.save();
        auto solve = std::make_unique<Process>(duct.command({"-np", "3"}));
        EXPECT_TRUE(waitUntil([&] { return solve->hasEnded() || reportedIterations() > 60; })) << solve->output();
        return solve;
    }

    /// The processes whose only argument is this solve's input file.
    std::vector<pid_t> ranks() const
    {
        const std::string command = programPath("Ventrix") + '\0' + duct.store.getParallelSolverFileName() + '\0';
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc"))
            if (std::string line; std::getline(std::ifstream(entry.path() / "cmdline"), line) && line == command)
                found.push_back(std::stoi(entry.path().filename()));
        return found;
    }
};

TEST_F(ParallelSolve, GivesTheKnownRiseAndItsExportAndTheStagedRoadGivesTheSame)
{
    duct.solve({"-np", "4", "-vtk"});
    const double atOnce = outletTemperature();
    verify("nestrel-4-ranks", atOnce, knownOutletTemperature, 0.01);
    EXPECT_THAT(duct.output, HasSubstr("Solver 3 Finished Exit Code : 0"));
    EXPECT_THAT(readFile(duct.vtkFile), HasSubstr("CELLS 4000 "));
    EXPECT_FALSE(hasDistributedData());
    const std::string fields = readFile(duct.store.getFieldsFileName());

    ASSERT_EQ(duct.run({"-np", "4", "-restart", "-distributeDataForCFDSolving"}), 0) << duct.output;
    EXPECT_NE(duct.run({"-np", "3", "-runSolver"}), 0);
    EXPECT_THAT(duct.output, HasSubstr("Distributed Data Has 4 cores, while the number of cores for solving is 3."));
    ASSERT_EQ(duct.run({"-np", "4", "-runSolver"}), 0) << duct.output;
    duct.solve({"-np", "4", "-postProcess"});
    EXPECT_EQ(outletTemperature(), atOnce);
    EXPECT_TRUE(readFile(duct.store.getFieldsFileName()) == fields);

    EXPECT_NE(duct.run({"-np", "4", "-resumeSolve"}), 0);
    EXPECT_THAT(duct.output, HasSubstr("No distributed data"));
}

TEST_F(ParallelSolve, ContinuesATransientSolveAsOneProcessDoes)
{
    NestrelRun alone(exampleText("heated-duct.xml"));
    for (const auto& [model, ranks] : {std::pair{&alone, "1"}, {&duct, "3"}})
        for (const char* endTime : {"0.5 s", "1 s"}) {
            for (const auto& [setting, value] : {std::pair{"Time Varying", "Yes"},
                                                 {"End Time", endTime},
                                                 {"Time Step", "0.25 s"},
                                                 {"Save Interval", "0.25 s"}})
                model->control().setValue(setting, value);
            model->save();
            ASSERT_EQ(model->run({"-np", ranks}), 0) << model->output;
        }
    for (const double time : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Results expected(alone.store, time), merged(duct.store, time);
        const int cell = merged.cellAt({0.9, 0.25, 0.25});
        EXPECT_NEAR(merged.temperature(cell), expected.temperature(cell), 0.01) << time;
        EXPECT_EQ(merged.temperature(cell) > 18.1, time > 0) << time;
    }
    EXPECT_NEAR(outletTemperature(), alone.result("Outlet", "Air Temperature"), 0.01);

    // The tables of both go on alike: the time and the iteration of every row, from the first time step on.
    const auto times = [](const NestrelRun& run, const char* table) {
        std::vector<std::string> rows;
        std::ifstream file(run.folder / ("modelCSVs/" + std::string(table)));
        for (std::string line; std::getline(file, line);)
            rows.push_back(line.substr(0, line.find(',', line.find(',') + 1)));
        return rows;
    };
    for (const NestrelRun* run : {&alone, &duct}) {
        const std::vector<std::string> residuals = times(*run, "Residuals.csv");
        ASSERT_GT(residuals.size(), 2u);
        EXPECT_EQ(residuals.front(), "Time (s),Iteration");
        EXPECT_TRUE(residuals[1].starts_with("0.25,"));
        EXPECT_EQ(times(*run, "Monitors.csv"), residuals);
        EXPECT_NE(std::ranges::find(residuals, std::string("1,0")), residuals.end()) << "the second run's first row";
    }
}

TEST_F(ParallelSolve, AlsoRunsOnOneRankByAMachineFileAndWithoutAProgressFile)
{
    writeFile(duct.folder / "hosts", "localhost:2\n");
    duct.solve({"-np", "1", "-machinefile", duct.folder / "hosts"});
    EXPECT_NEAR(outletTemperature(), knownOutletTemperature, 0.01);
    // The log holds, in order, its header, the machine file, the solver's input, the run and its footer.
    EXPECT_THAT(readFile(duct.store.getParallelLogFileName()),
                testing::ContainsRegex("^Orvix Parallellog File\\.\n-+\nOrvix version : [^\n]+\n\n"
                                       "(.|\n)*--- MachineFile Start ---\nlocalhost:2\n\n\n--- MachineFile End ---\n"
                                       "(.|\n)*--- Temporary File Start ---\n<Encrypted>\n[A-Za-z0-9+/=]+</Encrypted>\n"
                                       "(.|\n)*Starting Solve\n(.|\n)*Finished Solving\nFinished Solving\n"
                                       "(.|\n)*\nOrvix version : [^\n]+\n-+\nEnd of parallel log file\n$"));

    const ScopedVariable byOutput("KV_ORVIX_USE_NOVENTRIXPROGRESSFILE", "1");
    duct.solve({"-np", "2", "-restart"});
    EXPECT_THAT(duct.output, HasSubstr("Solver Finished Exit Code : 0"));
    EXPECT_GT(reportedIterations(), 5);

    // A switch that is defined is set, even when it is empty: the solver's input is then plain, in its file and log.
    const ScopedVariable plain("KV_ORVIXCFDJOB_NOENCRYPT", "");
    duct.solve({"-np", "1", "-machinefile", duct.folder / "hosts", "-restart"});
    EXPECT_NEAR(outletTemperature(), knownOutletTemperature, 0.01);
    const std::string log = readFile(duct.store.getParallelLogFileName());
    EXPECT_THAT(log, testing::Not(HasSubstr("<Encrypted>")));
    EXPECT_THAT(log, HasSubstr("--- Temporary File Start ---\nStoreDirectory \""));
    EXPECT_THAT(log, HasSubstr("\nModelName \"" + duct.store.getName() + "\"\n"));
}

/// A store on a shared folder may show the first rank's progress file only a moment after the solver has ended: its
/// last words, which hold its exit code, are still read.
TEST_F(ParallelSolve, TheLastProgressOfASolverIsReadFromAFileThatAppearsAfterItsEnd)
{
    const std::string progress = duct.store.domainStore(0).getFileName("parallelprogress");
    const std::string solver = duct.folder / "lagging-share";
    writeFile(solver, fmt::format("#!/bin/sh\n'{0}' \"$@\"\ncode=$?\n[ \"$OMPI_COMM_WORLD_RANK\" = 0 ] || exit $code\n"
                                  "mv '{1}' '{1}.lagging'\n"
                                  "(sleep 0.2; mv '{1}.lagging' '{1}') </dev/null >/dev/null 2>&1 &\nexit $code\n",
                                  programPath("Ventrix"), progress));
    fs::permissions(solver, fs::perms::owner_all);
    const ScopedVariable lagging("KV_VELTRANE_EXE_SOLVER", solver);

    duct.solve({"-np", "2"});

    EXPECT_THAT(duct.output, HasSubstr("Solver 0 Finished Exit Code : 0"));
    EXPECT_NEAR(outletTemperature(), knownOutletTemperature, 0.01);
}

TEST_F(ParallelSolve, ACancelEndsSoonWithMergedResultsThatASolveOnOtherRanksContinues)
{
    const auto solve = startEndless();
    const auto cancelled = Clock::now();
    solve->signal(SIGINT);
    ASSERT_EQ(duct.finish(solve->wait()), 0) << duct.output;
    EXPECT_LT(Clock::now() - cancelled, 10s);
    EXPECT_THAT(duct.output, HasSubstr("Solver 2 Stopped Exit Code : 0"));
    EXPECT_EQ(duct.status(), "Not Converged");
    EXPECT_NEAR(outletTemperature(), knownOutletTemperature, 0.1);
    EXPECT_FALSE(hasDistributedData());

    const std::string history = readFile(duct.store.getFileName("convergence"));
    duct.control().setValue("Termination Factor", "1");
    duct["Until stopped"].setValue("Stop On Convergence", "Yes");
    duct.save();
    duct.solve({"-np", "2"});
    EXPECT_NEAR(outletTemperature(), knownOutletTemperature, 0.01);
    EXPECT_TRUE(readFile(duct.store.getFileName("convergence")).starts_with(history));
}

TEST_F(ParallelSolve, TheStoresCancelFileReachesTheFirstRank)
{
    const auto solve = startEndless();
    writeFile(duct.store.getFileName("cancel"), "");
    EXPECT_EQ(duct.finish(solve->wait()), 0) << duct.output;
    EXPECT_THAT(duct.output, testing::AllOf(HasSubstr("Preparing to stop solver"), HasSubstr("Solver 0 Stopped")));
    EXPECT_FALSE(fs::exists(duct.store.getFileName("cancel")));
}

TEST_F(ParallelSolve, ARankThatFailsFailsTheSolveAndLeavesTheEarlierFields)
{
    duct.solve({"-np", "1"});
    const std::string fields = readFile(duct.store.getFieldsFileName());
    {
        const ScopedVariable fails("KV_ORVIX_FAILSOLVER", "1");
        EXPECT_NE(duct.run({"-np", "3"}), 0);
    }
    for (const char* text : {"Parallel Ventrix error exit code : 1", "Failed Request : Solver - 1",
                             "Parallel solver failed. Removing distributed data."})
        EXPECT_THAT(duct.output, HasSubstr(text));
    EXPECT_TRUE(readFile(duct.store.getFieldsFileName()) == fields);
    EXPECT_FALSE(hasDistributedData());
    duct.solve({"-np", "3"});
}

TEST_F(ParallelSolve, ARankThatIsKilledFailsTheSolveAndWhatIsLeftIsNoResult)
{
    const auto solve = startEndless();
    ASSERT_EQ(ranks().size(), 3u);
    const pid_t killed = ranks().back();
    std::ifstream environment(fmt::format("/proc/{}/environ", killed));
    std::string rank;
    for (std::string variable; std::getline(environment, variable, '\0');)
        if (variable.starts_with("OMPI_COMM_WORLD_RANK="))
            rank = variable.substr(variable.find('=') + 1);
    ASSERT_FALSE(rank.empty());
    kill(killed, SIGKILL);
    EXPECT_NE(duct.finish(solve->wait()), 0);
    // The launcher's code, and which rank a signal ended.
    EXPECT_THAT(duct.output, testing::ContainsRegex("Parallel MPI Specific error exit code : 137\\. Rank " + rank +
                                                    " of the solver( \\(process " + std::to_string(killed) +
                                                    "\\))? on [^ ]+ was killed by signal 9 \\(Killed\\), from "
                                                    "outside the solver"));
    EXPECT_EQ(duct.status(), "Not Solved");
    EXPECT_TRUE(ranks().empty());
    EXPECT_NE(duct.run({"-postProcessOnly"}), 0);
}

/// Killed, as a queue kills the process group of its job: the launcher is told to stop as the runner goes, and the ranks
/// go with it, rather than solve on for the second that the launcher would give them, or until MPI finds it gone.
TEST_F(ParallelSolve, NoRankOutlivesAKilledRunner)
{
    const auto solve = startEndless();
    const std::string model = readFile(duct.modelFile);
    ASSERT_EQ(ranks().size(), 3u);
    const auto killed = Clock::now();
    solve->signal(SIGKILL);
    while (!ranks().empty() && Clock::now() < killed + 5s)
        std::this_thread::sleep_for(2ms);
    const std::chrono::duration<double> outlived = Clock::now() - killed;
    EXPECT_TRUE(ranks().empty());
    EXPECT_LT(outlived.count(), 0.5) << "the ranks outlived the run by " << outlived.count() << " s";
    EXPECT_EQ(readFile(duct.modelFile), model);
    for (const pid_t rank : ranks())
        kill(rank, SIGKILL);
}

} // namespace
