#include "Ventrix/Grid/GraphPartitioner.h"

#include "CFDGeometry/MGraph.h"

#include <metis.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Ventrix {
namespace {

constexpr idx_t seed = 1;

std::vector<int> partitionByMetis(const CFDGeometry::MGraph& graph, idx_t partCount)
{
    // METIS wants each neighbour once, and every weight above 0.
    idx_t cellCount = graph.numberOfCells();
    CFDGeometry::MGraph simple{.faceLowCell = graph.faceLowCell, .faceHighCell = graph.faceHighCell};
    simple.buildConnectivity(cellCount);

    std::vector<idx_t> rowStart{0}, neighbours, edgeWeights, cellWeights;
    for (int cell = 0; cell < cellCount; ++cell) {
        for (const auto faces : {simple.lowerFacesOf(cell), simple.upperFacesOf(cell)})
            for (const int face : faces) {
                neighbours.push_back(simple.faceLowCell[face] + simple.faceHighCell[face] - cell);
                edgeWeights.push_back(graph.faceWeights.empty() ? 1 : std::max(graph.faceWeights[face], 1));
            }
        rowStart.push_back(static_cast<idx_t>(neighbours.size()));
        cellWeights.push_back(graph.cellWeights.empty() ? 1 : std::max(graph.cellWeights[cell], 1));
    }

    idx_t options[METIS_NOPTIONS], constraints = 1, cut = 0;
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_SEED] = seed;
    std::vector<idx_t> parts(cellCount);
    // Bisection keeps the balance also when a part has only a few cells, as multigrid aggregates do.
    if (METIS_PartGraphRecursive(&cellCount, &constraints, rowStart.data(), neighbours.data(), cellWeights.data(),
                                 nullptr, edgeWeights.data(), &partCount, nullptr, nullptr, options, &cut,
                                 parts.data()) != METIS_OK)
        throw std::runtime_error("Failed to partition the cell graph!\n");
    return {parts.begin(), parts.end()};
}

/// Gives each empty part one cell of the largest.
void fillEmptyParts(std::vector<int>& parts, int partCount)
{
    std::vector<int> sizes(partCount);
    for (const int part : parts)
        ++sizes[part];
    for (int part = 0; part < partCount; ++part)
        if (sizes[part] == 0) {
            const auto largest = std::ranges::max_element(sizes);
            *std::ranges::find(parts, largest - sizes.begin()) = part;
            --*largest;
            sizes[part] = 1;
        }
}

} // namespace

std::vector<int> partitionGraph(const CFDGeometry::MGraph& graph, int partCount)
{
    const int cellCount = graph.numberOfCells();
    if (partCount < 1 || cellCount < partCount)
        throw std::runtime_error("Unable to divide " + std::to_string(cellCount) + " cells into " +
                                 std::to_string(partCount) + " parts!\n");
    if (partCount == 1)
        return std::vector<int>(cellCount, 0);

    std::vector<int> parts = partitionByMetis(graph, partCount);
    fillEmptyParts(parts, partCount);
    graph.normalizePartitionMap(parts);
    return parts;
}

} // namespace Ventrix
