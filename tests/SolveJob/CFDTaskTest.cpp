#include "CFDGenerator/ProjectCollisionRules.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/HiddenContext.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Geometry/Cylinder.h"
#include "SolveJob/CFDProjectScope.h"
#include "SolveJob/SimulationResultsDataHandler.h"
#include "SolveJob/StoredProgressReader.h"
#include "Support/Environment.h"
#include "Support/FullDisk.h"
#include "Support/SolvedCase.h"
#include "Support/SolvedModel.h"
#include "Support/Verify.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/ProjectErrorFile.h"
#include "Ventrix/Store/Timings.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace CFDSolveJob;
using namespace EntityModel;
using enum SolveTask;
using Support::readFile;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

namespace {

constexpr const char* duct = R"(<Room_Project>
  <Solution_Control Maximum_Cell_Size="0.1 m" Refinement_Levels="0" Gravity="No" Ambient_Temperature="18 C"/>
  <Room Name="Duct" Width="2 m" Height="0.5 m" Depth="0.5 m">
    <Vent Name="Inlet" Height="0.5" Depth="0.5" Flow_Rate="0.25 m3/s" Temperature="18 C"/>
    <Vent Name="Outlet" X_Location="2" Height="0.5" Depth="0.5"/>
    <Heat_Source Name="Heater" X_Location="0.5" Width="0.2" Height="0.5" Depth="0.5" Heat_Dissipated="1 kW"/>
    <Sensor Name="Probe" X_Location="1.55" Y_Location="0.25" Z_Location="0.25"/>
  </Room>
</Room_Project>)";

constexpr double risePerKilowatt = 1000 / (1.19 * 0.25 * 1005); // K

/// Makes this process's reads of the output of the child whose command names `argument` fail, as a pipe that is lost
/// on this side does, while the child writes on into a copy of the pipe's end that a thread of its own empties. True
/// once it is done.
class LostOutputPipe {
public:
    explicit LostOutputPipe(std::string argument) : argument_(std::move(argument)) {}
    ~LostOutputPipe()
    {
        if (drain_.joinable())
            drain_.join();
    }

    bool breakIt()
    {
        namespace fs = std::filesystem;
        if (drain_.joinable())
            return true;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child = 0; children >> child;) {
                const fs::path proc = "/proc/" + std::to_string(child);
                std::ifstream commandLine(proc / "cmdline");
                const std::string words((std::istreambuf_iterator<char>(commandLine)), {});
                if (words.find(argument_) == std::string::npos)
                    continue;
                const fs::path output = fs::read_symlink(proc / "fd/1", error);
                for (const auto& own : fs::directory_iterator("/proc/self/fd", error))
                    if (!output.empty() && fs::read_symlink(own.path(), error) == output) {
                        const int fd = std::stoi(own.path().filename());
                        const int kept = dup(fd), unreadable = open("/dev/null", O_WRONLY | O_CLOEXEC);
                        dup2(unreadable, fd);
                        close(unreadable);
                        fcntl(kept, F_SETFL, fcntl(kept, F_GETFL) & ~O_NONBLOCK); // this process's reads were not to wait
                        drain_ = std::thread([kept] {
                            for (char buffer[4096]; read(kept, buffer, sizeof buffer) > 0;) {
                            }
                            close(kept);
                        });
                        return true;
                    }
            }
        }
        return false;
    }

private:
    const std::string argument_;
    std::thread drain_;
};

class CFDTaskTest : public testing::Test, protected Support::SolvedModel {
protected:
    CFDTaskTest() : SolvedModel(duct) {}

    Attribute& outlet() const { return resultOf("Outlet", "Air Temperature"); }
    double rise() const { return outlet().doubleVal() - 18; }
    std::string fields() const { return readFile(store.getFieldsFileName()); }
    const Curve& probeCurve() const { return resultOf("Probe", "Temperature Curve").curveVal(); }

    void makeTransient(const char* endTime) const
    {
        control().setValue("Time Varying", "Yes");
        control().setValue("End Time", endTime);
        control().setValue("Time Step", "0.5 s");
        control().setValue("Save Interval", "0.5 s");
    }

    template <class Error = std::runtime_error>
    void expectThrow(SolveTask task, const std::string& text)
    {
        EXPECT_THAT([&] { run(task); }, ThrowsMessage<Error>(HasSubstr(text)));
    }

    const ProjectData::ProjectStore store = job.projectStore();
};

} // namespace

TEST_F(CFDTaskTest, SolvesAModelAndKeepsTheOutcomeInItsFile)
{
    ASSERT_TRUE(run()) << observer.texts;
    job.saveModel();
    job.loadModel();

    Support::verifyRelative("solve-job-duct-rise", rise(), risePerKilowatt, 0.005);
    EXPECT_EQ(status(), "Converged");
    EXPECT_TRUE(CFDGenerator::ModelStatus::fromValue(job.currentVersion()->getStatusFlags()).converged);
    EXPECT_THAT(control().text("Log"),
                AllOf(testing::StartsWith("CFDSolution Started"), testing::EndsWith("Finished")));
    EXPECT_THAT(control().text("Last Operation"), testing::StartsWith("CFDSolution Finished "));
    const Ventrix::Timings timings = readTimings(timingsFileName(store));
    EXPECT_GT(timings.GetTiming("TotalCFDSolution"), timings.GetTiming("CFDSolution"));
    EXPECT_GT(timings.GetTiming("CFDSolution"), 0);
    EXPECT_NE(timings.GetMessage("TotalCFDSolutionStartTime"), "");

    std::weak_ptr<Ventrix::Project> held;
    {
        const CFDProjectScope scope(job);
        EXPECT_NE(scope.project().findVariable("Temperature"), nullptr);
        EXPECT_EQ(EntityModel::EntityEditor::getRootEntity(), job.modelRoot());
        held = openCFDProject(store);
        EXPECT_EQ(held.lock().get(), &scope.project()) << "one project for one store while it is open";
    }
    EXPECT_TRUE(held.expired()) << "the project closes with the scope that opened it";
    EXPECT_EQ(EntityModel::EntityEditor::getRootEntity(), nullptr);
}

