#pragma once

#include "CFDGeometry/Shapes/Polygon.h"

#include <numbers>

// Closed surfaces with outward windings.

namespace Support {

using CFDGeometry::Triangle;

inline std::vector<Triangle> boxTriangles(const CFDGeometry::Box& box)
{
    std::vector<Triangle> triangles;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const auto face = box.face(axis, side);
            std::array corners{face.min, face.min, face.max, face.max};
            const int turning = side == 1 ? CFDGeometry::firstTangent(axis) : CFDGeometry::secondTangent(axis);
            corners[1][turning] = face.max[turning];
            corners[3][turning] = face.min[turning];
            std::ranges::copy(CFDGeometry::polygonTriangles(corners), std::back_inserter(triangles));
        }
    }
    return triangles;
}

/// A box's triangles, divided `depth` times and blown up onto the sphere.
inline std::vector<Triangle> sphereTriangles(const CFDGeometry::Point& centre, double radius, int depth)
{
    const auto onSphere = [&](const CFDGeometry::Point& p) { return centre + radius * normalized(p); };
    std::vector<Triangle> triangles;
    for (const Triangle& side : boxTriangles({{-1, -1, -1}, {1, 1, 1}}))
        for (const Triangle& t : subdivideTriangle(side, depth))
            triangles.push_back(Triangle::fromCorners(onSphere(t.vertex0), onSphere(t.vertex1), onSphere(t.vertex2)));
    return triangles;
}

/// The triangles turned about an axis through `centre`.
inline std::vector<Triangle> turned(std::vector<Triangle> triangles, const CFDGeometry::Point& centre,
                                    CFDGeometry::Vector axis, double degrees)
{
    normalizeVector(axis);
    const double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
    const auto turn = [&](const CFDGeometry::Point& p) {
        const auto r = p - centre;
        return centre + c * r + s * cross(axis, r) + (1 - c) * dot(axis, r) * axis;
    };
    for (Triangle& t : triangles)
        t = Triangle::fromCorners(turn(t.vertex0), turn(t.vertex1), turn(t.vertex2));
    return triangles;
}

} // namespace Support
