#include "Ventrix/LinearSolvers/TAMGLinearSolver.h"

namespace Ventrix {

template <class T>
void TAMGLinearSolver<T>::start(TLinearSystem<T>& system, double norm, int maxSweeps)
{
    AmgOptions options{settings_, maxSweeps, system.excludeFixedCells, logFile_};
    options.settings.prolongationType = AMGCntrl::Prolongation::DampedInjection;
    LinearSystemData<T>& data = system.data;
    hierarchy.start({&system, system.control(), data.correction, data.su, data.sp, this->vectors_.r}, norm,
                    std::move(options), this->times);
}

template <class T>
IterationResult TAMGLinearSolver<T>::runCycles()
{
    const StopCriteria& stop = this->criteria;
    const IterationLimits limits{stop.maxIterations, stop.relativeReduction * hierarchy.initialNorm()};
    return timeIterations(this->times, [&] {
        if (settings_.type != AMGCntrl::Cycle::Adaptive) {
            for (int cycles = 0; limits.allow(cycles, hierarchy.currentNorm()); ++cycles)
                hierarchy.vCycle();
        } else if (stop.maxIterations > 0 && hierarchy.initialNorm() > stop.absoluteTolerance) {
            do
                hierarchy.adaptiveCycle();
            while (limits.allow(hierarchy.sweeps(), hierarchy.currentNorm()));
        }
        return IterationResult{hierarchy.sweeps(), hierarchy.currentNorm()};
    });
}

template <class T>
IterationResult TAMGLinearSolver<T>::iterate(TLinearSystem<T>& system, double norm, const IterationLimits& limits)
{
    start(system, norm, limits.maxIterations);
    return runCycles();
}

template <class T>
void TAMGLinearSolver<T>::setUp(TLinearSystem<T>& system, int maxIterations)
{
    TLinearSolver<T>::setUp(system, maxIterations);
    start(system, this->statistics.initialResidual, maxIterations);
}

template <class T>
void TAMGLinearSolver<T>::solveOrCycle(TLinearSystem<T>& system)
{
    if (!hierarchy.isStarted()) {
        this->solve(system);
        return;
    }
    const FlushDenormals flush;
    hierarchy.restart(this->formResidual(system));
    const int sweepsBefore = hierarchy.sweeps();
    const IterationResult last = runCycles();
    this->statistics.iterations = last.iterations;
    this->statistics.totalIterations += last.iterations - sweepsBefore;
    this->statistics.finalResidual = last.norm;
}

template class TAMGLinearSolver<float>;
template class TAMGLinearSolver<double>;

} // namespace Ventrix