TEST_F(CFDTaskTest, TheStagesOneByOneGiveTheSameFieldsAsOneSolve)
{
    ASSERT_TRUE(run());
    const std::string atOnce = fields();
    const int iterations = observer.iterations;

    settings.tryContinue = false;
    ASSERT_TRUE(run(Initialise));
    EXPECT_EQ(status(), "Not Solved");
    EXPECT_FALSE(outlet().isDefined());
    settings.tryContinue = true;
    expectThrow(PostProcessOnly, "has not been solved");

    ASSERT_TRUE(run(RunSolver));
    EXPECT_EQ(observer.iterations, iterations);
    ASSERT_TRUE(run(PostProcess));
    EXPECT_TRUE(fields() == atOnce);
    EXPECT_EQ(status(), "Converged");
    EXPECT_NEAR(rise(), risePerKilowatt, 0.02);
}

TEST_F(CFDTaskTest, EachContinuedSolveAddsItsIterationsToTheHistory)
{
    control().setValue(Number_of_Iterations_t, "3");
    int expected = 0;
    for (const SolveTask task : {Solve, Solve, ResumeSolve, ResumeSolve}) {
        ASSERT_TRUE(run(task));
        EXPECT_EQ(observer.iterations, expected += 3);
        EXPECT_EQ(status(), "Not Converged");
        // Once, with its reason: the solver's.
        EXPECT_THAT(observer.texts, HasSubstr("The solve has reached its last iteration without converging: "));
        EXPECT_THAT(observer.texts, testing::Not(HasSubstr("The solution has not converged.")));
    }
    // Results that are only read again have said nothing of why.
    ASSERT_TRUE(run(PostProcessOnly));
    EXPECT_THAT(observer.texts, HasSubstr("The solution has not converged."));
    settings.skipMode.reset();
    ASSERT_TRUE(run());
    EXPECT_THAT(observer.texts, HasSubstr("The grid has 500 cells\nSkipping Verifying Model..."));
    EXPECT_EQ(observer.iterations, expected + 3);

    control().setValue(Number_of_Iterations_t, "1000");
    (*this)["Heater"].setValue(Heat_Dissipated_t, "2 kW");
    ASSERT_TRUE(run());
    EXPECT_NEAR(rise(), 2 * risePerKilowatt, 0.04);

    settings.tryContinue = false;
    control().setValue(Number_of_Iterations_t, "3");
    ASSERT_TRUE(run());
    EXPECT_EQ(observer.iterations, 3);
}

TEST_F(CFDTaskTest, AChangedObjectCountsAlsoAfterARunThatNeverReachedTheSolver)
{
    ASSERT_TRUE(run());
    (*this)["Heater"].setValue(Heat_Dissipated_t, "2 kW");
    observer.cancelWhen = [&] { return observer.texts.find("Verifying Model") != std::string::npos; };
    run();
    observer.cancelWhen = {};

    ASSERT_TRUE(run());
    EXPECT_NEAR(rise(), 2 * risePerKilowatt, 0.04);
}

// A stop asked for before the task starts: it says so, runs nothing and leaves the model as it was.
TEST_F(CFDTaskTest, ACancelBeforeTheStartRunsNothingAndRecordsNothing)
{
    observer.cancelWhen = [] { return true; };
    EXPECT_FALSE(run());
    observer.cancelWhen = {};
    EXPECT_EQ(observer.texts, "CFDSolution aborted before start\n");
    EXPECT_EQ(control().text("Last Operation"), "");
    EXPECT_FALSE(FileSystem::File::exists(store.getFieldsFileName()));
}

TEST_F(CFDTaskTest, ACancelLeavesResultsToGoOnFrom)
{
    observer.cancelWhen = [this] { return observer.iterations >= 2; };
    EXPECT_TRUE(run());
    EXPECT_THAT(observer.texts, testing::EndsWith("CFDSolution Cancelled\n"));
    EXPECT_EQ(status(), "Not Converged");
    EXPECT_TRUE(outlet().isDefined());

    observer.cancelWhen = {};
    ASSERT_TRUE(run());
    EXPECT_THAT(observer.texts, HasSubstr("Processing Progress History"));
    EXPECT_EQ(status(), "Converged");
    EXPECT_NEAR(rise(), risePerKilowatt, 0.02);
}

TEST_F(CFDTaskTest, ACancelBeforeTheSolverNeverPassesOffAStartAsAResult)
{
    settings.tryContinue = false;
    for (const std::string moment : {"", "Running Model Checkers", "The grid has", "Verifying Model", "Running CFD"}) {
        observer.cancelWhen = {};
        ASSERT_TRUE(run());
        const std::string solved = fields();
        observer.cancelWhen = [&] { return observer.texts.find(moment) != std::string::npos; };
        run();
        EXPECT_EQ(observer.errors, "") << moment;
        const bool kept = fields() == solved;
        EXPECT_EQ(status(), kept ? "Converged" : "Not Solved") << moment;
        EXPECT_EQ(outlet().isDefined(), kept) << moment;
    }
}

