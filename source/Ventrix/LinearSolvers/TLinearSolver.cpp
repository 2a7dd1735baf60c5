#include "Ventrix/LinearSolvers/TLinearSolver.h"

#include "Ventrix/LinearSolvers/Pivot.h"

namespace Ventrix {

template <class T>
double TLinearSolver<T>::formResidual(TLinearSystem<T>& system)
{
    const TimeScope timer(times.setUp);
    LinearSystemData<T>& data = system.data;
    vectors_.resize(system.ap.size());
    distributed(system).prepareFixedRows(data.correction, data.su);
    return distributed(system).firstResidual(vectors_.r, data.su, data.correction);
}

template <class T>
void TLinearSolver<T>::setUp(TLinearSystem<T>& system, int)
{
    statistics.iterations = 0;
    statistics.initialResidual = statistics.finalResidual = formResidual(system);
}

template <class T>
void TLinearSolver<T>::solve(TLinearSystem<T>& system)
{
    const FlushDenormals flush;
    const double norm = formResidual(system);
    IterationLimits limits{criteria.maxIterations, criteria.relativeReduction * norm};
    if (usesAbsoluteTolerance())
        limits.target = std::max(limits.target, criteria.absoluteTolerance);

    statistics.initialResidual = norm;
    const IterationResult last = limits.allow(0, norm) ? iterate(system, norm, limits) : IterationResult{0, norm};
    statistics.finalResidual = last.norm;
    statistics.addIterations(last.iterations);
}

template <class T>
IterationResult TLinearSolver_Jacobi<T>::iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits)
{
    const DistributedMatrix<T> matrix = this->distributed(system);
    const std::span<T> x = system.data.correction, r = this->vectors_.r;
    IterationResult result{0, norm};
    // Where a row's diagonal is 0, the pivots' guard keeps its correction finite, as the factorisation does; and x
    // takes its halo after each step, so that a distributed system's next residual reads its neighbours' new values.
    for (; limits.allow(result.iterations, result.norm); ++result.iterations) {
        forEachCell(matrix.cells(),
                    [=, ap = system.ap.data()](std::size_t i) { x[i] += r[i] / (ap[i] + T(pivotGuard)); });
        matrix.exchangeHalo(x);
        result.norm = matrix.firstResidual(r, system.data.su, x);
    }
    return result;
}

template <class T>
IterationResult TLinearSolver_ILU0<T>::iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits)
{
    // A distributed system's correction takes its halo before the next residual is formed, as the conjugate residual
    // solver's does: without it that residual would read the neighbours' values of the step before.
    const DistributedMatrix<T> matrix = this->distributed(system);
    const bool pipelined = matrix.pipelines();
    if (pipelined)
        matrix.factorizeForPipeline(this->vectors_.z, this->vectors_.r);
    else
        matrix.factorize();
    return timeIterations(this->times, [&] {
        return iterateIlu<T>(matrix, system.data.correction, system.data.su, this->vectors_, norm, limits, pipelined);
    });
}

template <class T>
IterationResult TLinearSolver_CR_ILU0<T>::iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits)
{
    const DistributedMatrix<T> matrix = this->distributed(system);
    const bool pipelined = matrix.pipelines();
    if (pipelined)
        matrix.factorizeForPipeline(this->vectors_.z, this->vectors_.r);
    else
        matrix.factorize();
    return timeIterations(this->times, [&] {
        return iterateConjugateResidual(matrix, std::span(system.data.correction), this->vectors_, norm, limits,
                                        pipelined);
    });
}

template class TLinearSolver<float>;
template class TLinearSolver<double>;
template class TLinearSolver_Jacobi<float>;
template class TLinearSolver_Jacobi<double>;
template class TLinearSolver_ILU0<float>;
template class TLinearSolver_ILU0<double>;
template class TLinearSolver_CR_ILU0<float>;
template class TLinearSolver_CR_ILU0<double>;

} // namespace Ventrix
