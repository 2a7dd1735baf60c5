#pragma once

#include "CFDGenerator/ModelStatus.h"
#include "Foundation/FileSystem/DeleteFileOnDestruction.h"
#include "Foundation/FileSystem/FileSnapshot.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "SolveJob/CheckersTask.h"
#include "SolveJob/LogRecorder.h"
#include "SolveJob/SolveStages.h"
#include "SolveJob/TaskTiming.h"
#include "Ventrix/Store/CheckPointInfo.h"

#include <list>
#include <optional>
#include <set>

namespace CFDGenerator {
struct GenerationResult;
}
namespace EntityModel {
class ModelVersion;
}
namespace ProjectData {
class CheckPointStore;
}
namespace Ventrix {
class Project;
}

namespace CFDSolveJob {

class CFDJobReadWrite;

/// Carries one solve of a loaded model through the stages that its settings select:
///
///     const CFDJob2InitializeGuard environment;
///     CFDJobReadWrite job(path);
///     job.loadModel();
///     const bool solved = CFDTask(job, settings, &progress).run();
///     job.saveModel();
///
/// Save after a failure too: the model then holds its errors, its status and the log. A cancel is asked of the progress
/// receiver. Each group of private operations is defined in the source file that its heading names.
class CFDTask : public CheckersTask {
public:
    /// `progress` may be null.
    CFDTask(CFDJobReadWrite& job, CFDJobSettings settings, Tools::ToolProgress* progress);
    /// So may `version`.
    CFDTask(EntityModel::Entity& root, ProjectData::ProjectStore store, EntityModel::ModelVersion* version,
            CFDJobSettings settings, Tools::ToolProgress* progress);
    /// Puts back the process-wide values that the run replaced.
    ~CFDTask() override;
    CFDTask(const CFDTask&) = delete;
    CFDTask& operator=(const CFDTask&) = delete;

    /// False after a failure that was reported as an error, and after a cancel that came before there was anything to
    /// solve. Faults of the model and of the solver are thrown.
    bool run();

    Tools::ToolProgress* toolProgress() const override { return &progress_; }
    std::string taskName() const;
    const ProjectData::ProjectStore& projectStore() const { return store_; }
    /// The stages of the groups that have run, and those among them that the store made needless.
    SolveStageFlags completedStageFlags() const { return completedStages_; }
    SolveStageFlags skippedStageFlags() const { return skippedStages_; }
    /// Before a generation that does not go on from the store's solution overwrites it, the task clears the results
    /// and the status of a model that has any, and calls `saveModel`, which saves it, so that a kill from then on does
    /// not leave a model that claims a solution that its store no longer holds. Before a solver goes on from the
    /// store's solution, which it replaces as it saves its own, `saveModel` saves the model without its results in the
    /// same way, while the task keeps them: a run that fails before it replaces them saves them back.
    void setBeforeEarlierResultsGo(std::function<void()> saveModel);
    /// Called once the solver has ended well and its fields are in the store, before the results are taken from them
    /// into the model: from then on the store holds a solve that a later run can go on from, however this one ends.
    void setOnceSolved(std::function<void()> solved) { onceSolved_ = std::move(solved); }
    /// The state of the solution as the model keeps it, once `run` has returned.
    CFDGenerator::ModelStatus modelStatus() const;

private:
    using StageTimer = CFDTaskTimingDurationRecorder;
    using Findings = std::vector<EntityModel::EntityError>;

    struct SolverOutcome {
        bool succeeded = true;
        bool producedData = true; ///< it ran far enough to leave something to reassemble
    };

    // ---- The run (CFDTask.cpp)

    void runTasks();
    /// The hidden context and the small cylinder size of the kind of model and solution, kept until the task ends.
    void overrideProcessValues();
    bool checkContinue();
    bool solvesTransient() const;
    bool storeFitsContinuing();
    CFDGenerator::SkipInfo findWhatToSkip() const;
    bool runStages();
    /// Never throws.
    void reportTaskEnd(bool success);
    void disownResultsOfAGoneStore();
    void noteFieldsOfResults();
    void disownResultsOfReplacedFields();
    /// Its time, its record in the model, and what a run that keeps no results removes.
    void recordOutcome(EntityModel::Entity* control, bool wasTimed, const std::string& outcome,
                       Tools::Progress::TimePoint end);
    void removeResults();

    bool has(SolveStageFlags stages) const { return (stages_ & stages) != 0; }
    bool isFlowNetworkSolution() const { return settings_.solutionType == Ventrix::SolutionType::FlowNetwork; }
    int coreCount() const { return effectiveCoreCount(settings_.numberOfCores); }
    /// A task that only generates works in the temporary sub-store, and so keeps the model's solution.
    ProjectData::ProjectStore workingStore() const;
    std::vector<std::string> testTimingsFiles() const;
    StageTimer timeGroup(std::string name) const { return {std::move(name), testTimingsFiles(), timingsWarning()}; }
    StageTimer timeStage(std::string name) const
    {
        return {std::move(name), {timingsFileName(workingStore())}, timingsWarning()};
    }
    /// Once for each file in a run: a disk that is full stays so for the writes after.
    TimingsWarning timingsWarning() const;
    EntityModel::Entity& solutionControl() const;
    void updateModelStatus(const CFDGenerator::ModelStatus& status);

    // ---- Generation (CFDTaskGenerate.cpp)