TEST_F(CFDTaskTest, ATransientSolveInPartsGivesTheCurveOfOneSolve)
{
    makeTransient("3 s");
    ASSERT_TRUE(run());
    EXPECT_TRUE(control().isYes(Transient_Results_t));
    const Curve whole = probeCurve();
    ASSERT_EQ(whole.size(), 7u);

    const auto expectWholeCurve = [&](const char* road) {
        ASSERT_EQ(probeCurve().size(), whole.size()) << road;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(probeCurve()[i].x, whole[i].x) << road;
            EXPECT_NEAR(probeCurve()[i].y, whole[i].y, 0.01) << road << ", point " << i;
        }
    };
    const int halfway = observer.iterations / 2;
    for (const SolveTask goOn : {Solve, ResumeSolve}) {
        settings.tryContinue = false;
        observer.cancelWhen = [&] { return observer.iterations >= halfway; };
        ASSERT_TRUE(run());
        EXPECT_LT(probeCurve().size(), whole.size());
        EXPECT_EQ(status(), "Not Converged");

        settings.tryContinue = true;
        observer.cancelWhen = {};
        ASSERT_TRUE(run(goOn));
        expectWholeCurve(goOn == Solve ? "generated again" : "resumed");
    }
    settings.continueFromTimeStep = 2;
    ASSERT_TRUE(run());
    expectWholeCurve("from an earlier step");
}

// A transient solve continued from an earlier step solves the later steps again, for the model as it is now. On two
// processes the steps that the ranks saved replace those of the earlier solve in the store, as a single process writes
// over them: each saved step is that of one process, not the earlier solve's beyond the step it went on from.
TEST_F(CFDTaskTest, AContinuedTransientSolveOnTwoProcessesSavesTheLaterStepsOfTheChangedModel)
{
    // The ranks are the real solver's, started by mpiexec as Nestrel starts them.
    const Support::ScopedVariable solver("KV_VELTRANE_EXE_SOLVER", Support::programPath("Ventrix"));
    // The air behind the heater at 2 s and 3 s (steps 4 and 6), after the first solve and after the continued one.
    using Rises = std::array<double, 2>;
    const auto solveTwice = [this](const char* cores) {
        const auto saved = [this] {
            Rises rises;
            for (const double time : {2.0, 3.0}) {
                const Support::Results results(store, time);
                rises[time == 3.0] = results.temperature(results.cellAt({1.55, 0.25, 0.25})) - 18;
            }
            return rises;
        };
        settings.numberOfCores = parseNumCores(cores);
        makeTransient("3 s");
        (*this)["Heater"].setValue(Heat_Dissipated_t, "1 kW");
        settings.tryContinue = false;
        settings.continueFromTimeStep.reset();
        EXPECT_TRUE(run());
        const Rises first = saved();
        (*this)["Heater"].setValue(Heat_Dissipated_t, "2 kW");
        settings.tryContinue = true;
        settings.continueFromTimeStep = 2;
        EXPECT_TRUE(run());
        EXPECT_EQ(observer.texts.find("Reassembling distributed data") != std::string::npos, cores[0] == '2');
        return std::pair{first, saved()};
    };
    const auto [first, continued] = solveTwice("1");
    const auto [firstOnTwo, continuedOnTwo] = solveTwice("2");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_GT(continued[i], first[i] + 0.1 * risePerKilowatt) << "the heat is doubled after step 2";
        EXPECT_NEAR(firstOnTwo[i], first[i], 0.02);
        EXPECT_NEAR(continuedOnTwo[i], continued[i], 0.02) << "at step " << 4 + 2 * i;
    }
}

