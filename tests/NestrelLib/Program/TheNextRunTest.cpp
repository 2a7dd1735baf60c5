#include "Support/KilledAtCall.h"
#include "Support/SmallDisk.h"

#include "NestrelProgram.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <numeric>
#include <thread>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// A solved duct with checkpoints is solved on, and that run ends early, at one write or moment after another: its
/// store fills, or it is killed. The run after it goes on from the fields that the store holds, counts its iterations
/// on from theirs, and its histories, tables and checkpoints hold each iteration once. The store is a file system of
/// its own, so that the checkpoints and tables beside it, which a full disk would fail first, are made whole. Rows of
/// the table in docs/architecture.md.
class TheNextRun : public NestrelProgram {
protected:
    const Arguments checkpoints = {"-numberOfCheckPoints", "3", "-checkPointInterval", "20"};
    const std::string store = path("duct/Baseline");

    void SetUp() override
    {
        NestrelProgram::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        solvedLast_ = lastIteration(expectExit(0, Arguments{"-model", model} + checkpoints));
        ASSERT_GT(solvedLast_, 20);
        fs::copy(folder, root / "solved", fs::copy_options::recursive);
        mountAt(store);
    }

    /// The small disk in place of the folder.
    void mountAt(const std::string& place)
    {
        disk_.reset();
        fs::create_directories(place);
        disk_.emplace(place);
        mountPoint_ = place;
        if (!disk_->isMounted())
            GTEST_SKIP() << "This process may not mount a file system.";
    }

    /// Fills the disk with the file `name` of its folder until `bytes` are left.
    void leave(std::uintmax_t bytes, const std::string& name = "filler")
    {
        disk_->leave(bytes, name);
        filler_ = mountPoint_ + '/' + name;
    }

    static Arguments iterations(int count)
    {
        return {"-solutionControlModifications", "Number of Iterations=" + std::to_string(count),
                "-solutionControlModifications", "Termination Factor=1e-30"};
    }

    /// The folder as the solve left it (or as kept in `kept` of the test's folder), the small disk in its place.
    void restore(const std::string& kept = "solved") const
    {
        clear(folder);
        const fs::path solved = root / kept;
        for (const auto& entry : fs::recursive_directory_iterator(solved)) {
            const fs::path target = folder / fs::relative(entry.path(), solved);
            if (entry.is_directory())
                fs::create_directories(target);
            else
                fs::copy_file(entry.path(), target);
        }
    }

    /// Runs on after the run that `ended` says how it ended, whose output was `output`.
    void expectTheNextToGoOnFromTheStoredFields(const std::string& ended, const std::string& output) const
    {
        SCOPED_TRACE(ended + ":\n" + output);
        if (!filler_.empty())
            fs::remove(filler_);
        // Fields that the run did not replace are those of the solve; fields that it did, those of its last iteration.
        const std::string seen = storeAsTheNextRunFindsIt();
        const bool keptSolvedFields =
            readFile(seen + "/duct.fields") == readFile(root / "solved/duct/Baseline/duct.fields");
        const int failedLast = output.find("Iteration=") == std::string::npos ? solvedLast_ : lastIteration(output);
        // The states of the attributes and the monitor data that the next run reads belong to the stored fields. The
        // generation of an edited model drops the states, which hold the objects' old settings.
        const States states = statesIn(seen), solved = statesIn(root / "solved/duct/Baseline");
        if (keptSolvedFields) {
            for (const std::string kept : {"duct.results", "duct.monitordata"}) {
                if (power_ == 1000 || fs::exists(store + '/' + kept)) {
                    EXPECT_EQ(readFile(seen + '/' + kept), readFile(root / ("solved/duct/Baseline/" + kept)))
                        << kept << " is of a run whose fields were not kept";
                }
            }
        } else if (power_ != 1000) {
            EXPECT_GT(std::abs(states.outlet - solved.outlet), 0.1)
                << "duct.monitordata is of the solve before, beside fields of a later run";
        }
        if (states.heater != "none") {
            EXPECT_EQ(std::stod(states.heater), keptSolvedFields ? 1000 : power_)
                << "duct.results is of other fields than those stored";
        }

        // The model claims no results of fields that its store no longer holds: those of the solve before stay only
        // beside their fields. Of the unedited model, results of later fields may read as the solve's.
        const ModelResults results = resultsIn(model);
        if (!keptSolvedFields && power_ != 1000) {
            EXPECT_NE(results.outlet, resultsIn(root / "solved/duct.xml").outlet)
                << "the model holds the results of the solve before, whose fields the store no longer holds ("
                << results.status << ')';
        }
        if (results.status == "Not Solved") {
            EXPECT_EQ(results.outlet, "none") << "results under \"Not Solved\"";
        }

        EXPECT_TRUE(timingsAreWhole());
        const auto start = fs::file_time_type::clock::now();
        const std::string next = expectExit(0, Arguments{"-model", model} + checkpoints + iterations(nextIterations_));
        SCOPED_TRACE("the next run:\n" + next);
        const int first = firstIteration(next), last = lastIteration(next);
        if (ranksLast_ >= 0) {
            EXPECT_EQ(first, ranksLast_ + 1) << "it does not go on from the ranks' fields";
        } else if (keptSolvedFields) {
            EXPECT_EQ(first, solvedLast_ + 1) << "it counts iterations whose fields were not kept";
        } else {
            // Fields that the run replaced came with their count, of its last iteration or of a periodic save: the
            // fields, the states and the count take their places together.
            EXPECT_TRUE(first == failedLast + 1 || first == autosavedLast_ + 1)
                << first << ": the stored fields are not those of the count";
        }
        EXPECT_EQ(last, first + nextIterations_ - 1);
        const Histories found = histories();
        EXPECT_EQ(found.store, upTo(last));
        EXPECT_EQ(found.residuals, upTo(last));
        EXPECT_EQ(found.monitors, upTo(last));

        // Newest first, none beyond the last iteration, and those of the iterations that the next run solved are its
        // own, in the places of any that the ended run had left of them.
        const std::vector<int> kept = listed();
        ASSERT_FALSE(kept.empty());
        for (std::size_t position = 0; position < kept.size(); ++position) {
            EXPECT_LE(kept[position], last);
            if (position > 0) {
                EXPECT_LT(kept[position], kept[position - 1]);
            }
            if (kept[position] >= first) {
                EXPECT_GE(fs::last_write_time(path("duct/Baseline." + std::to_string(position) + ".checkpoint")), start)
                    << "the checkpoint of iteration " << kept[position] << " is not the next run's";
            }
        }
        EXPECT_EQ(record(model, "Solve Status"), "Not Converged");
        EXPECT_NEAR(riseIn(model), rise_, 0.01 * rise_);
    }

