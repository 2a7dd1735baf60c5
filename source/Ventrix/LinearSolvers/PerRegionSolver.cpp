#include "Ventrix/LinearSolvers/Iterations.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"
#include "Ventrix/Parallel/MemoryTraffic.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace Ventrix {
namespace {

/// The rows of one solution region. Vectors are zero outside it, but for their halo cells.
struct RegionMatrix : DistributedMatrix<float> {
    const StructuredMatrixData& box;
    std::span<const int> region;

    std::span<const int> cells() const { return region; }

    /// Halo cells need not be in the region, so the iteration's own updates may have missed them.
    void multiply(std::span<float> y, std::span<float> x) const
    {
        exchangeHalo(x);
        box.multiply(y, x, region);
    }

    void precondition(std::span<float> z, std::span<const float> r) const
    {
        const TimeScope timer(times.preconditioner);
        if (control)
            control->fillRecvCells(z, 0.0f);
        box.solveFactorized(z, r, region);
    }
};

/// Fills r on every region, and returns the regions' norms.
std::vector<double> regionResiduals(const LinearEquation& equation, const StructuredMatrixData& box, std::span<float> r)
{
    std::vector<double> norms;
    for (const std::span<const int> region : equation.regions) {
        box.multiply(r, equation.x, region);
        // The list, and b and the product to r, read and written.
        MemoryTraffic::count(MemoryTraffic::Pass::residual, region.size(), 1, sizeof(int) + 3 * sizeof(float));
        forEachCell(region, [&](int cell) { r[cell] = equation.b[cell] - r[cell]; });
        norms.push_back(l1Norm(region, r.data()));
    }
    if (equation.parallelCntrl)
        Mpi::sumEach(norms);
    return norms;
}

} // namespace

SolveResult CR_ILU0_MR_LinearSolver::run(const LinearEquation& equation, const SolveControls& controls)
{
    auto* box = dynamic_cast<StructuredMatrixData*>(&equation.matrix);
    if (!box)
        throw std::runtime_error("The per-region linear solver needs a structured grid!\n");

    SolveResult result;
    const DistributedMatrix<float> whole{*box, equation.parallelCntrl, result.times};
    IterationVectors<float>& work = vectors();
    for (auto* vector : {&work.r, &work.z, &work.s})
        vector->assign(box->ap.size(), 0.0f);

    for (const std::span<const int> region : equation.regions)
        box->solveFixedCells(equation.x, equation.b, region);
    whole.exchangeHalo(equation.x);
    const std::vector<double> norms = regionResiduals(equation, *box, work.r);
    result.initialResidual = result.finalResidual = static_cast<float>(std::reduce(norms.begin(), norms.end()));

    IterationLimits limits{controls.maxIterations, 0, controls.divergenceLimit};
    if (limits.hasDiverged(result.initialResidual))
        return result;
    // r to the store, where there is one.
    MemoryTraffic::count(MemoryTraffic::Pass::residual, std::min(work.r.size(), equation.residualStore.size()), 2);
    std::copy_n(work.r.begin(), std::min(work.r.size(), equation.residualStore.size()), equation.residualStore.begin());

    int mostIterations = 0;
    for (std::size_t i = 0; i < norms.size(); ++i) {
        const std::span<const int> region = equation.regions[i];
        box->factorize(region);
        limits.target = norms[i] * controls.relativeReduction;
        const IterationResult last =
            iterateConjugateResidual(RegionMatrix{whole, *box, region}, equation.x, work, norms[i], limits);
        // A region that diverges ends the call at once, and its residual is given as the final one, where the
        // initial total that a finished call reports would hide from the divergence test that anything went wrong.
        if (limits.hasDiverged(last.norm)) {
            result.finalResidual = static_cast<float>(last.norm);
            return result;
        }
        mostIterations = std::max(mostIterations, last.iterations);
        for (const int cell : region)
            work.z[cell] = work.s[cell] = 0;
    }
    whole.exchangeHalo(equation.x);
    result.iterations = mostIterations;
    return result;
}

} // namespace Ventrix
