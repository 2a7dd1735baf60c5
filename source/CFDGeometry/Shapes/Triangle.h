#pragma once

#include "CFDGeometry/Box.h"

#include <array>
#include <vector>

namespace CFDGeometry {

/// A point on a plane and the plane's normal.
struct Plane {
    Point point;
    Vector normal;
};

/// Three corners and a normal. Nothing forces the stored normal to agree with the winding.
struct Triangle {
    Point vertex0;
    Point vertex1;
    Point vertex2;
    Vector normal;

    /// With the unit normal of its winding.
    static Triangle fromCorners(const Point& a, const Point& b, const Point& c)
    {
        return {a, b, c, normalized(cross(b - a, c - a))};
    }

    std::array<Point, 3> corners() const { return {vertex0, vertex1, vertex2}; }
    Point centroid() const { return (vertex0 + vertex1 + vertex2) / 3; }
    /// Along the winding's normal, and twice the area long.
    Vector edgeProduct() const { return cross(vertex1 - vertex0, vertex2 - vertex0); }
    /// Of the winding; zero for a degenerate triangle.
    Vector unitNormal() const { return normalized(edgeProduct()); }

    bool operator==(const Triangle&) const = default;
};

/// The triangle with that normal, its first two corners swapped when the winding is against it.
Triangle OrderedEdge(const Point& first, const Point& second, const Point& third, const Vector& normal);

double triangleArea(const Triangle& triangle);
double triangleLongestEdge(const Triangle& triangle);
/// Tests the point's projection onto the triangle's plane; the edges count as inside.
bool pointInTriangle(const Triangle& triangle, const Point& point);
Point closestPointOnTriangle(const Triangle& triangle, const Point& point);

/// The halves on either side of the longest edge's midpoint.
std::array<Triangle, 2> bisectTriangle(const Triangle& triangle);
/// 2^depth triangles of equal area.
std::vector<Triangle> subdivideTriangle(const Triangle& triangle, int depth);
/// The corners' mirror images in a plane with a unit normal. The winding is reversed in space, and the normal is zero.
Triangle mirrorTriangle(const Triangle& triangle, const Point& planePoint, const Vector& planeNormal);

/// The separating-axis test of Akenine-Möller. Touching counts as overlap.
bool triangleBoxOverlap(const Point& boxCentre, const Vector& halfSize, const Triangle& triangle);

} // namespace CFDGeometry