    /// The store, or, where a save was killed after its record had taken its place, a copy of it with the renames
    /// that the record lists made, as the next run makes them before it reads the store.
    std::string storeAsTheNextRunFindsIt() const
    {
        std::ifstream record(store + "/duct.lastsave");
        std::string line;
        if (!std::getline(record, line) || !std::getline(record, line))
            return store;
        const std::string finished = root / "finished";
        fs::remove_all(finished);
        fs::copy(store, finished);
        while (std::getline(record, line))
            if (const std::size_t tab = line.find('\t');
                tab != std::string::npos && fs::exists(store + '/' + line.substr(0, tab)))
                fs::copy_file(store + '/' + line.substr(0, tab), finished + '/' + line.substr(tab + 1),
                              fs::copy_options::overwrite_existing);
        return finished;
    }

    /// What the store's states say, by Python's reading: the heater's power of the attributes' states ("none" without
    /// them) and the temperature of the probe there, the outlet's temperature in the monitor data, the iteration of
    /// the stored fields by their count, and the probe's temperature that the history records of that iteration.
    struct States {
        std::string heater;
        double probe = 0, outlet = 0;
        int iteration = 0;
        double recordedProbe = 0;
    };
    static States statesIn(const std::string& folder)
    {
        const ProcessResult result = Support::run({pythonPath(), "-c", R"(
import os, re, sys
store = sys.argv[1]
def text(name):
    path = os.path.join(store, name)
    return open(path).read() if os.path.exists(path) else None
results = text('duct.results')
heater = re.search(r'^  Heater\n  Value= (\S+)$', results, re.M).group(1) if results else 'none'
probe = re.search(r'^  Probe\n    CurrentValue= (\S+)$', results, re.M).group(1) if results else '-1e9'
lines = text('duct.monitordata').splitlines()
outlet = lines[next(i for i, line in enumerate(lines) if line.endswith('Name= Outlet')) + 3]
iteration = int(re.search(r'First Iteration= (\d+)', text('duct.project')).group(1)) - 1
recorded = '-2e9'
for record in text('duct.monitor').split('Outer Iteration= ')[1:]:
    if int(record.split()[0]) == iteration:
        recorded = re.search(r'^ +0 (\S+) Temperature$', record, re.M).group(1)
print(heater, probe, outlet, iteration, recorded)
)",
                                                   folder});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        States states;
        std::istringstream(result.output) >> states.heater >> states.probe >> states.outlet >> states.iteration >>
            states.recordedProbe;
        return states;
    }

    /// The solve status of a model file and the temperature of its outlet ("none" without results), by Python's
    /// reading of the file.
    struct ModelResults {
        std::string status, outlet;
    };
    static ModelResults resultsIn(const std::string& file)
    {
        const ProcessResult result = Support::run({pythonPath(), "-c", R"(
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
status = root.findtext('Solution_Control/Simulation_Results/Solve_Status')
outlet = next(vent for vent in root.iter('Vent') if vent.findtext('Identification/Name') == 'Outlet')
print(status + '|' + (outlet.findtext('Simulation_Results/Air_Temperature') or 'none'), end='')
)",
                                                   file});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const std::size_t bar = result.output.find('|');
        return {result.output.substr(0, bar), bar == std::string::npos ? "" : result.output.substr(bar + 1)};
    }

    /// Whether the store's timings are whole, by Python's reading: their header, and each line a name and a value.
    bool timingsAreWhole() const
    {
        const ProcessResult read = Support::run({pythonPath(), "-c", R"(
import re, sys
lines = open(sys.argv[1]).read().splitlines()
assert lines[0] == 'Veltrane Project File. Version: 1. File type: Timings', lines[0]
bad = [line for line in lines[1:] if not re.fullmatch(r'"[A-Za-z0-9:]+": \S.*', line)]
assert not bad, bad
)",
                                                 store + "/duct.timings"});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        return read.exitCode == 0;
    }

    static int firstIteration(const std::string& output)
    {
        const std::string label = "Iteration=";
        return std::stoi(output.substr(output.find(label) + label.size()));
    }

    static int lastIteration(const std::string& output)
    {
        const std::string label = "Iteration=";
        return std::stoi(output.substr(output.rfind(label) + label.size()));
    }

    std::vector<std::string> fillAtEveryWrite();

    /// The model edited to 2 kW and generated, its store to be solved on by `-runSolver -continue` with a save of its
    /// fields at every iteration: however fast the iterations go, the solve saves more than once before it ends.
    void generateWithPeriodicSaves() const
    {
        editModel("<Heat_Dissipated>1 kW</Heat_Dissipated>", "<Heat_Dissipated>2 kW</Heat_Dissipated>");
        expectExit(0, Arguments{"-model", model, "-generateDataForCFDSolving"} + checkpoints + iterations(100000));
        saveEvery("0");
    }

    /// Sets the interval of the periodic saves of the generated store, in seconds.
    void saveEvery(const std::string& seconds) const
    {
        // The model has no setting of its own for it, of half an hour.
        const std::string project = store + "/duct.project";
        std::string settings = readFile(project);
        const std::string interval = "Autosave Interval= 1800";
        ASSERT_NE(settings.find(interval), std::string::npos) << settings;
        writeFile(project, settings.replace(settings.find(interval), interval.size(), "Autosave Interval= " + seconds));
    }

    static std::vector<int> upTo(int last)
    {
        std::vector<int> all(std::max(last, 0));
        std::iota(all.begin(), all.end(), 1);
        return all;
    }

    /// The rows of the table, each of as many cells as its headings, and their iterations, by Python's reading.
    std::vector<int> wholeRowsOf(const std::string& table) const
    {
        return numbers(Support::run({pythonPath(), "-c", R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
print(*[row[0] if len(row) == len(rows[0]) else 'cut' for row in rows[1:]])
)",
                                     table}),
                       1)[0];
    }

    int solvedLast_ = 0;
    /// Of the model as the tests run it on, and what follows from it.
    double power_ = 1000, rise_ = knownRise;
    int nextIterations_ = 30;
    int autosavedLast_ = -1; ///< the iteration of the fields of an autosave after which a run was killed
    int ranksLast_ = -1;     ///< of the whole fields of its ranks, which a run of several left unassembled

