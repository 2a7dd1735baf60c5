#pragma once

#include "Geometry/Vec.h"

#include <cmath>

// The lengths of a design are equal when they differ by less than a micrometre, whatever their size.
namespace Quorvane {

inline constexpr double lengthTolerance = 1e-6; // m

inline bool nearlyEqual(double a, double b, double tolerance = lengthTolerance)
{
    return a == b || std::abs(a - b) < tolerance;
}

inline bool nearlyEqual(const Geometry::Vec2& a, const Geometry::Vec2& b, double tolerance = lengthTolerance)
{
    return nearlyEqual(a.x, b.x, tolerance) && nearlyEqual(a.y, b.y, tolerance);
}

inline bool nearlyEqual(const Geometry::Vec3& a, const Geometry::Vec3& b, double tolerance = lengthTolerance)
{
    return nearlyEqual(a.x, b.x, tolerance) && nearlyEqual(a.y, b.y, tolerance) && nearlyEqual(a.z, b.z, tolerance);
}

inline bool nearlyLessOrEqual(double a, double b, double tolerance = lengthTolerance)
{
    return a <= b || std::abs(b - a) < tolerance;
}

inline double length(const Geometry::Vec2& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

/// A zero vector stays zero, and so never equals a true direction.
inline Geometry::Vec2 unit(const Geometry::Vec2& v)
{
    const double size = length(v);
    return size > 0 ? Geometry::Vec2{v.x / size, v.y / size} : v;
}

} // namespace Quorvane
