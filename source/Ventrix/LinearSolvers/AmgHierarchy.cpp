#include "Ventrix/LinearSolvers/AmgHierarchy.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"
#include "Ventrix/Parallel/MemoryTraffic.h"

#include <stdexcept>

namespace Ventrix {
namespace {

/// Collective. Whether every rank holds all of a level: none has a neighbour on it, and all have the same graph.
bool isReplicated(const AmgLevelData& level)
{
    std::uint32_t checksum = 0;
    for (const auto* cells : {&level.graph.faceLowCell, &level.graph.faceHighCell})
        for (const int cell : *cells)
            checksum = 31 * checksum + cell;

    using Shape = std::array<std::int64_t, 4>;
    const Shape own{std::ssize(level.buffers), level.cellCount(), level.graph.numberOfFaces(), checksum};
    Shape least = own, greatest = own;
    Mpi::minEach(least);
    Mpi::maxEach(greatest);
    return greatest[0] == 0 && least == greatest;
}

/// sums[coarseIndex[cell]] += value(cell) over the cells in turn that `takesPart`, leaving out those of index -1. The
/// cells of an aggregate mostly follow each other, and their sum is held in a register meanwhile: the next addition
/// need not wait for the last to be stored, and every sum takes its terms in the same order. Each run of cells of one
/// aggregate starts with enter(coarse); so every aggregate with a cell that takes part is entered.
template <class T, class TakesPart, class Value, class Enter = void (*)(int)>
void sumIntoAggregates(std::span<const int> coarseIndex, std::span<T> sums, TakesPart&& takesPart, Value&& value,
                       Enter&& enter = [](int) {})
{
    int run = -1;
    T sum = 0;
    for (std::size_t cell = 0; cell < coarseIndex.size(); ++cell) {
        const int coarse = coarseIndex[cell];
        if (coarse < 0 || !takesPart(cell))
            continue;
        if (coarse != run) {
            if (run >= 0)
                sums[run] = sum;
            run = coarse;
            sum = sums[coarse];
            enter(coarse);
        }
        sum += value(cell);
    }
    if (run >= 0)
        sums[run] = sum;
}

/// sumIntoAggregates() of every cell, by the runs of cells of one aggregate that a level keeps: each aggregate sums
/// its cells in their order, and one whose cells lie in several runs goes on from its last sum.
template <class Run, class T, class Enter = void (*)(int)>
void sumRunsIntoAggregates(const std::vector<Run>& runs, T* const sums, const T* const values,
                           Enter&& enter = [](int) {})
{
    for (const Run *run = runs.data(), *const last = run + runs.size() - 1; run < last; ++run) {
        if (run->coarse < 0)
            continue;
        enter(run->coarse);
        T sum = sums[run->coarse];
        for (std::ptrdiff_t cell = run->firstCell, end = run[1].firstCell; cell < end; ++cell)
            sum += values[cell];
        sums[run->coarse] = sum;
    }
}

} // namespace

template <class T>
void AmgHierarchy<T>::setLevels(std::vector<AmgLevelData> levels)
{
    checkAmgLevels(levels);
    setCoarseLevels({});
    levelData_ = std::move(levels);
    for (std::size_t index = 1; index < levelData_.size(); ++index)
        if (AmgLevelData& level = levelData_[index]; std::ssize(level.graph.lowerFaceStart) != level.cellCount() + 1)
            level.graph.buildConnectivity(level.cellCount());
}

template <class T>
void AmgHierarchy<T>::setCoarseLevels(std::vector<CoarseLevel<T>> levels)
{
    levels_.clear();
    coarseLevels_ = std::move(levels);
    levelData_.clear();
}

template <class T>
int AmgHierarchy<T>::levelCount() const
{
    return static_cast<int>(std::max(levelData_.size(), coarseLevels_.size() + 1));
}

template <class T>
void AmgHierarchy<T>::buildGraphLevels(bool distributed)
{
    coarseLevels_.clear();
    for (std::size_t index = 1; index < levelData_.size(); ++index) {
        const AmgLevelData& data = levelData_[index];
        auto matrix = std::make_unique<FaceMatrix<T>>();
        matrix->attachGraph(&data.graph);
        matrix->setCellCountAndAllocate(data.cellCount());
        coarseLevels_.push_back({levelData_[index - 1].coarseIndex, std::move(matrix)});

        distributed = distributed && !isReplicated(data);
        if (distributed)
            coarseLevels_.back().parallelCntrl.emplace().buffers = data.buffers;
    }
}

// Left to the first solve, because only then is it known whether the finest level is distributed.
template <class T>
void AmgHierarchy<T>::layOutLevels(const AmgProblem<T>& finest)
{
    if (!levelData_.empty())
        buildGraphLevels(finest.parallelCntrl != nullptr);
    if (!coarseLevels_.empty() && coarseLevels_.front().fromFiner.size() != finest.matrix->ap.size())
        throw std::runtime_error("The multigrid levels do not match the grid!\n");

    levels_.assign(coarseLevels_.size() + 1, {});
    static_cast<AmgProblem<T>&>(levels_.front()) = finest;
    for (std::size_t index = 1; index < levels_.size(); ++index) {
        Level& level = levels_[index];
        const CoarseLevel<T>& shape = coarseLevels_[index - 1];
        level.matrix = shape.matrix.get();
        level.parallelCntrl = shape.parallelCntrl ? &*shape.parallelCntrl : nullptr;
        const std::size_t cells = level.matrix->ap.size();
        for (auto* vector : {&level.own.x, &level.own.b, &level.own.sp, &level.own.residual})
            vector->assign(cells, T(0));
        level.x = level.own.x;
        level.b = level.own.b;
        level.sp = level.own.sp;
        level.residual = level.own.residual;
    }
    // Aggregates are mostly runs of cells that follow each other, so the transfers go run by run.
    for (std::size_t index = 0; index < coarseLevels_.size(); ++index) {
        const std::vector<int>& coarseIndex = coarseLevels_[index].fromFiner;
        std::vector<AggregateRun>& runs = levels_[index].runs;
        runs.clear();
        for (std::size_t cell = 0; cell < coarseIndex.size(); ++cell)
            if (runs.empty() || runs.back().coarse != coarseIndex[cell])
                runs.push_back({static_cast<int>(cell), coarseIndex[cell]});
        runs.push_back({static_cast<int>(coarseIndex.size()), -1});
        runs.shrink_to_fit();
    }
    for (Level& level : levels_) {
        if (level.correction.empty()) {
            level.ownCorrection.assign(level.matrix->ap.size(), T(0));
            level.correction = level.ownCorrection;
        }
        level.isHalo.assign(level.matrix->ap.size(), false);
        if (level.parallelCntrl)
            level.parallelCntrl->fillRecvCells(level.isHalo, true);
    }
}

/// Every halo row is fixed, so whether such a cell is fixed in truth must come from its owner.
template <class T>
void AmgHierarchy<T>::findExcludedCells(Level& level, bool excludes)
{
    level.excluded.clear();
    if (!excludes)
        return;
    std::ranges::copy(level.sp, level.correction.begin());
    system(level).exchangeHalo(level.correction);
    level.excluded.resize(level.sp.size());
    std::ranges::transform(level.correction, level.excluded.begin(), isFixedCoefficient<T>);
}

template <class T>
void AmgHierarchy<T>::buildCoarseSystem(std::size_t index)
{
    const TimeScope timer(times_->setUp);
    Level &fine = levels_[index - 1], &coarse = levels_[index];
    const std::span<const int> coarseIndex = coarseLevels_[index - 1].fromFiner;
    const bool sumOverRanks = fine.parallelCntrl && !coarse.parallelCntrl;
    findExcludedCells(fine, options_.excludeFixedCells || coarseLevels_[index - 1].excludesFixedCells);

    const std::span<T> sp = coarse.own.sp, memberCounts = coarse.correction;
    std::ranges::fill(sp, T(0));
    std::ranges::fill(memberCounts, T(0));
    const std::uint8_t* const excluded = fine.excluded.empty() ? nullptr : fine.excluded.data();
    // The fine sources and the runs, or the fine cells' coarse index, halo flags and exclusions, to the coarse sources
    // and counts, which are cleared first and then read with the coarse diagonal and halo flags below.
    MemoryTraffic::count(MemoryTraffic::Pass::levels, fine.sp.size(), 1, sizeof(T));
    if (!fine.parallelCntrl && !excluded)
        MemoryTraffic::count(MemoryTraffic::Pass::levels, fine.runs.size(), 1, sizeof(AggregateRun));
    else
        MemoryTraffic::count(MemoryTraffic::Pass::levels, fine.sp.size(), 1, sizeof(int) + 1 + (excluded ? 1 : 0));
    MemoryTraffic::count(MemoryTraffic::Pass::levels, sp.size(), 8, sizeof(T));
    const auto sumSources = [&](auto takesPart) {
        sumIntoAggregates(
            coarseIndex, sp, takesPart, [fineSp = fine.sp.data()](std::size_t cell) { return fineSp[cell]; },
            [counts = memberCounts.data()](int coarse) { counts[coarse] = 1; });
    };
    // A level without a parallel control has no halo cells, and then all cells may take part.
    if (!fine.parallelCntrl && !excluded)
        sumRunsIntoAggregates(fine.runs, sp.data(), fine.sp.data(),
                              [counts = memberCounts.data()](int coarse) { counts[coarse] = 1; });
    else
        sumSources([isHalo = fine.isHalo.data(), excluded](std::size_t cell) {
            return !isHalo[cell] && (!excluded || !excluded[cell]);
        });
    fine.matrix->agglomerate(*coarse.matrix, {coarseIndex, fine.isHalo, fine.excluded, sumOverRanks, sp});
    if (sumOverRanks) {
        Mpi::sumEach(sp);
        Mpi::sumEach(memberCounts);
    }
    coarse.matrix->assembleCentralCoefficients(sp);

    // No correction comes from a halo cell or an aggregate of excluded cells, nor from one that is a whole closed
    // region, whose equation is 0 = 0.
    const AMGCntrl& settings = options_.settings;
    const bool withInertia = settings.prolongationType == AMGCntrl::Prolongation::CoarseInertia;
    const T inertia = withInertia ? 1 + T(settings.inertiaRelaxation) : T(1);
    const std::span<T> ap = coarse.matrix->ap;
    for (std::size_t cell = 0; cell < ap.size(); ++cell)
        if (coarse.isHalo[cell] || memberCounts[cell] == 0)
            ap[cell] = sp[cell] = fixedCoefficient;
        else if (ap[cell] == 0)
            ap[cell] = fixedCoefficient;
        else if (!isFixedCoefficient(ap[cell]))
            ap[cell] *= inertia;
}

template <class T>
void AmgHierarchy<T>::start(const AmgProblem<T>& problem, double norm, AmgOptions options, SolverTimes& times)
{
    options_ = std::move(options);
    times_ = &times;
    if (!problem.correction.empty() && problem.correction.size() != problem.matrix->ap.size())
        throw std::runtime_error("The multigrid scratch does not match the grid!\n");
    if (levels_.empty() || levels_.front().correction.size() != problem.matrix->ap.size() ||
        levels_.front().parallelCntrl != problem.parallelCntrl)
        layOutLevels(problem);
    if (levels_.size() > 1 && problem.sp.size() != problem.matrix->ap.size())
        throw std::runtime_error("Multigrid needs the source part of the central coefficients!\n");

    Level& finest = levels_.front();
    static_cast<AmgProblem<T>&>(finest) = problem;
    if (finest.correction.empty()) {
        finest.ownCorrection.resize(finest.matrix->ap.size());
        finest.correction = finest.ownCorrection;
    }
    finest.initialNorm = norm;
    levelsInUse_ = levels_.size();
    restart(norm);
    for (std::size_t index = 0; index < levels_.size(); ++index) {
        if (index > 0)
            buildCoarseSystem(index);
        Level& level = levels_[index];
        const DistributedMatrix<T> matrix = system(level);
        // Only the finest level has its residual yet, and the search for excluded cells takes its correction.
        level.forwardReady = index == 0 && matrix.pipelines() && !options_.excludeFixedCells;
        if (level.forwardReady)
            matrix.factorizeForPipeline(level.correction, level.residual);
        else
            matrix.factorize();
        level.sweeps = 0;
    }
}

template <class T>
void AmgHierarchy<T>::restart(double norm)
{
    levels_.front().currentNorm = correctedNorm_ = norm;
    levels_.front().forwardReady = false;
    doublings_ = 0;
}

template <class T>
double AmgHierarchy<T>::work() const
{
    double sweptCells = 0;
    for (const Level& level : levels_)
        sweptCells += static_cast<double>(level.sweeps) * level.x.size();
    return sweptCells == 0 ? 0 : sweptCells / levels_.front().x.size();
}

// Cycles --------------------------------------------------------------------------------------------------------------

/// A residual of zero, or one that is not a number, cannot be improved.
template <class T>
bool AmgHierarchy<T>::hasConverged(const Level& level) const
{
    return !(level.currentNorm > 0) || level.currentNorm < options_.settings.residualReduction * level.initialNorm;
}

/// One sweep of defect correction. Where it can, it runs the forward substitution of the next sweep with its residual;
/// not after the `last` sweep, which none follows.
template <class T>
double AmgHierarchy<T>::sweepOnce(Level& level, bool last)
{
    const DistributedMatrix<T> matrix = system(level);
    if (!matrix.pipelines())
        return matrix.relax(level.x, level.b, level.residual, level.correction);
    if (!level.forwardReady)
        matrix.beginPipeline(level.correction, level.residual);
    level.forwardReady = !last;
    return matrix.relaxPipelined(level.x, level.b, level.residual, level.correction, last);
}

/// One visit of a level. True when the level has converged or has used up its sweeps. With `leaves`, the cycle moves to
/// another level after the visit, and the level's residual is formed anew before its next sweep; should a sweep come
/// first after all, it makes its own forward substitution.
template <class T>
bool AmgHierarchy<T>::relax(std::size_t index, bool leaves)
{
    Level& level = levels_[index];
    // At least one sweep a visit: with none, no level would ever reach its limit of sweeps, and the adaptive cycle,
    // which leaves a level only when it has converged or used them up, would never end.
    const int sweepsPerVisit = std::max(options_.settings.relaxations, 1);
    int sweep = 0;
    for (; sweep < sweepsPerVisit && level.currentNorm > 0; ++sweep) {
        ++level.sweeps;
        level.currentNorm = sweepOnce(level, leaves && sweep + 1 == sweepsPerVisit);
        if (hasConverged(level))
            break;
    }
    const bool done = hasConverged(level) || level.sweeps > options_.maxSweeps;

    if (!options_.logFile.empty())
        FileSystem::Kvofstream(options_.logFile, std::ios::app)
            << "  Level= " << index << "  IniNorm= " << level.initialNorm << "  curNorm= " << level.currentNorm
            << "  nRlxs= " << sweep << "  Converged= " << (done ? "Yes" : "No") << '\n';
    return done;
}

template <class T>
void AmgHierarchy<T>::restrictResidual(std::size_t fineIndex)
{
    const Level& fine = levels_[fineIndex];
    Level& coarse = levels_[fineIndex + 1];
    const std::span<T> b = coarse.own.b;

    // The fine residual and the runs to b, which is cleared first, and x cleared.
    MemoryTraffic::count(MemoryTraffic::Pass::levels, fine.residual.size(), 1, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::levels, fine.runs.size(), 1, sizeof(AggregateRun));
    MemoryTraffic::count(MemoryTraffic::Pass::levels, b.size(), 4, sizeof(T));
    std::ranges::fill(b, T(0));
    sumRunsIntoAggregates(fine.runs, b.data(), fine.residual.data());
    if (fine.parallelCntrl && !coarse.parallelCntrl)
        Mpi::sumEach(b);

    // This leaves out the fixed rows, whose residual no sweep could lower.
    std::ranges::fill(coarse.x, T(0));
    coarse.initialNorm = coarse.currentNorm = system(coarse).firstResidual(coarse.residual, b, coarse.x);
    coarse.forwardReady = false;
}

template <class T>
void AmgHierarchy<T>::prolongCorrection(std::size_t fineIndex)
{
    using Prolongation = AMGCntrl::Prolongation;
    Level& fine = levels_[fineIndex];
    const std::span<const int> coarseIndex = coarseLevels_[fineIndex].fromFiner;
    const std::span<const T> coarseX = levels_[fineIndex + 1].x;
    const AMGCntrl& settings = options_.settings;

    const T damping = settings.prolongationType == Prolongation::CoarseInertia ? 1 : settings.prolongationRelaxation;
    // Where every cell of an aggregate would take its coarse correction, a fixed row keeps its value, as it does in
    // every sweep (its pivot gives it no correction): injected, the correction would move a value that its equation
    // fixes, and the next residual would spread that error to the free cells around it.
    const auto add = [damping, x = fine.x.data(), ap = fine.matrix->ap.data()](std::size_t cell, T correction) {
        const T change = damping * correction;
        x[cell] += isFixedCoefficient(ap[cell]) ? T(0) : change;
    };
    // ap and x to x, and the correction written and read or the coarse values read.
    MemoryTraffic::count(MemoryTraffic::Pass::levels, fine.x.size(),
                         settings.prolongationType == Prolongation::Interpolation ? 5 : 3, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::levels, coarseX.size(), 1, sizeof(T));
    if (settings.prolongationType == Prolongation::Interpolation) {
        fine.matrix->interpolate(fine.correction, coarseIndex, coarseX);
        forEachCell(system(fine).cells(), [&, z = fine.correction.data()](std::size_t cell) { add(cell, z[cell]); });
    } else {
        // Injection, taken as it is added: one change for each run of cells of an aggregate.
        MemoryTraffic::count(MemoryTraffic::Pass::levels, fine.runs.size(), 1, sizeof(AggregateRun));
        const T* const values = coarseX.data();
        T* const x = fine.x.data();
        const T* const ap = fine.matrix->ap.data();
        for (const AggregateRun *run = fine.runs.data(), *const last = run + fine.runs.size() - 1; run < last; ++run) {
            const T change = damping * (run->coarse < 0 ? T(0) : values[run->coarse]);
            const std::ptrdiff_t end = run[1].firstCell;
#pragma omp simd
            for (std::ptrdiff_t cell = run->firstCell; cell < end; ++cell)
                x[cell] += isFixedCoefficient(ap[cell]) ? T(0) : change;
        }
    }
    const DistributedMatrix<T> matrix = system(fine);
    matrix.exchangeHalo(fine.x);
    // The correction holds nothing wanted any more, and takes the forward substitution.
    fine.forwardReady = matrix.pipelines();
    fine.currentNorm = fine.forwardReady ? matrix.residualForPipeline(fine.residual, fine.b, fine.x, fine.correction)
                                         : matrix.residual(fine.residual, fine.b, fine.x);
    if (fineIndex == 0)
        dropCoarseLevelsIfDiverging();
}

/// Coarse corrections can amplify the error where the fluxes are far from conserving mass, as in the first outer
/// iterations; the relaxation alone cannot. One rise of the residual is no sign of that: injection leaves steps.
template <class T>
void AmgHierarchy<T>::dropCoarseLevelsIfDiverging()
{
    Level& finest = levels_.front();
    doublings_ = finest.currentNorm > 2 * correctedNorm_ ? doublings_ + 1 : 0;
    correctedNorm_ = finest.currentNorm;
    if (doublings_ < 2 || finest.currentNorm < finest.initialNorm)
        return;

    levelsInUse_ = 1;
    for (std::size_t cell = 0; cell < finest.x.size(); ++cell)
        if (!isFixedCoefficient(finest.matrix->ap[cell]))
            finest.x[cell] = 0;
    system(finest).exchangeHalo(finest.x);
    finest.currentNorm = system(finest).residual(finest.residual, finest.b, finest.x);
    finest.forwardReady = false;
}

template <class T>
void AmgHierarchy<T>::vCycle()
{
    const std::size_t coarsest = levelsInUse_ - 1;
    for (std::size_t index = 0; index < coarsest; ++index) {
        relax(index, true);
        restrictResidual(index);
    }
    relax(coarsest, false);
    relax(coarsest, coarsest > 0);
    for (std::size_t index = coarsest; index-- > 0;) {
        prolongCorrection(index);
        relax(index, index > 0);
    }
}

template <class T>
void AmgHierarchy<T>::adaptiveCycle()
{
    std::size_t index = 0;
    while (true) {
        // The coarsest level stays until it has converged; the finest is seldom relaxed again once it has.
        if (!relax(index, index + 1 < levelsInUse_)) {
            if (index + 1 < levelsInUse_)
                restrictResidual(index++);
        } else if (index > 0) {
            prolongCorrection(--index);
        } else {
            return;
        }
    }
}

template class AmgHierarchy<float>;
template class AmgHierarchy<double>;

} // namespace Ventrix
