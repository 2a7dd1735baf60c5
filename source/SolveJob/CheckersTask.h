#pragma once

#include "SolveJob/CalculatorsTask.h"

namespace CFDSolveJob {

/// Empties the process's list of checkers.
void clearCheckers();

/// Looks for the faults of a model.
class CheckersTask : public CalculatorsTask, public EntityModel::CheckTerminator {
public:
    using CalculatorsTask::CalculatorsTask;

    /// Fills the process's lists of calculators and checkers.
    static void createCheckers();

    /// A group for each checker that found something, and then one, "Geometry", for shapes that could not be made.
    std::vector<EntityModel::EntityError> runCheckers(bool flowNetworkOnly = false);
    bool shouldTerminate() const override { return isCancelled(); }

    /// Whether a run first takes the rules for overlaps that fit its kind of model, or keeps those of the last run.
    bool collisionDetectionEnabled = false;

private:
    void initialiseCollisionDetection() const;
};

} // namespace CFDSolveJob
