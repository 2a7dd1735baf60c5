#include "NestrelProgram.h"
#include "Support/KilledAtCall.h"
#include "Support/ModelUnderTest.h"
#include "Ventrix/Store/CheckPointInfo.h"

#include <algorithm>
#include <csignal>
#include <fstream>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// The hall whose cooling fails, 40 time steps of 2 s, its steps saved every 10: its checkpoints are the saved steps
/// 40, 30 and 20, which a run that goes on from one of them drops from the list, with the later steps' files.
class SavedSteps : public NestrelProgram {
protected:
    void SetUp() override
    {
        NestrelProgram::SetUp();
        writeFile(hall, exampleText("cooling-failure.xml"));
        expectExit(0, Arguments{"-model", hall, "-noCSVProgress"} + checkPoints);
        ASSERT_EQ(listed(), (std::vector<int>{40, 30, 20}));
        fs::copy(folder, solved, fs::copy_options::recursive);
    }

    void startAgain() const
    {
        fs::remove_all(folder);
        fs::copy(solved, folder, fs::copy_options::recursive);
    }

    Arguments continueFrom(int number) const
    {
        return Arguments{"-model",
                         hall,
                         "-noCSVProgress",
                         "-continueFromCheckPoint",
                         "-checkPointNumber",
                         std::to_string(number)} +
               checkPoints;
    }

    std::vector<int> listed() const
    {
        std::vector<ProjectData::CheckPointInfo> list;
        EXPECT_TRUE(
            ProjectData::CheckPointInfoFileReaderWriter::readCheckPoints(list, path("hall/Baseline.checkpoint.info")));
        std::vector<int> steps;
        for (const auto& entry : list)
            steps.push_back(entry.transient ? entry.transient->timeStep : -1);
        return steps;
    }

    std::string fieldsOf(int step) const { return path("hall/Baseline/hall_" + std::to_string(step) + ".fields"); }

    static int firstStepOf(const std::string& output)
    {
        const std::size_t at = output.find("Time Step=  ");
        return at == std::string::npos ? -1 : std::stoi(output.substr(at + 12));
    }

    const Arguments checkPoints = {"-numberOfCheckPoints", "3", "-checkPointInterval", "10"};
    const std::string hall = path("hall.xml");
    const std::string solved = root / "solved";
};

/// Killed on entry to the removal of the first of the later steps' files, of step 30's fields and of the last: the list
/// names only steps whose fields are there, and a continue from its newest goes on from that one, and says so.
TEST_F(SavedSteps, AContinueKilledWhileItRemovesTheLaterStepsLeavesAListOfStepsThatAreThere)
{
    const TracedRun whole = runTraced(command(continueFrom(2)), "unlink", 0, root / "trace");
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.output;
    std::vector<int> killPoints;
    for (std::size_t i = 0; i < whole.calls.size(); ++i)
        for (const char* name : {"hall_21.monitordata", "hall_30.fields", "hall_40.results"})
            if (!whole.calls[i].paths.empty() && whole.calls[i].paths[0].ends_with(std::string("/") + name))
                killPoints.push_back(whole.ordinalOf(i));
    ASSERT_EQ(killPoints.size(), 3u);

    for (const int killAt : killPoints) {
        startAgain();
        const TracedRun killed = runTraced(command(continueFrom(2)), "unlink", killAt, root / "trace");
        ASSERT_NE(killed.killedAt(), nullptr) << killed.result.output;
        SCOPED_TRACE("killed on entry to the removal of " + killed.killedAt()->paths.at(0));
        const std::vector<int> steps = listed();
        ASSERT_FALSE(steps.empty());
        for (const int step : steps)
            EXPECT_TRUE(fs::exists(fieldsOf(step))) << "the list names step " << step << ", whose fields are gone";

        const std::string output = expectExit(0, continueFrom(0));
        EXPECT_EQ(firstStepOf(output), steps.front() + 1) << output;
        EXPECT_THAT(readFile(path("hall/Baseline/hall.convergence")),
                    HasSubstr("restored to time step " + std::to_string(steps.front()) + " "));
        EXPECT_EQ(listed(), (std::vector<int>{40, 30, 20}));
        for (const int step : {20, 30, 40})
            EXPECT_TRUE(fs::exists(fieldsOf(step))) << step;
    }
}

