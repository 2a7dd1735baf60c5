#include "Ventrix/Exchange/Views/SolverProject.h"

#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/ScaledResidual.h"

#include <cmath>
#include <stdexcept>

namespace SolverInterface {

using namespace Ventrix;
namespace AccessType = SolverExchange::Model::AccessType;
namespace Paths = SolverExchange::Model::SolutionControlPaths;

namespace {

constexpr Indexes atIterationStart = {ValueIndex::IterationStart};
constexpr float residualBeforeSolving = 1e10f;

/// As the progress shows it, except that a residual that is not a number is no value rather than converged.
float publishedResidual(const VariableResiduals& variable)
{
    return std::isnan(residualRatio(variable)) ? static_cast<float>(CFDProgress::invalidValue)
                                               : scaledResidual(variable);
}

float timeAt(const TransientCntrl& transient, int step)
{
    return static_cast<float>(transient.GetTime(step));
}

} // namespace

/// Where the run stands. The counter is raised as an iteration starts, so it is one above that iteration's number.
struct SolverProject::Position {
    explicit Position(const SolveState& state) : solve(state) {}

    const SolveState& solve;
    int counter = solve.iteration.currentIteration;
    int firstIteration = solve.iteration.baseIteration;
    int step = solve.transient.GetStep();
    bool isFirstIteration = counter == firstIteration;
    bool isAtLimit = counter == solve.iteration.lastIteration + 1;
    bool isFirstStep = step == solve.transient.GetFirstTimeStep();
    bool isLastStep = step == solve.transient.GetLastTimeStep();
    /// Convergence, or a floor of the residuals, ends the run or the step here.
    bool stopsConverged = solve.stopOnConvergence && (solve.converged || solve.atFloor);
    bool nextIsAtLimit = counter == solve.iteration.lastIteration;
    bool advances = solve.transient.IsTransient() && !isLastStep && (stopsConverged || nextIsAtLimit);
    int nextStep = advances ? step + 1 : step;
};

void SolverProject::describe(ExchangeRecord& r)
{
    if (r.reading())
        links_ = {};
    r.wrapped("SolutionControl", [&] { solutionControlRef.describe(r); });
}

// ---- Binding

void SolverProject::attach(const EntityCollection& entities, SolveState& solve)
{
    solve_ = &solve;
    regridded_ = false;
    solutionControlRef.resolve(entities);
    links_ = {.iteration = solutionControlRef.findBelow(Paths::iteration),
              .iterationCount = solutionControlRef.findBelow(Paths::numberOfIterations),
              .isFirstIteration = solutionControlRef.findBelow(Paths::isFirstIteration),
              .isLastIteration = solutionControlRef.findBelow(Paths::isLastIteration),
              .isConverged = solutionControlRef.findBelow(Paths::isConverged),
              .stopOnConvergence = solutionControlRef.findBelow(Paths::stopOnConvergence)};
    if (entities.isTimeVarying())
        bindTransient();
    bindResiduals();
}

void SolverProject::bindTransient()
{
    links_.iterationCount = solutionControlRef.findBelow(Paths::timeStepIterations);
    links_.time = solutionControlRef.findBelow(Paths::time);
    links_.timeStep = solutionControlRef.findBelow(Paths::timeStep);
    links_.totalTime = solutionControlRef.findBelow(Paths::totalTime);
    links_.gridTotalTime = solutionControlRef.findBelow(Paths::gridTotalTime);
    links_.isFirstTimeStep = solutionControlRef.findBelow(Paths::isFirstTimeStep);
    links_.isLastTimeStep = solutionControlRef.findBelow(Paths::isLastTimeStep);
    links_.flowField = bindOutput("Flow Field Output");
    links_.objectResults = bindOutput("Object Results Output");
}

SolverProject::Output SolverProject::bindOutput(const std::string& name) const
{
    const Slot specification = solutionControlRef.findBelow(name + " Specification");
    const std::string text = specification ? specification->getString(ValueIndex::IterationStart, false) : "";
    if (text == "Interval")
        return {OutputSpec::Interval, solutionControlRef.findBelow(name + " Interval")};
    return {text == "List"                 ? OutputSpec::List
            : text == "Every Time Step"    ? OutputSpec::EveryTimeStep
            : text == "Same As Flow Field" ? OutputSpec::SameAsFlowField
                                           : OutputSpec::Other};
}

void SolverProject::bindResiduals()
{
    for (const char* name : Paths::residualVariables) {
        const Slot residual = solutionControlRef.findBelow(Paths::residuals + std::string(name));
        const Variable* variable = solve_->model.findVariable(name);
        if (variable && variable->maximumInnerIterations < 1)
            residual.write(0.0f, atStart);
        else if (variable && residual)
            links_.residuals.emplace_back(variable, residual);
    }
}

// ---- Publishing

void SolverProject::onStart(Phase phase, bool isContinue)
{
    const TransientCntrl& transient = solve_->transient;
    publishStart(Position(*solve_));
    if (phase == Phase::AfterHandler)
        return takeStartInputs(isContinue);

    publishTimeStep(transient.GetFirstTimeStep(), {ValueIndex::Initial, ValueIndex::Final, ValueIndex::Current});
    links_.gridTotalTime.write(static_cast<float>(transient.GetTotalTime()), atStart);
    for (const auto& [variable, residual] : links_.residuals)
        residual.write(residualBeforeSolving, atStart);
    // The limit has moved on with the count. The earlier run's would end this one before it starts.
    if (isContinue && !transient.IsTransient())
        links_.iterationCount.write(solve_->iteration.lastIteration, {ValueIndex::Initial, ValueIndex::Current});
}

void SolverProject::publishStart(const Position& now) const
{
    const TransientCntrl& transient = solve_->transient;
    links_.iteration.write(transient.IsTransient() ? now.firstIteration : now.counter - 1, atStart);
    links_.iteration.write(now.firstIteration, atCurrent);
    links_.isLastIteration.write(now.isAtLimit || transient.IsTransient(), atStart);
    links_.isLastIteration.write(now.isAtLimit, atCurrent);
    links_.time.write(timeAt(transient, now.step - 1), atStart);
    links_.time.write(timeAt(transient, now.step), atCurrent);
    for (const Indexes indexes : {atStart, atCurrent}) {
        links_.isFirstIteration.write(now.isFirstIteration, indexes);
        links_.isFirstTimeStep.write(now.isFirstStep, indexes);
        links_.isLastTimeStep.write(now.isLastStep, indexes);
        links_.isConverged.write(solve_->converged, indexes);
    }
}

/// One that a library may set is left to it.
void SolverProject::publishTimeStep(int step, Indexes indexes) const
{
    const TransientCntrl& transient = solve_->transient;
    step = std::min(step, transient.GetLastTimeStep());
    if (links_.timeStep && links_.timeStep->accessType == AccessType::Read)
        links_.timeStep.write(
            static_cast<float>(step < 1 ? 1.0 : transient.GetTime(step) - transient.GetTime(step - 1)), indexes);
}

void SolverProject::publishStep(const Position& now) const
{
    links_.iteration.write(now.counter - 1, atIterationStart);
    links_.iteration.write(now.advances ? now.firstIteration : now.counter, atCurrent);
    links_.isFirstIteration.write(now.isFirstIteration, atStepEnd);
    links_.isLastIteration.write(now.isAtLimit || now.stopsConverged, atIterationStart);
    links_.isLastIteration.write(now.nextIsAtLimit, atCurrent);
    links_.isFirstTimeStep.write(now.isFirstStep, atStepEnd);
    links_.isLastTimeStep.write(now.isLastStep, atStepEnd);
    links_.isConverged.write(solve_->converged, atStepEnd);
    links_.time.write(timeAt(solve_->transient, now.step), atIterationStart);
    links_.time.write(timeAt(solve_->transient, now.nextStep), atCurrent);
    publishTimeStep(now.step, atIterationStart);
    publishTimeStep(now.nextStep, atCurrent);
}

void SolverProject::onStepStart(Phase phase)
{
    if (phase == Phase::BeforeHandler)
        publishStep(Position(*solve_));
}

void SolverProject::onStepEnd(Phase phase)
{
    if (phase == Phase::AfterHandler)
        return takeStepInputs();

    const Position now(*solve_);
    publishStep(now);
    // The current values describe the iteration that follows.
    links_.isFirstIteration.write(now.advances, atCurrent);
    links_.isLastIteration.write(!now.advances && (now.nextIsAtLimit || now.stopsConverged), atCurrent);
    links_.isFirstTimeStep.write(!now.advances && now.isFirstStep, atCurrent);
    links_.isConverged.write(!now.advances && solve_->converged, atCurrent);
    for (const auto& [variable, residual] : links_.residuals)
        residual.write(publishedResidual(*variable), atStepEnd);
}

// ---- Taking inputs

void SolverProject::takeStartInputs(bool isContinue)
{
    TransientCntrl& transient = solve_->transient;
    links_.stopOnConvergence.take(solve_->stopOnConvergence);
    links_.iterationCount.take(solve_->iteration.lastIteration);
    const auto grid = takeTimeGrid();
    if (!grid)
        return;
    if (isContinue && transient.GetStep() > 1) // the steps that were solved keep their times
        transient.ChangeTimeStepFrom(transient.GetStep() - 1, grid->timeStep, grid->totalTime);
    else
        transient.SetUniformTimeSteps(grid->totalTime, grid->timeStep);
    transient.SetOutputsAt(0); // the start has been saved, and a run that stops early continues from it
    applyOutputInterval(StepOutput::FlowField, links_.flowField);
    applyOutputInterval(StepOutput::ObjectResults, links_.objectResults);
    followFlowFieldOutput();
}

void SolverProject::takeStepInputs()
{
    links_.stopOnConvergence.take(solve_->stopOnConvergence);
    if (!solve_->stopOnConvergence || !solve_->converged)
        links_.iterationCount.take(solve_->iteration.lastIteration);
    if (const auto grid = takeTimeGrid()) {
        solve_->transient.ChangeTimeStepFrom(solve_->transient.GetStep(), grid->timeStep, grid->totalTime);
        followFlowFieldOutput();
    }
}

/// Nothing while a library has changed neither the time step nor the total time.
std::optional<SolverProject::TimeGrid> SolverProject::takeTimeGrid()
{
    const Slot step = links_.timeStep, total = links_.totalTime;
    if (!solve_->transient.IsTransient() || !step || !total ||
        !(AccessType::allowsWriting(step->accessType) || AccessType::allowsWriting(total->accessType)))
        return std::nullopt;

    const double lastTime = solve_->transient.GetTotalTime();
    TimeGrid grid{step->getFloat(ValueIndex::Current, false),
                  std::max<double>(total->getFloat(ValueIndex::Current, false), lastTime)};
    if (!(grid.timeStep > 0))
        grid.timeStep = step->getFloat(ValueIndex::IterationStart, false);
    // After one change, a return to the first time step is another.
    regridded_ |= grid.timeStep != step->getFloat(ValueIndex::Final, false) ||
                  (grid.totalTime != total->getFloat(ValueIndex::Final, false) && grid.totalTime != lastTime);
    return regridded_ ? std::optional(grid) : std::nullopt;
}

void SolverProject::applyOutputInterval(StepOutput kind, const Output& output) const
{
    TransientCntrl& transient = solve_->transient;
    float interval = 0; // every step
    if (!output.interval.take(interval) && output.spec != OutputSpec::EveryTimeStep)
        return;
    transient.SetOutputIntervalTime(kind, interval);
    // That passes over the present step, which has not been solved either.
    const double stepsApart = std::max(std::round(interval / transient.GetTimeStep()), 1.0);
    transient.SetOutput(kind, transient.GetStep(), std::fmod(transient.GetStep(), stepsApart) == 0);
}

namespace {

/// "Same As Flow Field" set on the flow field's own output names no output to follow: the flow field would follow
/// itself. Such a solve is refused once the time grid changes, which is when the setting would be applied, and it
/// fails with a text that says what is wrong and what to choose.
[[noreturn]] void refuseAFlowFieldThatFollowsItself()
{
    throw std::logic_error("Wrong value for flow field output specification: \"Same As Flow Field\" would make the flow "
                           "field follow itself; give it \"Interval\", \"List\" or \"Every Time Step\"");
}

} // namespace

void SolverProject::followFlowFieldOutput() const
{
    if (links_.flowField.spec == OutputSpec::SameAsFlowField)
        refuseAFlowFieldThatFollowsItself();
    if (links_.objectResults.spec != OutputSpec::SameAsFlowField)
        return;
    // The present step keeps what it had: only the steps to come follow the flow field.
    TransientCntrl& transient = solve_->transient;
    for (int step = transient.GetStep() + 1; step <= transient.GetLastTimeStep(); ++step)
        if (transient.IsMarkedFor(StepOutput::FlowField, step))
            transient.SetOutput(StepOutput::ObjectResults, step, true);
}

} // namespace SolverInterface
