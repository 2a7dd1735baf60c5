// The multigrid levels of the seven-point matrix.
#include "Ventrix/LinearSolvers/CoarseLevel.h"
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace Ventrix {
namespace {

using Range = StructuredMatrixData::Range;
using Position = std::array<int, 3>;

/// Calls visit(position) in index order.
template <class Visit>
void forEachPosition(const Range& range, Visit visit)
{
    for (int k = range[2][0]; k <= range[2][1]; ++k)
        for (int j = range[1][0]; j <= range[1][1]; ++j)
            for (int i = range[0][0]; i <= range[0][1]; ++i)
                visit(Position{i, j, k});
}

int cellAt(const Position& position, const std::array<int, 3>& dimensions)
{
    return position[0] + dimensions[0] * (position[1] + dimensions[1] * position[2]);
}

int extent(const Range& range, int axis)
{
    return range[axis][1] - range[axis][0] + 1;
}

std::array<std::array<bool, 2>, 3> linkedSides(const ParallelCntrl* control)
{
    return control ? control->neighbourSides() : std::array<std::array<bool, 2>, 3>{};
}

/// How many boxes the ranks' lattice has along each axis: rank i + nx (j + ny k) holds box (i, j, k), so that a
/// neighbour along y lies nx ranks away and one along z nx ny. Collective.
std::array<int, 3> rankLattice(const ParallelCntrl& control)
{
    std::array<int, 2> strides{}; // of y and of z
    for (const ParallelCommBuffer& buffer : control.buffers)
        if (buffer.isStructured() && buffer.direction > 0)
            strides[buffer.direction - 1] = std::abs(buffer.commId - Mpi::rank());
    Mpi::maxEach(strides);
    const int ranks = Mpi::size();
    const int nx = strides[0] > 0 ? strides[0] : strides[1] > 0 ? strides[1] : ranks;
    const int nxy = strides[1] > 0 ? strides[1] : ranks;
    if (nxy % nx != 0 || ranks % nxy != 0)
        throw std::logic_error("The ranks' boxes form no lattice.");
    return {nx, nxy / nx, ranks / nxy};
}

} // namespace

Range StructuredMatrixData::interiorRange(const ParallelCntrl* control, int level) const
{
    const auto linked = linkedSides(control);
    const int highLayers = level == 0 ? 2 : 1;
    Range range;
    for (int axis = 0; axis < 3; ++axis)
        range[axis] = {linked[axis][0] ? 1 : 0, dimensions[axis] - 1 - (linked[axis][1] ? highLayers : 0)};
    return range;
}

int StructuredMatrixData::coarseningDepth(const ParallelCntrl& control) const
{
    const Range range = interiorRange(&control, 1);
    const unsigned longest = std::max({extent(range, 0), extent(range, 1), extent(range, 2), 1});
    return static_cast<int>(std::bit_width(longest)) - 1;
}

std::vector<CoarseLevel<float>> StructuredMatrixData::buildCoarseLevels(const ParallelCntrl* control,
                                                                        int levelCount) const
{
    const auto linked = linkedSides(control);
    std::vector<CoarseLevel<float>> levels;
    const StructuredMatrixData* fine = this;
    for (int level = 1; level < levelCount; ++level) {
        const Range interior = fine->interiorRange(control, level - 1);
        std::array<int, 3> box;
        bool shrinks = false;
        for (int axis = 0; axis < 3; ++axis) {
            const int cells = extent(interior, axis);
            shrinks = shrinks || cells > 2;
            box[axis] = (cells > 2 ? (cells + 1) / 2 : cells) + linked[axis][0] + linked[axis][1];
        }
        if (!shrinks)
            break;

        auto coarse = std::make_unique<StructuredMatrixData>();
        coarse->resize(box);
        CoarseLevel<float>& added = levels.emplace_back();
        added.fromFiner = fine->restrictionMap(interior, *coarse, coarse->interiorRange(control, level));
        if (control)
            coarse->rebuildCommBuffers(added.parallelCntrl.emplace(*control));
        fine = coarse.get();
        added.matrix = std::move(coarse);
    }
    return levels;
}

// Every interior cell goes to the cell of its rank. The halo keeps -1, as on every structured level, where its owner's
// rank might be expected: a restriction adds the residual of every mapped cell, so a halo cell mapped would add its
// owner's residual a second time, and the coefficients that lead to another rank's cells are told apart by the -1.
std::vector<CoarseLevel<float>> StructuredMatrixData::buildExtensionLevels(const ParallelCntrl& control,
                                                                           int level) const
{
    auto ranks = std::make_unique<StructuredMatrixData>();
    ranks->resize(rankLattice(control));
    std::vector<CoarseLevel<float>> levels(1);
    // A domain is one aggregate, and a fixed cell in it, as most domains have, would fix it all.
    levels[0].excludesFixedCells = true;
    levels[0].fromFiner.assign(cellCount(), -1);
    forEachPosition(interiorRange(&control, level),
                    [&](const Position& position) { levels[0].fromFiner[cellAt(position, dimensions)] = Mpi::rank(); });
    std::vector<CoarseLevel<float>> below = ranks->buildCoarseLevels(nullptr, std::numeric_limits<int>::max());
    levels[0].matrix = std::move(ranks);
    std::ranges::move(below, std::back_inserter(levels));
    return levels;
}

// Only the interior cells are mapped, and the halo keeps -1. The map is not cleared through the coarse level's receive
// lists afterwards: those hold coarse cells, and clearing the fine map by their numbers would take the coarse index
// from fine interior cells that happen to share them.
std::vector<int> StructuredMatrixData::restrictionMap(const Range& interior, const StructuredMatrixData& coarse,
                                                      const Range& coarseInterior) const
{
    std::vector<int> map(cellCount(), -1);
    forEachPosition(interior, [&](const Position& position) {
        Position block;
        for (int axis = 0; axis < 3; ++axis) {
            const int ratio = extent(coarseInterior, axis) < extent(interior, axis) ? 2 : 1;
            block[axis] = coarseInterior[axis][0] + (position[axis] - interior[axis][0]) / ratio;
        }
        map[cellAt(position, dimensions)] = cellAt(block, coarse.dimensions);
    });
    return map;
}

void StructuredMatrixData::rebuildCommBuffers(ParallelCntrl& control) const
{
    for (ParallelCommBuffer& buffer : control.buffers) {
        buffer.indexOffset = 0;
        buffer.sendCellIndex.clear();
        buffer.recvCellIndex.clear();
        if (!buffer.isStructured())
            continue;
        const int axis = buffer.direction;
        const int outwards = buffer.side == 0 ? -strides()[axis] : strides()[axis];
        Range layer = interiorRange(nullptr, 1);
        layer[axis].fill(buffer.side == 0 ? 1 : dimensions[axis] - 2);
        forEachPosition(layer, [&](const Position& position) {
            buffer.sendCellIndex.push_back(cellAt(position, dimensions));
            buffer.recvCellIndex.push_back(cellAt(position, dimensions) + outwards);
        });
    }
}

// A coefficient passes to the coarse cell when it leads out of the block. Halo cells belong to no block.
void StructuredMatrixData::agglomerate(MatrixData& coarseMatrix, const Agglomeration<float>& agglomeration) const
{
    // A level that every rank holds lies only below the coarsest distributed one (`buildExtensionLevels`): each rank
    // sums the coefficients that lead out of its own cells into its own coarse cell, and the sum over the ranks gives
    // the whole level.
    auto& coarse = dynamic_cast<StructuredMatrixData&>(coarseMatrix);
    const auto sumOverRanks = [&] {
        if (agglomeration.sumOverRanks)
            for (auto& sides : coarse.coefficients)
                for (std::vector<float>& sums : sides)
                    Mpi::sumEach(sums);
    };
    if (!agglomeration.excluded.empty()) {
        agglomerateFreeCells(coarse, agglomeration);
        sumOverRanks();
        return;
    }
    const int* const block = agglomeration.coarseIndex.data();
    const int cells = cellCount();
    // Six neighbours and the index of the block, to six coarse neighbours.
    MemoryTraffic::count(MemoryTraffic::Pass::levels, cells, 7);
    MemoryTraffic::count(MemoryTraffic::Pass::levels, coarse.cellCount(), 6);

    // Each coarse coefficient sums its fine ones in ascending order of the fine cells.
    const std::array<int, 3> stride = strides();
    for (auto& sides : coarse.coefficients)
        for (std::vector<float>& sums : sides)
            std::ranges::fill(sums, 0.0f);
    const auto leavesBelow = [=](int cell, int axis) {
        const int other = cell - stride[axis];
        return other < 0 || block[other] != block[cell];
    };
    const auto leavesAbove = [=](int cell, int axis) {
        const int other = cell + stride[axis];
        return other >= cells || block[other] != block[cell];
    };
    const auto addCell = [&](int cell) {
        const int coarseCell = block[cell];
        for (int axis = 0; axis < 3; ++axis) {
            if (leavesBelow(cell, axis))
                coarse.coefficients[axis][0][coarseCell] += coefficients[axis][0][cell];
            if (leavesAbove(cell, axis))
                coarse.coefficients[axis][1][coarseCell] += coefficients[axis][1][cell];
        }
    };

    // Line by line along x. Where a line's blocks follow one another, each one or two cells long, the sides across
    // the line pass in one loop over the blocks (the first cell of each before its second: the order stays), and of
    // the sides along the line only the line's ends need a test.
    const int lineLength = dimensions[0];
    for (int line = 0; line < cells; line += lineLength) {
        int first = line, last = line + lineLength - 1;
        while (first <= last && block[first] < 0)
            ++first;
        while (last >= first && block[last] < 0)
            --last;
        if (first > last)
            continue;
        const int run = last - first + 1, base = block[first];
        const int ratio = run > 1 && block[first + 1] == base ? 2 : 1, halving = ratio - 1;
        int irregular = 0;
#pragma omp simd reduction(| : irregular)
        for (int i = 0; i < run; ++i)
            irregular |= block[first + i] != base + (i >> halving);
        if (irregular != 0) {
            for (int cell = line; cell < line + lineLength; ++cell)
                if (block[cell] >= 0)
                    addCell(cell);
            continue;
        }

        const int blocks = (run + ratio - 1) / ratio, pairs = ratio == 2 ? run / 2 : 0;
        for (int axis = 1; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                const int step = side == 0 ? -stride[axis] : stride[axis];
                const float* const fine = coefficients[axis][side].data() + first;
                float* const sums = coarse.coefficients[axis][side].data() + base;
                // Across the line, all of its cells lead out of their blocks, or none do, but beside a halo.
                int leaving = 0;
                if (first + step >= 0 && last + step < cells) {
                    const int *const own = block + first, *const other = block + first + step;
#pragma omp simd reduction(+ : leaving)
                    for (int i = 0; i < run; ++i)
                        leaving += other[i] != own[i];
                } else {
                    for (int cell = first; cell <= last; ++cell)
                        leaving += leavesBelow(cell, axis) * (1 - side) + leavesAbove(cell, axis) * side;
                }
                if (leaving == 0)
                    continue;
                if (leaving < run) {
                    for (int cell = first; cell <= last; ++cell)
                        if (side == 0 ? leavesBelow(cell, axis) : leavesAbove(cell, axis))
                            coarse.coefficients[axis][side][block[cell]] += coefficients[axis][side][cell];
                    continue;
                }
                if (ratio == 1) {
#pragma omp simd
                    for (int m = 0; m < blocks; ++m)
                        sums[m] += fine[m];
                    continue;
                }
#pragma omp simd
                for (int m = 0; m < pairs; ++m)
                    sums[m] = (sums[m] + fine[2 * m]) + fine[2 * m + 1];
                if (pairs < blocks)
                    sums[blocks - 1] += fine[run - 1];
            }

        // Along the line: the first cell of each block looks below, its last cell above. Only those of the line's
        // ends may lead to no other block.
        float* const lowSums = coarse.coefficients[0][0].data() + base;
        float* const highSums = coarse.coefficients[0][1].data() + base;
        const float* const lowFine = coefficients[0][0].data() + first;
        const float* const highFine = coefficients[0][1].data() + first + ratio - 1;
        if (leavesBelow(first, 0))
            lowSums[0] += lowFine[0];
        if (ratio == 1) {
#pragma omp simd
            for (int m = 1; m < blocks; ++m)
                lowSums[m] += lowFine[m];
#pragma omp simd
            for (int m = 0; m < blocks - 1; ++m)
                highSums[m] += highFine[m];
        } else {
#pragma omp simd
            for (int m = 1; m < blocks; ++m)
                lowSums[m] += lowFine[2 * m];
#pragma omp simd
            for (int m = 0; m < blocks - 1; ++m)
                highSums[m] += highFine[2 * m];
        }
        if (leavesAbove(last, 0))
            highSums[blocks - 1] += coefficients[0][1][last];
    }
    sumOverRanks();
}

// An excluded cell is left out of its block, and a coupling to it anchors the block, as a fixed value would.
void StructuredMatrixData::agglomerateFreeCells(StructuredMatrixData& coarse,
                                                const Agglomeration<float>& agglomeration) const
{
    for (auto& sides : coarse.coefficients)
        for (std::vector<float>& sums : sides)
            std::ranges::fill(sums, 0.0f);
    const std::span<const int> block = agglomeration.coarseIndex;
    const std::span<const std::uint8_t> excluded = agglomeration.excluded;
    const std::array<int, 3> stride = strides();
    const Range box{{{0, dimensions[0] - 1}, {0, dimensions[1] - 1}, {0, dimensions[2] - 1}}};
    forEachPosition(box, [&](const Position& position) {
        const int cell = cellAt(position, dimensions), coarseCell = block[cell];
        if (coarseCell < 0 || excluded[cell])
            return;
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {0, 1}) {
                const bool inside = side == 0 ? position[axis] > 0 : position[axis] + 1 < dimensions[axis];
                const int other = cell + (side == 0 ? -stride[axis] : stride[axis]);
                const float coefficient = coefficients[axis][side][cell];
                if (inside && excluded[other])
                    agglomeration.coarseSp[coarseCell] += coefficient;
                else if (!inside || block[other] != coarseCell)
                    coarse.coefficients[axis][side][coarseCell] += coefficient;
            }
    });
}

void StructuredMatrixData::writeInfo(std::ostream& out, const ParallelCntrl* control, int level) const
{
    out << "      Domain Size:\n";
    for (int axis = 0; axis < 3; ++axis)
        out << "        N"
            << "xyz"[axis] << "= " << dimensions[axis] << '\n';

    const auto writePairs = [&](const char* heading, const auto& pairs, auto text) {
        out << heading;
        for (int axis = 0; axis < 3; ++axis)
            out << "        Dir"
                << "XYZ"[axis] << ": " << text(pairs[axis][0]) << "  " << text(pairs[axis][1]) << '\n';
    };
    writePairs("      Solution Region:\n", interiorRange(control, level), [](int index) { return index; });
    if (control)
        writePairs("      Link Status:\n", control->neighbourSides(),
                   [](bool linked) { return linked ? "Yes" : "No"; });
}

} // namespace Ventrix
