#pragma once

#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/LinearSolvers/AmgLevelData.h"

#include <map>
#include <span>
#include <vector>

namespace Ventrix {

/// The cells of a grid, or of one multigrid level, shared out among the ranks. All numbers are the whole level's.
class SharedLevel {
public:
    /// The halo holds the cells across each face between two ranks, and those beside both its cells, which the momentum
    /// equation of the face needs. `extended` adds one more layer.
    static SharedLevel ofGrid(const MultiLevelGrid& grid, std::span<const int> parts, int partCount, bool extended);
    /// The halo holds only the cells across the faces.
    static SharedLevel ofGraph(const MGraph& graph, std::span<const int> parts, int partCount);

    /// A rank's own cells and its halo, ascending.
    std::span<const int> cellsOf(int rank) const { return cells_[rank]; }
    /// Its buffers, in its own numbering. Without `localFaces` they list no faces.
    std::vector<ParallelCommBuffer> buffersOf(int rank, std::span<const int> localCells,
                                              std::span<const int> localFaces = {}) const;

private:
    SharedLevel(std::span<const int> parts, std::vector<std::vector<int>> halos);
    void listHaloFaces(const MGraph& graph, std::span<const int> parts);

    std::vector<std::vector<int>> cells_;
    std::vector<std::map<int, ParallelCommBuffer>> buffers_; ///< by holder and neighbour
};

/// One rank's multigrid levels. The finest of them are `shared`; every rank holds the coarser ones whole.
std::vector<AmgLevelData> cutAmgLevels(std::span<const AmgLevelData> levels, std::span<const SharedLevel> shared,
                                       int rank);

} // namespace Ventrix
