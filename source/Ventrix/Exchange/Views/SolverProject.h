#pragma once

#include "Ventrix/Exchange/Views/SolverData.h"

#include <optional>

namespace Ventrix {
class Variable;
enum class StepOutput;
} // namespace Ventrix

namespace SolverInterface {

/// The view of the run itself. It publishes the counters, the time and the residuals, and takes back whether the run
/// stops at convergence, its number of iterations, and its time steps.
class SolverProject final : public SolverDataBaseEx<SolverProject, SolverDataType::Project> {
public:
    AttributeReference solutionControlRef;

    void attach(const EntityCollection& entities, SolveState& solve) override;
    void describe(ExchangeRecord& r) override;
    bool operator==(const SolverProject& other) const { return solutionControlRef == other.solutionControlRef; }

private:
    enum class OutputSpec { Other, Interval, List, EveryTimeStep, SameAsFlowField };
    struct Output {
        OutputSpec spec = OutputSpec::Other;
        Slot interval; ///< s
    };
    struct Links {
        Slot iteration, iterationCount, isFirstIteration, isLastIteration, isConverged, stopOnConvergence;
        Slot time, timeStep, totalTime, gridTotalTime, isFirstTimeStep, isLastTimeStep;
        Output flowField, objectResults;
        std::vector<std::pair<const Ventrix::Variable*, Slot>> residuals;
    };
    struct TimeGrid {
        double timeStep = 0;
        double totalTime = 0;
    };
    struct Position;

    void bindTransient();
    Output bindOutput(const std::string& name) const;
    void bindResiduals();

    void onStart(Phase phase, bool isContinue) override;
    void onStepStart(Phase phase) override;
    void onStepEnd(Phase phase) override;
    void publishStart(const Position& now) const;
    void publishStep(const Position& now) const;
    void publishTimeStep(int step, Indexes indexes) const;

    void takeStartInputs(bool isContinue);
    void takeStepInputs();
    std::optional<TimeGrid> takeTimeGrid();
    void applyOutputInterval(Ventrix::StepOutput kind, const Output& output) const;
    void followFlowFieldOutput() const;

    SolveState* solve_ = nullptr;
    Links links_;
    bool regridded_ = false; ///< in this run
};

} // namespace SolverInterface