private:
    /// Removes what the directory holds, but the small disk's folder, and what leads to it.
    void clear(const std::string& directory) const
    {
        for (const auto& entry : fs::directory_iterator(directory)) {
            const std::string name = entry.path();
            if (name == mountPoint_ || mountPoint_.starts_with(name + '/'))
                clear(name);
            else
                fs::remove_all(entry.path());
        }
    }

    std::optional<SmallDisk> disk_;
    std::string mountPoint_, filler_;

    /// The iterations of the lines of the checkpoint list, by Python's reading.
    std::vector<int> listed() const
    {
        return numbers(
            Support::run({pythonPath(), "-c",
                          "import re, sys\nprint(*re.findall(r'^ +Iteration (\\d+)$', open(sys.argv[1]).read(), re.M))",
                          path("duct/Baseline.checkpoint.info")}),
            1)[0];
    }

    /// The iterations of the residual records of the store's history, and of the rows of both tables, in order.
    struct Histories {
        std::vector<int> store, residuals, monitors;
    };
    Histories histories() const
    {
        const std::vector<std::vector<int>> found = numbers(
            Support::run({pythonPath(), "-c", R"(
import csv, re, sys
store, residuals, monitors = sys.argv[1:]
print(*re.findall(r'^  Outer Iteration= (\d+) ', open(store).read(), re.M))
for table in (residuals, monitors):
    print(*[row[0] for row in list(csv.reader(open(table)))[1:]])
)",
                          store + "/duct.convergence", path("ductCSVs/Residuals.csv"), path("ductCSVs/Monitors.csv")}),
            3);
        return {found[0], found[1], found[2]};
    }

    static std::vector<std::vector<int>> numbers(const ProcessResult& result, std::size_t lineCount)
    {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::vector<int>> lines(lineCount);
        std::istringstream text(result.output);
        for (std::vector<int>& list : lines) {
            std::string line;
            std::getline(text, line);
            std::istringstream words(line);
            for (int number = 0; words >> number;)
                list.push_back(number);
        }
        return lines;
    }
};

