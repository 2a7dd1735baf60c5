// The multigrid levels of the seven-point matrix.
#include "Ventrix/LinearSolvers/CoarseLevel.h"
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"

#include <algorithm>
#include <bit>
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
    if (agglomeration.sumOverRanks || !agglomeration.excluded.empty())
        throw std::logic_error("Structured multigrid levels are never replicated, and exclude no cells.");
    auto& coarse = dynamic_cast<StructuredMatrixData&>(coarseMatrix);
    const std::span<const int> block = agglomeration.coarseIndex;
    const int cells = cellCount();

    // One pass over the fine cells for all six sides; each coarse coefficient sums its fine ones in ascending order.
    const std::array<int, 3> stride = strides();
    for (auto& sides : coarse.coefficients)
        for (std::vector<float>& sums : sides)
            std::ranges::fill(sums, 0.0f);
    for (int cell = 0; cell < cells; ++cell) {
        const int coarseCell = block[cell];
        if (coarseCell < 0)
            continue;
        for (int axis = 0; axis < 3; ++axis) {
            const int below = cell - stride[axis], above = cell + stride[axis];
            if (below < 0 || block[below] != coarseCell)
                coarse.coefficients[axis][0][coarseCell] += coefficients[axis][0][cell];
            if (above >= cells || block[above] != coarseCell)
                coarse.coefficients[axis][1][coarseCell] += coefficients[axis][1][cell];
        }
    }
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
