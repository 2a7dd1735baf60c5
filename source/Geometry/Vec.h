#pragma once

#include "CFDGeometry/Vector.h"

namespace Geometry {

/// In m; y is up.
using Vec3 = CFDGeometry::Vector;

struct Vec2 {
    double x = 0;
    double y = 0;

    friend constexpr Vec2 operator+(const Vec2& a, const Vec2& b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(double s, const Vec2& a) { return {s * a.x, s * a.y}; }
    bool operator==(const Vec2&) const = default;
};

constexpr double dot(const Vec2& a, const Vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

/// Positive when `b` is anticlockwise from `a`.
constexpr double cross(const Vec2& a, const Vec2& b)
{
    return a.x * b.y - a.y * b.x;
}

} // namespace Geometry
