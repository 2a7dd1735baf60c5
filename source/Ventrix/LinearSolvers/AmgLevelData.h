#pragma once

#include "CFDGeometry/MGraph.h"
#include "Ventrix/Parallel/ParallelCommBuffer.h"

#include <string>
#include <vector>

namespace Ventrix {

/// The shape of one multigrid level on one process. Level 0 has only its map: its graph and its halo are the grid's.
struct AmgLevelData {
    std::vector<int> coarseIndex; ///< for every cell of this level, its cell on the next one; -1 for none
    CFDGeometry::MGraph graph;
    std::vector<ParallelCommBuffer> buffers;

    int cellCount() const { return static_cast<int>(coarseIndex.size()); }
};

/// One level for each map, each graph coarsened from the one before. The targets of the last map are not a level.
std::vector<AmgLevelData> amgLevelsFromMaps(const CFDGeometry::MGraph& finest, std::vector<std::vector<int>> maps);

/// Throws unless every map, face and buffer names cells that its level has.
void checkAmgLevels(const std::vector<AmgLevelData>& levels);

/// The text file "amgdata" of one domain.
void writeAmgDataFile(const std::vector<AmgLevelData>& levels, const std::string& path);
std::vector<AmgLevelData> readAmgDataFile(const std::string& path);

} // namespace Ventrix
