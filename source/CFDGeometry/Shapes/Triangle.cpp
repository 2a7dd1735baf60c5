#include "CFDGeometry/Shapes/Triangle.h"

namespace CFDGeometry {
namespace {

void subdivideInto(const Triangle& triangle, int depth, std::vector<Triangle>& pieces)
{
    if (depth <= 0)
        return pieces.push_back(triangle);
    const auto [first, second] = bisectTriangle(triangle);
    subdivideInto(second, depth - 1, pieces);
    subdivideInto(first, depth - 1, pieces);
}

} // namespace

Triangle OrderedEdge(const Point& first, const Point& second, const Point& third, const Vector& normal)
{
    Triangle triangle{first, second, third, normal};
    if (!(dot(triangle.edgeProduct(), normal) >= 0))
        std::swap(triangle.vertex0, triangle.vertex1);
    return triangle;
}

double triangleArea(const Triangle& triangle)
{
    return 0.5 * vectorLength(triangle.edgeProduct());
}

double triangleLongestEdge(const Triangle& triangle)
{
    const auto [a, b, c] = triangle.corners();
    return std::max({distance(a, b), distance(b, c), distance(c, a)});
}

bool pointInTriangle(const Triangle& triangle, const Point& point)
{
    const auto [a, b, c] = triangle.corners();
    const Vector normal = triangle.edgeProduct();
    const auto isLeftOf = [&](const Point& from, const Point& to) {
        return dot(normal, cross(to - from, point - from)) >= 0;
    };
    return isLeftOf(a, b) && isLeftOf(b, c) && isLeftOf(c, a);
}

// Finds the Voronoi region of the triangle that holds the point: a corner's, an edge's or the face's.
Point closestPointOnTriangle(const Triangle& triangle, const Point& point)
{
    const auto [a, b, c] = triangle.corners();
    const Vector ab = b - a;
    const Vector ac = c - a;

    const double d1 = dot(ab, point - a), d2 = dot(ac, point - a);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const double d3 = dot(ab, point - b), d4 = dot(ac, point - b);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const double weightC = d1 * d4 - d3 * d2;
    if (weightC <= 0 && d1 >= 0 && d3 <= 0)
        return pointBetween(a, b, d1 / (d1 - d3));
    const double d5 = dot(ab, point - c), d6 = dot(ac, point - c);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double weightB = d5 * d2 - d1 * d6;
    if (weightB <= 0 && d2 >= 0 && d6 <= 0)
        return pointBetween(a, c, d2 / (d2 - d6));
    const double weightA = d3 * d6 - d5 * d4;
    if (weightA <= 0 && d4 >= d3 && d5 >= d6)
        return pointBetween(b, c, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    return a + (weightB * ab + weightC * ac) / (weightA + weightB + weightC);
}

std::array<Triangle, 2> bisectTriangle(const Triangle& triangle)
{
    const auto corners = triangle.corners();
    const auto squaredLength = [&](int edge) {
        const Vector along = corners[(edge + 1) % 3] - corners[edge];
        return dot(along, along);
    };
    const int longest = std::max({0, 1, 2}, [&](int a, int b) { return squaredLength(a) < squaredLength(b); });
    const Point& start = corners[longest];
    const Point& end = corners[(longest + 1) % 3];
    const Point& opposite = corners[(longest + 2) % 3];
    const Point middle = 0.5 * (start + end);
    return {Triangle{opposite, start, middle, triangle.normal}, Triangle{opposite, middle, end, triangle.normal}};
}

std::vector<Triangle> subdivideTriangle(const Triangle& triangle, int depth)
{
    std::vector<Triangle> pieces;
    subdivideInto(triangle, depth, pieces);
    return pieces;
}

Triangle mirrorTriangle(const Triangle& triangle, const Point& planePoint, const Vector& planeNormal)
{
    const auto mirrored = [&](const Point& corner) { return mirrorPoint(corner, planePoint, planeNormal); };
    return {mirrored(triangle.vertex0), mirrored(triangle.vertex1), mirrored(triangle.vertex2), {}};
}

bool triangleBoxOverlap(const Point& boxCentre, const Vector& halfSize, const Triangle& triangle)
{
    const Point a = triangle.vertex0 - boxCentre, b = triangle.vertex1 - boxCentre, c = triangle.vertex2 - boxCentre;
    const auto separates = [&](const Vector& axis) {
        const double radius =
            halfSize.x * std::abs(axis.x) + halfSize.y * std::abs(axis.y) + halfSize.z * std::abs(axis.z);
        const auto [low, high] = std::minmax({dot(axis, a), dot(axis, b), dot(axis, c)});
        return low > radius || high < -radius;
    };

    for (const Vector& boxAxis : {Vector{1, 0, 0}, Vector{0, 1, 0}, Vector{0, 0, 1}})
        if (separates(boxAxis) || separates(cross(b - a, boxAxis)) || separates(cross(c - b, boxAxis)) ||
            separates(cross(a - c, boxAxis)))
            return false;
    return !separates(cross(b - a, c - b));
}

} // namespace CFDGeometry
