#pragma once

#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/TAMGLinearSolver.h"

#include <stdexcept>

namespace Ventrix {

/// Cells that a boundary acts on. The three lists have one length.
template <class T>
struct SolverBoundary {
    std::vector<int> cells;
    std::vector<T> values;
    std::vector<T> coefficients;
    double inflowTotal = 0; ///< as of ASolver::boundaryFluxTotals()
    double outflowTotal = 0;

    /// What an entry adds to its cell at the solution x.
    T flux(std::size_t entry, std::span<const T> x) const
    {
        return coefficients[entry] > 0 ? (values[entry] - x[cells[entry]]) * coefficients[entry] : values[entry];
    }
};

/// The contents of an ASolver in the precision T. Each operation of ASolver is written once, for both, on
/// inPrecision().
template <class T>
class TSolver final : public ASolver {
public:
    using Value = T;

    TLinearSystem<T> system;
    std::vector<T> solution;
    std::vector<SolverBoundary<T>> boundaries;
    std::vector<std::array<T, 3>> vectorField;
    std::vector<std::unique_ptr<TLinearSolver<T>>> linearSolvers;

    Precision precision() const override { return std::is_same_v<T, float> ? Precision::Single : Precision::Double; }

    Equations<T> typedEquations()
    {
        return {solution, system.data.correction, system.data.sp, system.data.su, system.aLow, system.aHigh};
    }

    TLinearSolver<T>& selectedSolver() const
    {
        if (currentSolver_ < 0 || currentSolver_ >= std::ssize(linearSolvers))
            throw std::runtime_error("Undefined linear solver!\n");
        return *linearSolvers[currentSolver_];
    }

    /// Null when none is registered.
    TAMGLinearSolver<T>* multigridSolver() const
    {
        for (const auto& solver : linearSolvers)
            if (auto* multigrid = dynamic_cast<TAMGLinearSolver<T>*>(solver.get()))
                return multigrid;
        return nullptr;
    }
};

/// Calls `operation` with the solver as the TSolver<float> or TSolver<double> that it is, and returns its result.
template <class Operation>
decltype(auto) inPrecision(ASolver& solver, Operation&& operation)
{
    if (solver.precision() == Precision::Single)
        return operation(static_cast<TSolver<float>&>(solver));
    return operation(static_cast<TSolver<double>&>(solver));
}

template <class Operation>
decltype(auto) inPrecision(const ASolver& solver, Operation&& operation)
{
    if (solver.precision() == Precision::Single)
        return operation(static_cast<const TSolver<float>&>(solver));
    return operation(static_cast<const TSolver<double>&>(solver));
}

/// The value within the bounds. One that is not a number stays so.
template <class T>
T bounded(T value, T lower, T upper)
{
    value = value < lower ? lower : value;
    return value > upper ? upper : value;
}

} // namespace Ventrix
