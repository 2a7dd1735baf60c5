#pragma once

#include "CFDGeometry/Shapes/Triangle.h"

#include <optional>
#include <span>

namespace CFDGeometry {

/// The direction need not have unit length.
struct Ray {
    Point origin;
    Vector direction;
};

/// A rectangle in the plane where the coordinate `axis` equals `min[axis]`.
struct AxisRectangle {
    Point min;
    Point max;
    int axis = 0;
};

/// Where a ray or a segment meets a triangle.
struct Crossing {
    double t = 0;             ///< in lengths of the direction
    bool alongNormal = false; ///< it runs with the winding's normal: out of a body whose normals point outwards

    auto operator<=>(const Crossing&) const = default;
};

/// Whether the ray meets the rectangle, bounds included, ahead of its origin.
bool rayHitsAxisRectangle(const Ray& ray, const AxisRectangle& rectangle);

// `tolerance` widens the triangle, in its own coordinates, and the range of t. A parallel line never crosses.

std::optional<Crossing> rayTriangleIntersection(const Ray& ray, const Triangle& triangle, double tolerance);
/// For the ray from `start` through `target`, with t in metres.
std::optional<Crossing> rayTriangleDistance(const Point& start, const Point& target, const Triangle& triangle,
                                            double tolerance);
/// With t from 0 at `start` to 1 at `end`.
std::optional<Crossing> segmentTriangleIntersection(const Point& start, const Point& end, const Triangle& triangle,
                                                    double tolerance);

/// The side of a closed surface that a point lies on. The front is where the windings' normals point: outside.
enum class SurfaceSide { Unknown = -1, Back = 0, Front = 1 };

struct Segment {
    /// How a segment passes through a closed surface. An end on the surface counts as behind it.
    struct Passage {
        bool startInFront = false;
        bool endInFront = false;
        std::vector<double> crossings; ///< ascending, distinct and away from both ends
    };

    Point start;
    Point end;

    /// Whether the point lies strictly between the ends, with a relative detour below `tolerance`.
    bool containsPoint(const Point& point, double tolerance) const;
    /// None when nothing is crossed, or when the crossing nearest to an end is ambiguous.
    std::optional<Passage> crossings(std::span<const Triangle> surface, double tolerance) const;
    /// The side of `start`, from the first triangle on the ray through `end`.
    SurfaceSide startStatus(std::span<const Triangle> surface, double tolerance) const;
};

} // namespace CFDGeometry