TEST_F(CFDTaskTest, TheCurvesAreThoseOfTheStoreAlsoAfterRunsThatNeverReachedTheModel)
{
    makeTransient("3 s");
    ASSERT_TRUE(run());
    const int halfway = observer.iterations / 2;
    const Curve first = probeCurve();
    job.saveModel();

    // As if the process were killed before it saved the model.
    const auto doubleTheHeat = [this] { (*this)["Heater"].setValue(Heat_Dissipated_t, "2 kW"); };
    doubleTheHeat();
    settings.tryContinue = false;
    observer.cancelWhen = [&] { return observer.iterations >= halfway; };
    ASSERT_TRUE(run());
    job.loadModel();
    doubleTheHeat();

    settings.tryContinue = true;
    observer.cancelWhen = {};
    ASSERT_TRUE(run());
    ASSERT_EQ(probeCurve().size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_NEAR(probeCurve()[i].y - 18, 2 * (first[i].y - 18), 0.02) << "point " << i;
}

TEST_F(CFDTaskTest, AStoppedTransientSolveIsNotConvergedWhoeverPostProcessesIt)
{
    makeTransient("3 s");
    ASSERT_TRUE(run());
    const int all = observer.iterations;
    // One of these is the last iteration of a step, whose residuals are small.
    for (int stop = all / 3; stop < 2 * all / 3; ++stop) {
        settings.tryContinue = false;
        observer.cancelWhen = [&] { return observer.iterations >= stop; };
        ASSERT_TRUE(run());
        observer.cancelWhen = {};
        ASSERT_TRUE(run(PostProcessOnly));
        ASSERT_EQ(status(), "Not Converged") << stop;
    }
}

TEST_F(CFDTaskTest, AChangedObjectCountsInAContinuedTransientSolveByEveryRoad)
{
    const std::vector<SolveTask> roads[] = {{Solve}, {Initialise, Solve}, {Initialise, ResumeSolve}};
    for (const auto& road : roads) {
        makeTransient("1 s");
        (*this)["Heater"].setValue(Heat_Dissipated_t, "1 kW");
        settings.tryContinue = false;
        ASSERT_TRUE(run());

        makeTransient("8 s");
        (*this)["Heater"].setValue(Heat_Dissipated_t, "2 kW");
        settings.tryContinue = true;
        for (const SolveTask task : road)
            ASSERT_TRUE(run(task));
        EXPECT_NEAR(rise(), 2 * risePerKilowatt, 0.1) << "road " << &road - roads;
        EXPECT_EQ(probeCurve().size(), 17u);
    }

    // Nothing is left to solve.
    const Curve whole = probeCurve();
    ASSERT_TRUE(run());
    EXPECT_EQ(status(), "Converged");
    EXPECT_EQ(probeCurve().size(), whole.size());
    EXPECT_THAT(observer.texts, HasSubstr("its results stand"));

    (*this)["Heater"].setValue(Heat_Dissipated_t, "3 kW");
    ASSERT_TRUE(run());
    EXPECT_NEAR(rise(), 3 * risePerKilowatt, 0.1);
}

TEST_F(CFDTaskTest, TasksThatDoNotSolveLeaveTheSolutionAlone)
{
    ASSERT_TRUE(run());
    const std::string solved = fields();
    control().setValue("Maximum Cell Size", "0.25 m");
    settings.storedDataType = StoredDataType::Calculated;
    for (const SolveTask task : {GenerateGrid, GenerateCFD, VerifyModel})
        EXPECT_TRUE(run(task)) << observer.texts;
    EXPECT_TRUE(FileSystem::File::exists(store.temporarySubStore().getProjectFileName()));

    settings.tryContinue = false;
    expectThrow(ResumeSolve, "Unable to Restart as it requires pre-generated data");
    (*this)["Heater"].setValue(X_Location_t, "5 m");
    for (const SolveTask task : {VerifyModel, Solve}) {
        expectThrow(task, "Errors encountered: see " + store.getLogFileName());
        for (const std::string& text :
             {observer.errors, readFile(store.getLogFileName()), control().text("Verification Errors")})
            EXPECT_THAT(text, HasSubstr("\"Heater\""));
    }
    settings.testing = true; // the report then reads the same wherever the store lies
    expectThrow(VerifyModel,
                "Errors encountered: see " + FileSystem::Path::getLastToken(store.getLogFileName()) + " for details.");
    EXPECT_TRUE(fields() == solved);
    // The results are kept, but they are of the inputs before the edits, which they no longer pass for a converged
    // solution of.
    EXPECT_EQ(status(), "Not Converged");
    EXPECT_TRUE(outlet().isDefined());
}

// A stage whose work was done before, for the same model, says that it skips it and how that work ended; a grid that
// cannot be made says that its generation failed; and a model without a solver exchange has none to make.
TEST_F(CFDTaskTest, EachGenerationStageSaysWhatItDidOrSkipped)
{
    ASSERT_TRUE(run(GenerateSolverExchange)) << observer.texts;
    EXPECT_THAT(observer.texts, HasSubstr("The model has no solver exchange."));

    settings.skipMode = CFDGenerator::SkipMode::Verification;
    ASSERT_TRUE(run(GenerateCFD)) << observer.texts;
    EXPECT_THAT(observer.texts, HasSubstr("Skipping CFD Generation...\nCFD Generation complete\n"));
    ASSERT_TRUE(run(VerifyModel)) << observer.texts;
    EXPECT_THAT(observer.texts, HasSubstr("Skipping Verifying Model...\nVerifying Model complete\n"));

    settings.skipMode = CFDGenerator::SkipMode::None;
    (*this)["Heater"].setValue(X_Location_t, "5 m");
    expectThrow(GenerateGrid, "Critical CFD Modelling Errors encountered: see ");
    EXPECT_THAT(observer.texts, HasSubstr("Grid generation failed\n"));
}

TEST_F(CFDTaskTest, AFailedSolverIsThrown)
{
    {
        const Support::ScopedVariable failure("KV_ORVIX_FAILSOLVER", "0");
        expectThrow(Solve, "Failed Request");
    }
    EXPECT_THAT(observer.texts, testing::EndsWith("CFDSolution Failed\n"));
    EXPECT_THAT(control().text("Last Operation"), testing::StartsWith("CFDSolution Failed "));
    EXPECT_EQ(status(), "Not Solved");
    EXPECT_TRUE(run());

    // One that fails at its start has cost nothing of the solution that it was to continue.
    const int solved = observer.iterations;
    {
        const Support::ScopedVariable failure("KV_ORVIX_FAILSOLVER", "0");
        expectThrow(Solve, "Failed Request");
    }
    EXPECT_TRUE(run());
    EXPECT_THAT(observer.texts, Not(HasSubstr("restarted")));
    EXPECT_GT(observer.iterations, solved);
}

// The solver's process may fail in this process's reading of it, or in its writing to it, once it has started: the
// solve fails then, however the solver itself ends, since what it said may be lost.
TEST_F(CFDTaskTest, AParallelSolveWhoseOutputCannotBeReadFailsThoughTheSolverEndsWell)
{
    const Support::ScopedVariable solver("KV_VELTRANE_EXE_SOLVER", Support::programPath("Ventrix"));
    settings.singleCoreMode = SingleCoreMode::AlwaysMpi;
    LostOutputPipe output(store.getParallelSolverFileName());
    observer.cancelWhen = [&] {
        output.breakIt();
        return false;
    };
    bool succeeded = true;
    try {
        succeeded = run();
    } catch (const std::runtime_error&) {
        succeeded = false;
    }
    ASSERT_TRUE(output.breakIt()) << observer.texts;
    EXPECT_FALSE(succeeded);
    EXPECT_THAT(observer.texts, HasSubstr("Solver 0 Finished Exit Code : 0"));
    EXPECT_THAT(observer.errors, HasSubstr("Error: CFDSolveJob - ReadError parallel MPI Ventrix\n"));
    EXPECT_EQ(status(), "Not Solved");
}

TEST_F(CFDTaskTest, ADivergedSolveNeverLooksLikeAGoodOne)
{
    for (const SolveTask task : {Solve, RunSolver}) {
        ASSERT_TRUE(run());
        (*this)["Heater"].setValue(Heat_Dissipated_t, "3e38 W");
        if (task == RunSolver) {
            ASSERT_TRUE(run(Initialise));
        }
        EXPECT_FALSE(run(task));
        EXPECT_THAT(observer.errors, HasSubstr("Divergent"));
        EXPECT_EQ(status(), "Diverged");
        EXPECT_FALSE(outlet().isDefined());
        (*this)["Heater"].setValue(Heat_Dissipated_t, "1 kW");
    }
    ASSERT_TRUE(run());
    EXPECT_NEAR(rise(), risePerKilowatt, 0.02);
}

TEST_F(CFDTaskTest, PostProcessingFailsOnlyForACriticalSolvingError)
{
    ASSERT_TRUE(run());
    const std::string errorFile = store.getFileName("projectError");
    const Ventrix::ProjectErrorFile solved = Ventrix::ProjectErrorFile::read(errorFile).value();
    for (const auto severity : {Ventrix::ProjectError::Severity::Warning, Ventrix::ProjectError::Severity::Error}) {
        const bool isCritical = severity == Ventrix::ProjectError::Severity::Error;
        Ventrix::ProjectErrorFile found = solved;
        found.errors.push_back({.message = "The probe lies in a wall", .severity = severity});
        found.write(errorFile);
        outlet().setSIValue(0);

        EXPECT_EQ(run(PostProcessOnly), !isCritical) << observer.texts;
        EXPECT_THAT(isCritical ? observer.errors : observer.texts, HasSubstr("The probe lies in a wall"));
        if (!isCritical) {
            EXPECT_NEAR(rise(), risePerKilowatt, 0.02);
        }
    }
}

TEST_F(CFDTaskTest, CalculatedValuesOnlyKeepsNoFields)
{
    settings.storedDataType = StoredDataType::Calculated;
    ASSERT_TRUE(run());
    EXPECT_FALSE(FileSystem::File::exists(store.getStoreDirectoryName()));
    EXPECT_NEAR(rise(), risePerKilowatt, 0.02);
    EXPECT_TRUE(CFDGenerator::ModelStatus::fromValue(job.currentVersion()->getStatusFlags()).resultsCleared);
}

TEST_F(CFDTaskTest, CollisionRulesDifferByTheKindOfModel)
{
    using enum CFDGenerator::CollisionRules::Verdict;
    const Entity &inlet = (*this)["Inlet"], &heater = (*this)["Heater"];
    EXPECT_EQ(CFDGenerator::equipmentCollisionRules().judge(inlet, (*this)["Outlet"]), Critical);
    EXPECT_EQ(CFDGenerator::cabinetCollisionRules().judge(inlet, (*this)["Outlet"]), Reported);
    EXPECT_EQ(CFDGenerator::equipmentCollisionRules().judge(inlet, heater), Allowed);
    EXPECT_EQ(CFDGenerator::cabinetCollisionRules().judge(inlet, heater), Reported);
}

TEST_F(CFDTaskTest, ARunTakesTheHiddenContextAndCylinderSizeOfItsKindAndGivesThemBackAtItsEnd)
{
    double& small = Geometry::Cylinder::smallCylinderSize;
    small = 0.25;
    settings.solveTask = GenerateGrid;
    settings.solutionType = Ventrix::SolutionType::Lite;
    {
        CFDTask task(job, settings, &observer);
        // The generator makes none of these yet: the values are taken before it is asked.
        EXPECT_THAT([&] { task.run(); }, ThrowsMessage<std::runtime_error>(HasSubstr("\"Lite\"")));
        EXPECT_EQ(HiddenContext::overriddenFlag(), "Velmoraine");
        EXPECT_EQ(small, 0.1) << "a room";
    }
    EXPECT_EQ(HiddenContext::overriddenFlag(), "");
    EXPECT_EQ(small, 0.25);

    // A run of another kind wants none, and so replaces one that it finds; with none, it changes nothing.
    settings.solutionType = Ventrix::SolutionType::Standard;
    HiddenContext::overrideHiddenContext("Elsewhere");
    {
        CFDTask task(job, settings, &observer);
        ASSERT_TRUE(task.run()) << observer.errors;
        EXPECT_EQ(HiddenContext::overriddenFlag(), "");
    }
    EXPECT_EQ(HiddenContext::overriddenFlag(), "Elsewhere");
    HiddenContext::restoreHiddenContext();
    ASSERT_TRUE(run(GenerateGrid));
    EXPECT_EQ(HiddenContext::overriddenFlag(), "");

    CFDJobReadWrite box(dir / "box.xml");
    Support::writeFile(box.modelPath(), R"(<Quorvane_Solver_Project><Solution_Control Maximum_Cell_Size='0.005'/>
        <Test_Chamber Width='0.1' Height='0.02' Depth='0.07'><Wall Side_Type='Open'/></Test_Chamber>
        </Quorvane_Solver_Project>)");
    box.loadModel();
    {
        CFDTask task(box, settings, &observer);
        ASSERT_TRUE(task.run()) << observer.errors;
        EXPECT_EQ(small, 0.0005) << "equipment";
    }
    EXPECT_EQ(small, 0.25);
    small = 0.1;
}

TEST_F(CFDTaskTest, ASavedSolutionHasItsResultsFileCompressedUnlessTheSwitchSaysPlain)
{
    using CFDTool::SimulationResultsDataHandler;
    const std::string file = store.getSimulationResultsFileName();
    job.saveModel();
    EXPECT_FALSE(FileSystem::File::exists(file)) << "no solution, no store";

    ASSERT_TRUE(run());
    // An independent reader: the entry of the archive, or the document itself, and the outlet's result in it.
    const auto read = [&] {
        return Support::run({"/usr/bin/python3", "-c", R"(
import sys, zipfile, xml.etree.ElementTree as tree
path = sys.argv[1]
if zipfile.is_zipfile(path):
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None and archive.namelist() == ['Simulation_Results.xml']
        data = archive.read('Simulation_Results.xml'); form = 'zip'
else:
    data = open(path, 'rb').read(); form = 'plain'
root = tree.fromstring(data)
assert root.tag == 'Simulation_Results'
outlet = [e for e in root if e.get('Name') == 'Outlet']
print(form, [r.text for r in outlet[0] if r.get('Name') == 'Air Temperature'][0])
)",
                             file});
    };
    for (const std::optional<bool> compressed : {std::optional<bool>(), std::optional(false)}) {
        SimulationResultsDataHandler::clearOverrideSaveCompressed();
        if (compressed)
            SimulationResultsDataHandler::setOverrideSaveCompressed(*compressed);
        job.saveModel();
        const Support::ProcessResult result = read();
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, (compressed ? "plain " : "zip ") + outlet().toString() + "\n");
    }

    // Made as the store's other files are; one that its owner keeps from the other accounts stays so, in either form,
    // and a save leaves nothing else of it in the store.
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(file).permissions(), fs::status(store.getProjectFileName()).permissions());
    constexpr fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    for (const std::optional<bool> compressed : {std::optional(false), std::optional<bool>()}) {
        SimulationResultsDataHandler::clearOverrideSaveCompressed();
        if (compressed)
            SimulationResultsDataHandler::setOverrideSaveCompressed(*compressed);
        fs::permissions(file, ownerOnly);
        job.saveModel();
        EXPECT_EQ(fs::status(file).permissions(), ownerOnly) << (compressed ? "plain" : "zip");
        EXPECT_EQ(read().exitCode, 0) << "a plain file made a zip again";
    }
    for (const auto& entry : fs::directory_iterator(store.getStoreDirectoryName()))
        EXPECT_TRUE(entry.path() == file || entry.path().string().find(".simulationresults") == std::string::npos)
            << entry.path();

    // One that cannot be written, as on a full disk, leaves no copy of earlier results beside the model.
    for (const std::optional<bool> compressed : {std::optional(false), std::optional<bool>()}) {
        SimulationResultsDataHandler::clearOverrideSaveCompressed();
        if (compressed)
            SimulationResultsDataHandler::setOverrideSaveCompressed(*compressed);
        job.saveModel();
        ASSERT_TRUE(fs::exists(file));
        const auto save = [&] {
            const Support::FullDisk disk(64);
            SimulationResultsDataHandler().saveExternalData(*job.modelRoot(), FileSystem::Path::stripExtension(file));
        };
        EXPECT_THAT(save, ThrowsMessage<std::runtime_error>(HasSubstr("could not be written")))
            << (compressed ? "plain" : "zip");
        EXPECT_FALSE(fs::exists(file));
    }
    SimulationResultsDataHandler::clearOverrideSaveCompressed();

    // The results go with the model to another path, and leave when the solution does.
    job.saveModelAs(dir / "copy.xml");
    EXPECT_TRUE(FileSystem::File::exists(
        ProjectData::ProjectStore(dir / "copy.xml", job.resultsFolder(), {}).getSimulationResultsFileName()));
    settings.storedDataType = StoredDataType::Calculated;
    ASSERT_TRUE(run());
    job.saveModel();
    EXPECT_FALSE(FileSystem::File::exists(file));
}

