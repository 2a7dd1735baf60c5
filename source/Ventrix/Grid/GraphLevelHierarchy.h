#pragma once

#include "Ventrix/Grid/GridTypes.h"

namespace Ventrix {

/// Builds ever coarser graphs from a graph alone, by partitioning each into the cells of the next.
struct GraphLevelHierarchy {
    /// Receives each graph that is split into several groups.
    std::string graphFileName;
    /// Each level has this many times fewer cells than the one before; at least 2.
    int coarseningFactor = 2;
    /// When 2 or more, one level gets exactly this size.
    int targetSize = 1;

    /// From `cellCount` down to 1.
    std::vector<int> levelSizes(int cellCount) const;
    /// The last level's map is empty.
    GraphLevels build(const MGraph& finest) const;
};

/// Carries the groups of the cells of `level` down: entry j of the result has the group of each cell of level j.
/// Empty when `maps` does not reach that level.
LevelMaps projectGroups(std::span<const int> groups, int level, const LevelMaps& maps);

/// The level with the fewest cells for each of `partCount` parts, among those where that number exceeds the weight
/// of the heaviest cell; else -1.
int chooseLevel(std::span<const MGraph* const> levels, int partCount);

} // namespace Ventrix
