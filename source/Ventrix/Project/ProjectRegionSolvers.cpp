// The models that solve region by region: the pressure's region solvers, Joule heating and the potential flow.

#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/IterationRecord.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/RegionSolvers/FlowRegionSolvers.h"
#include "Ventrix/RegionSolvers/PotentialFlowSolver.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {
namespace {

using CFDProgress::AdditionalCFDProgressType;

/// Reports each iteration, and asks whether the user has cancelled. Within the run the bar stays where the run is.
IterationListener progressListener(Project& project, AdditionalCFDProgressType type)
{
    return [&project, type](int iteration, std::span<const double> residuals) {
        if (Tools::ToolProgress* progress = project.progress()) {
            const auto record = makeRegionIterationRecord(project, type, iteration, residuals);
            progress->reportScaledProgressStep(
                project.solvePhase() == SolvePhase::Main ? progressStepOf(project) : iteration, &record);
        }
        return project.CheckForCancel();
    };
}

} // namespace

void Project::SetUpRegionSolvers()
{
    // They take the pressure's equation from the mixed-precision solver's system (Pressure::solve); without that
    // system the pressure's own linear solver takes the whole field, and none are set up.
    regionSolvers_.reset();
    if (const Variable* pressure = variables_->pressure();
        pressure && solutionRegions_->useRegionSolvers && matrix_->HasLinearSystem())
        regionSolvers_ = std::make_shared<FlowRegionSolvers>(*this, *pressure, features_->gpu);
}

// ---- Joule heating

void Project::PrepareJouleHeating()
{
    std::erase(variableStores_, jouleHeating_.get());
    jouleHeating_.reset();
    if (!features_->jouleHeating.enabled || !grid_)
        return;
    jouleHeating_ = std::make_shared<JouleHeating>(*this, features_->jouleHeating, features_->gpu);
    jouleHeating_->listener = progressListener(*this, AdditionalCFDProgressType::ElectricPotential);
    addVariableStore(*jouleHeating_);
}

void Project::SolveElectricPotential()
{
    if (features_->jouleHeating.enabled != (jouleHeating_ != nullptr))
        PrepareJouleHeating();
    if (jouleHeating_)
        jouleHeating_->solve();
}

void Project::PreSolveElectricPotential()
{
    if (!jouleHeating_ || !jouleHeating_->solvesBeforeRun())
        return;
    // A solver started without MPI solves the potential here too, and its messages name no MPI that it does not use.
    reportMessage(Mpi::isStarted() ? "Calculating MPI electric potential..." : "Calculating electric potential...");
    // A new transient run starts from the terminals' values at the start of its first step.
    const int step = transient_.GetStep();
    const bool stepsBack = isTransient() && settings_.restart;
    if (stepsBack)
        transient_.SetStep(step - 1);
    jouleHeating_->solveBeforeRun();
    if (stepsBack)
        transient_.SetStep(step);
    reportMessage(Mpi::isStarted() ? "Running Parallel Solver..." : "Running Solver...");
}

// ---- Potential flow

bool Project::usesPotentialFlowSolver() const
{
    return features_->potentialFlow.enabled;
}

void Project::SolvePotentialFlow()
{
    Pressure* const pressure = variables_->pressure();
    if (!usesPotentialFlowSolver() || !pressure || !HasVelocityComponents() || runState_.skipModelSetUp)
        return;
    PotentialFlowSolver solver(*this, *pressure, features_->potentialFlow);
    // The runner solves it in its own single process while it prepares the model, and writes the flow to the store
    // that every rank of the parallel solve then starts from; a project under MPI is always a solver run.
    if (settings_.restart && runState_.mode != Mode::SolverRun && !Mpi::isParallel()) {
        if (progress_) {
            progress_->message("Calculating flow potential...");
            progress_->setSectionSteps(features_->potentialFlow.limits.maxIterations);
        }
        solver.listener = progressListener(*this, AdditionalCFDProgressType::FlowPotential);
        solver.solve();
        variables_->computeCellVelocities();
        WriteResults(false);
    } else if (settings_.freezeFlow) {
        solver.updateOpeningFlows(); // no file holds them, and no pressure solve will renew them
    }
    matrix_->UpdateConvectionFluxes();
}

} // namespace Ventrix
