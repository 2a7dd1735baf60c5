// Multigrid levels: taken from the grid's own levels, or made by pairing neighbours.

#include "Ventrix/Grid/GraphLevelHierarchy.h"
#include "Ventrix/Grid/MultiLevelGrid.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace Ventrix {

using CFDGeometry::CellNumber;
using CFDGeometry::LevelGrid;
using CFDGeometry::LevelGridCntrl;

namespace {

int countMapped(const std::vector<int>& map)
{
    return static_cast<int>(std::ranges::count_if(map, [](int target) { return target >= 0; }));
}

/// The map from level `from` straight onto level `to`.
std::vector<int> composeMaps(const LevelMaps& maps, int from, int to)
{
    std::vector<int> composed = maps[from];
    for (int level = from + 1; level < to; ++level)
        for (int& target : composed)
            target = target < 0 ? -1 : maps[level][target];
    return composed;
}

/// For a grid that is one whole level: the maps of that level halved again and again.
LevelMaps halvingMaps(const LevelGrid& base, std::span<const CellNumber> cellNumbers, int maxLevels)
{
    LevelGridCntrl levels{LevelGrid(base.coordinates())};
    levels.buildCoarseLevels(maxLevels);
    LevelMaps maps;
    for (const LevelGrid& level : levels.levels()) {
        std::vector<int>& map = maps.emplace_back(level.totalCellCount(), -1);
        if (!level.coarser())
            break;
        for (int cell = 0; cell < std::ssize(map); ++cell)
            map[cell] = static_cast<int>(level.coarser()->parentOf(level.finer() ? cell : cellNumbers[cell]));
    }
    return maps;
}

/// The maps between those levels that have less than 1 / `ratioFrom(level kept before)` of that level's cells.
template <class Ratio>
LevelMaps mapsBetweenDistinctLevels(const LevelMaps& maps, Ratio ratioFrom)
{
    LevelMaps kept;
    int last = 0;
    int lastCount = maps.empty() ? 0 : countMapped(maps[0]);
    for (int level = 1; level < std::ssize(maps); ++level) {
        const int count = countMapped(maps[level]);
        if (static_cast<float>(lastCount) > static_cast<float>(count) * ratioFrom(last)) {
            kept.push_back(composeMaps(maps, last, level));
            last = level;
            lastCount = count;
        }
    }
    return kept;
}

void trimLevels(LevelMaps& maps, const std::optional<CoarseningControl>& control, int maxLevels)
{
    constexpr std::size_t smallLevel = 1000;
    constexpr std::size_t abruptCoarsening = 20;
    if (control && control->ignoreTopAmgCoarseLevel && maps.size() > 2) {
        const std::size_t top = maps.back().size();
        if (top < smallLevel && abruptCoarsening * top < maps[maps.size() - 2].size())
            maps.pop_back();
    }
    maps.resize(std::min<std::size_t>(maps.size(), std::max(maxLevels, 1)));
}

/// Each cell that is still alone takes its last free neighbour of equal key. Returns the number of groups.
int pairNeighbours(const MGraph& graph, std::span<const std::int64_t> keys, std::vector<int>& groupOfCell)
{
    int groupCount = 0;
    for (int cell = 0; cell < std::ssize(groupOfCell); ++cell) {
        if (groupOfCell[cell] >= 0)
            continue;
        int partner = cell;
        graph.forEachNeighbour(cell, [&](int face, int) {
            const int other = graph.faceLowCell[face] == cell ? graph.faceHighCell[face] : graph.faceLowCell[face];
            if (other >= 0 && groupOfCell[other] < 0 && keys[other] == keys[cell])
                partner = other;
        });
        groupOfCell[cell] = groupOfCell[partner] = groupCount++;
    }
    return groupCount;
}

} // namespace

LevelMaps MultiLevelGrid::levelMapsForCells(std::span<const int> cells) const
{
    struct Item {
        CellNumber number;
        int level;
    };
    std::vector<Item> items;
    items.reserve(cells.size());
    for (int cell : cells)
        items.push_back({cellTable().cellNumber[cell], cellLevel(cell)});

    LevelMaps maps;
    for (const LevelGrid& level : levels_.levels()) {
        std::vector<int>& map = maps.emplace_back(items.size(), -1);
        if (!level.coarser())
            break;
        // Cells are numbered depth first, so the children of one parent form a run. A cell carried on from a coarser
        // level does not end a run: children of one parent on either side of it still share their parent's item,
        // where taking the latest item would send them to the carried cell.
        std::vector<Item> coarseItems;
        CellNumber runParent = -1;
        int runItem = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].level > level.levelIndex()) {
                map[i] = static_cast<int>(coarseItems.size());
                coarseItems.push_back(items[i]);
            } else if (const CellNumber parent = level.coarser()->parentOf(items[i].number); parent >= 0) {
                if (parent != runParent) {
                    runParent = parent;
                    runItem = static_cast<int>(coarseItems.size());
                    coarseItems.push_back({parent, level.levelIndex() + 1});
                }
                map[i] = runItem;
            }
        }
        items = std::move(coarseItems);
    }
    return maps;
}

