#pragma once

#include "Ventrix/LinearSolvers/MatrixData.h"
#include "Ventrix/LinearSolvers/SolverTimes.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {

struct AMGCntrl;
class ParallelCntrl;
template <class T>
struct IterationVectors;

/// Thermal resistor networks that are solved together with the temperature equation.
class NetworkLink {
public:
    virtual ~NetworkLink() = default;

    int maxLocalIterations = 10;
    float localResidualReduction = 0.1f;

    /// Adds the corrections of the fixed rows, which are zero elsewhere, to the variable, and exchanges its halo.
    virtual void takeFixedCorrections(std::span<const float> corrections) = 0;
    /// Lets the networks react to the correction so far, and adds what they then give the cells to `source`.
    virtual void updateSource(std::span<const float> correction, std::span<float> source) = 0;
};

/// One assembled equation, as the solution matrix hands it to a solver.
struct LinearEquation {
    MatrixData& matrix;        ///< with its central coefficients assembled
    std::span<float> x;        ///< start value and solution
    std::span<float> b;        ///< right-hand side; the solver may change it
    std::span<const float> sp; ///< what the central coefficients were assembled from; multigrid needs it
    /// Null in a serial run, and set on every rank of a parallel one. Halo cells must be fixed rows.
    const ParallelCntrl* parallelCntrl = nullptr;
    std::span<float> residualStore;            ///< when not empty, receives the first residual
    NetworkLink* networkLink = nullptr;        ///< only for "Temperature" with networks and "Has Linear Solver Link"
    const AMGCntrl* amgSettings = nullptr;     ///< the variable's; used when the multigrid solver has none attached
    std::vector<std::span<const int>> regions; ///< the cells of each solution region, for the per-region solver
};

struct SolveControls {
    int maxIterations = 0;
    float relativeReduction = 0;   ///< stop at this fraction of the first residual
    float absoluteTolerance = 0;   ///< the caller's level of convergence; the main solvers stop by the reduction alone
    float divergenceLimit = 1e14f; ///< stop above this residual, or at one that is not a number
};

/// Residuals are L1 norms over all ranks.
struct SolveResult {
    float initialResidual = 0;
    float finalResidual = 0;
    std::optional<int> iterations; ///< none: the variable's iteration counts stay as they are
    SolverTimes times;
};

/// A solver of the main equations, in single precision. Solving is collective. A failure to converge is no error: the
/// caller judges the residuals.
///
/// The scratch vectors hold nothing from one solve to the next, so the solvers of one matrix, which never solve at the
/// same time, may share them.
class LinearSolver {
public:
    virtual ~LinearSolver();

    const std::string& name() const { return name_; }
    /// Summed over all solves.
    const SolverTimes& times() const { return times_; }

    SolveResult solve(const LinearEquation& equation, const SolveControls& controls);

protected:
    explicit LinearSolver(std::string name);
    IterationVectors<float>& vectors() { return *vectors_; }

    friend std::vector<std::unique_ptr<LinearSolver>> createLinearSolvers();

private:
    virtual SolveResult run(const LinearEquation& equation, const SolveControls& controls) = 0;

    std::string name_;
    SolverTimes times_;
    std::shared_ptr<IterationVectors<float>> vectors_;
};

/// Defect correction with ILU(0).
class ILU0_LinearSolver final : public LinearSolver {
public:
    ILU0_LinearSolver() : LinearSolver("ILU0") {}

private:
    SolveResult run(const LinearEquation& equation, const SolveControls& controls) override;
};

/// Conjugate residuals, preconditioned by ILU(0).
class CR_ILU0_LinearSolver final : public LinearSolver {
public:
    CR_ILU0_LinearSolver() : LinearSolver("CR_ILU0") {}

private:
    SolveResult run(const LinearEquation& equation, const SolveControls& controls) override;
};

/// The same on each solution region in turn. It needs a StructuredMatrixData, and reports its first residual as its
/// last one too.
class CR_ILU0_MR_LinearSolver final : public LinearSolver {
public:
    CR_ILU0_MR_LinearSolver() : LinearSolver("CR_ILU0_MR") {}

private:
    SolveResult run(const LinearEquation& equation, const SolveControls& controls) override;
};

/// A project's four solvers, in the order ILU0, CR_ILU0, CR_ILU0_MR, AMG_ILU0, with one set of scratch vectors.
std::vector<std::unique_ptr<LinearSolver>> createLinearSolvers();

/// The first solver of a class, or null.
template <class Solver>
Solver* findLinearSolver(std::span<const std::unique_ptr<LinearSolver>> solvers)
{
    for (const auto& solver : solvers)
        if (auto* found = dynamic_cast<Solver*>(solver.get()))
            return found;
    return nullptr;
}

} // namespace Ventrix