TEST(SolveStages, EachTaskRunsItsStagesAndAnUnknownOneNone)
{
    const std::pair<int, SolveStageFlags> tasks[] = {{1, 0x1},        {2, 0x100},      {3, 0x300},      {4, 0x700},
                                                     {5, 0xF00},      {6, 0x10F00},    {7, 0x12F00},    {8, 0x40000},
                                                     {9, 0x1080000},  {10, 0x10D2F00}, {11, 0x1080000}, {12, 0x1000000},
                                                     {13, 0x10D2F00}, {14, 0x10C0000}, {0, 0},          {15, 0}};
    for (const auto& [code, stages] : tasks)
        EXPECT_EQ(solveStageFlags(static_cast<SolveTask>(code)), stages) << code;
}

namespace {

/// The kind of each record, with its text or its number.
class ProgressRecorder final : public Tools::ToolProgressBase {
public:
    bool isCancelled() const override { return false; }
    bool hadFatalError() const override { return false; }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override {}

    std::vector<std::string> records;
    std::string failsOn; ///< a record at which it throws, as a receiver may that has lost its peer

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& batch) override
    {
        using namespace Tools::Progress;
        for (const ProgressInfo& record : batch)
            if (const auto* message = record.as<Message>()) {
                if (message->getData() == failsOn)
                    throw std::runtime_error("The receiver has gone");
                records.push_back("Message " + message->getData());
            } else if (const auto* total = record.as<TotalProgressSteps>())
                records.push_back("Total " + std::to_string(total->getData()));
            else if (const auto* step = record.as<ProgressStep>())
                records.push_back("Step " + std::to_string(step->getData()));
    }
};

} // namespace

