#pragma once

#include <array>
#include <optional>
#include <string>

namespace Ventrix {

class SettingsText;

enum class DecompositionType { Structured, Unstructured };

/// How a grid is shared out among the processes.
struct DecompositionSettings {
    static constexpr int leastCutArea = -1;
    static constexpr int balancedLoad = -2;

    /// Without one, the block is not written.
    std::optional<DecompositionType> type;
    int direction = leastCutArea; ///< or `balancedLoad`, or from 0 to 6 the axes that are cut
    int domains = 1;

    // Structured
    std::array<int, 3> partitioning{1, 1, 1}; ///< domains along each axis
    float loadBalanceWeighting = 1;

    // Unstructured
    bool useEdgeWeightedPartitioning = false;
    bool useCoarseGraphForPartitioning = true;
    bool extendCommunicationBuffers = false;

    /// How the grid is cut, for the run report.
    std::string description() const;
    void describe(const SettingsText& text);
};

} // namespace Ventrix