/// Killed on entry to each rename about the record of steps 20 and 30 (the count's, the list's, the next), a fresh run
/// leaves a list whose newest step its count has solved, and a continue from it goes on just after it, where with the
/// list written before the count it went on after step 10 and said that it went on from 20.
TEST_F(SavedSteps, ARunKilledAsItRecordsAStepListsOnlyAStepThatItsCountHasSolved)
{
    const Arguments solve = Arguments{"-model", hall, "-noCSVProgress"} + checkPoints;
    const auto afresh = [&] {
        startAgain();
        fs::remove_all(path("hall"));
    };
    afresh();
    const TracedRun whole = runTraced(command(solve), "rename", 0, root / "trace");
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.output;
    std::vector<int> lists;
    for (std::size_t i = 0; i < whole.calls.size(); ++i)
        if (whole.calls[i].paths.size() == 2 && whole.calls[i].paths[1].ends_with("/Baseline.checkpoint.info"))
            lists.push_back(whole.ordinalOf(i));
    ASSERT_EQ(lists.size(), 4u) << "one list for each of the steps 10, 20, 30 and 40";

    for (const int list : {lists[1], lists[2]})
        for (const int killAt : {list - 1, list, list + 1}) {
            afresh();
            const TracedRun killed = runTraced(command(solve), "rename", killAt, root / "trace");
            ASSERT_NE(killed.killedAt(), nullptr) << killed.result.output;
            SCOPED_TRACE("killed on entry to the rename to " + killed.killedAt()->paths.back());
            const std::vector<int> steps = listed();
            ASSERT_FALSE(steps.empty());
            for (const int step : steps)
                EXPECT_TRUE(fs::exists(fieldsOf(step))) << "the list names step " << step << ", whose fields are gone";

            const std::string output = expectExit(0, continueFrom(0));
            EXPECT_EQ(firstStepOf(output), steps.front() + 1) << output;
            EXPECT_THAT(readFile(path("hall/Baseline/hall.convergence")),
                        HasSubstr("restored to time step " + std::to_string(steps.front()) + " "));
        }
}

/// Two ranks, their saved steps merged into the store once they have ended, and Nestrel killed on entry to the rename of
/// the second file of a step (its object results after its monitor data, its region temperatures after its fields):
/// the next run merges that step again, and the store holds every step's files as the unbroken run left them, where it
/// took the step as merged by its first file and lost the others with the ranks' stores.
TEST_F(SavedSteps, OfTwoRanksKilledBetweenTheFilesOfAStepTheNextRunMergesItWhole)
{
    const Arguments solve = Arguments{"-model", hall, "-noCSVProgress", "-np", "2"} + checkPoints;
    const std::string trace = root / "trace";
    const std::vector<std::string> names = {"hall_20.results", "hall_30.regtemperature"};
    // Killed on entry to the killAt-th rename of the store's files `aimedAt` (none with 0); the renames of other files,
    // the ranks' of their own stores among them, are not counted, however many come before. The renames of those files
    // that came, as the tracer saw them.
    const auto solveKilledAt = [&](const std::vector<std::string>& aimedAt, int killAt) {
        startAgain();
        fs::remove_all(path("hall"));
        Arguments words = {toolPath("KillOnEntry"), "--call", "rename", "--when", std::to_string(killAt), "--trace",
                           trace};
        for (const std::string& name : aimedAt)
            words = words + Arguments{"--path", path("hall/Baseline/" + name)};
        TracedRun traced{Process(words + Arguments{"--"} + command(solve)).wait(), {}};
        traced.calls = tracedCalls(trace, "rename");
        return traced;
    };
    const auto renamedTo = [](const TracedCall& call) { return fs::path(call.paths.back()).filename().string(); };
    const TracedRun whole = solveKilledAt(names, 0);
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.output;
    ASSERT_EQ(listed(), (std::vector<int>{40, 30, 20}));
    const fs::path unbroken = root / "unbroken";
    fs::copy(path("hall/Baseline"), unbroken, fs::copy_options::recursive);
    // Each is merged from the ranks' stores once: its copy aside is renamed over it.
    ASSERT_EQ(whole.calls.size(), names.size()) << readFile(trace);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(renamedTo(whole.calls[i]), names[i]) << readFile(trace);

    for (const std::string& name : names) {
        SCOPED_TRACE("killed on entry to the rename to " + name);
        const TracedRun killed = solveKilledAt({name}, 1);
        ASSERT_NE(killed.killedAt(), nullptr) << killed.result.output;
        EXPECT_EQ(renamedTo(*killed.killedAt()), name);
        EXPECT_EQ(killed.result.exitCode, 128 + SIGKILL) << killed.result.output;
        expectExit(0, continueFrom(0) + Arguments{"-np", "2"});
        for (const auto& file : fs::directory_iterator(unbroken))
            if (const std::string step = file.path().filename(); step.starts_with("hall_")) {
                ASSERT_TRUE(fs::exists(path("hall/Baseline/" + step))) << step << " is lost";
                EXPECT_EQ(readFile(path("hall/Baseline/" + step)), readFile(file.path())) << step;
            }
    }
}

/// A list that names a step whose fields were removed by hand is refused for that step, not gone on from another.
TEST_F(SavedSteps, AListedStepWithoutItsFieldsIsRefused)
{
    fs::remove(fieldsOf(30));
    const ProcessResult result = run(continueFrom(1));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr("Unavailable CheckPoint ID : 1. The fields of its time step 30 are not in "));
    EXPECT_THAT(result.output, Not(HasSubstr("Time Step=  ")));
}

} // namespace
