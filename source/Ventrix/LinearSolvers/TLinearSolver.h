#pragma once

#include "Ventrix/LinearSolvers/Iterations.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/LinearSolvers/LinearSolverState.h"
#include "Ventrix/LinearSolvers/TLinearSystem.h"

namespace Ventrix {

/// A linear solver of a TSolver. It solves for the system's correction, with the system's su as the right-hand side.
/// There is no divergence limit: the caller judges the statistics. A residual that is not a number, or is infinite,
/// still ends the iterations at once, because no further step can bring it back and each would only spend its work.
template <class T>
class TLinearSolver : public LinearSolverState {
public:
    explicit TLinearSolver(std::string solverName) { name = std::move(solverName); }
    virtual ~TLinearSolver() = default;

    void solve(TLinearSystem<T>& system);

    /// Begins a solve in passes, limited to `maxIterations` in all, and sets the statistics' first residual.
    virtual void setUp(TLinearSystem<T>& system, int maxIterations);
    /// One of those passes, for the right-hand side as it now stands.
    virtual void solveOrCycle(TLinearSystem<T>& system) { solve(system); }

protected:
    DistributedMatrix<T> distributed(TLinearSystem<T>& system) { return {system, system.control(), times}; }
    /// Settles the fixed rows. Leaves the residual in `vectors_.r`, and returns its norm.
    double formResidual(TLinearSystem<T>& system);

    IterationVectors<T> vectors_;

private:
    /// Is only called when `limits` allow a first iteration.
    virtual IterationResult iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits) = 0;
    virtual bool usesAbsoluteTolerance() const { return false; }
};

template <class T>
class TLinearSolver_Jacobi final : public TLinearSolver<T> {
public:
    TLinearSolver_Jacobi() : TLinearSolver<T>(LinearSolverNames::jacobi) {}

private:
    IterationResult iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits) override;
};

/// Defect correction with ILU(0).
template <class T>
class TLinearSolver_ILU0 final : public TLinearSolver<T> {
public:
    TLinearSolver_ILU0() : TLinearSolver<T>(LinearSolverNames::ilu) {}

private:
    IterationResult iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits) override;
};

/// Conjugate residuals, preconditioned by ILU(0).
template <class T>
class TLinearSolver_CR_ILU0 final : public TLinearSolver<T> {
public:
    TLinearSolver_CR_ILU0() : TLinearSolver<T>(LinearSolverNames::conjugateResidual) {}

private:
    IterationResult iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits) override;
    bool usesAbsoluteTolerance() const override { return true; }
};

} // namespace Ventrix
