#pragma once

#include "Ventrix/LinearSolvers/AMGCntrl.h"
#include "Ventrix/LinearSolvers/AmgLevelData.h"
#include "Ventrix/LinearSolvers/CoarseLevel.h"
#include "Ventrix/LinearSolvers/DistributedMatrix.h"

#include <string>

namespace Ventrix {

/// The system that a multigrid solve works on. All of it is borrowed.
template <class T>
struct AmgProblem {
    TMatrixData<T>* matrix = nullptr;
    const ParallelCntrl* parallelCntrl = nullptr;
    std::span<T> x;
    std::span<const T> b;
    std::span<const T> sp;
    std::span<T> residual; ///< of x, on entry and after every cycle
    /// Scratch of the size of x, which the finest level's corrections may take; when empty, the hierarchy keeps its
    /// own. It holds nothing from one solve to the next.
    std::span<T> correction;
};

struct AmgOptions {
    AMGCntrl settings;
    int maxSweeps = 1000;           ///< a level that has made more in this solve counts as converged
    bool excludeFixedCells = false; ///< otherwise one fixed cell fixes its whole aggregate
    std::string logFile;            ///< empty for no log
};

/// Additive-correction multigrid: a chain of levels whose cells are aggregates, whose coefficients and residuals are
/// sums over them, and which are relaxed by ILU(0). The levels' shapes are laid out once; a solve only refills them.
///
/// A level is *distributed* (each rank has its cells and a halo) or *replicated* (each rank has all of it, and does the
/// same work). Decisions rest on global norms, so the ranks stay in step.
template <class T>
class AmgHierarchy {
public:
    /// Levels on cell graphs, the finest included.
    void setLevels(std::vector<AmgLevelData> levels);
    /// Ready-made levels below the finest.
    void setCoarseLevels(std::vector<CoarseLevel<T>> levels);
    const std::vector<AmgLevelData>& levelData() const { return levelData_; }
    int levelCount() const;

    /// Starts a solve: sums the coefficients down the chain and factorises every level. `norm` is that of the residual.
    void start(const AmgProblem<T>& problem, double norm, AmgOptions options, SolverTimes& times);
    bool isStarted() const { return !levels_.empty(); }
    /// Forgets the system of the last solve, which is about to change its graph or its storage.
    void detach() { levels_.clear(); }
    /// Takes up a changed right-hand side, whose residual the caller has formed.
    void restart(double norm);

    /// Down to the coarsest level and up again, relaxing each level both times.
    void vCycle();
    /// Goes down from a level that does not converge, and up from one that does, until the finest has converged.
    void adaptiveCycle();

    /// Of the finest level, in this solve.
    double initialNorm() const { return levels_.front().initialNorm; }
    double currentNorm() const { return levels_.front().currentNorm; }
    int sweeps() const { return levels_.front().sweeps; }
    /// The sweeps of all levels, each weighted by its share of the finest level's cells.
    double work() const;

private:
    struct AggregateRun {
        int firstCell;
        int coarse;
    };
    struct Level : AmgProblem<T> {
        std::vector<T> ownCorrection; ///< what `correction` shows, unless the problem lends it
        struct {
            std::vector<T> x, b, sp, residual;
        } own; ///< what the spans of a coarse level show
        std::vector<std::uint8_t> isHalo;
        std::vector<std::uint8_t> excluded;
        /// The cells in runs that go to one cell of the next coarser level each, or to none (-1), with a last run
        /// that starts at the cell count. Empty on the coarsest level.
        std::vector<AggregateRun> runs;
        bool forwardReady = false; ///< correction holds the forward half of the preconditioning of residual
        double initialNorm = 0;    ///< when the level was last entered from above
        double currentNorm = 0;
        int sweeps = 0;
    };

    DistributedMatrix<T> system(const Level& level) const { return {*level.matrix, level.parallelCntrl, *times_}; }
    void layOutLevels(const AmgProblem<T>& finest);
    void buildGraphLevels(bool distributed);
    void findExcludedCells(Level& level, bool excludes);
    void buildCoarseSystem(std::size_t index);

    bool hasConverged(const Level& level) const;
    double sweepOnce(Level& level, bool last);
    bool relax(std::size_t index, bool leaves);
    void restrictResidual(std::size_t fineIndex);
    void prolongCorrection(std::size_t fineIndex);
    void dropCoarseLevelsIfDiverging();

    std::vector<AmgLevelData> levelData_;
    std::vector<CoarseLevel<T>> coarseLevels_; ///< entry k is level k + 1
    std::vector<Level> levels_;                ///< empty until the first solve
    AmgOptions options_;
    SolverTimes* times_ = nullptr;
    std::size_t levelsInUse_ = 0; ///< in this solve
    double correctedNorm_ = 0;    ///< of the finest level, after its last coarse correction
    int doublings_ = 0;           ///< of that norm, in a row
};

extern template class AmgHierarchy<float>;
extern template class AmgHierarchy<double>;

} // namespace Ventrix
