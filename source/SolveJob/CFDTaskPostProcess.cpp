// The stage from a solved store back to the model.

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

    const Ventrix::TransientCntrl& schedule = project.GetTransientCntrl();
    const bool reachedEnd = !project.isTransient() || !isCancelled() || schedule.GetStep() > schedule.GetLastTimeStep();
    const bool converged = project.IsSolutionConverged() && reachedEnd;
    extractResults(project);
    updateModelStatus({.hasResults = true, .converged = converged, .transient = project.isTransient()});
    resultsExtracted_ = true;
    return true;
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

    // The model has the steps of the earlier runs. The first run begins with the initial state.
    const Ventrix::TransientCntrl& schedule = project.GetTransientCntrl();
    const bool hasEarlierSteps = schedule.GetFirstTimeStep() > 1 && modelStatus().hasResults;
    const int first = hasEarlierSteps ? schedule.GetFirstTimeStep() : 0;
    const int last = schedule.GetStep() - 1;
    bool isFirst = true;
    for (const auto& [number, time] : schedule.GetObjectResultsOutputTimes())
        if (number >= first && number <= last && project.ReadTransientResults(number))
            processor.extractMonitorData(CFDGenerator::ResultTime{number, time, std::exchange(isFirst, false)});
    project.RobustReadTransientMinMax();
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