/// Returns the output of each run that failed, room for ever more of their writes left on the disk, until one succeeds.
std::vector<std::string> TheNextRun::fillAtEveryWrite()
{
    std::vector<std::string> failures;
    for (std::uintmax_t room = 0;; room = room * 5 / 4 + 8000) {
        EXPECT_LT(room, 4'000'000u) << "No run succeeded.";
        if (room >= 4'000'000u)
            return failures;
        restore();
        leave(room);
        const ProcessResult result = Support::run(command(Arguments{"-model", model} + checkpoints + iterations(100)));
        const std::string ended = "with " + std::to_string(room) + " bytes left";
        if (result.exitCode != 0) {
            // 102 where the lock of the model cannot be written, before the run has read anything.
            EXPECT_EQ(result.exitCode, result.output.find("lock file") == std::string::npos ? 113 : 102)
                << ended << ":\n"
                << result.output;
            EXPECT_THAT(result.output, HasSubstr("The disk is full (No space left on device)")) << ended;
            failures.push_back(result.output);
        }
        expectTheNextToGoOnFromTheStoredFields(ended, result.output);
        if (result.exitCode == 0 || HasFailure())
            return failures;
    }
}

/// Killed by the system tracer on entry to each rename from the first of its final save to the first of the timings
/// after its count: the save's record, the states, the fields and the count, which take their places together, then
/// the errors and the timings. The next run goes on from the save before, whole, or from the killed run's, whose
/// renames it finishes, and counts from that one; before, a kill after the fields left them under the count of the save
/// before.
TEST_F(TheNextRun, GoesOnFromTheLastWholeSaveOfARunKilledAtAnyRenameOfItsFinalSave)
{
    const Arguments solve = command(Arguments{"-model", model} + checkpoints + iterations(30));
    restore();
    const TracedRun whole = runTraced(solve, "rename", 0, root / "trace");
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.output;
    const auto [first, last] = finalSaveIn(whole, "duct");
    ASSERT_LT(first, last);
    for (std::size_t call = first; call <= last; ++call) {
        restore();
        const TracedRun killed = runTraced(solve, "rename", whole.ordinalOf(call), root / "trace");
        ASSERT_NE(killed.killedAt(), nullptr) << killed.result.output;
        expectTheNextToGoOnFromTheStoredFields("killed on entry to the rename to " + killed.killedAt()->paths.back(),
                                               killed.result.output);
    }
}

/// Two ranks, killed on entry to each rename that Nestrel makes once the ranks have ended: the assembly of their fields,
/// states and count into the store, the errors, the monitors' histories and the timings, and the model's save. The
/// ranks' stores are whole by then, and the next run goes on from their fields, whether the store holds them already
/// or it assembles them again, and counts from their iteration. The kills count the renames into the store's folder
/// and the model's alone, which Nestrel makes: the ranks rename as many files of their own stores, elsewhere, and a
/// count of every thread's renames would kill a rank first.
TEST_F(TheNextRun, OfTwoRanksGoesOnFromTheirFieldsWhenKilledAtAnyRenameAfterThem)
{
    const Arguments solve = command(Arguments{"-model", model, "-np", "2"} + checkpoints + iterations(1000));
    const std::string trace = root / "trace";
    const auto solveTraced = [&](int killAt) {
        restore();
        fs::remove(trace);
        const Arguments words = {toolPath("KillOnEntry"), "--call", "rename", "--when", std::to_string(killAt),
                                 "--folder", store, "--folder", folder, "--trace", trace, "--"};
        TracedRun traced{Process(words + solve).wait(), {}};
        traced.calls = tracedCalls(trace, "rename");
        return traced;
    };
    const TracedRun whole = solveTraced(0);
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.output;
    // The ranks stop at the floor of their residuals, short of their limit: the store's count says where.
    const int ranksLast = statesIn(store).iteration;
    ASSERT_GT(ranksLast, solvedLast_);
    // Nestrel's renames once its ranks have ended, from the timings before the first errors' rename after the
    // solver's input (its last before them) on, as indices of a run's calls; an empty range where it reached none of
    // them.
    const auto afterTheRanks = [](const TracedRun& run) {
        const auto isTo = [](const char* name) {
            return [name](const TracedCall& call) { return fs::path(call.paths.back()).filename() == name; };
        };
        const auto input = std::find_if(run.calls.rbegin(), run.calls.rend(), isTo("duct.parallel")).base();
        const auto errors = input == run.calls.begin() ? run.calls.end()
                                                       : std::find_if(input, run.calls.end(), isTo("duct.projectError"));
        const auto first = static_cast<std::size_t>(errors - run.calls.begin());
        return first == run.calls.size() ? std::pair{run.calls.size(), run.calls.size()}
                                          : std::pair{first == 0 ? first : first - 1, run.calls.size()};
    };
    const auto [first, end] = afterTheRanks(whole);
    ASSERT_GE(end - first, 16U) << "the renames after the ranks are not those that this test knows";
    // The renames before them (of a periodic timing) differ in number with the clock: a run whose kill came at another
    // rename is killed again where its own trace says that it would meet the one asked for, three times at most.
    for (std::size_t call = first; call < end; ++call) {
        const std::string name = fs::path(whole.calls[call].paths.back()).filename();
        SCOPED_TRACE("killed on entry to rename " + std::to_string(call - first + 1) + ", to " + name);
        int ordinal = static_cast<int>(call) + 1; // the kill counts the calls of every thread together
        for (int attempt = 1;; ++attempt) {
            const TracedRun killed = solveTraced(ordinal);
            ASSERT_NE(killed.killedAt(), nullptr) << killed.result.output;
            const auto [killedFirst, killedEnd] = afterTheRanks(killed);
            const auto at = static_cast<std::ptrdiff_t>(killed.calls.size()) - 1; // the kill ends the trace
            // Before the first errors' rename, where its range is empty, the kill came at the timings just after the
            // ranks, or before they had ended.
            const bool ranksEnded = killed.result.output.find("Solver 1 Finished Exit Code : 0") != std::string::npos;
            std::ptrdiff_t shift = 1;
            if (killedFirst != killedEnd)
                shift = static_cast<std::ptrdiff_t>(call - first) - (at - static_cast<std::ptrdiff_t>(killedFirst));
            else if (call == first && ranksEnded && killed.killedAt()->paths.back().ends_with("/duct.timings"))
                shift = 0;
            if (shift == 0) {
                ranksLast_ = ranksLast;
                expectTheNextToGoOnFromTheStoredFields("two ranks, killed on entry to the rename to " +
                                                           killed.killedAt()->paths.back(),
                                                       killed.result.output);
                break;
            }
            ASSERT_LT(attempt, 3) << "the kill never came at that rename; the last came at "
                                  << killed.killedAt()->paths.back();
            ordinal += static_cast<int>(shift);
        }
    }
}

