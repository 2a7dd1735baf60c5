#pragma once

#include "CFDGeometry/Vector.h"

#include <algorithm>

namespace CFDGeometry {

/// An axis-aligned box, in m. It may be flat: the bounds of a face are a box too.
struct Box {
    Point min;
    Point max;

    /// Contains nothing, and becomes the first point that it is expanded by.
    static constexpr Box inverted() { return {{1e20, 1e20, 1e20}, {-1e20, -1e20, -1e20}}; }
    constexpr void expand(const Point& p)
    {
        min = componentMin(min, p);
        max = componentMax(max, p);
    }

    constexpr Point centre() const { return 0.5 * (min + max); }
    constexpr Vector size() const { return max - min; }
    constexpr double width(int axis) const { return max[axis] - min[axis]; }
    constexpr double volume() const { return width(0) * width(1) * width(2); }
    /// The area of a cut normal to `axis`.
    constexpr double crossSection(int axis) const { return width(firstTangent(axis)) * width(secondTangent(axis)); }

    /// The box's side normal to `axis`: 0 the low one, 1 the high one.
    constexpr Box face(int axis, int side) const
    {
        Box flat = *this;
        flat.min[axis] = flat.max[axis] = side == 0 ? min[axis] : max[axis];
        return flat;
    }

    /// The `contains` tests include the bounds.
    constexpr bool containsAlong(int axis, const Point& p) const
    {
        return p[axis] >= min[axis] && p[axis] <= max[axis];
    }
    /// Tests the two axes other than `axis`.
    constexpr bool containsAcross(int axis, const Point& p) const
    {
        return containsAlong(firstTangent(axis), p) && containsAlong(secondTangent(axis), p);
    }
    constexpr bool contains(const Point& p) const { return containsAlong(0, p) && containsAcross(0, p); }

    /// True when the boxes do more than touch.
    constexpr bool overlaps(const Box& other) const
    {
        return min.x < other.max.x && other.min.x < max.x && min.y < other.max.y && other.min.y < max.y &&
               min.z < other.max.z && other.min.z < max.z;
    }

    /// The point of the box nearest to `p`.
    constexpr Point clamp(const Point& p) const
    {
        return {std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y), std::clamp(p.z, min.z, max.z)};
    }

    bool operator==(const Box&) const = default;
};

} // namespace CFDGeometry
