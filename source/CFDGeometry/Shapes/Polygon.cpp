#include "CFDGeometry/Shapes/Polygon.h"

#include <numeric>

namespace CFDGeometry {
namespace {

double edgeLength(PolygonView polygon, std::size_t edge)
{
    return distance(polygon[edge], polygon[(edge + 1) % polygon.size()]);
}

} // namespace

Vector polygonAreaVector(PolygonView polygon)
{
    Vector twice;
    for (std::size_t i = 2; i < polygon.size(); ++i)
        twice += cross(polygon[i - 1] - polygon[0], polygon[i] - polygon[0]);
    return 0.5 * twice;
}

double polygonArea(PolygonView polygon)
{
    return vectorLength(polygonAreaVector(polygon));
}

Point polygonCentroid(PolygonView polygon)
{
    if (polygon.empty())
        return {};
    return std::accumulate(polygon.begin(), polygon.end(), Point{}) / static_cast<double>(polygon.size());
}

std::vector<Triangle> polygonTriangles(PolygonView polygon)
{
    std::vector<Triangle> fan;
    for (std::size_t i = 2; i < polygon.size(); ++i)
        fan.push_back(Triangle::fromCorners(polygon[0], polygon[i - 1], polygon[i]));
    return fan;
}

double polygonShortestEdge(PolygonView polygon)
{
    double shortest = 1e20;
    for (std::size_t edge = 0; edge < polygon.size(); ++edge)
        shortest = std::min(shortest, edgeLength(polygon, edge));
    return shortest;
}

double polygonLongestEdge(PolygonView polygon)
{
    double longest = 0;
    for (std::size_t edge = 0; edge < polygon.size(); ++edge)
        longest = std::max(longest, edgeLength(polygon, edge));
    return longest;
}

void removeCloseVertices(std::vector<Point>& polygon, double fraction)
{
    const double limit = fraction * polygonLongestEdge(polygon);
    std::vector<Point> kept;
    for (const Point& corner : polygon)
        if (kept.empty() || (distance(corner, kept.back()) > limit && distance(corner, kept.front()) > limit))
            kept.push_back(corner);
    polygon = std::move(kept);
}

} // namespace CFDGeometry