TEST_F(TheNextRun, GoesOnFromTheFieldsOfARunWhoseDiskFilledAtAnyWrite)
{
    {
        SCOPED_TRACE("the store on a disk of its own");
        const std::vector<std::string> failures = fillAtEveryWrite();
        EXPECT_THAT(failures, testing::Contains(
                                  testing::AllOf(HasSubstr("Iteration=  " + std::to_string(solvedLast_ + 100) + '\n'),
                                                 HasSubstr("Error: Failed to properly write .fields output file!"))))
            << "no run failed at its last fields";
    }
    SCOPED_TRACE("the folder on it, with the checkpoints, the tables and the model");
    mountAt(folder);
    const std::vector<std::string> failures = fillAtEveryWrite();
    for (const std::string write : {"The lock file", "/Generating/", "Failed to store checkpoint"})
        EXPECT_THAT(failures, testing::Contains(HasSubstr(write)));
}

/// The disk of the tables fills: each table keeps its whole rows, or says from which iteration on it could not be
/// written, the solve goes on, and the next run writes both again.
TEST_F(TheNextRun, KeepsWholeRowsOfTablesThatFillTheDiskAndWritesThemAgain)
{
    mountAt(path("ductCSVs"));
    restore();
    // In a folder of its own, which the tables' folder keeps when it is made anew.
    leave(2000, "kept/filler");
    const std::string output = expectExit(0, Arguments{"-model", model} + checkpoints + iterations(100));
    int failedTables = 0;
    for (const std::string table : {"Residuals.csv", "Monitors.csv"}) {
        SCOPED_TRACE(table);
        const std::string text = "Warning: The table " + path("ductCSVs/" + table) +
                                 " could not be written, and holds the iterations before iteration ";
        const std::size_t warning = output.find(text);
        if (warning == std::string::npos) {
            EXPECT_EQ(wholeRowsOf(path("ductCSVs/" + table)), upTo(solvedLast_ + 100));
            continue;
        }
        ++failedTables;
        const int failed = std::stoi(output.substr(warning + text.size()));
        EXPECT_THAT(output.substr(warning),
                    testing::StartsWith(text + std::to_string(failed) +
                                        ". The disk is full (No space left on device). A continued solve writes it "
                                        "again.\n"));
        EXPECT_EQ(wholeRowsOf(path("ductCSVs/" + table)), upTo(failed - 1)) << "a row cut short, or a gap";
    }
    EXPECT_GT(failedTables, 0) << output;
    expectTheNextToGoOnFromTheStoredFields("the tables on a full disk", output);
}

