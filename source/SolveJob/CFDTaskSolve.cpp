// The stages from a generated store to a solved one.

#include "CFDGenerator/GeneratedStore.h"
#include "CFDGenerator/PostProcessor.h"
#include "CFDGenerator/StartingFields.h"
#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/SolveRecord.h"
#include "SolveJob/StoredProgressReader.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/IterationStamp.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/SolveRun.h"
#include "Ventrix/Store/CheckPointStore.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cstdlib>

namespace CFDSolveJob {

using CFDGenerator::hasDiverged;
using ProjectData::ProjectStore;
using Ventrix::Project;

bool CFDTask::solve()
{
    if (isCancelled())
        return false;
    if (!has(Stage::GenerationGroup) && !continues_)
        throw std::runtime_error("Unable to Restart as it requires pre-generated data");

    const CFDProgress::ProgressLogSection section(progress_, "Solve");
    const StageTimer timer = timeGroup("Solve");
    if (continues_)
        processProgressHistory();
    if (isFlowNetworkSolution())
        return !has(Stage::RunSolver) || solveFlowNetworks();
    return runSolution();
}

/// Replays the residuals and the monitored values of the runs so far, so that the plots and the tables of a continued
/// solve start at its beginning.
void CFDTask::processProgressHistory()
{
    sendStatus("Processing Progress History");
    try {
        Project project(solverStore());
        project.ReadProject();
        project.ReadVariableAttributes();
        forEachStoredIterationWithMonitors(project, [&](const Ventrix::IterationStamp& stamp, const auto& stored) {
            if (startFromTimeStep_ && stamp.step > *startFromTimeStep_)
                return;
            CFDProgress::AdditionalCFDProgress record = stored;
            record.data().replayed = true;
            progress_.progressStep(0, &record);
        });
    } catch (const std::exception& error) {
        sendDebug(error.what(), Tools::Progress::DebugLevel::L1); // the solve needs none of it
    }
}

bool CFDTask::usesParallelSolver() const
{
    if (coreCount() > 1 || settings_.singleCoreMode == SingleCoreMode::AlwaysMpi)
        return true;
    return settings_.singleCoreMode == SingleCoreMode::Automatic &&
           (!settings_.machineFile.empty() || std::getenv("KV_ORVIX_USE_MPI_ON_ONE_CORE"));
}

/// That of the first rank while the data are distributed.
ProjectStore CFDTask::solverStore() const
{
    const ProjectStore first = store_.domainStore(0);
    return coreCount() > 1 && FileSystem::File::exists(first.getProjectFileName()) ? first : store_;
}

bool CFDTask::stopsForCancel() const
{
    if (isCancelled())
        sendStatus("User cancelled solve");
    return isCancelled();
}

void CFDTask::restartProgress(const std::string& status)
{
    progress_.reset();
    sendStatus(status);
    progress_.setSectionSteps(0);
    progress_.reportScaledProgressStep(0);
}

bool CFDTask::runSolution()
{
    if (stopsForCancel())
        return false;
    sendStatus("Running CFD solution...");
    if (usesParallelSolver()) {
        sendMessage("Verifying Parallel MPI");
        verifyParallelLaunch();
        if (stopsForCancel())
            return false;
    }

    SolverOutcome outcome;
    std::exception_ptr failure; // held, because what the ranks have done so far is worth reassembling
    try {
        if (has(Stage::Initialise)) {
            if (!prepareSolution())
                return false;
        } else if (has(Stage::RunSolver)) {
            continueSolution();
        }
        if (has(Stage::RunSolver)) {
            if (stopsForCancel())
                return false;
            if (continues_)
                saveWithoutEarlierResults();
            outcome = solveStage();
        }
    } catch (...) {
        failure = std::current_exception();
        outcome.succeeded = false;
    }
    // Data that were not cut to the end, or that the solver has not touched, hold nothing to merge.
    if (has(Stage::Reassemble) && (solverStarted_ || !failure))
        reassemble(outcome);
    if (failure)
        std::rethrow_exception(failure);

    const ProjectStore solved = solverStore();
    if (has(Stage::RunSolver | Stage::Reassemble) && Project::HasRunTimeError(solved) && !hasDiverged(solved))
        throw std::runtime_error(Project::GetRunTimeErrorMessage(solved));
    return outcome.succeeded && outcome.producedData;
}

// ---- A solve that starts from generated data

bool CFDTask::prepareSolution()
{
    initialiseCheckpoints(!continues_ && !restartPoint_);
    Project project(store_);
    initialiseSolution(project);
    if (stopsForCancel())
        return false;
    if (!has(Stage::Distribute) || coreCount() <= 1)
        return true;

    createDistributedData(project);
    if (!stopsForCancel())
        return true;
    deleteDistributedData(project);
    return false;
}

ProjectData::CheckPointStore CFDTask::checkPointStore() const
{
    const std::string& directory = settings_.checkPointDirectory;
    return {store_, directory.empty() ? parentTopLevelDirectoryName(store_) : directory, settings_.checkPointStoreName};
}

/// A steady solve from the start keeps the archives of the one before it, each a whole store, until its own replace
/// them (`Ventrix::CheckPointCntrl`). The saved steps that a transient one lists are those of the store that it
/// writes anew.
void CFDTask::initialiseCheckpoints(bool removeExisting)
{
    if (removeExisting && solvesTransient() && !checkPointStore().remove())
        throw std::runtime_error("Failed to remove old checkpoint store");
    if (settings_.numberOfCheckPoints > 0) {
        const StageTimer timer = timeGroup("CheckPointInitialization");
        createCheckpointStore();
    }
}

/// The project is the caller's and always there, so there is no missing one to refuse: a store that cannot be read
/// throws its own error from `Read`.
void CFDTask::initialiseSolution(Project& project)
{
    const StageTimer timer = timeStage("CFDSolutionInitialize");
    solutionControl()[SolveRecord::solveErrors].reset();
    // They would pass this solve off as failed.
    FileSystem::File::remove(store_.getErrorFileName());
    project.WriteProjectErrors();

    project.attachProgressInterface(&progress_);
    project.Read();
    if (project.HasDistributedData()) {
        sendStatus("Removing Old Distributed Data");
        deleteDistributedData(project);
    }
    deleteLaterTimeSteps(project);
    project.features().checkPoints = settings_.checkPoints();
    project.SetCreatingDistributedData(usesParallelSolver());
    if (settings_.storedDataType == StoredDataType::CompressedOutput)
        project.SetCompressedOutput(true);
    project.SetMode(Ventrix::RunMode::NoSolverData);
    try {
        project.Init();
    } catch (const std::runtime_error&) {
        reportEntityErrors("Critical CFD Modelling Errors", CFDGenerator::entityErrorsOf(project, rootEntity()));
        throw;
    }
    if (!has(Stage::RunSolver) && project.initState() == Project::InitState::Initialised)
        writeInitialState(project);
}

/// Leaves the store as a solve of no iterations would.
void CFDTask::writeInitialState(Project& project)
{
    const bool restarts = project.GetRestartStatus();
    project.UpdateRunStatistics();
    if (restarts || !project.ConvergenceFileExists())
        project.WriteConvergenceHeader();
    if (restarts || !project.MonitorFileExists())
        project.WriteMonitorHeader();
    if (restarts || !project.VariableMinMaxHistoryFileExists())
        project.WriteVariableMinMaxHistoryFileHeader();
    if (project.GetProfiler().saveProfilingInfo)
        project.GetProfiler().writeReport(store_.getFileName("profiling"));
    project.WriteResults(true);
    project.WriteConvergenceFooter(false);
}

// ---- A solve that takes the store as an earlier task left it

void CFDTask::continueSolution()
{
    const StageTimer timer = timeStage("CFDSolutionContinue");
    initialiseCheckpoints(false);
    Project project(solverStore());
    project.ReadProject();
    project.features().checkPoints = settings_.checkPoints();
    // A store that was only initialised is solved as it would have been in one go.
    if (restartPoint_)
        continueFromRestartPoint(project);
    else if (!project.ReadConvergenceVariableNames().empty())
        extendRun(project);
    if (coreCount() > 1)
        continueDistributedData(project);
    project.WriteProject(store_.getProjectFileName());
    deleteLaterTimeSteps(project);
}

void CFDTask::extendRun(Project& project) const
{
    if (!project.isTransient())
        project.GetIterationCntrl().lastIteration =
            static_cast<int>(solutionControl().integer(EntityModel::Number_of_Iterations_t));
    CFDGenerator::continueRun(project, project.GetStore(), generationOptions(), true);
}

// ---- The solver

CFDTask::SolverOutcome CFDTask::solveStage()
{
    const StageTimer timer = timeStage("CFDSolution");
    solverStarted_ = true;
    storeFolder_.emplace(store_.getStoreDirectoryName());
    if (usesParallelSolver()) {
        // The record of the last save of a solve on one process says that its solver ended there. The ranks forget
        // those of their own stores, as the solver on one process does of its own when it begins.
        FileSystem::SavedTogether::forget(store_.getLastSaveFileName());
        progress_.reset();
        sendStatus("Running parallel solver...");
        progress_.disableTimeEstimates();
        const SolverOutcome outcome = runParallelSolve();
        // The ranks have ended: what is left is to assemble and save what they solved, which a stop would only cut
        // off. One that stopped them has been taken already.
        progress_.solverEnded();
        requireStoreFolder();
        return outcome;
    }
    sendStatus("Running solver...");
    progress_.disableTimeEstimates();
    const bool succeeded =
        Ventrix::solve(store_, settings_.checkPointDirectory, settings_.checkPointStoreName, &progress_, true);
    requireStoreFolder();
    // As on a full disk. Post-processing would take what an earlier run has left for the results of this one.
    if (!succeeded && !Project::HasRunTimeError(store_))
        throw std::runtime_error("The solver failed, and could not record that in " + store_.getStoreDirectoryName());
    return {succeeded};
}

/// A store that left its path during the solve holds nothing to record, reassemble or post-process there: what each of
/// those would fail at would only hide why the run stopped.
void CFDTask::requireStoreFolder() const
{
    if (const std::string change = storeFolder_->whatBecameOf(); !change.empty())
        throw std::runtime_error(change + " during the run: the run stopped, and wrote nothing more there.");
}

void CFDTask::reassemble(SolverOutcome outcome)
{
    if (!usesParallelSolver() || (storeFolder_ && !storeFolder_->whatBecameOf().empty()))
        return;
    if (isCancelled())
        sendStatus("Parallel solver stopped. Preparing for reassembly...");
    restartProgress(!outcome.producedData ? "Parallel solver failed. Removing distributed data."
                    : outcome.succeeded   ? "Parallel solver finished. Preparing for reassembly..."
                                          : "Parallel solver failed. Attempting data reassembly.");
    assembleDistributedData(has(Stage::RunSolver) && !outcome.producedData);
}

} // namespace CFDSolveJob
