#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryLine.h"
#include "Rovarozez/DesignImport/QuorvaneTolerance.h"

namespace Quorvane {

using Geometry::Vec2;

namespace {

/// Each edge, the closing one last.
std::vector<Quorvane2DGeometryLine> closedEdges(const Points2D& points)
{
    std::vector<Quorvane2DGeometryLine> edges;
    for (std::size_t i = 1; i < points.size(); ++i)
        edges.emplace_back(points[i - 1], points[i]);
    if (points.size() > 1)
        edges.emplace_back(points.back(), points.front());
    return edges;
}

} // namespace

bool Quorvane2DGeometry::containsAnyPointOf(const Quorvane2DGeometry& other) const
{
    for (const Vec2& point : other.points())
        if (containsPoint(point, true))
            return true;
    return false;
}

bool Quorvane2DGeometry::unite(const Quorvane2DGeometry&)
{
    return false;
}

bool Quorvane2DGeometry::isOnBoundary(const Vec2& point) const
{
    const Points2D corners = points();
    if (corners.size() == 1)
        return corners.front() == point;
    for (const Quorvane2DGeometryLine& edge : closedEdges(corners))
        if (edge.containsPoint(point))
            return true;
    return false;
}

bool Quorvane2DGeometry::containsPoint(const Vec2& point, bool includeBoundary) const
{
    if (isOnBoundary(point))
        return includeBoundary;
    const Points2D corners = points();
    bool inside = false;
    for (std::size_t i = 0; i < corners.size(); ++i) { // crossings of a ray towards +x, half-open in y
        const Vec2& a = corners[i];
        const Vec2& b = corners[(i + 1) % corners.size()];
        if ((point.y >= a.y && point.y < b.y) || (point.y >= b.y && point.y < a.y)) {
            const double x = a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y);
            if (nearlyEqual(x, point.x))
                return true;
            if (point.x < x)
                inside = !inside;
        }
    }
    return inside;
}

bool Quorvane2DGeometry::samePoints(const Quorvane2DGeometry& other) const
{
    const Points2D mine = points(), theirs = other.points();
    if (mine.size() != theirs.size())
        return false;
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (!nearlyEqual(mine[i], theirs[i]))
            return false;
    return true;
}

bool Quorvane2DGeometry::edgesCross(const Quorvane2DGeometry& other) const
{
    const Points2D mine = points(), theirs = other.points();
    if (mine.empty() || theirs.empty())
        return false;
    if (theirs.size() == 1)
        return isOnBoundary(theirs.front());
    const std::vector<Quorvane2DGeometryLine> theirEdges = closedEdges(theirs);
    for (const Quorvane2DGeometryLine& edge : closedEdges(mine))
        for (const Quorvane2DGeometryLine& line : theirEdges)
            if (line.intersection(edge))
                return true;
    return false;
}

} // namespace Quorvane