/// Kills, or stops by SIGTERM, at one moment after another of the run, from its start until after the time that an
/// unbroken run takes here.
TEST_F(TheNextRun, GoesOnFromTheFieldsOfARunThatWasKilledOrStoppedAtAnyMoment)
{
    using Clock = std::chrono::steady_clock;
    const Arguments solve = Arguments{"-model", model} + checkpoints + iterations(100);
    restore();
    const auto begun = Clock::now();
    expectExit(0, solve);
    const auto unbroken = Clock::now() - begun;
    constexpr int moments = 16;
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        int whileItSolved = 0;
        for (int moment = 0; moment <= moments + 1 && !HasFailure(); ++moment) {
            restore();
            Process run(command(solve));
            std::this_thread::sleep_for(unbroken * moment / moments);
            const bool hadEnded = run.hasEnded();
            run.signal(signal);
            const ProcessResult result = run.wait();
            whileItSolved += !hadEnded && result.output.find("Iteration=") != std::string::npos;
            expectTheNextToGoOnFromTheStoredFields(std::string(strsignal(signal)) + " at " + std::to_string(moment) +
                                                       '/' + std::to_string(moments) + " of an unbroken run",
                                                   result.output);
        }
        EXPECT_GT(whileItSolved, 0);
    }
}

/// The disk fills at the write of the monitor data or of the attributes' states, which belong to the fields that a
/// solve ends with and are written next to them, of a run on an edited model: the store keeps the fields and states of
/// one solve, and the next run goes on from both. The fields' writes before have the room that they need.
TEST_F(TheNextRun, KeepsTheStatesOfTheStoredFieldsWhenTheDiskFillsAtTheirWrite)
{
    power_ = 2000;
    rise_ = 2 * knownRise;
    nextIterations_ = 100;
    for (const std::string file : {"duct.monitordata", "duct.results"}) {
        SCOPED_TRACE(file);
        restore();
        editModel("<Heat_Dissipated>1 kW</Heat_Dissipated>", "<Heat_Dissipated>2 kW</Heat_Dissipated>");
        ProcessResult result;
        std::string filledAt;
        {
            const FullAtOpen full(store, '.' + file + '.'); // the name of the new file, written aside
            if (!full.isWatching())
                GTEST_SKIP() << "This process may not watch the opening of files.";
            result = Support::run(command(Arguments{"-model", model} + checkpoints + iterations(100)));
            filledAt = full.actedAt();
        }
        EXPECT_THAT(filledAt, HasSubstr(file)) << "the disk was not filled at its write";
        EXPECT_EQ(result.exitCode, 113) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Failed to write file " + store + '/' + file +
                                             "! The disk is full (No space left on device)."));
        expectTheNextToGoOnFromTheStoredFields("the disk full at " + file, result.output);
    }
}

/// Killed after a periodic save of a run on an edited model: the store holds the fields of that save, their count and
/// the states of the attributes and the monitor data of the same iteration, which the next run goes on from.
TEST_F(TheNextRun, GoesOnFromTheFieldsAndStatesOfAPeriodicSaveAfterAKill)
{
    power_ = 2000;
    rise_ = 2 * knownRise;
    nextIterations_ = 100;
    restore();
    generateWithPeriodicSaves();
    ASSERT_FALSE(HasFatalFailure());

    const std::string project = store + "/duct.project";
    const auto fields = fs::last_write_time(store + "/duct.fields");
    Process run(command({"-model", model, "-runSolver", "-continue"}));
    // A save has ended once the count that it writes after the fields is newer than the fields, which are its own.
    const auto saved = [&] {
        const auto savedFields = fs::last_write_time(store + "/duct.fields");
        return savedFields > fields && fs::last_write_time(project) >= savedFields;
    };
    while (!saved())
        ASSERT_FALSE(run.hasEnded()) << run.wait().output;
    run.signal(SIGKILL);
    const ProcessResult result = run.wait();
    ASSERT_THAT(result.output, Not(HasSubstr("Nestrel Completed"))) << "the run had ended before the kill";

    const States states = statesIn(store);
    EXPECT_GT(states.iteration, solvedLast_);
    EXPECT_EQ(states.heater, "2000") << "the states are not those of the saved fields";
    EXPECT_NEAR(states.probe, states.recordedProbe, 1e-4)
        << "the probe's temperature of the states is not that of iteration " << states.iteration;
    autosavedLast_ = states.iteration;
    expectTheNextToGoOnFromTheStoredFields("killed after a periodic save", result.output);
}

