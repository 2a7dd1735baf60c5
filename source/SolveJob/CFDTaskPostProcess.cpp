// The stage from a solved store back to the model.

#include "CFDGenerator/CaptureIndexAnalyser.h"
#include "CFDGenerator/FlowNetworks/NetworkResults.h"
#include "CFDGenerator/GeneratedStore.h"
#include "CFDGenerator/PostProcessor.h"
#include "EntityModel/UndoStack.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/SolveRecord.h"
#include "Ventrix/Project/Project.h"

namespace CFDSolveJob {

using CFDGenerator::hasDiverged;
using ProjectData::ProjectStore;
using Ventrix::Project;

namespace {

/// Of a project that holds its last saved step.
bool hasReachedItsEnd(Project& project)
{
    const Ventrix::TransientCntrl& schedule = project.GetTransientCntrl();
    return !project.isTransient() || schedule.GetStep() > schedule.GetLastTimeStep() ||
           project.GetTerminationFactor().transientStopReached();
}

} // namespace

bool CFDTask::postProcess()
{
    const StageTimer groupTimer = timeGroup("PostProcess");
    const StageTimer timer = timeStage("SolutionDataPostProcessing");
    sendStatus("Updating model from CFD solution...");
    solutionControl()[SolveRecord::solveErrors].reset();
    if (hasDiverged(store_)) {
        reportDivergence(store_);
        return false;
    }

    Project project(store_);
    if (!project.HasCompleteCore(-1))
        throw std::runtime_error("There is no solution to post-process in " + store_.getStoreDirectoryName());
    project.SetViewOnly(true);
    project.SetReadForPostProcessing(true);
    project.Read();
    project.ReadProjectErrors();
    if (!reportSolvingErrors(project))
        return false;
    if (project.ReadConvergenceVariableNames().empty() && !project.isTransient())
        throw std::runtime_error("The store " + store_.getStoreDirectoryName() + " has not been solved.");
    project.Init();

    extractResults(project);
    const std::string networkErrors = CFDGenerator::getFlowNetworkErrorMessage(project.GetFlowNetworkCntrl());
    const bool converged = project.IsSolutionConverged() && hasReachedItsEnd(project) && networkErrors.empty();
    // A steady solve that this run has made says itself why it ended short of its stop (its flow unsteady, its
    // residuals at a floor, or what its stop still waited for at its last iteration), and so does a transient one
    // whose last step ran to its limit (which steps did, and which sensors flipped in them); the networks' errors
    // follow below: the warning would say it a second time. Results that only this run reads have said nothing.
    const bool stepsSaidWhy = project.isTransient() && hasReachedItsEnd(project) && !project.IsSolutionConverged();
    const bool saidWhy = (solverStarted_ && (!project.isTransient() || stepsSaidWhy)) || !networkErrors.empty();
    if (!converged && !isCancelled() && !saidWhy)
        sendWarning("The solution has not converged.");
    updateModelStatus({.hasResults = true, .converged = converged, .transient = project.isTransient()});
    calculateCaptureIndices(project);
    resultsExtracted_ = true;
    if (networkErrors.empty() || isCancelled())
        return true;
    solutionControl().setValue(SolveRecord::solveErrors, networkErrors);
    sendError(networkErrors);
    return false;
}

/// False when they spoil the solution.
bool CFDTask::reportSolvingErrors(Project& project)
{
    const Findings findings = CFDGenerator::entityErrorsOf(project, rootEntity());
    appendFindings(solutionControl()[SolveRecord::solveErrors], findings);
    tellFindings(findings);
    if (!project.IsGood())
        project.WriteErrorLog("There were solving errors. Please fix these before trying again.", 0,
                              project.GetNumberOfErrors());
    if (!Project::HasRunTimeError(store_))
        return true;
    sendError(Project::GetRunTimeErrorMessage(store_));
    return false;
}

void CFDTask::extractResults(Project& project)
{
    const EntityModel::UndoStackOpener step(rootEntity(), "Post Process CFD Solution");
    CFDGenerator::PostProcessor processor(project, modelPart());
    if (!project.isTransient()) {
        processor.extractMonitorData();
        project.SetAllMinMaxValues();
        return;
    }

    // The steps of earlier runs too: one that was killed has left its steps in the store, but not in the model.
    const Ventrix::TransientCntrl& schedule = project.GetTransientCntrl();
    bool isFirst = true;
    for (const auto& [number, time] : schedule.GetObjectResultsOutputTimes())
        if (number < schedule.GetStep() && project.ReadTransientResults(number))
            processor.extractMonitorData(CFDGenerator::ResultTime{number, time, std::exchange(isFirst, false)});
    project.RobustReadTransientMinMax();
}

void CFDTask::calculateCaptureIndices(Project& project)
{
    if (isCancelled() || !CFDGenerator::wantsCaptureIndices(modelPart()))
        return;
    sendStatus("Calculating capture indices...");
    const EntityModel::UndoStackOpener step(rootEntity(), "Calculate Capture Indices");
    CFDGenerator::calculateCaptureIndices(project, modelPart(), &progress_);
    // Asked once the solver had ended, the stop cut the analysis short without cancelling the run, which saves what
    // it found: the user is told that the indices are not all there.
    if (progress_.isStopAsked() && !isCancelled())
        sendWarning("The calculation of capture indices was stopped, as asked after the solve had ended: racks that it "
                    "had not reached have no capture index from this run.");
}

/// The fields of such a run are no results, and those of an earlier run must not pass for this one's.
void CFDTask::reportDivergence(const ProjectStore& store)
{
    const std::string message = Project::GetRunTimeErrorMessage(store);
    CFDGenerator::clearResults(rootEntity());
    updateModelStatus({.diverged = true});
    solutionControl().setValue(SolveRecord::solveErrors, message);
    sendError(message);
}

} // namespace CFDSolveJob