LevelMaps MultiLevelGrid::buildAmgLevels(int maxLevels) const
{
    if (levels_.levelCount() == 1 && cellTable().cellCount() == levels_.firstLevel()->totalCellCount())
        return halvingMaps(*levels_.firstLevel(), cellTable().cellNumber, maxLevels);
    if (levels_.lastLevel()->totalCellCount() > 1)
        throw std::runtime_error("Coarsest grid has more than one cell. Can not generate AMG coarse levels");

    std::vector<int> allCells(cellTable().cellCount());
    std::iota(allCells.begin(), allCells.end(), 0);
    LevelMaps maps = levelMapsForCells(allCells);
    LevelMaps kept = mapsBetweenDistinctLevels(maps, [&](int last) { return levels_.level(last)->coarseningRatio(); });
    if (kept.empty())
        return maps;
    trimLevels(kept, coarseningControl(), maxLevels);
    return kept;
}

void MultiLevelGrid::selectAmgLevels(LevelMaps& maps, int maxLevels) const
{
    LevelMaps kept = mapsBetweenDistinctLevels(maps, [&](int) { return levels_.firstLevel()->coarseningRatio(); });
    if (kept.empty())
        return;
    trimLevels(kept, coarseningControl(), maxLevels);
    if (kept.size() > 1 && kept.back().size() == 1)
        kept.pop_back();
    maps = std::move(kept);
}

LevelMaps MultiLevelGrid::buildAmgLevelsForCells(int maxLevels, std::span<const int> cells) const
{
    LevelMaps maps = levelMapsForCells(cells);
    selectAmgLevels(maps, maxLevels);
    return maps;
}

MultiLevelGrid::CoarseLevelMap MultiLevelGrid::mapCellsToCoarseLevel(int targetCount, std::span<const int> cells) const
{
    const LevelMaps maps = levelMapsForCells(cells);
    // The count is that of the coarse level's cells, onto which the map sends the listed cells. The coarsest level
    // carries none of its cells further, so counting those would give 0 for a map onto its one cell, and a caller that
    // sizes its coarse arrays by the count would write beyond them.
    for (int level = 1; level < std::ssize(maps); ++level)
        if (countMapped(maps[level]) <= targetCount)
            return {composeMaps(maps, 0, level), static_cast<int>(maps[level].size())};
    return {};
}

GraphLevels MultiLevelGrid::agglomerate(const MGraph& fineGraph, std::span<const std::int64_t> keys) const
{
    if (!coarseningControl())
        throw std::runtime_error("Please attach coarsening control!\n");
    if (coarseningControl()->agglomerationType != CoarseningControl::Agglomeration::LevelMatrixMaterials)
        throw std::runtime_error("Unknown AMG agglomeration option!\n");

    GraphLevels levels;
    levels.maps.emplace_back(cellCount(), -1);
    std::vector<std::int64_t> levelKeys(keys.begin(), keys.end());
    for (bool paired = true; paired;) {
        const MGraph& current = levels.coarseGraphs.empty() ? fineGraph : levels.coarseGraphs.back();
        std::vector<int>& map = levels.maps.back();
        const int groupCount = pairNeighbours(current, levelKeys, map);
        paired = groupCount < std::ssize(map);

        std::vector<std::int64_t> groupKeys(groupCount);
        for (std::size_t cell = 0; cell < map.size(); ++cell)
            groupKeys[map[cell]] = levelKeys[cell];
        levelKeys = std::move(groupKeys);

        MGraph coarse;
        current.coarsen(map, coarse);
        levels.coarseGraphs.push_back(std::move(coarse));
        levels.maps.emplace_back(groupCount, -1);
    }
    return levels;
}

void MultiLevelGrid::selectAgglomeratedLevels(GraphLevels& levels) const
{
    const float ratio = levels_.firstLevel()->coarseningRatio();
    GraphLevels kept;
    int last = 0;
    for (int level = 1; level < std::ssize(levels.maps); ++level) {
        if (static_cast<float>(levels.maps[level].size()) * ratio <= static_cast<float>(levels.maps[last].size())) {
            kept.maps.push_back(composeMaps(levels.maps, last, level));
            kept.coarseGraphs.push_back(std::move(levels.coarseGraphs[level - 1]));
            last = level;
        }
    }
    kept.maps.emplace_back(levels.maps[last].size(), -1);
    levels = std::move(kept);
}

void MultiLevelGrid::weightStiffFaces(MGraph& weighted, std::span<const float> faceValues) const
{
    constexpr float stiffRatio = 1000;
    constexpr int stiffWeight = 1000;
    const auto forEachInnerFace = [&](auto visit) {
        for (const auto& [first, last] : connectivity().directionRanges)
            for (int face = first; face <= last; ++face)
                if (graph().isInnerFace(face))
                    visit(face);
    };

    float least = 1e20f;
    forEachInnerFace([&](int face) { least = std::min(least, faceValues[face]); });
    forEachInnerFace([&](int face) {
        if (faceValues[face] / least > stiffRatio)
            weighted.faceWeights[face] = stiffWeight;
    });
}

LevelMaps MultiLevelGrid::buildGraphHierarchy(const std::string& graphFileName) const
{
    int children = 1;
    for (int axis = 0; axis < 3; ++axis)
        children *= levels_.firstLevel()->cellCount(axis) > 1 ? 2 : 1;
    return GraphLevelHierarchy{.graphFileName = graphFileName, .coarseningFactor = children}.build(graph()).maps;
}

} // namespace Ventrix
