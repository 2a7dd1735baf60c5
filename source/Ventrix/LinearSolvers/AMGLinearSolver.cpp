#include "Ventrix/LinearSolvers/AMGLinearSolver.h"

#include "Ventrix/LinearSolvers/AmgHierarchy.h"
#include "Ventrix/LinearSolvers/MainSolve.h"
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"

#include <iterator>

namespace Ventrix {

AMGLinearSolver::AMGLinearSolver() : LinearSolver("AMG_ILU0"), hierarchy_(std::make_unique<AmgHierarchy<float>>()) {}

AMGLinearSolver::~AMGLinearSolver() = default;

void AMGLinearSolver::buildLevels(std::vector<AmgLevelData> levels)
{
    hierarchy_->setLevels(std::move(levels));
}

void AMGLinearSolver::buildLevels(const StructuredMatrixData& matrix, int maxLevels)
{
    hierarchy_->setCoarseLevels(matrix.buildCoarseLevels(nullptr, maxLevels));
}

void AMGLinearSolver::buildParallelLevels(const StructuredMatrixData& matrix, const ParallelCntrl& control,
                                          int maxLevels, bool extend)
{
    auto levels = matrix.buildCoarseLevels(&control, std::min(maxLevels, matrix.coarseningDepth(control)));
    levels.resize(Mpi::min(static_cast<int>(levels.size())));
    // Below the finest level alone there is no coarsest distributed level to extend. The levels below it are not
    // counted against `maxLevels`, which limits those of the domains.
    if (extend && !levels.empty()) {
        const CoarseLevel<float>& coarsest = levels.back();
        auto extension = static_cast<const StructuredMatrixData&>(*coarsest.matrix)
                             .buildExtensionLevels(*coarsest.parallelCntrl, static_cast<int>(levels.size()));
        std::ranges::move(extension, std::back_inserter(levels));
    }
    hierarchy_->setCoarseLevels(std::move(levels));
}

const std::vector<AmgLevelData>& AMGLinearSolver::levelData() const
{
    return hierarchy_->levelData();
}

int AMGLinearSolver::levelCount() const
{
    return hierarchy_->levelCount();
}

SolveResult AMGLinearSolver::run(const LinearEquation& equation, const SolveControls& controls)
{
    std::vector<float>& residual = vectors().r;
    std::vector<float>& correction = vectors().z;
    residual.resize(equation.matrix.ap.size());
    correction.resize(equation.matrix.ap.size());
    MainSolve solve(equation, controls, residual);
    SolveResult& result = solve.result;
    solve.storeResidual();
    result.iterations = 0;
    if (!(result.initialResidual > 0))
        return result;

    const AMGCntrl settings = settings_ ? *settings_ : equation.amgSettings ? *equation.amgSettings : AMGCntrl{};
    hierarchy_->start(
        {&equation.matrix, equation.parallelCntrl, equation.x, equation.b, equation.sp, residual, correction},
        result.initialResidual, {settings, controls.maxIterations}, result.times);

    const auto cycle = [&](double norm) {
        hierarchy_->restart(norm);
        if (settings.type == AMGCntrl::Cycle::Adaptive)
            hierarchy_->adaptiveCycle();
        else
            hierarchy_->vCycle();
    };
    result.finalResidual = static_cast<float>(timeIterations(result.times, [&] {
        if (equation.networkLink)
            return solve.iterateWithNetworks(cycle).norm;
        cycle(result.initialResidual);
        return hierarchy_->currentNorm();
    }));
    result.iterations = hierarchy_->sweeps();
    return result;
}

} // namespace Ventrix
