#include "Ventrix/Decomposition/CommBuffers.h"

#include "Ventrix/Decomposition/Domain.h"

#include <algorithm>

namespace Ventrix {
namespace {

void sortAndDropRepeats(std::vector<int>& items)
{
    std::ranges::sort(items);
    items.erase(std::ranges::unique(items).begin(), items.end());
}

std::vector<int> renumbered(std::span<const int> items, std::span<const int> numbers)
{
    std::vector<int> result(items.size());
    std::ranges::transform(items, result.begin(), [&](int item) { return item < 0 ? -1 : numbers[item]; });
    return result;
}

/// For each rank, the foreign cells among those that `forEachNeeded(face, need)` names for the faces on its border.
template <class ForEachNeeded>
std::vector<std::vector<int>> findHalos(const MGraph& graph, std::span<const int> parts, int partCount,
                                        ForEachNeeded forEachNeeded)
{
    std::vector<std::vector<int>> halos(partCount);
    for (int face = 0; face < graph.numberOfFaces(); ++face) {
        const int low = graph.faceLowCell[face], high = graph.faceHighCell[face];
        if (!graph.isInnerFace(face) || parts[low] == parts[high])
            continue;
        const auto need = [&](int cell) {
            for (const int rank : {parts[low], parts[high]})
                if (parts[cell] != rank)
                    halos[rank].push_back(cell);
        };
        for (const int cell : {low, high}) {
            need(cell);
            forEachNeeded(face, cell, need);
        }
    }
    std::ranges::for_each(halos, sortAndDropRepeats);
    return halos;
}

void addLayer(std::vector<int>& halo, int rank, const MGraph& graph, std::span<const int> parts)
{
    for (const int cell : std::vector(halo))
        graph.forEachNeighbour(cell, [&](int, int neighbour) {
            if (parts[neighbour] != rank)
                halo.push_back(neighbour);
        });
    sortAndDropRepeats(halo);
}

/// The faces between two of the cells that have a number.
MGraph facesWithin(const MGraph& graph, std::span<const int> localCells)
{
    MGraph kept;
    for (int face = 0; face < graph.numberOfFaces(); ++face)
        if (const int low = localCells[graph.faceLowCell[face]], high = localCells[graph.faceHighCell[face]];
            low >= 0 && high >= 0) {
            kept.faceLowCell.push_back(low);
            kept.faceHighCell.push_back(high);
        }
    return kept;
}

} // namespace

SharedLevel::SharedLevel(std::span<const int> parts, std::vector<std::vector<int>> halos)
    : cells_(halos.size()), buffers_(halos.size())
{
    for (int cell = 0; cell < std::ssize(parts); ++cell)
        cells_[parts[cell]].push_back(cell);
    for (int rank = 0; rank < std::ssize(halos); ++rank) {
        std::vector<int>& cells = cells_[rank];
        const auto firstOfHalo = cells.insert(cells.end(), halos[rank].begin(), halos[rank].end());
        std::ranges::inplace_merge(cells, firstOfHalo);
        for (const int cell : halos[rank]) {
            buffers_[rank][parts[cell]].recvCellIndex.push_back(cell);
            buffers_[parts[cell]][rank].sendCellIndex.push_back(cell);
        }
    }
}

SharedLevel SharedLevel::ofGrid(const MultiLevelGrid& grid, std::span<const int> parts, int partCount, bool extended)
{
    const MGraph& graph = grid.graph();
    auto halos = findHalos(graph, parts, partCount, [&](int face, int cell, const auto& need) {
        graph.forEachNeighbour(cell, [&](int sideFace, int neighbour) {
            if (grid.faceDirection(sideFace) != grid.faceDirection(face))
                need(neighbour);
        });
    });
    if (extended)
        for (int rank = 0; rank < partCount; ++rank)
            addLayer(halos[rank], rank, graph, parts);
    SharedLevel level(parts, std::move(halos));
    level.listHaloFaces(graph, parts);
    return level;
}

SharedLevel SharedLevel::ofGraph(const MGraph& graph, std::span<const int> parts, int partCount)
{
    return {parts, findHalos(graph, parts, partCount, [](int, int, const auto&) {})};
}

/// A rank solves the faces of its own cells. The others that it holds come from a rank that owns one of their cells.
void SharedLevel::listHaloFaces(const MGraph& graph, std::span<const int> parts)
{
    for (int rank = 0; rank < std::ssize(buffers_); ++rank)
        for (auto& link : buffers_[rank]) {
            const int sender = link.first;
            ParallelCommBuffer& buffer = link.second;
            for (const int cell : buffer.recvCellIndex)
                graph.forEachNeighbour(cell, [&](int face, int other) {
                    if (parts[other] == sender ? std::ranges::binary_search(buffer.recvCellIndex, other)
                                               : parts[other] != rank)
                        buffer.recvFaceIndex.push_back(face);
                });
            sortAndDropRepeats(buffer.recvFaceIndex);
            buffers_[sender].at(rank).sendFaceIndex = buffer.recvFaceIndex;
        }
}

std::vector<ParallelCommBuffer> SharedLevel::buffersOf(int rank, std::span<const int> localCells,
                                                       std::span<const int> localFaces) const
{
    std::vector<ParallelCommBuffer> buffers;
    for (const auto& [neighbour, whole] : buffers_[rank]) {
        ParallelCommBuffer& own = buffers.emplace_back();
        own.id = rank;
        own.commId = neighbour;
        own.sendCellIndex = renumbered(whole.sendCellIndex, localCells);
        own.recvCellIndex = renumbered(whole.recvCellIndex, localCells);
        if (!localFaces.empty()) {
            own.sendFaceIndex = renumbered(whole.sendFaceIndex, localFaces);
            own.recvFaceIndex = renumbered(whole.recvFaceIndex, localFaces);
        }
    }
    return buffers;
}

std::vector<AmgLevelData> cutAmgLevels(std::span<const AmgLevelData> levels, std::span<const SharedLevel> shared,
                                       int rank)
{
    std::vector<AmgLevelData> own(shared.size());
    own.insert(own.end(), levels.begin() + std::ssize(shared), levels.end());
    for (std::size_t index = 0; index < shared.size(); ++index) {
        const std::span<const int> cells = shared[index].cellsOf(rank);
        own[index].coarseIndex = renumbered(cells, levels[index].coarseIndex);
        if (index == 0)
            continue; // its graph and its buffers are the grid's
        const std::vector<int> localCells = positionsIn(cells, levels[index].cellCount());
        own[index - 1].coarseIndex = renumbered(own[index - 1].coarseIndex, localCells);
        own[index].graph = facesWithin(levels[index].graph, localCells);
        own[index].buffers = shared[index].buffersOf(rank, localCells);
    }
    return own;
}

} // namespace Ventrix
