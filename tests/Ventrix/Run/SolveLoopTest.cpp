#include "HeatedDuct.h"
#include "Support/SilentProgress.h"
#include "Support/SolvedCase.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/ResidualFloor.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/SolveRun.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Store/CheckPointStore.h"
#include "Ventrix/Variables/VariableNames.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Ventrix;
using testing::DoubleEq;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pointwise;

namespace {

/// A user who cancels after a number of outer iterations.
class Impatient final : public Support::SilentProgress {
public:
    explicit Impatient(int iterations) : left_(iterations) {}

    bool isCancelled() const override { return --left_ <= 0; }

private:
    mutable int left_;
};

/// The iteration at which a run that goes on from the store resumes.
int firstIterationIn(const std::string& project)
{
    const std::string label = "First Iteration=";
    const std::size_t at = project.find(label);
    return at == std::string::npos ? -1 : std::stoi(project.substr(at + label.size()));
}

/// Reads, as the solver ends and before its final save, where the last save of the store would resume.
class SavedIteration final : public Support::SilentProgress {
public:
    explicit SavedIteration(const ProjectData::ProjectStore& store) : store_(store) {}

    void solverEnded() override { resumesAt = firstIterationIn(Support::readFile(store_.getProjectFileName())); }

    int resumesAt = -1;

private:
    const ProjectData::ProjectStore& store_;
};

struct SolveLoop : HeatedDuct {
    /// Returns the standard output.
    std::string run(Tools::ToolProgress* progress = nullptr)
    {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(solve(store, "", "", progress, false));
        EXPECT_FALSE(has("error"));
        return testing::internal::GetCapturedStdout();
    }

    /// What the solve job does to a store before it lets the solver go on.
    void prepareContinuation()
    {
        Project project(store);
        project.ReadProject();
        project.SetRestartStatus(false);
        if (project.isTransient())
            project.ResetTimeStepFromStore();
        project.WriteProject(store.getProjectFileName());
    }

    /// The temperatures of a run without interruption. The store is left as it was.
    std::vector<double> uninterruptedResult()
    {
        const ProjectData::ProjectStore copy(dir / "Duct.room", "copy");
        model.WriteToStore(copy);
        const ProjectData::ProjectStore original = std::exchange(store, copy);
        run();
        const std::vector<double> result = temperaturesOf(*results());
        store = original;
        return result;
    }

    std::vector<int> savedSteps() const
    {
        std::vector<int> steps;
        for (int step = 0; step <= model.GetTransientCntrl().GetLastTimeStep(); ++step)
            if (has("fields", step))
                steps.push_back(step);
        return steps;
    }
};

} // namespace