/// While the solver runs an analysis, its progress file gives the message and the total once, each step as it comes,
/// and the last step once the analysis has left the file.
TEST_F(CFDTaskTest, TheLiveReaderShowsAnAnalysisFromItsStartToItsEnd)
{
    ASSERT_TRUE(run(SolveTask::GenerateForSolving)) << observer.texts;
    ProgressRecorder recorder;
    CFDSolveJob::LiveAdditionalCFDProgressReader reader(store, recorder);
    const std::string progress = store.getFileName("aaprogress");
    const std::vector<std::pair<std::string, std::vector<std::string>>> reads = {
        {"BeginAnalysis: Tracer 10\nTracing the supply air...\n  3\n",
         {"Message Tracing the supply air...", "Total 10", "Step 3"}},
        {"BeginAnalysis: Tracer 10\nTracing the supply air...\n  3\n  7\n", {"Step 7"}},
        {"BeginAnalysis: Tracer 10\nTracing the supply air...\n  3\n  7\nEndAnalysis:\n", {"Step 10"}},
        {"BeginAnalysis: Tracer 10\nTracing the supply air...\n  3\n  7\nEndAnalysis:\n", {}},
    };
    for (const auto& [text, expected] : reads) {
        SCOPED_TRACE(text);
        Support::writeFile(progress, text);
        recorder.records.clear();
        EXPECT_TRUE(reader.readNoExcept());
        EXPECT_EQ(recorder.records, expected);
    }
}

