#include "Ventrix/Analysis/CaptureIndices.h"

#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/Analysis/Tracer.h"
#include "Ventrix/Matrix/SolutionMatrix.h"

namespace Ventrix {

namespace {

constexpr IterationLimits solveLimits{.maxInnerIterations = 1000, .innerTerminationCriterion = 1e-4f};

/// The tracer's equation is assembled once, with clean air at all inflows. Each solve only adds its own sources.
class AisleTracer {
public:
    AisleTracer(SolutionMatrix& matrix, Tools::ToolProgress* progress)
        : matrix_(matrix), progress_(progress), tracer_(matrix, solveLimits)
    {
        tracer_.assemble([&] { tracer_.addInflows([](const FaceRegion&) { return 0.0f; }); });
        clean_ = matrix.GetWorkspace();
    }

    /// False after a cancel.
    bool analyse(Aisle& aisle)
    {
        if (aisle.coldAisle) {
            matrix_.ComputeAisleRowIndices(solve([&] { matrix_.SetAisleSupplySources(aisle); }), aisle);
            return finishStep();
        }
        for (AisleRack& rack : aisle.racks) {
            matrix_.ComputeAisleRowMean(solve([&] { matrix_.AddAisleRowFluxSources(rack); }), aisle, rack);
            if (!finishStep())
                return false;
        }
        return true;
    }

private:
    std::span<const float> solve(const std::function<void()>& addSources)
    {
        tracer_.restart();
        matrix_.GetWorkspace() = clean_;
        addSources();
        matrix_.AssembleCentralCoefficients();
        tracer_.solve();
        return tracer_.variable().values;
    }

    bool finishStep()
    {
        if (progress_)
            progress_->reportScaledProgressStep(++steps_);
        // A stop that came after the solver had ended is heeded here too: the analysis is of fields that are saved
        // whole already, and what it has found so far is kept.
        return !progress_ || !progress_->isStopAsked();
    }

    SolutionMatrix& matrix_;
    Tools::ToolProgress* const progress_;
    Tracer tracer_;
    SolverWorkArrays clean_;
    int steps_ = 0;
};

} // namespace

void calculateCaptureIndices(std::span<Aisle> aisles, SolutionMatrix& matrix, Tools::ToolProgress* progress)
{
    int steps = 0;
    for (const Aisle& aisle : aisles)
        steps += aisle.coldAisle ? 1 : static_cast<int>(aisle.racks.size());
    if (progress)
        progress->setSectionSteps(steps);

    AisleTracer tracer(matrix, progress);
    for (Aisle& aisle : aisles)
        if (!tracer.analyse(aisle))
            return;
}

} // namespace Ventrix
