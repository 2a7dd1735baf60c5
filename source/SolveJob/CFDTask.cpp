// The course of a task: what it decides before its stages, their order, and the report of its end.

#include "SolveJob/CFDTask.h"

#include "CFDGenerator/GeneratedStore.h"
#include "CFDGenerator/Generator.h"
#include "CFDGenerator/PostProcessor.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/HiddenContext.h"
#include "EntityModel/Xml.h"
#include "Foundation/CFDProgress/ProgressText.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/Text/Strings.h"
#include "Geometry/Cylinder.h"
#include "SolveJob/CFDJobReadWrite.h"
#include "SolveJob/SolveRecord.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Store/Timings.h"

#include <algorithm>
#include <filesystem>

namespace CFDSolveJob {

using namespace EntityModel;
using CFDGenerator::hasDiverged;
using CFDGenerator::ModelStatus;
using CFDGenerator::SkipMode;
using ProjectData::ProjectStore;

namespace {

Entity& loadedRoot(const CFDJobReadWrite& job)
{
    if (!job.modelRoot())
        throw std::runtime_error("The model " + job.modelPath() + " has not been loaded.");
    return *job.modelRoot();
}

/// A message may quote a damaged file, or the system in its locale's encoding. A model holds neither.
std::string storableText(std::string text)
{
    if (!isXmlText(text))
        std::ranges::replace_if(
            text,
            [](char c) {
                return !isXmlText({&c, 1});
            },
            '?');
    return text;
}

std::string totalTimerName(bool isFlowNetworkSolution)
{
    return isFlowNetworkSolution ? "TotalFNSolution" : "TotalCFDSolution";
}

} // namespace

CFDTask::CFDTask(CFDJobReadWrite& job, CFDJobSettings settings, Tools::ToolProgress* progress)
    : CFDTask(loadedRoot(job), job.projectStore(), job.currentVersion(), std::move(settings), progress)
{
    modelPassword_ = job.password();
    modelPath_ = job.modelPath();
}

/// Where the model's relative file names lead from, as its root has it: the runner sets it to the folder of the file
/// that it was given, which for an archive is the archive's own and not the working folder that it is unpacked into.
/// So the zoom-in's source is found where every other file that the model names is, and where the queue checks it
/// for a job of another account. Without one, the model file's folder; and a store "m/Room/v1" is that of the model
/// file in "m".
std::string CFDTask::modelFolder() const
{
    if (std::string folder = rootEntity().resolvePath(""); !folder.empty())
        return folder;
    const std::filesystem::path store(store_.getStoreDirectoryName());
    return modelPath_.empty() ? store.parent_path().parent_path().string()
                              : std::filesystem::path(modelPath_).parent_path().string();
}

CFDTask::CFDTask(Entity& root, ProjectStore store, ModelVersion* version, CFDJobSettings settings,
                 Tools::ToolProgress* progress)
    : CheckersTask(root), version_(version), store_(std::move(store)), settings_(std::move(settings)),
      stages_(solveStageFlags(settings_.solveTask)), startFromTimeStep_(settings_.continueFromTimeStep)
{
    collisionDetectionEnabled = true;
    progress_.attachProgress(progress);
    removesTemporaryStore_ = settings_.solveTask == SolveTask::VerifyModel &&
                             !FileSystem::Directory::exists(store_.temporarySubStore().getStoreDirectoryName());
}

CFDTask::~CFDTask()
{
    totalTimer_.reset(); // its times go into the temporary store
    if (removesTemporaryStore_)
        FileSystem::Directory::remove(store_.temporarySubStore().getStoreDirectoryName(), true);
    if (replacedSmallCylinderSize_)
        Geometry::Cylinder::smallCylinderSize = *replacedSmallCylinderSize_;
    if (overridesHiddenContext_)
        HiddenContext::restoreHiddenContext();
}

std::string CFDTask::taskName() const
{
    if (isGenerationOnly(stages_)) {
        if (isFlowNetworkSolution())
            return "Flownetwork Verify Model";
        if (has(Stage::Verify))
            return "Verify Model";
        if (has(Stage::Generate))
            return "CFD Generation";
        if (has(Stage::Grid))
            return "Generate Grid";
    }
    return isFlowNetworkSolution() ? "Flownetwork Solution" : "CFDSolution";
}

bool CFDTask::run()
{
    progress_.startRecording();
    validateModelPart();
    // The log recorder keeps no state of a run to mark as aborted: nothing ran, and no end report follows.
    if (isCancelled()) {
        sendStatus(taskName() + " aborted before start");
        return false;
    }
    bool success = false;
    try {
        runTasks();
        success = runStages();
    } catch (...) {
        reportTaskEnd(false);
        throw;
    }
    reportTaskEnd(success);
    return success;
}

// ---- Before the stages

void CFDTask::runTasks()
{
    const auto start = Tools::Progress::currentTime();
    sendStatusAt(start, taskName() + " Started");
    EntityEditor::setRootEntity(&rootEntity());
    solutionControl();

    awaitEarlierRanks();
    // Those of its ranks' stores too, before anything reads them.
    FileSystem::SavedTogether::finishAllIn(store_.getStoreDirectoryName(),
                                           '.' + std::string(ProjectData::ProjectStore::lastSaveSuffix));
    if (settings_.tryContinue && settings_.continueFromCheckPoint)
        restoreCheckpoint();
    if (settings_.tryContinue && startFromTimeStep_)
        forgetLaterSavedSteps(*startFromTimeStep_);
    noteFieldsOfResults();
    if (settings_.tryContinue && has(Stage::PrepareSolve))
        recoverDistributedData();
    continues_ = checkContinue();
    skip_ = findWhatToSkip();
    overrideProcessValues();
    if (skip_.mode == SkipMode::None)
        FileSystem::Directory::remove(store_.temporarySubStore().getStoreDirectoryName(), true);
    // A task that generates nothing goes on with the data of the tasks before it, whose timings are of that data: they
    // are kept also when it does not continue, as when it fails for want of data to go on from.
    if (!continues_ && has(Stage::GenerationGroup))
        if (const std::string path = timingsFileName(workingStore());
            const std::optional<std::string> reason = writeTimings(path, {}))
            timingsWarning()(path, *reason);

    std::vector<std::string> files = testTimingsFiles();
    files.push_back(timingsFileName(workingStore()));
    totalTimer_.emplace(totalTimerName(isFlowNetworkSolution()), std::move(files), start, timingsWarning());
}

TimingsWarning CFDTask::timingsWarning() const
{
    return [this](const std::string& path, const std::string& reason) {
        if (unwrittenTimings_.insert(path).second)
            sendWarning("The timings file " + path +
                        " could not be written, and holds the times of the stages before." +
                        (reason.empty() ? std::string() : ' ' + reason) +
                        " The run goes on: the timings are only for diagnosis.");
    };
}

void CFDTask::overrideProcessValues()
{
    const std::string context = settings_.solutionType == Ventrix::SolutionType::Lite ? "Velmoraine" : "";
    if (HiddenContext::overriddenFlag() != context) {
        if (std::exchange(overridesHiddenContext_, false))
            HiddenContext::restoreHiddenContext();
        HiddenContext::overrideHiddenContext(context);
        overridesHiddenContext_ = true;
    }

    const double small = ApplicationType::getProjectType(&rootEntity()) == ProjectFlags::Equipment ? 0.0005 : 0.1;
    if (double& size = Geometry::Cylinder::smallCylinderSize; !(size == small)) {
        if (!replacedSmallCylinderSize_)
            replacedSmallCylinderSize_ = size;
        size = small;
    }
}

bool CFDTask::checkContinue()
{
    // A generation into the temporary store starts from nothing of the store's, whose solution it neither reads nor
    // replaces: there is nothing to go on from, so the checks of the store are not made.
    if (!settings_.tryContinue || workingStore() != store_)
        return false;
    try {
        CFDGenerator::checkCompatibilityForContinue(store_, settings_.solutionType);
    } catch (const std::exception&) {
        if (!isGenerationOnly(stages_))
            throw;
        return false;
    }
    return isFlowNetworkSolution() || storeFitsContinuing();
}

bool CFDTask::solvesTransient() const
{
    return EntityFetcher::isTransient(&rootEntity()) || settings_.solutionType == Ventrix::SolutionType::CoolingFailure;
}

bool CFDTask::storeFitsContinuing()
{
    if (!FileSystem::File::exists(store_.getProjectFileName()))
        return false;
    const auto restart = [this](const std::string& reason) {
        sendWarning("The stored solution cannot be continued: " + reason);
        return false;
    };

    Ventrix::Project project(store_);
    try {
        project.ReadProject();
    } catch (const std::exception& error) {
        return restart(error.what());
    }
    const bool isTransient = solvesTransient();
    if (project.isTransient() != isTransient)
        return restart(isTransient ? "it is steady, and the model is transient."
                                   : "it is transient, and the model is steady.");
    // A transient solve goes on from a step that was saved before it diverged.
    if (!isTransient && has(Stage::GenerationGroup) && hasDiverged(store_))
        return restart("it has diverged.");
    return true;
}

CFDGenerator::SkipInfo CFDTask::findWhatToSkip() const
{
    if (!has(Stage::GenerationGroup))
        return {SkipMode::Verification};
    if (settings_.skipMode)
        return {*settings_.skipMode};
    return CFDGenerator::skipCFDGeneration(rootEntity(), workingStore(), generationOptions());
}

// ---- The stages

bool CFDTask::runStages()
{
    if (has(Stage::GenerationGroup)) {
        const bool generated = generate();
        completedStages_ |= stages_ & Stage::GenerationGroup;
        if (!generated || isCancelled())
            return generated;
    }

    bool success = true;
    if (has(Stage::SolveGroup)) {
        success = solve();
        completedStages_ |= stages_ & Stage::SolveGroup;
        if (success && solverStarted_ && onceSolved_)
            onceSolved_();
    }
    // The fields that a solve was to start from are no results.
    const bool hasNoSolution = has(Stage::RunSolver) && !solverStarted_;
    if (has(Stage::PostProcessGroup) && !hasNoSolution) {
        if (!isFlowNetworkSolution())
            success = postProcess() && success;
        completedStages_ |= stages_ & Stage::PostProcessGroup;
    } else if (solverStarted_ && hasDiverged(solverStore())) {
        reportDivergence(solverStore());
        success = false;
    }
    // A cancelled run is reported as cancelled, not failed, unless an error was reported before the cancel.
    return success || (isCancelled() && !progress_.hadFatalError());
}

// ---- After them

void CFDTask::reportTaskEnd(bool success)
{
    disownResultsOfAGoneStore();
    disownResultsOfReplacedFields();
    const bool wasTimed = totalTimer_.has_value();
    totalTimer_.reset();
    const auto end = Tools::Progress::currentTime();
    Entity* control = EntityFetcher::getSolutionControl(&rootEntity());

    // Nothing of the report fails the run, and the model keeps its log whatever failed before.
    try {
        // A run that failed with a fatal error says so even when a stop was asked for: the driver ends it with 104.
        const bool cancelled = isCancelled() && (success || !progress_.hadFatalError());
        const std::string outcome = taskName() + (cancelled ? " Cancelled" : success ? " Finished" : " Failed");
        recordOutcome(control, wasTimed, outcome, end);
        // The model's log tells why it stopped, also where nobody saw the console: a terminal that was closed.
        if (cancelled)
            if (const std::string reason = progress_.cancelReason(); !reason.empty())
                progress_.note(reason);
        sendStatusAt(end, outcome);
    } catch (...) {
        // A receiver of the messages that fails has not failed the run, which is over.
    }
    try {
        if (control)
            control->setValue(SolveRecord::log, storableText(std::string(Utilities::trim(progress_.getLog()))));
    } catch (...) {
        // The model then keeps the log of its last run before.
    }
}

/// A store that left its path during the solve backs no results at that path: neither this run's nor those of the run
/// that it went on from, which the model held until then.
void CFDTask::disownResultsOfAGoneStore()
{
    if (!storeFolder_ || storeFolder_->whatBecameOf().empty())
        return;
    try {
        CFDGenerator::clearResults(rootEntity());
        updateModelStatus({});
    } catch (const std::exception& error) {
        sendWarning(error.what());
    }
}

/// Results that the model holds as a run begins are of the fields that the store holds then (a checkpoint that is
/// restored brings both); the ranks' stores that the run may assemble first are not theirs.
void CFDTask::noteFieldsOfResults()
{
    if (const ModelStatus status = modelStatus(); status.hasResults || status.converged)
        fieldsOfResults_.emplace(store_.getFieldsFileName());
}

/// A run that took no results of its own and ends after its solver replaced the fields that the model's results are
/// of, at a periodic save or at its end, with the count that follows them unwritten, leaves results that no file
/// backs: the model is "Not Solved", and the next run goes on from the store's fields and takes their results.
void CFDTask::disownResultsOfReplacedFields()
{
    if (resultsExtracted_ || !fieldsOfResults_ || fieldsOfResults_->change().empty())
        return;
    try {
        if (const ModelStatus status = modelStatus(); !status.hasResults && !status.converged)
            return;
        CFDGenerator::clearResults(rootEntity());
        updateModelStatus({});
        sendWarning("The model's results are removed: they were of fields that this run replaced in " +
                    store_.getStoreDirectoryName() + ". A continued solve takes the results of the stored fields.");
    } catch (const std::exception& error) {
        sendWarning(error.what());
    }
}

void CFDTask::recordOutcome(Entity* control, bool wasTimed, const std::string& outcome, Tools::Progress::TimePoint end)
{
    try {
        if (control && wasTimed) {
            const Ventrix::Timings timings = readTimings(timingsFileName(workingStore()));
            control->setSIValue(SolveRecord::solveTime, SolveRecord::recordedSeconds(timings.GetTiming(
                                                            totalTimerName(isFlowNetworkSolution()))));
        }
        // What ran and how it ended is one record in the model, under an undo step named after the task, whichever
        // stages ran: a generation that failed and a solve whose model has critical errors say "Failed" there too.
        // The record says how the run really ended, where one kept by the kind of stages alone would note a run that
        // failed after its post-processing as one that had not, and keep nothing of a generation that was stopped or
        // of a solve that failed before its results were taken.
        if (control && (completedStages_ & ~skippedStages_) != 0) {
            const UndoStackOpener step(*control, taskName());
            control->setValue(SolveRecord::lastOperation, outcome + ' ' + CFDProgress::timeStampText(end));
        }
        // Until their results are in the model, the fields are all that there is of a solve.
        if (settings_.storedDataType == StoredDataType::Calculated && resultsExtracted_)
            removeResults();
    } catch (const std::exception& error) {
        sendWarning(error.what());
    }
}

void CFDTask::removeResults()
{
    runCalculators();
    sendStatus("Removing Results");
    store_.remove();
    ModelStatus status = modelStatus();
    status.resultsCleared = true;
    updateModelStatus(status);
}

// ---- What the stages share

ProjectStore CFDTask::workingStore() const
{
    return isGenerationOnly(stages_) && !has(Stage::PrepareSolve) ? store_.temporarySubStore() : store_;
}

std::vector<std::string> CFDTask::testTimingsFiles() const
{
    return settings_.testing ? std::vector{testTimingsFileName(store_)} : std::vector<std::string>();
}

Entity& CFDTask::solutionControl() const
{
    Entity* control = EntityFetcher::getSolutionControl(&rootEntity());
    // The text names what the model lacks in the terms of its own file, as the model check's other messages do, and
    // not a function of this program: the one who reads it mends the model's file, where a function's name would tell
    // them neither what is missing nor where it goes.
    if (!control)
        throw std::runtime_error("The model has no Solution_Control, which says how to solve it: add one, such as "
                                 "<Solution_Control/>, to its " +
                                 rootEntity().getType().getElementName() + '.');
    return *control;
}

ModelStatus CFDTask::modelStatus() const
{
    return ModelStatus::fromValue(static_cast<int>(solutionControl().integer(Simulation_Results_t / Model_Status_t)));
}

void CFDTask::updateModelStatus(const ModelStatus& status)
{
    Entity& control = solutionControl();
    const UndoStackOpener step(control, "Update Model Status");
    control.setSIValue(Simulation_Results_t / Model_Status_t, status.getValue());
    control.setValue(SolveRecord::solveStatus, status.getStringValue());
    control[Simulation_Results_t / Transient_Results_t].setBool(status.transient);
    if (version_)
        version_->setStatusFlags(status.getValue());
}

} // namespace CFDSolveJob
