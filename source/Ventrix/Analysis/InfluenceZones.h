#pragma once

#include "Ventrix/Regions/RegionTypes.h"

#include <map>
#include <span>
#include <string>

namespace Tools {
class ToolProgress;
}

namespace Ventrix {

class SolutionMatrix;
struct IterationLimits;

/// The share of each cooling unit in the air that each cabinet or server takes in. Air keeps its unit while it passes
/// through other equipment.
class InfluenceZones {
public:
    struct Entry {
        float value = 0;
        float weight = 0; ///< m³/s
    };

    /// By the unit, then by the object.
    std::map<RegionId, std::map<RegionId, Entry>> results;

    /// After a cancel the results hold the units that were finished. Collective.
    void calculate(std::span<const RegionId> sources, SolutionMatrix& matrix, const IterationLimits& limits,
                   Tools::ToolProgress* progress);

    bool contains(const RegionId& source, const RegionId& object) const;
    /// The regions of one object make one mean.
    void accumulate(const RegionId& source, const RegionId& object, float value, float weight);
    void clear() { results.clear(); }

    [[nodiscard]] bool write(const std::string& path) const;
    /// A missing file holds no results; a damaged one throws.
    void read(const std::string& path);
};

} // namespace Ventrix
