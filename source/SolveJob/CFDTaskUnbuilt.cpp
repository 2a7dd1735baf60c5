// The stages that this version does not have. A task that needs one is refused before it changes anything.

#include "EntityModel/Entity.h"
#include "Foundation/FeatureNotBuilt.h"
#include "SolveJob/CFDTask.h"

namespace CFDSolveJob {
namespace {

constexpr const char* checkpoints = "Storing and restoring checkpoints";

} // namespace

void CFDTask::refuseUnbuiltStages() const
{
    if (has(Stage::SolveGroup) && settings_.numberOfCheckPoints > 0)
        featureNotBuilt(checkpoints);
}

// ---- Checkpoints

void CFDTask::restoreCheckpoint()
{
    featureNotBuilt(checkpoints);
}

void CFDTask::createCheckpointStore()
{
    featureNotBuilt(checkpoints);
}

void CFDTask::continueFromRestartPoint(Ventrix::Project&)
{
    featureNotBuilt(checkpoints);
}

} // namespace CFDSolveJob
