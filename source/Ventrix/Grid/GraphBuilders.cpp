#include "Ventrix/Grid/GraphBuilders.h"

#include <algorithm>

namespace Ventrix {

ListPositions::ListPositions(std::span<const int> cells)
{
    if (cells.empty())
        return;
    const auto [first, last] = std::ranges::minmax(cells);
    first_ = first;
    positions_.assign(last - first + 1, -1);
    for (int position = static_cast<int>(cells.size()) - 1; position >= 0; --position)
        positions_[cells[position] - first_] = position;
}

MGraph buildFaceGraphFromAdjacency(std::span<const int> entries, std::span<const int> offsets)
{
    MGraph graph;
    graph.faceLowCell.reserve(entries.size() / 2);
    graph.faceHighCell.reserve(entries.size() / 2);
    const int cellCount = static_cast<int>(offsets.size()) - 1;
    for (int cell = 0; cell < cellCount; ++cell) {
        for (int entry = offsets[cell]; entry < offsets[cell + 1]; ++entry) {
            if (entries[entry] < cell) {
                graph.faceLowCell.push_back(entries[entry]);
                graph.faceHighCell.push_back(cell);
            }
        }
    }
    graph.buildConnectivity(cellCount);
    return graph;
}

MGraph buildFaceGraph(std::span<const std::vector<int>> neighbourLists)
{
    std::vector<int> entries;
    std::vector<int> offsets{0};
    for (const std::vector<int>& list : neighbourLists) {
        entries.insert(entries.end(), list.begin(), list.end());
        offsets.push_back(static_cast<int>(entries.size()));
    }
    return buildFaceGraphFromAdjacency(entries, offsets);
}

} // namespace Ventrix
