#include "Ventrix/Grid/GraphLevelHierarchy.h"

#include "Ventrix/Grid/GraphPartitioner.h"

#include <algorithm>
#include <cstdlib>

namespace Ventrix {

std::vector<int> GraphLevelHierarchy::levelSizes(int cellCount) const
{
    if (cellCount == 0)
        return {};
    std::vector<int> sizes{cellCount};
    const auto continueDownToOne = [&] {
        while (sizes.back() > 1)
            sizes.push_back((sizes.back() - 1) / std::max(coarseningFactor, 2) + 1);
    };
    continueDownToOne();

    const auto offTarget = [&](int size) { return std::abs(size - targetSize); };
    const auto nearest = std::ranges::min_element(sizes, {}, offTarget);
    if (targetSize >= 2 && offTarget(*nearest) < cellCount) {
        *nearest = targetSize;
        sizes.erase(nearest + 1, sizes.end());
        continueDownToOne();
    }
    return sizes;
}

GraphLevels GraphLevelHierarchy::build(const MGraph& finest) const
{
    const std::vector<int> sizes = levelSizes(finest.numberOfCells());
    GraphLevels levels;
    levels.maps.resize(sizes.size());
    for (std::size_t level = 0; level + 1 < sizes.size(); ++level) {
        const MGraph& graph = level == 0 ? finest : levels.coarseGraphs.back();
        if (sizes[level + 1] < 2) {
            levels.maps[level].assign(graph.numberOfCells(), 0);
        } else {
            // The groups come from the suite's own partitioner, where an outside one was to read the graph file and
            // fill a map left at -1: without one no coarser level could be built from the map.
            graph.writeGraphFile(graphFileName);
            levels.maps[level] = partitionGraph(graph, std::min(sizes[level + 1], graph.numberOfCells()));
        }
        MGraph coarse;
        graph.coarsen(levels.maps[level], coarse);
        levels.coarseGraphs.push_back(std::move(coarse));
    }
    return levels;
}

LevelMaps projectGroups(std::span<const int> groups, int level, const LevelMaps& maps)
{
    if (std::ssize(maps) < level)
        return {};
    LevelMaps projected(level + 1);
    projected[level].assign(groups.begin(), groups.end());
    for (int finer = level - 1; finer >= 0; --finer)
        for (int coarseCell : maps[finer])
            // A cell that no coarser cell takes in (a map entry of -1) is in no group, where reading its entry
            // would index before the coarser level's groups.
            projected[finer].push_back(coarseCell < 0 ? -1 : projected[finer + 1][coarseCell]);
    return projected;
}

int chooseLevel(std::span<const MGraph* const> levels, int partCount)
{
    int chosen = -1;
    int fewest = 1'000'000'000;
    for (int level = 0; level < std::ssize(levels); ++level) {
        const int cellsPerPart = levels[level]->numberOfCells() / partCount;
        const std::vector<int>& weights = levels[level]->cellWeights;
        const int heaviest = weights.empty() ? 0 : std::max(std::ranges::max(weights), 0);
        if (heaviest < cellsPerPart && cellsPerPart < fewest) {
            fewest = cellsPerPart;
            chosen = level;
        }
    }
    return chosen;
}

} // namespace Ventrix
