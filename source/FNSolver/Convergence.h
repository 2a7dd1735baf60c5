#pragma once

#include <cstddef>
#include <optional>

namespace FNSolver {

struct SolverCntrl {
    std::size_t maximumIterations; ///< of one time step
    std::size_t reportInterval = 0;
    bool adaptiveRelaxation = false;
    bool useSparseMatrix = false; ///< a large network takes it anyway
    /// The weight of the previous solution. At one half, the iteration on a quadratic loss is Newton's method.
    double relaxationFactor = 0.5;
    double relaxationThreshold = 1e-6;         ///< smaller values do not steer adaptive relaxation
    double convergenceTolerance = tolerance(); ///< of the largest relative change
    std::optional<double> equationTolerance;   ///< of the surplus equations

    explicit SolverCntrl(std::size_t iterations = 200) : maximumIterations(iterations) {}
    static constexpr double tolerance() { return 1e-6; }
};

struct IterationData {
    double maximumChange = 0;
    double relaxation = 0;
    double normalisedChange = 0; ///< converged at 1
    double residual = 0;         ///< in thousandths
};

struct ConvergenceInformationTimeStep {
    bool converged = false;
    std::size_t iterations = 0;
    std::optional<IterationData> last;

    bool hasIterationData() const { return last.has_value(); }
    const IterationData& back() const { return last.value(); }
};

/// How the solve of the latest time step went. Histories are kept by whoever listens to the progress.
struct ConvergenceInformation {
    std::size_t registeredTimeSteps = 0;
    ConvergenceInformationTimeStep latest;
    bool missedAStep = false; ///< a solve of several steps has gone on from one that had not converged

    bool empty() const { return registeredTimeSteps == 0; }
    const ConvergenceInformationTimeStep& back() const { return latest; }
    void registerTimeStep()
    {
        ++registeredTimeSteps;
        latest = {};
    }
    void registerIteration() { ++latest.iterations; }
    void registerIterationData(const IterationData& data) { latest.last = data; }
};

} // namespace FNSolver
