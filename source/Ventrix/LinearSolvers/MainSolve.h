#pragma once

#include "Ventrix/LinearSolvers/Iterations.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"

#include <functional>

namespace Ventrix {

/// The steps that the solvers of the main equations have in common.
class MainSolve {
public:
    /// Settles the fixed rows and forms the first residual, in `residual`.
    MainSolve(const LinearEquation& equation, const SolveControls& controls, std::span<float> residual);

    SolveResult result;
    const DistributedMatrix<float> system;
    /// The caller's limits on the whole solve.
    IterationLimits limits;

    void storeResidual() const;

    /// Alternates `localSolve(norm)`, which improves x for the present b and its residual, with the networks' answer.
    IterationResult iterateWithNetworks(const std::function<void(double)>& localSolve);

private:
    void handFixedRowsToVariable() const;

    const LinearEquation& equation_;
    std::span<float> residual_;
};

} // namespace Ventrix