/// A run on the edited model fails at the write of the count that follows its last fields, which take their places with
/// it: the store keeps the fields that the model's results are of, and the model keeps those results. One that fails
/// at the fields of a periodic save after another has replaced them: the model keeps no results whose fields its store
/// no longer holds. The next run goes on from the store's.
TEST_F(TheNextRun, AFailedRunKeepsTheEarlierResultsOnlyBesideTheirFields)
{
    power_ = 2000;
    rise_ = 2 * knownRise;
    nextIterations_ = 100;
    {
        SCOPED_TRACE("the disk full at the count after the last fields");
        restore();
        editModel("<Heat_Dissipated>1 kW</Heat_Dissipated>", "<Heat_Dissipated>2 kW</Heat_Dissipated>");
        ProcessResult result;
        {
            const FullAtOpen full(store, ".duct.project.");
            if (!full.isWatching())
                GTEST_SKIP() << "This process may not watch the opening of files.";
            result = Support::run(command(Arguments{"-model", model} + checkpoints + iterations(100)));
            EXPECT_FALSE(full.actedAt().empty()) << "the count was not written";
        }
        EXPECT_EQ(result.exitCode, 113) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Iteration=  " + std::to_string(solvedLast_ + 100) + '\n'));
        EXPECT_THAT(result.output, HasSubstr("Failed to write file " + store +
                                             "/duct.project! The disk is full (No space left on device)."));
        EXPECT_TRUE(readFile(store + "/duct.fields") == readFile(root / "solved/duct/Baseline/duct.fields"))
            << "the fields took their places without their count";
        EXPECT_EQ(resultsIn(model).status, "Not Converged");
        EXPECT_THAT(result.output, Not(HasSubstr("The model's results are removed")));
        expectTheNextToGoOnFromTheStoredFields("the disk full at the count after the last fields", result.output);
    }

    SCOPED_TRACE("the disk full at the fields of a periodic save after another");
    restore();
    generateWithPeriodicSaves();
    ASSERT_FALSE(HasFatalFailure());
    ProcessResult result;
    {
        const FullAtOpen full(store, ".duct.fields.", FullAtOpen::Action::Fill, 2);
        result = Support::run(command({"-model", model, "-runSolver", "-continue"}));
        EXPECT_THAT(full.actedAt(), HasSubstr("duct.fields")) << "there was no second periodic save";
    }
    EXPECT_EQ(result.exitCode, 113) << result.output;
    EXPECT_THAT(result.output, HasSubstr("The disk is full (No space left on device)"));
    const States states = statesIn(store);
    EXPECT_GT(states.iteration, solvedLast_) << "the fields of the first save were not kept";
    autosavedLast_ = states.iteration;
    EXPECT_EQ(resultsIn(model).status, "Not Solved");
    expectTheNextToGoOnFromTheStoredFields("the disk full at the fields of a periodic save after another",
                                           result.output);
}

/// A steady solve that diverges writes no fields: the store keeps the fields, their count, the states of the
/// attributes and the monitor data of its last save, all of one iteration: those that it went on from, or those of its
/// last periodic save. (The fields of the iteration that diverged would lie beside the states of another, and hold a
/// solve that is no result.)
TEST_F(TheNextRun, KeepsTheFieldsAndStatesOfTheLastSaveOfASolveThatDiverged)
{
    const Arguments diverging = {"-solutionControlModifications", "Air.Density=2e14"};
    {
        SCOPED_TRACE("a continued solve that diverges at once");
        restore();
        const std::string output = expectExit(104, Arguments{"-model", model} + checkpoints + diverging);
        EXPECT_THAT(output, HasSubstr("Divergent"));
        EXPECT_TRUE(readFile(store + "/duct.fields") == readFile(root / "solved/duct/Baseline/duct.fields"))
            << "the fields of the iteration that diverged replaced those of the solve";
        EXPECT_EQ(readFile(store + "/duct.monitordata"), readFile(root / "solved/duct/Baseline/duct.monitordata"));
        EXPECT_EQ(statesIn(store).iteration, solvedLast_) << "the count is not that of the stored fields";
        EXPECT_EQ(resultsIn(model).status, "Diverged");
    }
    {
        SCOPED_TRACE("a solve from the start that diverges after it saved at every iteration");
        restore();
        expectExit(0, Arguments{"-model", model, "-restart", "-generateDataForCFDSolving"} + checkpoints + diverging);
        saveEvery("0");
        const std::string output = expectExit(104, {"-model", model, "-runSolver"});
        const int diverged = lastIteration(output);
        ASSERT_GT(diverged, 3) << output;
        const States states = statesIn(store);
        EXPECT_EQ(states.iteration, diverged - 1) << "the count is not that of the last save";
        EXPECT_EQ(states.heater, "1000");
        EXPECT_NEAR(states.probe, states.recordedProbe, 1e-4)
            << "the probe's temperature of the states is not that of iteration " << states.iteration;
    }
}

