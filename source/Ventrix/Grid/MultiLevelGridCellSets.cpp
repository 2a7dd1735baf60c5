// Connected sets of cells, and their graphs.

#include "Ventrix/Grid/GraphBuilders.h"
#include "Ventrix/Grid/MultiLevelGrid.h"

namespace Ventrix {

namespace {

/// Gives `value` to the seed and to every cell that open faces lead to through cells that hold `unvisited`.
/// Returns how many there are.
template <class Value>
int floodFill(const MultiLevelGrid& grid, int seed, std::vector<Value>& field, Value unvisited, Value value)
{
    field[seed] = value;
    int count = 0;
    for (std::vector<int> pending{seed}; !pending.empty(); ++count) {
        const int cell = pending.back();
        pending.pop_back();
        grid.graph().forEachNeighbour(cell, [&](int face, int neighbour) {
            if (grid.isFaceOpen(face) && field[neighbour] == unvisited) {
                field[neighbour] = value;
                pending.push_back(neighbour);
            }
        });
    }
    return count;
}

} // namespace

void MultiLevelGrid::labelFlowComponents(std::vector<int>& sizes, std::vector<int>& label) const
{
    sizes.clear();
    label.assign(cellCount(), -1);
    for (int cell = 0; cell < cellCount(); ++cell)
        if (label[cell] == -1 && isOwnedFlowCell(cell))
            sizes.push_back(floodFill(*this, cell, label, -1, static_cast<int>(sizes.size())));
}

void MultiLevelGrid::findIsolatedCells(int seedCell, std::vector<float>& reached)
{
    reached.assign(cellCount(), 0.0f);
    floodFill(*this, seedCell, reached, 0.0f, 1.0f);
    isolatedCells_.clear();
    for (int cell = 0; cell < cellCount(); ++cell)
        if (reached[cell] == 0 && isOwnedFlowCell(cell))
            isolatedCells_.push_back(cell);
}

MGraph MultiLevelGrid::buildCellSetGraph(std::span<const int> cells) const
{
    const ListPositions positions(cells);
    std::vector<int> entries;
    std::vector<int> offsets{0};
    for (int cell : cells) {
        graph().forEachNeighbour(cell, [&](int, int neighbour) {
            if (positions[neighbour] >= 0)
                entries.push_back(positions[neighbour]);
        });
        offsets.push_back(static_cast<int>(entries.size()));
    }
    return buildFaceGraphFromAdjacency(entries, offsets);
}

MGraph MultiLevelGrid::buildCellGraph(std::span<const int> cells, std::vector<int>& faceIds) const
{
    const ListPositions positions(cells);
    std::vector<int> lowCells;
    std::vector<int> offsets{0};
    faceIds.clear();
    for (int cell : cells) {
        for (int face : facesOnSide(cell, lowSide)) {
            if (const int low = positions[faceCell(face, lowSide)]; low >= 0) {
                lowCells.push_back(low);
                faceIds.push_back(face);
            }
        }
        offsets.push_back(static_cast<int>(lowCells.size()));
    }

    MGraph cellGraph;
    cellGraph.buildFromLowerNeighbours(std::move(offsets), std::move(lowCells));
    cellGraph.flagUnorderedFaces();
    return cellGraph;
}

} // namespace Ventrix
