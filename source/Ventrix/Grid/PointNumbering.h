#pragma once

#include "CFDGeometry/Vector.h"

#include <bit>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Ventrix {

/// Numbers the corners of cells and faces in the order of their first use. All take their bounds from the same node
/// lists, so the corners that they share are exactly equal.
class PointNumbering {
public:
    /// New points are appended to `points`.
    explicit PointNumbering(std::vector<CFDGeometry::Point>& points, std::size_t expected = 0)
        : points_(points), numbers_(expected)
    {
    }

    int numberOf(const CFDGeometry::Point& point)
    {
        const auto [entry, isNew] = numbers_.try_emplace(point, static_cast<int>(points_.size()));
        if (isNew)
            points_.push_back(point);
        return entry->second;
    }
    /// The points from here on are not shared with those before.
    void forget() { numbers_.clear(); }

private:
    struct Hash {
        std::size_t operator()(const CFDGeometry::Point& point) const noexcept
        {
            std::uint64_t hash = 0;
            for (int axis = 0; axis < 3; ++axis) {
                hash = (hash ^ std::bit_cast<std::uint64_t>(point[axis] + 0.0)) * 0x9E3779B97F4A7C15; // + 0.0: no -0
                hash ^= hash >> 32;
            }
            return hash;
        }
    };

    std::vector<CFDGeometry::Point>& points_;
    std::unordered_map<CFDGeometry::Point, int, Hash> numbers_;
};

} // namespace Ventrix
