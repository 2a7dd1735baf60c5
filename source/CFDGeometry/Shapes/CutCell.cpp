#include "CFDGeometry/Shapes/CutCell.h"

#include <optional>
#include <utility>

namespace CFDGeometry {
namespace {

struct BoxEdge {
    std::array<int, 2> corners;
    std::array<int, 2> faces;
};

// The order of both tables decides the order of a section's corners.
constexpr BoxEdge boxEdges[] = {{{0, 1}, {2, 4}}, {{2, 3}, {4, 3}}, {{6, 7}, {3, 5}}, {{4, 5}, {5, 2}},
                                {{0, 2}, {4, 0}}, {{4, 6}, {0, 5}}, {{5, 7}, {5, 1}}, {{1, 3}, {1, 4}},
                                {{0, 4}, {0, 2}}, {{1, 5}, {2, 1}}, {{3, 7}, {1, 3}}, {{2, 6}, {3, 0}}};
constexpr int edgesOfFace[6][4] = {{4, 11, 5, 8},  {7, 10, 6, 9}, {8, 3, 9, 0},
                                   {11, 2, 10, 1}, {4, 0, 7, 1},  {5, 3, 6, 2}};

/// Bits 0, 1 and 2 of the index select the high x, y and z. Neighbouring cells must agree on their corners to the last
/// bit, or a plane along the face between them cuts both or neither.
std::array<Point, 8> exactCorners(const Box& box)
{
    std::array<Point, 8> corners;
    for (int corner = 0; corner < 8; ++corner)
        for (int axis = 0; axis < 3; ++axis)
            corners[corner][axis] = (corner >> axis & 1 ? box.max : box.min)[axis];
    return corners;
}

/// Where the side `from`-`to` of a polygon crosses the edge `a`-`b` of a triangle, seen along `axis`.
std::optional<Point> sideCrossing(const Point& from, const Point& to, const Point& a, const Point& b, int axis)
{
    constexpr double slack = 1e-9;
    const auto isWithin = [](double t) { return t >= -slack && t <= 1 + slack; };
    // An edge in a grid plane runs along a side of the section. Their determinant is then rounding error alone, and
    // would put a crossing anywhere on the side, outside the triangle too.
    const double determinant = cross(b - a, to - from)[axis];
    if (std::abs(determinant) <= slack * distance(a, b) * distance(from, to))
        return std::nullopt;
    const double alongSide = cross(b - a, a - from)[axis] / determinant;
    const double alongEdge = cross(to - from, a - from)[axis] / determinant;
    if (isWithin(alongSide) && isWithin(alongEdge))
        return pointBetween(from, to, alongSide);
    return std::nullopt;
}

} // namespace

CutPolygon intersectTriangleWithCellBox(const Box& box, const Triangle& triangle, double relativeTolerance)
{
    const Vector margin = relativeTolerance * box.size();
    const Box widened{box.min - margin, box.max + margin};
    const std::array inside{widened.contains(triangle.vertex0), widened.contains(triangle.vertex1),
                            widened.contains(triangle.vertex2)};
    if (inside == std::array{true, true, true})
        return CutPolygon(triangle.corners());

    const Vector normal = triangle.unitNormal();
    const CutPolygon section = planeBoxPolygon(widened, {triangle.vertex0, normal});
    return section.empty() ? section : clipPolygonByTriangle(section.points, triangle, normal, inside);
}

CutPolygon planeBoxPolygon(const Box& box, const Plane& plane)
{
    const auto corners = exactCorners(box);
    std::array<double, 8> height;
    std::ranges::transform(corners, height.begin(), [&](const Point& p) { return dot(p - plane.point, plane.normal); });
    const auto isCut = [&](const BoxEdge& edge) {
        return (height[edge.corners[0]] > 0) != (height[edge.corners[1]] > 0);
    };

    const BoxEdge* first = std::ranges::find_if(boxEdges, isCut);
    std::array<bool, 6> visited{};
    const auto nextEdge = [&](const BoxEdge* current) -> const BoxEdge* {
        for (const int face : current->faces)
            if (!std::exchange(visited[face], true))
                for (const int index : edgesOfFace[face])
                    if (const BoxEdge* edge = &boxEdges[index]; edge != current && edge != first && isCut(*edge))
                        return edge;
        return std::end(boxEdges);
    };

    CutPolygon section;
    for (const BoxEdge* edge = first; edge != std::end(boxEdges); edge = nextEdge(edge)) {
        const auto [a, b] = edge->corners;
        section.addPoint(pointBetween(corners[a], corners[b], height[a] / (height[a] - height[b])));
    }
    return section;
}

CutPolygon clipPolygonByTriangle(PolygonView polygon, const Triangle& triangle, const Vector& normal,
                                 std::array<bool, 3> inside)
{
    const auto corners = triangle.corners();
    std::vector<Point> common;
    for (int i = 0; i < 3; ++i)
        if (inside[i])
            common.push_back(corners[i]);
    if (common.size() == corners.size())
        return CutPolygon(corners);

    const int axis = largestComponentAxis(normal);
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        if (pointInTriangle(triangle, polygon[i]))
            common.push_back(polygon[i]);
        for (int edge = 0; edge < 3; ++edge)
            if (const auto crossing = sideCrossing(polygon[i], polygon[(i + 1) % polygon.size()], corners[edge],
                                                   corners[(edge + 1) % 3], axis))
                common.push_back(*crossing);
    }
    CutPolygon clipped;
    clipped.setFromPoints(common, normal);
    return clipped;
}

} // namespace CFDGeometry
