#pragma once

#include "Ventrix/LinearSolvers/LinearSolver.h"

namespace Ventrix {

struct AmgLevelData;
class StructuredMatrixData;
template <class T>
class AmgHierarchy;

/// Algebraic multigrid for the main equations. A solve is one cycle: adaptive until the residual has fallen by the
/// settings' reduction, or one V. Without levels it relaxes the finest one.
class AMGLinearSolver final : public LinearSolver {
public:
    AMGLinearSolver();
    ~AMGLinearSolver() override;

    /// Borrowed settings for every equation. With none, each equation's own apply.
    void attachSettings(const AMGCntrl* settings) { settings_ = settings; }

    /// The levels of a multi-level grid, the finest included: from amgLevelsFromMaps() or readAmgDataFile().
    void buildLevels(std::vector<AmgLevelData> levels);
    /// The levels of a structured grid.
    void buildLevels(const StructuredMatrixData& matrix, int maxLevels);
    /// The same for one domain of it. Collective. With `extend`, the levels of the domains go on below with levels
    /// that every rank holds in full, the first of one cell a rank.
    void buildParallelLevels(const StructuredMatrixData& matrix, const ParallelCntrl& control, int maxLevels,
                             bool extend = false);

    /// What the first form of buildLevels() was given.
    const std::vector<AmgLevelData>& levelData() const;
    int levelCount() const;

private:
    SolveResult run(const LinearEquation& equation, const SolveControls& controls) override;

    const AMGCntrl* settings_ = nullptr;
    std::unique_ptr<AmgHierarchy<float>> hierarchy_;
};

} // namespace Ventrix