    bool generate();
    bool generateGrid();
    bool generateAndVerify();
    bool skipGeneration();
    bool reuseGeneratedData();
    bool generateCFD();
    bool generateSubProject();
    /// Of the model file, from which a zoom-in's relative source path is taken.
    std::string modelFolder() const;
    void takeGenerated(const CFDGenerator::GenerationResult& result);
    void disownConvergence();
    bool giveUpEarlierResults();
    void saveWithoutEarlierResults();
    void verifyModelling();
    CFDGenerator::GenerationOptions generationOptions() const;
    /// Notes the findings in the model and tells them, each once in a run: the generation plans the model again, and
    /// finds again what the model's check found. With a critical one it writes the log, and throws.
    void reportEntityErrors(const std::string& title, const Findings& findings);
    void tellFindings(const Findings& findings) const;

    // ---- The solve (CFDTaskSolve.cpp)

    bool solve();
    void processProgressHistory();
    bool usesParallelSolver() const;
    bool runSolution();
    bool stopsForCancel() const;
    bool prepareSolution();
    ProjectData::CheckPointStore checkPointStore() const;
    void initialiseCheckpoints(bool removeExisting);
    void initialiseSolution(Ventrix::Project& project);
    void writeInitialState(Ventrix::Project& project);
    void continueSolution();
    void extendRun(Ventrix::Project& project) const;
    SolverOutcome solveStage();
    void requireStoreFolder() const;
    void reassemble(SolverOutcome outcome);
    ProjectData::ProjectStore solverStore() const;
    void restartProgress(const std::string& status);

    // ---- Under MPI (CFDTaskParallel.cpp)

    void verifyParallelLaunch();
    /// Waits for the ranks of an earlier run of the store, which a killed runner leaves behind, to end.
    void awaitEarlierRanks() const;
    void requireDomainCount(int domains) const;
    void recoverDistributedData();
    void createDistributedData(Ventrix::Project& project);
    void deleteDistributedData(Ventrix::Project& project);
    void continueDistributedData(Ventrix::Project& firstDomain);
    SolverOutcome runParallelSolve();
    void assembleDistributedData(bool removeOnly);

    // ---- Flow networks that stand alone (CFDTaskFlowNetworks.cpp)

    bool verifyUnlinkedFlowNetworks();
    bool solveFlowNetworks();

    // ---- Checkpoints (CFDTaskCheckpoints.cpp)

    void createCheckpointStore();
    void saveModelCopy(const std::string& path) const;
    void restoreCheckpoint();
    void restoreCheckpointFile(const std::string& path);
    EntityModel::EntityPtr loadCheckpointModel(const std::string& path) const;
    void restoreDeltaCheckpoint(const ProjectData::CheckPointInfo& entry);
    const ProjectData::CheckPointInfo& requireSavedStep(const ProjectData::CheckPointInfo& entry, int number) const;
    void forgetLaterSavedSteps(int step) const;
    void continueFromRestartPoint(Ventrix::Project& project) const;
    void deleteLaterTimeSteps(const Ventrix::Project& project) const;

    // ---- Results back into the model (CFDTaskPostProcess.cpp)

    bool postProcess();
    bool reportSolvingErrors(Ventrix::Project& project);
    void extractResults(Ventrix::Project& project);
    void calculateCaptureIndices(Ventrix::Project& project);
    void reportDivergence(const ProjectData::ProjectStore& store);

    // The solver exchange
    bool generateSolverExchange();

    EntityModel::ModelVersion* version_;
    ProjectData::ProjectStore store_;
    CFDJobSettings settings_;
    mutable CFDProgress::CFDProgressLogRecorder progress_;

    SolveStageFlags stages_;
    SolveStageFlags skippedStages_ = 0;
    SolveStageFlags completedStages_ = 0;
    bool continues_ = false;
    std::function<void()> earlierResultsGo_; ///< empty unless the caller saves the model before
    std::function<void()> saveModel_;        ///< the caller's, which `earlierResultsGo_` calls
    std::function<void()> onceSolved_;
    bool solverStarted_ = false;
    /// The store from the moment that the solver writes in it: one that is deleted or moved stops the run as the
    /// model's folder does, and is not made again.
    std::optional<FileSystem::FolderGuard> storeFolder_;
    bool resultsExtracted_ = false;
    /// The store's fields as the run began, or as a checkpoint restored them, when the model held results of them.
    std::optional<FileSystem::FileSnapshot> fieldsOfResults_;
    CFDGenerator::SkipInfo skip_;
    std::optional<ProjectData::CheckPointInfo> restartPoint_; ///< of the checkpoint that was restored
    std::optional<int> startFromTimeStep_;
    std::string hosts_;         ///< of the ranks, when a machine file spreads them
    std::string modelPassword_; ///< the copies of an encrypted model are encrypted too
    std::string modelPath_;     ///< empty for a task made on a root and a store
    std::list<FileSystem::DeleteFileOnDestruction> filesToDelete_;
    std::optional<CFDTaskTimingStartEndTimeRecorder> totalTimer_;
    mutable std::set<std::string> unwrittenTimings_;
    bool overridesHiddenContext_ = false;
    std::optional<double> replacedSmallCylinderSize_;
    /// A check of the model that found no generated data of another run's leaves none of its own.
    bool removesTemporaryStore_ = false;
    std::set<std::pair<EntityModel::Severity, std::string>> toldFindings_; ///< of this run's model check and generation
};

} // namespace CFDSolveJob
