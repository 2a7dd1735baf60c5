#include "CFDGeometry/Shapes/Ray.h"

namespace CFDGeometry {
namespace {

constexpr double parallelLimit = 1e-14;

template <class Test>
std::vector<Crossing> sortedCrossings(const Segment& segment, std::span<const Triangle> surface, double tolerance,
                                      Test test)
{
    std::vector<Crossing> crossings;
    for (const Triangle& triangle : surface)
        if (const auto crossing = test(segment.start, segment.end, triangle, tolerance))
            crossings.push_back(*crossing);
    std::sort(crossings.begin(), crossings.end());
    return crossings;
}

/// Whether a crossing of the opposite sense coincides with this one, as where a line grazes an edge of the body.
bool isAmbiguous(const Crossing& crossing, std::span<const Crossing> all, double tolerance)
{
    return std::ranges::any_of(all, [&](const Crossing& other) {
        return std::abs(other.t - crossing.t) <= tolerance && other.alongNormal != crossing.alongNormal;
    });
}

} // namespace

bool rayHitsAxisRectangle(const Ray& ray, const AxisRectangle& rectangle)
{
    const int axis = rectangle.axis;
    const double gap = rectangle.min[axis] - ray.origin[axis];
    return ray.direction[axis] * gap > 0 && Box{rectangle.min, rectangle.max}.containsAcross(
                                                axis, ray.origin + ray.direction * (gap / ray.direction[axis]));
}

std::optional<Crossing> rayTriangleIntersection(const Ray& ray, const Triangle& triangle, double tolerance)
{
    const Vector edge1 = triangle.vertex1 - triangle.vertex0;
    const Vector edge2 = triangle.vertex2 - triangle.vertex0;
    const Vector normal = cross(edge1, edge2);
    const double determinant = dot(ray.direction, normal);
    if (std::abs(determinant) < parallelLimit)
        return std::nullopt;

    const Vector toCorner = triangle.vertex0 - ray.origin;
    const double t = dot(toCorner, normal) / determinant;
    const double u = dot(toCorner, cross(ray.direction, edge2)) / determinant;
    const double v = dot(toCorner, cross(edge1, ray.direction)) / determinant;
    if (t >= -tolerance && u >= -tolerance && u <= 1 + tolerance && v >= -tolerance && v <= 1 - u + tolerance)
        return Crossing{t, determinant > 0};
    return std::nullopt;
}

std::optional<Crossing> rayTriangleDistance(const Point& start, const Point& target, const Triangle& triangle,
                                            double tolerance)
{
    return rayTriangleIntersection({start, normalized(target - start)}, triangle, tolerance);
}

std::optional<Crossing> segmentTriangleIntersection(const Point& start, const Point& end, const Triangle& triangle,
                                                    double tolerance)
{
    const auto crossing = rayTriangleIntersection({start, end - start}, triangle, tolerance);
    return crossing && crossing->t <= 1 + tolerance ? crossing : std::nullopt;
}

bool Segment::containsPoint(const Point& point, double tolerance) const
{
    return dot(point - start, end - point) > 0 &&
           std::abs(1 - (distance(point, start) + distance(point, end)) / distance(start, end)) < tolerance;
}

std::optional<Segment::Passage> Segment::crossings(std::span<const Triangle> surface, double tolerance) const
{
    const auto all = sortedCrossings(*this, surface, tolerance, segmentTriangleIntersection);
    if (all.empty())
        return std::nullopt;
    const bool startsOnSurface = all.front().t < tolerance;
    const bool endsOnSurface = all.back().t > 1 - tolerance;
    if ((!startsOnSurface && isAmbiguous(all.front(), all, tolerance)) ||
        (!endsOnSurface && isAmbiguous(all.back(), all, tolerance)))
        return std::nullopt;

    Passage passage{!startsOnSurface && !all.front().alongNormal, !endsOnSurface && all.back().alongNormal};
    double previous = 0;
    for (const Crossing& crossing : all)
        if (crossing.t - previous > tolerance && crossing.t < 1 - tolerance)
            previous = passage.crossings.emplace_back(crossing.t);
    return passage;
}

SurfaceSide Segment::startStatus(std::span<const Triangle> surface, double tolerance) const
{
    const auto all = sortedCrossings(*this, surface, tolerance, rayTriangleDistance);
    if (all.empty())
        return SurfaceSide::Unknown;
    const Crossing& first = all.front();
    const bool inFront = first.t >= tolerance && (!first.alongNormal || isAmbiguous(first, all, tolerance));
    return inFront ? SurfaceSide::Front : SurfaceSide::Back;
}

} // namespace CFDGeometry
