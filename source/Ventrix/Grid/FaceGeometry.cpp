#include "Ventrix/Grid/FaceGeometry.h"

#include "CFDGeometry/PolygonClip.h"

namespace Ventrix {

using CFDGeometry::Point;
using CFDGeometry::Vector;

namespace {

using Polygon = std::vector<Point>;

/// Ties go to the earlier axis.
int dominantAxis(const Vector& normal)
{
    const int axis = std::abs(normal.y) > std::abs(normal.x) ? 1 : 0;
    return std::abs(normal.z) > std::abs(normal[axis]) ? 2 : axis;
}

Point middle(const Point& a, const Point& b)
{
    return 0.5 * (a + b);
}

/// Four strips across a long quadrilateral, else four quarters.
std::vector<Polygon> splitQuadrilateral(const Point& a, const Point& b, const Point& c, const Point& d,
                                        const Point& centre)
{
    constexpr double longAspect = 4;
    const double aspect = distance(b, c) / distance(a, b);
    if (aspect > longAspect) {
        const auto p = [&](int quarters) { return pointBetween(b, c, quarters / 4.0); };
        const auto q = [&](int quarters) { return pointBetween(a, d, quarters / 4.0); };
        return {{a, b, p(1), q(1)}, {p(1), p(2), q(2), q(1)}, {p(2), p(3), q(3), q(2)}, {p(3), c, d, q(3)}};
    }
    if (1 / aspect > longAspect) {
        const auto p = [&](int quarters) { return pointBetween(a, b, quarters / 4.0); };
        const auto r = [&](int quarters) { return pointBetween(d, c, quarters / 4.0); };
        return {{a, p(1), r(1), d}, {p(1), p(2), r(2), r(1)}, {p(2), p(3), r(3), r(2)}, {p(3), b, c, r(3)}};
    }
    const Point ab = middle(a, b), bc = middle(b, c), cd = middle(c, d), da = middle(d, a);
    return {{a, ab, centre, da}, {ab, b, bc, centre}, {centre, bc, c, cd}, {da, centre, cd, d}};
}

std::vector<Polygon> splitTriangle(const Point& a, const Point& b, const Point& c)
{
    const Point ab = middle(a, b), bc = middle(b, c), ac = middle(a, c);
    return {{a, ab, ac}, {ab, b, bc}, {ab, bc, ac}, {ac, bc, c}};
}

std::vector<Polygon> splitPolygon(const Polygon& v, const Point& centre)
{
    if (v.size() == 3)
        return splitTriangle(v[0], v[1], v[2]);
    if (v.size() == 4 && v[0] != v[1] && v[1] != v[2] && v[2] != v[3] && v[3] != v[0])
        return splitQuadrilateral(v[0], v[1], v[2], v[3], centre);
    std::vector<Polygon> fan;
    for (std::size_t i = 0; i < v.size(); ++i)
        fan.push_back({centre, v[i], v[(i + 1) % v.size()]});
    return fan;
}

} // namespace

void FaceGeometry::clear()
{
    children.clear();
    vertices.clear();
}

Point FaceGeometry::vertexCentroid() const
{
    return CFDGeometry::polygonCentroid(vertices);
}

double FaceGeometry::area() const
{
    const Point centre = vertexCentroid();
    double twiceArea = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        twiceArea += vectorLength(cross(vertices[i] - centre, vertices[(i + 1) % vertices.size()] - centre));
    return twiceArea / 2;
}

double FaceGeometry::centroidToFirstVertexDistance() const
{
    return vertices.size() < 2 ? 0 : distance(vertexCentroid(), vertices.front());
}

bool FaceGeometry::containsPoint(const Point& point) const
{
    const int u = CFDGeometry::firstTangent(dominantAxis(normal));
    const int w = CFDGeometry::secondTangent(dominantAxis(normal));
    // Counts the edges that a ray towards +u crosses.
    bool inside = false;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Point& a = vertices[i];
        const Point& b = vertices[(i + 1) % vertices.size()];
        if ((a[w] <= point[w]) != (b[w] <= point[w]) &&
            point[u] < a[u] + (point[w] - a[w]) / (b[w] - a[w]) * (b[u] - a[u]))
            inside = !inside;
    }
    return inside;
}

bool FaceGeometry::rayPlaneIntersection(const Point& origin, const Vector& direction) const
{
    const double approach = std::abs(dot(direction, normal));
    if (!(approach > 0) || vertices.empty())
        return false;
    // Both the height and the approach carry the normal's length once, so the point lies on the plane whatever that
    // length is; scaling the height by it again would miss the plane unless the normal is a unit vector.
    const double height = std::abs(dot(origin - vertices.front(), normal));
    return containsPoint(origin + height / approach * direction);
}

void FaceGeometry::subdivide(int maxDepth)
{
    if (depth >= maxDepth || vertices.size() < 3)
        return;
    children.clear();
    for (Polygon& patch : splitPolygon(vertices, vertexCentroid())) {
        children.push_back({.normal = normal, .vertices = std::move(patch), .depth = depth + 1});
        children.back().subdivide(maxDepth);
    }
}

void FaceGeometry::collectLeaves(std::vector<const FaceGeometry*>& leaves) const
{
    if (children.empty())
        leaves.push_back(this);
    for (const FaceGeometry& child : children)
        child.collectLeaves(leaves);
}

FaceGeometry FaceGeometry::clipByPlane(const Point& planePoint, const Vector& planeNormal) const
{
    return {.normal = normal, .vertices = CFDGeometry::clipPolygon(vertices, planePoint, planeNormal)};
}

} // namespace Ventrix