/// The timings of the run's stages (`duct.timings`), written aside and renamed at each stage's start and end, by each
/// of its writes: a disk full at one fails that write alone, which the run reports once with the file and the reason,
/// and the run goes on and ends as it would; a kill at one leaves the file as it was. Whole, by Python's reading, and
/// the next run goes on from the stored fields.
TEST_F(TheNextRun, LosesNoTimingsToAFullDiskOrAKillAtTheirWrite)
{
    const std::string timings = store + "/duct.timings";
    using Action = FullAtOpen::Action;
    for (const Action action : {Action::FillForThatFile, Action::Kill}) {
        int writes = 0;
        for (int write = 1; !HasFailure(); ++write) {
            const std::string ended =
                (action == Action::Kill ? "killed at write " : "the disk full at write ") + std::to_string(write);
            SCOPED_TRACE(ended);
            restore();
            const std::string before = readFile(timings);
            ProcessResult result;
            std::string actedAt;
            bool leftNoRoom = false;
            {
                const FullAtOpen at(store, ".duct.timings.", action, write);
                if (!at.isWatching())
                    GTEST_SKIP() << "This process may not watch the opening of files.";
                result = Support::run(command(Arguments{"-model", model} + checkpoints + iterations(100)));
                actedAt = at.actedAt();
                leftNoRoom = at.leftNoRoom();
            }
            if (actedAt.empty()) { // the run wrote the file fewer times, and was let end as it would
                EXPECT_EQ(result.exitCode, 0) << result.output;
                break;
            }
            ++writes;
            EXPECT_TRUE(timingsAreWhole());
            if (action == Action::Kill) {
                // As the write before left them: at the first, as the solve before did.
                if (write == 1) {
                    EXPECT_EQ(readFile(timings), before) << "the timings are not as they were";
                }
            } else {
                EXPECT_TRUE(leftNoRoom) << "the disk had room for the write";
                EXPECT_EQ(result.exitCode, 0) << result.output;
                // Said once, with the file and the reason, and nothing else of a full disk.
                const std::string warning = "Warning: The timings file " + timings +
                                            " could not be written, and holds the times of the stages before. The disk "
                                            "is full (No space left on device). The run goes on: the timings are only "
                                            "for diagnosis.\n";
                EXPECT_THAT(result.output, HasSubstr(warning));
                const std::size_t first = result.output.find("disk is full");
                EXPECT_EQ(result.output.find("disk is full", first + 1), std::string::npos) << result.output;
            }
            expectTheNextToGoOnFromTheStoredFields(ended, result.output);
            for (const std::string& name : namesIn(store))
                EXPECT_FALSE(name.starts_with(".duct.timings.")) << name << " is left";
        }
        EXPECT_GE(writes, 4) << "the stages' starts and ends, "
                             << (action == Action::Kill ? "killed" : "the disk full");
    }
}

/// Two ranks, and the disk fills where their fields are assembled into the store's: the run fails with the reason, and
/// the next run assembles the ranks' whole fields and goes on from them, its tables holding each iteration once.
TEST_F(TheNextRun, OfTwoRanksGoesOnFromTheirFieldsWhenTheDiskFillsAtTheirAssembly)
{
    const Arguments two = {"-np", "2"};
    restore();
    expectExit(0, Arguments{"-model", model} + two + checkpoints + iterations(20)); // the ranks' stores are made
    ProcessResult result;
    std::string filledAt;
    {
        const FullAtOpen full(store, ".duct.fields."); // the store's own, and not those of the ranks' stores in it
        if (!full.isWatching())
            GTEST_SKIP() << "This process may not watch the opening of files.";
        result = Support::run(command(Arguments{"-model", model} + two + checkpoints + iterations(100)));
        filledAt = full.actedAt();
    }
    SCOPED_TRACE(result.output);
    EXPECT_FALSE(filledAt.empty()) << "the store's fields were not written";
    EXPECT_EQ(result.exitCode, 113);
    EXPECT_THAT(result.output, HasSubstr("The disk is full (No space left on device)"));
    ranksLast_ = solvedLast_ + 120;
    expectTheNextToGoOnFromTheStoredFields("two ranks, the disk full at their fields' assembly", result.output);
}

/// Two ranks, and the run is killed as their assembly into the store begins to write the fields, and again as it
/// begins to write their count, the last of their files there: the ranks' stores are whole still, and the next run
/// assembles them again and goes on from their fields, whatever of theirs the store held already.
TEST_F(TheNextRun, OfTwoRanksGoesOnFromTheirFieldsWhenKilledDuringTheirAssembly)
{
    const Arguments two = {"-np", "2"};
    restore();
    expectExit(0, Arguments{"-model", model} + two + checkpoints + iterations(20)); // the ranks' stores are made
    fs::copy(folder, root / "ranks", fs::copy_options::recursive);
    const Arguments solve = command(Arguments{"-model", model} + two + checkpoints + iterations(100));
    for (const std::string file : {"duct.fields", "duct.project"}) {
        // The assembly writes the store's file the last time in the run: killed at each writing in turn, the last
        // that it reaches is the assembly's.
        const auto killedAt = [&](int write, ProcessResult& result) {
            restore("ranks");
            // The store's own, and not those of the ranks' stores in it.
            const FullAtOpen at(store, '.' + file + '.', FullAtOpen::Action::Kill, write);
            if (!at.isWatching())
                return false;
            result = Support::run(solve);
            return !at.actedAt().empty();
        };
        ProcessResult killed;
        int writes = 0;
        while (killedAt(writes + 1, killed)) {
            ++writes;
            ASSERT_LT(writes, 20) << file << " is written again and again";
        }
        if (writes == 0 && killed.output.empty())
            GTEST_SKIP() << "This process may not watch the opening of files.";
        ASSERT_GT(writes, 0) << file << " was not written";
        ASSERT_TRUE(killedAt(writes, killed));
        ranksLast_ = solvedLast_ + 120;
        expectTheNextToGoOnFromTheStoredFields("two ranks, killed as their assembly began to write " + file,
                                               killed.output);
    }
}

} // namespace
