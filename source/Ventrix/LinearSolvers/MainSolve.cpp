#include "Ventrix/LinearSolvers/MainSolve.h"

#include "Ventrix/Parallel/MemoryTraffic.h"

#include <algorithm>
#include <utility>

namespace Ventrix {

MainSolve::MainSolve(const LinearEquation& equation, const SolveControls& controls, std::span<float> residual)
    : system{equation.matrix, equation.parallelCntrl, result.times}, equation_(equation), residual_(residual)
{
    const TimeScope timer(result.times.setUp);
    equation.matrix.solveFixedCells(equation.x, equation.b);
    if (equation.networkLink)
        handFixedRowsToVariable();
    system.exchangeHalo(equation.x);

    const double norm = system.firstResidual(residual, equation.b, equation.x);
    result.initialResidual = result.finalResidual = static_cast<float>(norm);
    limits = {controls.maxIterations, norm * controls.relativeReduction, controls.divergenceLimit};
}

// The networks read the variable together with the correction, and each pass starts that from zero.
void MainSolve::handFixedRowsToVariable() const
{
    const std::span<const float> ap = equation_.matrix.ap;
    for (std::size_t cell = 0; cell < ap.size(); ++cell)
        residual_[cell] = isFixedCoefficient(ap[cell]) ? std::exchange(equation_.x[cell], 0.0f) : 0.0f;
    equation_.networkLink->takeFixedCorrections(residual_);
}

void MainSolve::storeResidual() const
{
    // r to the store, where there is one.
    MemoryTraffic::count(MemoryTraffic::Pass::residual, std::min(residual_.size(), equation_.residualStore.size()), 2);
    std::copy_n(residual_.begin(), std::min(residual_.size(), equation_.residualStore.size()),
                equation_.residualStore.begin());
}

IterationResult MainSolve::iterateWithNetworks(const std::function<void(double)>& localSolve)
{
    const std::span<float> x = equation_.x, b = equation_.b;
    const std::vector<float> source(b.begin(), b.end());

    // Every pass solves for a change to the total, so a start value moves there.
    std::vector<float> total(x.begin(), x.end());
    std::ranges::fill(x, 0.0f);
    std::ranges::copy(residual_, b.begin());

    IterationResult outer{0, result.initialResidual};
    for (; limits.allow(outer.iterations, outer.norm); ++outer.iterations) {
        localSolve(outer.norm);
        addInPlace(system.cells(), total.data(), x.data());
        std::ranges::fill(x, 0.0f);

        std::ranges::copy(source, b.begin());
        equation_.networkLink->updateSource(total, b);
        outer.norm = system.residual(residual_, b, total);
        std::ranges::copy(residual_, b.begin());
    }
    std::ranges::copy(total, x.begin());
    return outer;
}

} // namespace Ventrix
