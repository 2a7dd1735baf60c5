#pragma once

#include "Ventrix/Decomposition/CommBuffers.h"
#include "Ventrix/Decomposition/DataDecomposition.h"

#include <iosfwd>

namespace Ventrix {

/// The checks of a fine-grid partition map: throws "Partition map is empty!" and "Undefined partition number!" (a cell
/// still at -1); a number above the last process is refused as inconsistent.
void requireEveryCellPartitioned(std::span<const int> parts, int partCount);
/// The check of a level's partition map: throws "Failed to create consistent partition data!".
void requireConsistentPartitions(std::span<const int> parts, int partCount);

/// Cuts a multi-level grid along the aggregates of one multigrid level, so that no aggregate up to that level is shared
/// between ranks.
class UnstructuredDataDecomposition final : public DataDecomposition {
public:
    UnstructuredDataDecomposition(ModelContext& owner, DecompositionSettings& chosen);

    /// Makes `partition` describe the levels and the balance in the store's "debug" file.
    bool writePartitionInfo = false;

    void partition(int domainCount) override;
    Domain cutDomain(int rank) override;
    Domain readDomain(int rank) const override;

private:
    bool agglomeratesByGrid() const;
    MGraph weightedGridGraph() const;
    GraphLevels buildLevels(const MGraph& finest) const;
    std::vector<int> partitionByLevels();
    void shareLevels(GraphLevels levels, int topSharedLevel, std::vector<int> parts);
    void showPartitions(std::span<const int> parts) const;
    void markHaloAndOwnedFaces(Domain& domain) const;

    const MultiLevelGrid& grid_;
    std::vector<AmgLevelData> amgLevels_; ///< of the whole grid; empty when no variable uses multigrid
    std::vector<SharedLevel> shared_;     ///< the grid, and those of the levels above it that are divided
};

} // namespace Ventrix
