#pragma once

#include <algorithm>
#include <cmath>

namespace Utilities {

/// The least and the greatest of the values that it is given.
struct Extremes {
    double lowest = HUGE_VAL;
    double highest = -HUGE_VAL;

    void add(double value)
    {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    /// 0 before any value.
    double range() const { return highest > lowest ? highest - lowest : 0; }
};

} // namespace Utilities
