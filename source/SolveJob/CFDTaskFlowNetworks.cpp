// The stages for the flow networks that are not linked to the flow field.

#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/File.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/FlowNetworkTask.h"

namespace CFDSolveJob {

bool CFDTask::verifyUnlinkedFlowNetworks()
{
    FlowNetworkTask task(rootEntity(), workingStore(), {skip_.mode, continues_, isFlowNetworkSolution()}, &progress_);
    try {
        return task.verify();
    } catch (const std::exception&) {
        // It has been reported, with its text. What a generation made in the temporary store is kept: a later task
        // reuses it only while its record matches the model, and then checks the networks again. Only standard
        // exceptions arise here; any other reaches the owner and fails the task.
        return false;
    }
}

bool CFDTask::solveFlowNetworks()
{
    if (stopsForCancel())
        return false;
    const StageTimer timer = timeStage("FNSolution");
    sendStatus("Running Flow Network solution...");
    FlowNetworkTask task(rootEntity(), store_, {skip_.mode, continues_}, &progress_);
    const bool solved = task.solve();
    // The status is that of the flow field, where there is one.
    if (!FileSystem::File::exists(store_.getProjectFileName()))
        updateModelStatus({.hasResults = solved,
                           .converged = task.converged(),
                           .transient = solved && EntityModel::EntityFetcher::isTransient(&rootEntity()),
                           .diverged = task.diverged()});
    return solved;
}

} // namespace CFDSolveJob