/// A transient solve counts in per cent of its time: the total is the share of the end time that the solution has
/// reached, told once for as long as it stays, and each step is that share. Of 3 s in steps of 0.5 s that is 16, 33,
/// 50, 66, 83 and 100 (cut toward zero).
TEST_F(CFDTaskTest, TheLiveReaderCountsATransientSolveInPerCentOfItsTime)
{
    makeTransient("3 s");
    ASSERT_TRUE(run(SolveTask::GenerateForSolving)) << observer.texts;
    ProgressRecorder recorder;
    CFDSolveJob::LiveAdditionalCFDProgressReader reader(store, recorder);
    ASSERT_TRUE(run()) << observer.texts;
    reader.live = false;
    EXPECT_TRUE(reader.readNoExcept());

    std::vector<int> totals;
    for (const std::string& record : recorder.records) {
        if (record.starts_with("Total "))
            totals.push_back(std::stoi(record.substr(6)));
        else if (record.starts_with("Step ") && !totals.empty()) {
            EXPECT_EQ(std::stoi(record.substr(5)), totals.back()) << record;
        }
    }
    EXPECT_EQ(totals, (std::vector<int>{16, 33, 50, 66, 83, 100})) << testing::PrintToString(recorder.records);
}

/// A receiver that fails at the end report fails neither the run nor the model's record of it.
TEST_F(CFDTaskTest, TheEndReportNeverThrows)
{
    ProgressRecorder failing;
    failing.failsOn = "Verify Model Finished";
    settings.solveTask = GenerateForSolving;
    EXPECT_TRUE(CFDTask(job, settings, &failing).run());
    EXPECT_THAT(failing.records, testing::Contains("Message Verify Model Started"));
    EXPECT_THAT(control().text("Last Operation"), testing::StartsWith("Verify Model Finished "));
    EXPECT_THAT(control().text("Log"), testing::StartsWith("Verify Model Started"));
}

/// A store's timings are of the tasks that made its data: a task that generates nothing keeps them, also
/// when it fails for want of data.
TEST_F(CFDTaskTest, TheTimingsStartAfreshOnlyWithANewGeneration)
{
    const auto cumulative = [&] { return readTimings(timingsFileName(store)).GetTiming("CumulativeTotalCFDSolution"); };
    ASSERT_TRUE(run());
    const double solved = cumulative();
    ASSERT_GT(solved, 0);
    settings.tryContinue = false;
    expectThrow(RunSolver, "Unable to Restart as it requires pre-generated data");
    EXPECT_GT(cumulative(), solved);
}

