#pragma once

#include "Ventrix/Grid/GridTypes.h"

namespace Ventrix {

/// Finds where a cell stands in a list of cells.
class ListPositions {
public:
    explicit ListPositions(std::span<const int> cells);

    /// The first position of `cell`, or -1.
    int operator[](int cell) const
    {
        return cell >= first_ && cell - first_ < std::ssize(positions_) ? positions_[cell - first_] : -1;
    }

private:
    int first_ = 0;
    std::vector<int> positions_;
};

/// The ordered graph with a face wherever a cell lists a neighbour of lower index. Cell c lists the `entries` from
/// `offsets[c]` up to `offsets[c + 1]`.
MGraph buildFaceGraphFromAdjacency(std::span<const int> entries, std::span<const int> offsets);

/// The same from a list for each cell.
MGraph buildFaceGraph(std::span<const std::vector<int>> neighbourLists);

/// The ordered graph of the listed cells, numbered by their positions in the list. `forEachNeighbour(cell, visit)`
/// names a cell's neighbours, listed or not.
template <class ForEachNeighbour>
MGraph buildGraphOfCells(std::span<const int> cells, ForEachNeighbour forEachNeighbour)
{
    const ListPositions positions(cells);
    std::vector<int> entries;
    std::vector<int> offsets{0};
    for (int cell : cells) {
        forEachNeighbour(cell, [&](int neighbour) {
            if (positions[neighbour] >= 0)
                entries.push_back(positions[neighbour]);
        });
        offsets.push_back(static_cast<int>(entries.size()));
    }
    return buildFaceGraphFromAdjacency(entries, offsets);
}

} // namespace Ventrix