TEST_F(SolveLoop, HistoriesKeepTheirIntervalAndEndWithTheLastIteration)
{
    neverConverge(6);
    model.GetIterationCntrl().historyInterval = 4;
    builder.write();

    EXPECT_THAT(numbersAfter("Iteration=  ", run()), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_THAT(numbersAfter("  Outer Iteration= ", textOf("convergence")), ElementsAre(1, 5, 6));
    EXPECT_THAT(numbersAfter("Outer Iteration= ", textOf("monitor")), ElementsAre(1, 5, 6));
    EXPECT_FALSE(has("minmax"));

    // A new run replaces the histories of the one before.
    model.settings().writeVariableMinMaxValues = true;
    builder.write();
    Support::writeFile(store.getFileName("minmax"), "of an earlier run\n");
    run();
    EXPECT_THAT(numbersAfter("  Outer Iteration= ", textOf("convergence")), ElementsAre(1, 5, 6));
    EXPECT_THAT(numbersAfter("Outer Iteration= ", textOf("monitor")), ElementsAre(1, 5, 6));
    EXPECT_THAT(numbersAfter("Outer Iteration= ", textOf("minmax")), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_THAT(textOf("minmax"), testing::Not(HasSubstr("earlier run")));
}

TEST_F(SolveLoop, ANewRunAndEachTimeStepWithFlowMakeTwoIterationsAtLeast)
{
    model.GetTerminationFactor().factor = 1e8f;
    builder.write();
    EXPECT_THAT(numbersAfter("Iteration=  ", run()), ElementsAre(1, 2));

    // The fixed flows of a step take their values at the end of its first iteration, which its residuals miss.
    builder.setTransient(1.5, 0.5, 10);
    builder.write();
    EXPECT_THAT(run(), HasSubstr("Time Step=  2\nIteration=  0\nIteration=  1\nTime Step=  3\nIteration=  0\n"
                                 "Iteration=  1\n"));
}

TEST_F(SolveLoop, ACancelledSteadyRunGoesOnWhereItStopped)
{
    neverConverge(8);
    builder.write();
    const std::vector<double> expected = uninterruptedResult();

    Impatient user(3);
    EXPECT_THAT(numbersAfter("Iteration=  ", run(&user)), ElementsAre(1, 2, 3));
    prepareContinuation();
    EXPECT_THAT(numbersAfter("Iteration=  ", run()), ElementsAre(4, 5, 6, 7, 8));

    EXPECT_THAT(numbersAfter("  Outer Iteration= ", textOf("convergence")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_THAT(numbersAfter("Outer Iteration= ", textOf("monitor")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    // The continued run appends to the histories under their one header.
    const auto occurrences = [](const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(occurrences(textOf("convergence"), "Starting Solution Run..."), 1);
    EXPECT_EQ(occurrences(textOf("convergence"), "Run has been finished!"), 2);
    EXPECT_EQ(occurrences(textOf("monitor"), "File type: Monitor"), 1);
    EXPECT_THAT(temperaturesOf(*results()), Pointwise(DoubleEq(), expected));
}

// The first checkpoint is due once two iterations are done. A cancel at the end of the second comes before it, and
// the run ends with none; the same run uncancelled stores it as it ends. (The solve job leaves the model's copy beside
// the checkpoints before the solver starts.)
TEST_F(SolveLoop, ACancelComesBeforeTheCheckpointOfItsIteration)
{
    neverConverge(2);
    model.features().checkPoints = {.numberOfCheckPoints = 2, .iterationInterval = 100};
    const ProjectData::CheckPointStore checkPoints{store, ProjectData::parentTopLevelDirectoryName(store)};
    Support::writeFile(checkPoints.getCheckPointModelVersionFileName(), "the model\n");

    builder.write();
    Impatient user(2);
    EXPECT_THAT(numbersAfter("Iteration=  ", run(&user)), ElementsAre(1, 2));
    EXPECT_FALSE(FileSystem::File::exists(checkPoints.checkPointProjectFile(0)));

    builder.write();
    EXPECT_THAT(numbersAfter("Iteration=  ", run()), ElementsAre(1, 2));
    EXPECT_TRUE(FileSystem::File::exists(checkPoints.checkPointProjectFile(0)));
}

// A run that goes on keeps the histories that it appends to, unless what they list (the solved variables, the
// monitored items) has changed since they began.
TEST_F(SolveLoop, AContinuedRunKeepsItsHistoriesUnlessTheirMonitorsChanged)
{
    neverConverge(3);
    builder.write();
    run();
    const auto reset = [&] {
        prepareContinuation();
        Project project(store);
        project.Read();
        EXPECT_TRUE(project.ResetResults({}));
        return std::pair(has("convergence"), has("monitor"));
    };
    EXPECT_EQ(reset(), std::pair(true, true));

    // Histories of a run that solved other variables go too.
    const std::string residuals = textOf("convergence");
    const std::string otherVariables = std::regex_replace(residuals, std::regex("Temperature:"), "Humidity:");
    ASSERT_NE(otherVariables, residuals);
    Support::writeFile(store.getFileName("convergence"), otherVariables);
    EXPECT_EQ(reset(), std::pair(false, false));

    Monitor::History& followed = outlet.monitor.history;
    followed.enabled[Monitor::MeanOutflowTemperature] = true;
    builder.write();
    run();
    followed.enabled[Monitor::MeanOutflowTemperature] = false;
    builder.write();
    ASSERT_TRUE(has("convergence") && has("monitor"));
    EXPECT_EQ(reset(), std::pair(false, false));
}

// A save due in every iteration follows each one that does not end the run, and the iteration that converges ends it
// before its save: as the solver ends, the last save holds the count of the first iteration of two.
TEST_F(SolveLoop, AnIterationThatConvergesEndsTheRunBeforeItsPeriodicSave)
{
    model.GetTerminationFactor().factor = 1e8f;
    model.GetIterationCntrl().autosaveInterval = 0;
    builder.write();
    SavedIteration user(store);
    EXPECT_THAT(numbersAfter("Iteration=  ", run(&user)), ElementsAre(1, 2));
    EXPECT_EQ(user.resumesAt, 2);
    EXPECT_EQ(firstIterationIn(textOf("project")), 3); // the final save
}

namespace {

/// Counts the arrivals of files that take their places, from the kernel's record of the events of their folders:
/// nothing is missed, however fast the writer.
class Arrivals {
public:
    Arrivals() : fd_(inotify_init1(IN_NONBLOCK)) {}
    ~Arrivals() { close(fd_); }
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

    void watch(const std::filesystem::path& file)
    {
        const int wd = inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
        ASSERT_GE(wd, 0) << file;
        files_[wd] = file;
    }

    /// The count of each file since it was watched.
    std::map<std::filesystem::path, int> counts()
    {
        std::map<std::filesystem::path, int> counts;
        for (const auto& [wd, file] : files_)
            counts[file] = 0;
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t length; (length = read(fd_, buffer, sizeof buffer)) > 0;)
            for (const char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                EXPECT_FALSE(event->mask & IN_Q_OVERFLOW) << "events were lost";
                if (const auto file = files_.find(event->wd);
                    event->len > 0 && file != files_.end() && file->second.filename() == event->name)
                    ++counts[file->second];
                at += sizeof(inotify_event) + event->len;
            }
        return counts;
    }

private:
    int fd_;
    std::map<int, std::filesystem::path> files_;
};

} // namespace

// The first rank alone decides by its clock whether a periodic save is due, and every rank saves when it says so: the
// second, which on its own would never save, saves as often as the first. A save follows every iteration but one that
// ends the run by converging, and the final save comes last.
TEST(SolveLoopOnTwoRanks, EveryRankSavesWhenTheFirstFindsASaveDue)
{
    const struct {
        bool converges;
        int iterations;
    } cases[] = {{false, 4}, {true, 2}};
    for (const auto& [converges, iterations] : cases) {
        Support::TestCase c(CFDGenerator::boxLayout(HeatedDuct::box, {12, 4, 4}), {.flow = false}, {.iterations = 4});
        c.addWalls("Duct", CFDGenerator::allSides, {.temperature = 30});
        if (converges)
            c.project().GetTerminationFactor().factor = 1e8f;
        else
            c.variable("Temperature").stopResidualSum = 0;
        c.project().GetIterationCntrl().autosaveInterval = 0;
        c.ranks = 2;
        const std::filesystem::path first = c.store.domainStore(0).getProjectFileName(),
                                    second = c.store.domainStore(1).getProjectFileName();
        Arrivals projects;
        c.afterDistributing = [&] {
            const std::string settings = Support::readFile(second);
            const std::regex interval("Autosave Interval= [^\\n]*");
            ASSERT_TRUE(std::regex_search(settings, interval));
            Support::writeFile(second, std::regex_replace(settings, interval, "Autosave Interval= 1e9"));
            projects.watch(first);
            projects.watch(second);
        };
        const Support::ProcessResult run = c.run();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(c.iterations, iterations) << converges;
        std::map<std::filesystem::path, int> saves = projects.counts();
        EXPECT_EQ(saves[first], (converges ? iterations - 1 : iterations) + 1) << converges;
        EXPECT_EQ(saves[second], saves[first]) << converges;
    }
}

TEST_F(SolveLoop, ATransientRunSavesWhatItsScheduleSays)
{
    neverConverge(2);
    builder.setTransient(2.5, 0.5, 2);
    model.GetTransientCntrl().SetOutputsAt(0);
    builder.addExport("VTK");
    builder.write();

    const std::string output = run();
    EXPECT_THAT(numbersAfter("Time Step=  ", output), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(output, HasSubstr("Time Step=  2\nIteration=  0\nIteration=  1\nIteration=  2\nTime Step=  3\n"));
    EXPECT_THAT(textOf("convergence"), HasSubstr("Time Step= 3  Simulation Time= 1.5\n  Outer Iteration= 0 "));
    EXPECT_THAT(savedSteps(), ElementsAre(0, 2, 4, 5));
    EXPECT_TRUE(has("timesteps"));
    // The export of the earlier steps must not have disturbed the final state.
    EXPECT_EQ(textOf("fields"), Support::readFile(store.getFieldsFileName(5)));
}

TEST_F(SolveLoop, ACancelledTimeStepIsNotSavedAndIsSolvedAgain)
{
    neverConverge(2);
    builder.setTransient(1.5, 0.5, 2);
    builder.write();
    const std::vector<double> expected = uninterruptedResult();

    Impatient user(7); // in the first iteration of the last step
    run(&user);
    EXPECT_FALSE(has("fields", 3));

    prepareContinuation();
    EXPECT_THAT(numbersAfter("Time Step=  ", run()), ElementsAre(3));
    EXPECT_THAT(temperaturesOf(*results()), Pointwise(DoubleEq(), expected));
}

TEST_F(SolveLoop, ATransientRunStopsAndSavesWhenAWatchedTemperatureIsExceeded)
{
    Monitor::History& watched = outlet.monitor.history;
    watched.enabled[Monitor::MeanOutflowTemperature] = watched.inTransientStop[Monitor::MeanOutflowTemperature] = true;
    model.GetTerminationFactor().useTransientStop = true;
    model.GetTerminationFactor().transientStopTemperature = 21;
    builder.setTransient(100, 1);
    builder.write();

    const int lastStep = numbersAfter("Time Step=  ", run()).back();
    EXPECT_LT(lastStep, 20);
    EXPECT_THAT(savedSteps(), ElementsAre(0, lastStep));
    EXPECT_GT(results()->findRegion(outlet.index)->monitor.values[Monitor::MeanOutflowTemperature], 21);
}

TEST_F(SolveLoop, ACutFileOfTheStoreFailsTheRunAndChangesNothing)
{
    builder.write();
    const std::string fields = textOf("fields");
    for (const char* suffix : {"project", "variables", "grid", "regions", "attributes", "boundaries", "fields"}) {
        const std::string whole = textOf(suffix);
        Support::writeFile(store.getFileName(suffix), whole.substr(0, whole.size() / 2));
        EXPECT_FALSE(solve(store, "", "", nullptr, false)) << suffix;
        EXPECT_TRUE(Project::HasRunTimeError(store)) << suffix;
        EXPECT_EQ(textOf(suffix).size(), whole.size() / 2) << suffix;
        Support::writeFile(store.getFileName(suffix), whole);
        EXPECT_EQ(textOf("fields"), fields) << suffix;
    }
}

/// The faces of the inlet lie on the domain's edge and have one cell each. The speed that a face reports there is the
/// speed of the air that enters its cell (the wetted surfaces take it): its mean over the inlet is flow over area.
TEST_F(HeatedDuct, TheFacesOfItsInletShowTheSpeedOfTheAirThatEntersThem)
{
    builder.write();
    ASSERT_TRUE(solve(store, "", "", nullptr, false));
    {
        Project stored(store); // as the solve job lets a run go on
        stored.ReadProject();
        stored.SetRestartStatus(false);
        stored.WriteProject(store.getProjectFileName());
    }
    const auto solved = std::make_unique<Project>(store);
    solved->Read();
    solved->Init();
    const ComputationalGrid& grid = *solved->GetComputationalGridPtr();
    const SolutionMatrix& matrix = *solved->GetSolutionMatrix();
    double area = 0, volumeFlow = 0;
    for (const int face : solved->findRegion(inlet.index)->asFace()->faces) {
        const auto [low, high] = grid.faceCells(face);
        ASSERT_TRUE(low < 0 || high < 0) << face;
        const UpwindFace flow = matrix.GetFaceCellsAndVelocity(face);
        EXPECT_GT(flow.value, 0) << face;
        area += grid.faceArea(face);
        volumeFlow += grid.faceArea(face) * flow.value;
    }
    EXPECT_NEAR(area, 0.16, 1e-6);
    EXPECT_NEAR(volumeFlow / area, 0.02 / 0.16, 0.005 * 0.02 / 0.16);

    // Results that are only viewed keep no face fluxes, and the matrix says so rather than read past its arrays.
    Project viewed(store);
    viewed.SetViewOnly(true);
    viewed.SetReadForPostProcessing(true);
    viewed.Read();
    viewed.Init();
    const int face = viewed.findRegion(inlet.index)->asFace()->faces[0];
    EXPECT_THROW(viewed.GetSolutionMatrix()->GetFaceCellsAndVelocity(face), std::logic_error);
    EXPECT_THROW(viewed.GetSolutionMatrix()->GetFaceCellsAndFlux(face), std::logic_error);
}

TEST_F(SolveLoop, TheUnsteadinessThatASolveEndsWithNamesWhatMoves)
{
    neverConverge(2);
    builder.write();
    run();
    const auto project = results();
    VariableCntrl& variables = project->GetVariableCntrl();
    const ComputationalGrid& grid = *project->GetComputationalGridPtr();
    for (Variable* variable : variables.variables)
        variable->residualNormaliser = variable->stopResidualSum = 1;
    Variable& temperature = *variables.temperature();
    const std::vector<float> along = variables.cellVelocity[0].values;
    ASSERT_FALSE(along.empty());

    constexpr int window = ResidualFloor::window;
    const double cells = grid.cellCount();
    using Course = double (*)(int iteration, double cell);
    struct Case {
        const char* name;
        int lastIteration;
        double (*ratio)(int iteration); ///< of the residuals to their stop
        Course change;                  ///< of the temperature from its layering
        Course speed;                   ///< of the air, against that of the solve
        const char* says;               ///< what the end says, in part; nothing where empty
        bool namesTheVelocity = false;
        const char* stalls = ""; ///< what it says of stalled residuals, in part; nothing where empty
        bool toldFlipping = false; ///< the solve hears that the temperature flips, and can shorten its step
    };
    const auto standing = [](int) { return 10.0; };
    // Below the stop, and dipping lower in every window, as a swinging answer's residuals do.
    const auto dipping = [](int iteration) { return 0.5 * std::exp(-iteration / 1000.0); };
    const Course drifting = [](int iteration, double) { return 0.001 * iteration; };
    const Course swinging = [](int iteration, double cell) {
        return 0.5 * std::sin(2 * M_PI * (iteration / 460.0 + cell));
    };
    // One cell that reverses every iteration, by 2 K, which no even count of iterations sees.
    const Course flipping = [](int iteration, double cell) { return cell == 0 && iteration % 2 == 0 ? 2.0 : 0.0; };
    // By 0.05 % of the range, more than rounding and less than an unsteady answer
    const Course flippingALittle = [](int iteration, double cell) {
        return cell == 0 && iteration % 2 == 0 ? 0.005 : 0.0;
    };
    const Course creeping = [](int iteration, double) { return 1e-5 * iteration; };
    const Course settling = [](int iteration, double) { return 2 * std::exp(-iteration / 150.0); };
    const Course still = [](int, double) { return 1.0; };
    const Course speedingUp = [](int iteration, double) { return 1 + 0.001 * iteration; };
    const Course swaying = [](int iteration, double cell) {
        return 1 + 0.01 * std::sin(2 * M_PI * (iteration / 460.0 + cell));
    };
    const Course slowing = [](int iteration, double) { return 1 + 0.5 * std::exp(-iteration / 150.0); };
    // A swing that dies away, its moves a window (in % of the 10 K range) as a hall's were at its stop, one window in
    // three moving more than the one before, then 0.5 % over the 199 iterations that the end cuts short of a window; and
    // one cell that flips by 0.132 K between alternate iterations, which an even count of iterations cancels.
    const Course dyingAway = [](int iteration, double cell) {
        static constexpr double moves[] = {15.4, 7.05, 10.8, 2.27, 3.02, 2.58, 1.65, 1.34, 0.82, 0.94, 0.69};
        const int windows = static_cast<int>(std::size(moves)), k = std::min((iteration - 1) / window, windows);
        double at = 0;
        for (int i = 0; i < k; ++i)
            at += (i % 2 ? 0.1 : -0.1) * moves[i];
        const double along = (iteration - 1 - k * window) / double(window);
        at += k < windows ? (k % 2 ? 0.1 : -0.1) * moves[k] * along : 0.05 * along * window / 199;
        return at + (cell == 0 && iteration % 2 == 0 ? 0.132 : 0);
    };
    // At its stop, with its residuals standing there, the largest move at a cell falls in every window as a settling
    // answer's does (by 19, 17, 12, 9.7 and 8.4 % of the range, as the uneven room's corner moved at 0.1 m), while the
    // rest of the field swings to and fro by 0.5, 0.4, 0.3, 0.3 and then 0.6 K: as a whole it moves by more again.
    const Course comingBack = [](int iteration, double cell) {
        static constexpr double corner[] = {1.9, 1.7, 1.2, 0.97, 0.84}, rest[] = {0.5, 0.4, 0.3, 0.3, 0.6};
        const int k = std::min((iteration - 1) / window, 4);
        const auto move = [&](int i) { return cell == 0 ? corner[i] : i % 2 ? -rest[i] : rest[i]; };
        double at = 0;
        for (int i = 0; i < k; ++i)
            at += move(i);
        return at + move(k) * std::min(1.0, (iteration - 1 - k * window) / double(window));
    };
    const auto standingAtTheStop = [](int) { return 0.5; };
    const Case cases[] = {
        {"drifts in still air", 4 * window + 1, standing, drifting, still,
         "The temperature is unsteady: the residuals have stopped falling at 10 times the stop, and over the last 200 "
         "iterations the answer has moved: the temperature by up to 0.2 K"},
        {"drifts in moving air", 4 * window + 1, standing, drifting, speedingUp, "The flow is unsteady: ", true},
        {"swings from one iteration to the next", 4 * window + 1, standing, flipping, still,
         "The temperature is unsteady: the residuals have stopped falling at 10 times the stop, and the answer swings "
         "from one iteration to the next: the temperature by up to 2 K", false, "", true},
        {"ends a window short of its third", 3 * window, standing, drifting, still,
         "over the last 198 iterations the answer has moved: the temperature by up to 0.198 K"},
        {"dips in the window that its end cuts short", 4 * window + 150, [](int iteration) {
             return iteration <= 4 * window + 1 ? 10.0 : 5.0;
         }, drifting, still, "at 10 times the stop, and over the last 200 iterations the answer has moved"},
        {"swings at its stop", 4 * window + 1, dipping, swinging, still,
         "The temperature is unsteady: the residuals meet their stop (0.224 times it), but over the last 200 "
         "iterations the answer has moved no less than before: the temperature by up to 0.979 K"},
        {"settles at its stop", 4 * window + 1, dipping, settling, still, ""},
        {"settles at its stop while its residuals stand", 5 * window + 1, standingAtTheStop, settling, still, ""},
        {"comes back as a whole at its stop while its residuals stand", 5 * window + 1, standingAtTheStop, comingBack,
         still,
         "The temperature is unsteady: the residuals meet their stop (0.5 times it), but over the last 200 iterations "
         "the answer has moved no less than before: the temperature by up to 0.84 K"},
        {"settles at its stop while its air sways", 4 * window + 1, dipping, settling, swaying,
         "The flow is unsteady: the residuals meet their stop (0.224 times it)", true},
        {"swings at its stop while its air settles", 4 * window + 1, dipping, swinging, slowing,
         "The flow is unsteady: the residuals meet their stop (0.224 times it), but over the last 200 iterations the "
         "answer has moved no less than before: the temperature by up to 0.979 K"},
        {"falls from residuals that were all 0 at its first iteration", 4 * window + 1, [](int iteration) {
             return iteration == 1 ? 0 : 50 * std::exp(-iteration / 300.0);
         }, drifting, still, ""},
        {"dies away at its stop, one window moving more than the one before", 5 * window + 1, dipping, dyingAway,
         still, ""},
        {"dies away at its stop and ends at an odd count", 11 * window + 200, dipping, dyingAway, still, ""},
        // Neither at a floor nor unsteady, but not converging either: more iterations do not bring it to its stop.
        {"flips by a little with its residuals stalled", 4 * window + 1, standing, flippingALittle, still, "", false,
         "its residuals have stopped falling at 10 times their stop, and its answer still moves, by less than an "
         "unsteady flow's would: the temperature by up to 0.005 K (0.05 % of its range) at"},
        {"creeps with its residuals stalled", 4 * window + 1, standing, creeping, still, "", false,
         "its answer still moves, by less than an unsteady flow's would: the temperature by up to 0.002 K (0.02 % of "
         "its range) at"},
        {"creeps with its residuals stalled for two windows only", 2 * window + 1, standing, creeping, still, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResidualFloor watch;
        bool told = false;
        for (int iteration = 1; iteration <= c.lastIteration; ++iteration) {
            for (Variable* variable : variables.variables)
                variable->initialResidual = static_cast<float>(c.ratio(iteration));
            for (int cell = 0; cell < grid.cellCount(); ++cell) {
                temperature.setValue(cell, 20 + 10.0 * cell / cells + c.change(iteration, cell / cells));
                variables.cellVelocity[0].values[cell] =
                    static_cast<float>(along[cell] * c.speed(iteration, cell / cells));
            }
            const ResidualFloor::Finding finding = watch.observe(iteration, variables, grid);
            if (!finding.flipping.empty()) {
                EXPECT_EQ(finding.flipping, std::vector<std::string>{temperature.name}) << iteration;
                EXPECT_THAT(finding.flips, HasSubstr("the temperature by up to 2 K")) << iteration;
                told = true;
            }
        }
        EXPECT_EQ(told, c.toldFlipping);
        const std::string said = watch.unsteadinessAtEnd(c.lastIteration, variables, grid);
        if (*c.stalls == 0)
            EXPECT_EQ(watch.stallAtEnd(), "");
        else
            EXPECT_THAT(watch.stallAtEnd(), HasSubstr(c.stalls));
        if (*c.says == 0) {
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_THAT(said, HasSubstr(c.says)) << said;
        EXPECT_EQ(said.find("the velocity by up to") != std::string::npos, c.namesTheVelocity) << said;
        EXPECT_EQ(watch.unsteadinessAtEnd(c.lastIteration, variables, grid), "") << "said once";
    }
}

/// A flip shortens the false time step of the temperature where it flips, tenfold, and leaves the velocities' that
/// it drives; of the velocities where they flip alone. Each step is cut three times at most, after which a flip of
/// the temperature with the velocities cuts the velocities', and one of a spent step alone cuts nothing.
TEST_F(SolveLoop, AFlipShortensTheStepOfTheTemperatureElseOfTheVelocitiesThreeTimesAtMost)
{
    neverConverge(2);
    builder.write();
    run();
    const auto project = results();
    VariableCntrl& variables = project->GetVariableCntrl();
    Variable& temperature = *variables.temperature();
    std::vector<std::string> velocity;
    for (const std::string_view name : VariableNames::velocity)
        velocity.emplace_back(name);
    std::vector<std::string> both = velocity;
    both.insert(both.begin(), temperature.name);
    const auto stepsOf = [&] {
        std::vector<double> steps = {temperature.falseTimeStep};
        for (const std::string& name : velocity)
            steps.push_back(variables.findVariable(name)->falseTimeStep);
        return steps;
    };
    const std::vector<double> start = stepsOf();
    ASSERT_THAT(start, testing::Each(testing::Gt(0)));
    const auto cutBy = [&](double temperatureCut, double velocityCut) {
        std::vector<double> steps = {start[0] / temperatureCut};
        for (std::size_t i = 1; i < start.size(); ++i)
            steps.push_back(start[i] / velocityCut);
        return steps;
    };

    FlipStepCuts cuts;
    for (const double cut : {10.0, 100.0, 1000.0}) {
        EXPECT_EQ(cuts.shorten(both, variables), fmt::format("Temperature to {:.3g} s", start[0] / cut));
        EXPECT_THAT(stepsOf(), Pointwise(testing::FloatEq(), cutBy(cut, 1)));
    }
    EXPECT_THAT(cuts.shorten(both, variables), HasSubstr("X Velocity to "));
    EXPECT_THAT(stepsOf(), Pointwise(testing::FloatEq(), cutBy(1000, 10)));
    EXPECT_EQ(cuts.shorten({temperature.name}, variables), "") << "spent";
    EXPECT_THAT(stepsOf(), Pointwise(testing::FloatEq(), cutBy(1000, 10)));

    FlipStepCuts alone;
    const std::vector<double> before = stepsOf();
    for (const double cut : {10.0, 100.0, 1000.0}) {
        const std::string said = alone.shorten(velocity, variables);
        EXPECT_THAT(said, HasSubstr("X Velocity to ")) << said;
        EXPECT_THAT(said, HasSubstr(", Z Velocity to ")) << said;
        std::vector<double> expected = before;
        for (std::size_t i = 1; i < expected.size(); ++i)
            expected[i] /= cut;
        EXPECT_THAT(stepsOf(), Pointwise(testing::FloatEq(), expected));
    }
    EXPECT_EQ(alone.shorten(velocity, variables), "") << "spent";
}
