#pragma once

#include "Ventrix/LinearSolvers/AmgLevelData.h"

namespace Ventrix {

struct AmgPartition {
    std::vector<int> parts;      ///< of the finest cells, in their old numbering; empty for fewer than two parts
    std::vector<int> newNumbers; ///< of the finest cells
};

/// Divides the coarsest level that still has more cells to a part than its largest aggregate has fine cells, and at
/// most level `maxLevel` - 1 (0: no limit). That level and the finer ones are then renumbered part by part. Level 0
/// must carry its graph. The divided graph is written to `graphFile`, unless that is empty. Throws when no level fits.
AmgPartition partitionAmgLevels(std::vector<AmgLevelData>& levels, int partCount, int maxLevel,
                                const std::string& graphFile);

} // namespace Ventrix
