#include "CFDGeometry/LevelGridBuilder.h"

#include "CFDGeometry/CellStatus.h"
#include "CFDGeometry/GridSizeLimit.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace CFDGeometry {

namespace {

/// For each level, the cells that are split.
using SplitCells = std::vector<std::vector<CellNumber>>;

LevelGrid makeBaseGrid(NodeCoordinates nodes)
{
    for (const std::vector<double>& axis : nodes) {
        if (axis.size() < 2)
            throw std::runtime_error("Invalid grid generated: zero cells in one or more directions");
        if (std::ranges::adjacent_find(axis, [](double a, double b) { return !(a < b); }) != axis.end())
            throw std::runtime_error("Invalid grid generated: the nodes of an axis do not ascend");
    }
    return LevelGrid(std::move(nodes));
}

template <class Visit>
void forEachChild(const LevelGrid& grid, std::span<const CellNumber> parents, Visit visit)
{
    for (CellNumber parent : parents)
        grid.childRange(parent).forEach([&](const CellIndices& at) { visit(grid.finer()->cellNumber(at)); });
}

SplitCells splitFromTheTop(const LevelGridCntrl& levels, int coarsestLeafLevel, const RefinementPredicate& refine)
{
    SplitCells split(levels.levelCount());
    for (int index = levels.levelCount() - 1; index > 0; --index) {
        const LevelGrid& grid = *levels.level(index);
        const auto consider = [&](CellNumber cell) {
            if (index > coarsestLeafLevel || refine(grid.cellBox(cell), index))
                split[index].push_back(cell);
        };
        if (grid.coarser())
            forEachChild(*grid.coarser(), split[index + 1], consider);
        else
            consider(0);
    }
    return split;
}

/// The children of a split cell touch cells at most one level coarser when the cell's six neighbours exist, that is,
/// when the neighbours' parents are split too. One sweep from fine to coarse settles it. Leaves the lists sorted.
void limitLevelJumps(const LevelGridCntrl& levels, SplitCells& split)
{
    for (int index = 1; index < levels.levelCount(); ++index) {
        std::vector<CellNumber>& cells = split[index];
        std::ranges::sort(cells);
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());

        const LevelGrid& grid = *levels.level(index);
        if (!grid.coarser())
            break;
        for (CellNumber cell : cells) {
            const CellNumber ownParent = grid.coarser()->parentOf(cell);
            split[index + 1].push_back(ownParent);
            for (int axis = 0; axis < 3; ++axis) {
                for (int side = 0; side < 2; ++side) {
                    const CellNumber neighbour = grid.neighbourCell(cell, axis, side);
                    const CellNumber parent = neighbour < 0 ? ownParent : grid.coarser()->parentOf(neighbour);
                    if (parent != ownParent)
                        split[index + 1].push_back(parent);
                }
            }
        }
    }
}

void fillCellSets(LevelGrid& grid, const SplitCells& split)
{
    const std::vector<CellNumber>& refined = split[grid.levelIndex()];
    std::vector<CellNumber> leaves;
    const auto keepUnlessSplit = [&](CellNumber cell) {
        if (!std::ranges::binary_search(refined, cell))
            leaves.push_back(cell);
    };
    if (grid.coarser())
        forEachChild(*grid.coarser(), split[grid.levelIndex() + 1], keepUnlessSplit);
    else
        keepUnlessSplit(0);
    std::ranges::sort(leaves);

    grid.buildCellSets(grid.levelIndex() == 0, {.countUnknown = false,
                                                .expectedLeaf = checkedGridSize(std::ssize(leaves)),
                                                .expectedRefined = checkedGridSize(std::ssize(refined))});
    grid.leafCells->addCells(leaves);
    grid.refinedCells->addCells(refined);
}

} // namespace

std::vector<double> gradedNodes(double first, double last, int cells, double growth)
{
    if (cells < 1)
        throw std::runtime_error("Invalid grid generated: zero cells in one or more directions");
    std::vector<double> nodes(cells + 1);
    double width = 1;
    for (int node = 1; node <= cells; ++node, width *= growth)
        nodes[node] = nodes[node - 1] + width;
    const double length = nodes.back();
    for (double& node : nodes)
        node = std::lerp(first, last, node / length);
    return nodes;
}

NodeCoordinates bisectNodes(NodeCoordinates nodes, int times)
{
    for (std::vector<double>& axis : nodes) {
        for (int pass = 0; pass < times && !axis.empty(); ++pass) {
            std::vector<double> fine{axis.front()};
            for (std::size_t node = 1; node < axis.size(); ++node) {
                fine.push_back(0.5 * (axis[node - 1] + axis[node]));
                fine.push_back(axis[node]);
            }
            axis = std::move(fine);
        }
    }
    return nodes;
}

LevelGridCntrl buildSingleLevelGrid(NodeCoordinates nodes)
{
    LevelGridCntrl levels(makeBaseGrid(std::move(nodes)));
    const int cellCount = checkedGridSize(levels.firstLevel()->totalCellCount());
    CellPositionTable table{1, std::vector<CellNumber>(cellCount), std::vector<int>(cellCount, 0)};
    std::iota(table.cellNumber.begin(), table.cellNumber.end(), 0);
    levels.setCellTable(std::move(table));
    levels.connect();
    return levels;
}

LevelGridCntrl buildRefinedGrid(NodeCoordinates finestNodes, int coarsestLeafLevel, const RefinementPredicate& refine)
{
    LevelGridCntrl levels(makeBaseGrid(std::move(finestNodes)));
    levels.buildCoarseLevels();
    // No cell is coarser than that level, so its size is the least that the grid can have.
    checkedGridSize(levels.level(std::clamp(coarsestLeafLevel, 0, levels.levelCount() - 1))->totalCellCount());

    SplitCells split = splitFromTheTop(levels, coarsestLeafLevel, refine);
    limitLevelJumps(levels, split);
    for (LevelGrid& grid : levels.levels())
        fillCellSets(grid, split);
    split.clear();
    levels.connect();
    return levels;
}

} // namespace CFDGeometry
