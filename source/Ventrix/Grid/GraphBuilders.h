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

} // namespace Ventrix
