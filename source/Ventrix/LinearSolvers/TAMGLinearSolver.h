#pragma once

#include "Ventrix/LinearSolvers/AmgHierarchy.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/LinearSolvers/TLinearSolver.h"

namespace Ventrix {

/// Algebraic multigrid for a TSolver. V-cycles are repeated until the stop criteria are met. The adaptive cycle runs
/// until the residual has fallen by the settings' reduction; sweeps on the finest level then do the rest.
template <class T>
class TAMGLinearSolver final : public TLinearSolver<T> {
public:
    /// The settings and the name of the log are the owner's, and are read at every solve.
    TAMGLinearSolver(const AMGCntrl& settings, const std::string& logFile)
        : TLinearSolver<T>(LinearSolverNames::multigrid), settings_(settings), logFile_(logFile)
    {
    }

    AmgHierarchy<T> hierarchy;

    void setUp(TLinearSystem<T>& system, int maxIterations) override;
    void solveOrCycle(TLinearSystem<T>& system) override;

private:
    IterationResult iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits) override;
    void start(TLinearSystem<T>& system, double norm, int maxSweeps);
    IterationResult runCycles();

    const AMGCntrl& settings_;
    const std::string& logFile_;
};

extern template class TAMGLinearSolver<float>;
extern template class TAMGLinearSolver<double>;

} // namespace Ventrix
