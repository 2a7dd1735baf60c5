#include "Ventrix/LinearSolvers/AmgPartition.h"

#include "Ventrix/LinearSolvers/VectorKernels.h"
#include "Ventrix/Parallel/GraphPartitioner.h"

#include <algorithm>
#include <limits>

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

/// -1 when there is none.
int chooseLevel(const std::vector<AmgLevelData>& levels, int partCount)
{
    int chosen = -1, fewest = std::numeric_limits<int>::max();
    for (int index = 0; index < std::ssize(levels); ++index) {
        const CFDGeometry::MGraph& graph = levels[index].graph;
        const int cellsPerPart = graph.numberOfCells() / partCount;
        if (cellsPerPart > 0 && cellsPerPart < fewest && std::ranges::max(graph.cellWeights) < cellsPerPart) {
            chosen = index;
            fewest = cellsPerPart;
        }
    }
    return chosen;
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
    int top = chooseLevel(levels, partCount);
    if (top < 0)
        return {};
    if (maxLevel > 0)
        top = std::min(top, maxLevel - 1);

    if (!graphFile.empty())
        levels[top].graph.writeGraphFile(graphFile);
    std::vector<std::vector<int>> domains(top + 1);
    domains[top] = partitionGraph(levels[top].graph, partCount);
    for (int index = top - 1; index >= 0; --index)
        for (const int target : levels[index].coarseIndex)
            domains[index].push_back(target < 0 ? 0 : domains[index + 1][target]);

    AmgPartition result{domains.front(), renumberByDomain(levels, 0, domains.front())};
    for (int index = 1; index <= top; ++index)
        renumberByDomain(levels, index, domains[index]);
    return result;
}

} // namespace Ventrix
