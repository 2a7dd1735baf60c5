#include "Ventrix/LinearSolvers/AmgPartition.h"

#include "Ventrix/Grid/GraphLevelHierarchy.h"
#include "Ventrix/Grid/GraphPartitioner.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {
namespace {

/// Weights every cell by the number of finest cells in it.
void weighCells(std::vector<AmgLevelData>& levels)
{
    levels.front().graph.setCellWeights(1);
    for (std::size_t index = 1; index < levels.size(); ++index) {
        const AmgLevelData& fine = levels[index - 1];
        CFDGeometry::MGraph& graph = levels[index].graph;
        graph.setCellWeights(0);
        for (int cell = 0; cell < fine.cellCount(); ++cell)
            if (fine.coarseIndex[cell] >= 0)
                graph.cellWeights[fine.coarseIndex[cell]] += fine.graph.cellWeights[cell];
    }
}

/// Returns the new number of each cell of the level.
std::vector<int> renumberByDomain(std::vector<AmgLevelData>& levels, int index, std::vector<int> domains)
{
    std::vector<int> newNumbers;
    levels[index].graph.orderCellsByDomain(domains, newNumbers);
    if (index > 0)
        for (int& target : levels[index - 1].coarseIndex)
            target = target < 0 ? target : newNumbers[target];
    permuteScatter(levels[index].coarseIndex, newNumbers);
    return newNumbers;
}

} // namespace

AmgPartition partitionAmgLevels(std::vector<AmgLevelData>& levels, int partCount, int maxLevel,
                                const std::string& graphFile)
{
    if (partCount < 2 || levels.empty())
        return {};
    weighCells(levels);
    std::vector<const CFDGeometry::MGraph*> graphs;
    LevelMaps maps;
    for (const AmgLevelData& level : levels) {
        graphs.push_back(&level.graph);
        maps.push_back(level.coarseIndex);
    }
    int top = chooseLevel(graphs, partCount);
    // Where no level has more cells a part than its heaviest cell weighs, nothing could be handed on, and the caller,
    // which asked for parts, would go on without them; so this fails, as the grid's decomposition does by that rule.
    if (top < 0)
        throw std::runtime_error("Failed to find decomposition graph!\n");
    if (maxLevel > 0)
        top = std::min(top, maxLevel - 1);

    if (!graphFile.empty())
        levels[top].graph.writeGraphFile(graphFile);
    LevelMaps domains = projectGroups(partitionGraph(levels[top].graph, partCount), top, maps);
    for (std::vector<int>& level : domains)
        std::ranges::replace(level, -1, 0); // Cells in no aggregate need a part too.

    AmgPartition result{domains.front(), renumberByDomain(levels, 0, domains.front())};
    for (int index = 1; index <= top; ++index)
        renumberByDomain(levels, index, domains[index]);
    return result;
}

} // namespace Ventrix