// A zoom-in's generation that runs out of memory, or throws anything else, notes why in the model's verification
// errors and among the errors of the run, and throws it on. The throw comes from the receiver of the progress, when
// the generation asks it whether to stop, once the generation has read the source.
TEST_F(CFDTaskTest, AZoomInWhoseGenerationThrowsNotesWhyInTheVerificationErrorsAndThrowsItOn)
{
    ASSERT_TRUE(run()) << observer.texts; // the duct is the source
    Support::writeFile(dir / "zoom.xml", R"(<Room_Project>
  <Solution_Control Maximum_Cell_Size="0.1 m" Refinement_Levels="0" Gravity="No" Ambient_Temperature="18 C"
                    Source_Model="model.xml" X_Offset="0.2 m"/>
  <Room Name="Duct" Width="1.6 m" Height="0.5 m" Depth="0.5 m">
    <Heat_Source Name="Heater" X_Location="0.3" Width="0.2" Height="0.5" Depth="0.5" Heat_Dissipated="1 kW"/>
  </Room>
</Room_Project>)");
    CFDJobReadWrite zoomIn(dir / "zoom.xml");
    CFDJobSettings zoomInSettings = settings;
    zoomInSettings.solutionType = Ventrix::SolutionType::ZoomIn;

    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { throw std::bad_alloc(); },
         "Insufficient memory to generate CFD project data. Consider reducing the complexity of the model or "
         "increasing the available memory. Contact support for further advice"},
        {[] { throw std::runtime_error("The disk has gone."); }, "The disk has gone."},
        {[] { throw 42; }, "Unknown Error"},
    };
    for (const auto& [throwIt, text] : cases) {
        SCOPED_TRACE(text);
        zoomIn.loadModel();
        Support::JobObserver watcher;
        bool thrown = false;
        watcher.cancelWhen = [&, throwIt = throwIt] {
            if (!thrown && watcher.texts.find("The zoom-in takes the air on 2 of its sides") != std::string::npos) {
                thrown = true;
                throwIt();
            }
            return false;
        };
        bool rethrown = false;
        try {
            CFDTask(zoomIn, zoomInSettings, &watcher).run();
        } catch (const std::bad_alloc&) {
            rethrown = text.starts_with("Insufficient memory");
        } catch (const std::runtime_error& error) {
            rethrown = error.what() == text;
        } catch (int) {
            rethrown = text == "Unknown Error";
        }
        EXPECT_TRUE(rethrown);
        EXPECT_TRUE(thrown);
        EXPECT_THAT(EntityFetcher::getSolutionControl(zoomIn.modelRoot())->text("Simulation Results.Verification Errors"),
                    HasSubstr(text));
        EXPECT_THAT(watcher.errors, HasSubstr(text));
    }
}

// A zoom-in is generated again for every solve, though its own model has not changed: its sides take its source's
// solution as it is now. A source solved again with warmer air at its inlet warms the air that enters the zoom-in, where
// a zoom-in that skipped its generation would keep the sides of the first solve.
TEST_F(CFDTaskTest, AZoomInIsGeneratedAgainForEachSolveAndTakesItsSourceAsItIsNow)
{
    ASSERT_TRUE(run()) << observer.texts;
    Support::writeFile(dir / "zoom.xml", R"(<Room_Project>
  <Solution_Control Maximum_Cell_Size="0.1 m" Refinement_Levels="0" Gravity="No" Ambient_Temperature="18 C"
                    Source_Model="model.xml" X_Offset="0.2 m"/>
  <Room Name="Duct" Width="1.6 m" Height="0.5 m" Depth="0.5 m">
    <Heat_Source Name="Heater" X_Location="0.3" Width="0.2" Height="0.5" Depth="0.5" Heat_Dissipated="1 kW"/>
    <Sensor Name="Probe" X_Location="1.35" Y_Location="0.25" Z_Location="0.25"/>
  </Room>
</Room_Project>)");
    CFDJobReadWrite zoomIn(dir / "zoom.xml");
    CFDJobSettings zoomInSettings = settings;
    zoomInSettings.solutionType = Ventrix::SolutionType::ZoomIn;
    zoomInSettings.skipMode.reset(); // the task finds what it may skip
    const auto solveZoomIn = [&] {
        zoomIn.loadModel();
        Support::JobObserver watcher;
        EXPECT_TRUE(CFDTask(zoomIn, zoomInSettings, &watcher).run()) << watcher.texts;
        EXPECT_THAT(watcher.texts, Not(HasSubstr("Skipping")));
        zoomIn.saveModel();
        for (const Entity* entity : zoomIn.modelRoot()->getSubtree())
            if (entity->getName() == "Probe")
                return entity->number("Simulation Results.Temperature");
        ADD_FAILURE() << "no probe";
        return 0.0;
    };

    const double source = resultOf("Probe", "Temperature").doubleVal();
    const double first = solveZoomIn();
    EXPECT_NEAR(first, source, 0.02 * risePerKilowatt);

    (*this)["Inlet"].setValue("Temperature", "28 C");
    ASSERT_TRUE(run()) << observer.texts;
    EXPECT_NEAR(resultOf("Probe", "Temperature").doubleVal() - source, 10, 0.02 * risePerKilowatt);
    EXPECT_NEAR(solveZoomIn() - first, 10, 0.02 * risePerKilowatt);
}
