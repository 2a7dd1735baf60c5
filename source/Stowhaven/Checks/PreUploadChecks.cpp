#include "Stowhaven/Checks/PreUploadChecks.h"

#include "SolveJob/CheckersTask.h"

namespace ModelServer {

std::vector<EntityModel::EntityError> runPreUploadChecks(EntityModel::Entity& root)
{
    CFDSolveJob::CheckersTask::createCheckers();
    CFDSolveJob::CheckersTask task(root);
    task.buildModelPart(true);
    task.runCalculators();
    task.collisionDetectionEnabled = true;
    return task.runCheckers();
}

} // namespace ModelServer
