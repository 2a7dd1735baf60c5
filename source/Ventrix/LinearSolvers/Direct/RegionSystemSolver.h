#pragma once

#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"

namespace Ventrix {

struct AMGXCntrl;
class GPUSolverCntrl;
struct RegionEquationRecord;
class RegionSolver;
class SolverProfiler;

/// "CR", "ILU" and "AMG" run inside a TSolver. Every other name is that of a `RegionSystemSolver`.
inline bool isIterativeSolverName(std::string_view name)
{
    return name == LinearSolverNames::conjugateResidual || name == LinearSolverNames::ilu ||
           name == LinearSolverNames::multigrid;
}

/// What one solve by a `RegionSystemSolver` is asked for, and what it reports.
struct LinearSolverSettings {
    std::string solverName;
    double tolerance = 0.01;
    int maxIterations = 100;
    bool replaceSolution = false; ///< a graph solve stores its increment, and does not add it
    float scale = 1;              ///< of the correction, as it is added to the values
    ValueBounds bounds{-1e10, 1e10};
    int gpuSolverIndex = -1; ///< of the system's stored solver
    GPUSolverCntrl* gpuSolverControl = nullptr;
    const AMGXCntrl* amgxControl = nullptr; ///< null: the fixed configuration of the name
    SolverProfiler* profiler = nullptr;

    // Only the GPU solvers change these.
    int iterations = 0;
    double initialResidual = 0;
    double finalResidual = 0;
};

/// Solves an assembled system outside its TSolver. A failed factorisation or solve throws, and changes nothing.
class RegionSystemSolver {
public:
    /// The sparse solver for the names that it supports, else the GPU solver.
    static std::unique_ptr<RegionSystemSolver> create(std::string_view solverName);
    virtual ~RegionSystemSolver() = default;

    /// Solves for the residual that `residualNorm()` has left, adds the result to the correction, and the scaled
    /// correction to the values, within the bounds.
    void solveMatrix(LinearSolverSettings& settings, ASolver& solver);
    /// The same without bounds. Nothing for a region without a solver.
    void solveRegion(LinearSolverSettings& settings, RegionSolver& region);
    /// Adds the scaled solution of a record's equations to its values.
    void solveGraph(LinearSolverSettings& settings, const CFDGeometry::MGraph& graph, RegionEquationRecord& record);

protected:
    /// `x` is zero on entry.
    virtual void solveSystem(LinearSolverSettings& settings, const CFDGeometry::CsrSystem& system,
                             std::span<double> x) = 0;

private:
    std::vector<double> solutionOf(LinearSolverSettings& settings, CFDGeometry::CsrSystem& system);
    void correct(LinearSolverSettings& settings, ASolver& solver, ValueBounds bounds);
};

/// Sparse LU ("SLU_D"), Cholesky ("CHOL_D", "CHOL_D_MPI") or preconditioned conjugate gradients ("CG_ICHOL"). The last
/// three need a symmetric matrix, and leave any other to LU. The factors are kept until the matrix changes.
class SparseRegionSystemSolver final : public RegionSystemSolver {
public:
    static bool supportsMethod(std::string_view solverName);

    SparseRegionSystemSolver();
    ~SparseRegionSystemSolver() override;
    int factorisationCount() const { return factorisationCount_; }

private:
    void solveSystem(LinearSolverSettings& settings, const CFDGeometry::CsrSystem& system,
                     std::span<double> x) override;

    struct Factors;
    std::unique_ptr<Factors> factors_;
    int factorisationCount_ = 0;
};

/// Solves with the system's stored `AMGXLinearSolver` when it has one, else with a new one.
class GpuRegionSystemSolver final : public RegionSystemSolver {
    void solveSystem(LinearSolverSettings& settings, const CFDGeometry::CsrSystem& system,
                     std::span<double> x) override;
};

} // namespace Ventrix
