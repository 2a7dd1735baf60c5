#pragma once

#include <cstdint>
#include <optional>

namespace Ventrix {

class SettingsText;

/// How often a run stores a checkpoint, and how many it keeps.
struct CheckPointSettings {
    int numberOfCheckPoints = 0;
    std::optional<int> iterationInterval;
    std::optional<std::int64_t> elapsedTimeInterval; ///< s
    bool compress = true;

    bool enabled() const { return numberOfCheckPoints >= 1 && (iterationInterval || elapsedTimeInterval); }
    void describe(const SettingsText& text);
};

} // namespace Ventrix
