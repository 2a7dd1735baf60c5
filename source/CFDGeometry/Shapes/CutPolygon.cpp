#include "CFDGeometry/Shapes/CutPolygon.h"

#include "CFDGeometry/PolygonClip.h"
#include "CFDGeometry/Shapes/Ray.h"

#include <map>

namespace CFDGeometry {
namespace {

/// Grows from 0 to 4 as (u, v) turns clockwise from the v axis. Unlike a cosine it resolves small turns everywhere.
double clockwiseKey(double u, double v)
{
    const double share = u / (std::abs(u) + std::abs(v) + 1e-23);
    return v <= 0 ? 2 - share : share > 0 ? share : share + 4;
}

} // namespace

CutPolygon::CutPolygon(PolygonView corners)
    : points(corners.begin(), corners.end()), pointData(corners.size()), pointMarks(corners.size())
{
}

void CutPolygon::addPoint(const Point& point, double data, bool mark)
{
    points.push_back(point);
    pointData.push_back(data);
    pointMarks.push_back(mark);
}

void CutPolygon::setFromPoints(PolygonView corners, const Vector& normal)
{
    if (corners.empty())
        return;
    // With the tangents swapped, clockwise in (u, v) is anticlockwise about the axis.
    const int axis = largestComponentAxis(normal);
    const double sense = normal[axis] > 0 ? 1 : -1;
    const Point centre = polygonCentroid(corners);
    std::map<double, Point> byAngle;
    double radius = 0;
    for (const Point& corner : corners) {
        const double u = (corner - centre)[secondTangent(axis)];
        const double v = (corner - centre)[firstTangent(axis)];
        radius = std::max(radius, std::hypot(u, v));
        byAngle.emplace(sense * clockwiseKey(u, v), corner);
    }

    *this = {};
    for (const auto& [key, corner] : byAngle)
        if (empty() || distance(corner, points.back()) > radius * 1e-10)
            addPoint(corner);
}

/// Each corner left carries its own distance from the plane, and is marked, since all of them lie on its kept side.
/// The old lists are not merely cut to the new length: a crossing point inserted before a kept corner would shift the
/// corners along, and each would carry the distance and the mark of another.
void CutPolygon::clipByPlane(const Plane& plane)
{
    points = clipPolygon(points, plane.point, plane.normal);
    pointMarks.assign(points.size(), true);
    pointData.resize(points.size());
    std::ranges::transform(points, pointData.begin(),
                           [&](const Point& p) { return dot(p - plane.point, plane.normal); });
}

CutPolygon CutPolygon::cutBySurface(std::span<const Triangle> surface, const Point& referencePoint,
                                    double tolerance) const
{
    const std::size_t count = points.size();
    std::vector<std::optional<bool>> inFront(count);
    std::vector<std::vector<double>> crossings(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t next = (i + 1) % count;
        if (auto passage = Segment{points[i], points[next]}.crossings(surface, tolerance)) {
            inFront[i] = passage->startInFront;
            inFront[next] = passage->endInFront;
            crossings[i] = std::move(passage->crossings);
        }
    }

    CutPolygon cut;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t next = (i + 1) % count;
        if (!inFront[i])
            inFront[i] = Segment{points[i], referencePoint}.startStatus(
                             surface, tolerance * distance(points[i], referencePoint)) == SurfaceSide::Front;
        cut.addPoint(points[i], pointData[i], *inFront[i]);
        for (const double t : crossings[i])
            cut.addPoint(pointBetween(points[i], points[next], t), std::lerp(pointData[i], pointData[next], t));
    }
    return cut;
}

CutPolygon CutPolygon::backSidePart(std::span<const Triangle> surface, const Point& referencePoint,
                                    double tolerance) const
{
    const CutPolygon cut = cutBySurface(surface, referencePoint, tolerance);
    CutPolygon covered;
    for (std::size_t i = 0; i < cut.points.size(); ++i)
        if (!cut.pointMarks[i])
            covered.addPoint(cut.points[i]);
    return covered;
}

std::vector<CutPolygon> CutPolygon::frontSidePieces() const
{
    const std::size_t count = points.size();
    std::vector<CutPolygon> pieces;
    const auto take = [&](std::size_t i) {
        pieces.back().addPoint(points[i % count], pointData[i % count], pointMarks[i % count]);
    };

    for (std::size_t start = 0; start < count; ++start) {
        if (pointMarks[start] || !pointMarks[(start + 1) % count])
            continue;
        pieces.emplace_back();
        take(start);
        std::size_t i = start;
        do
            take(++i);
        while (pointMarks[i % count]);
    }
    if (pieces.empty() && count > 0 && pointMarks[0])
        pieces.push_back(*this);
    return pieces;
}

CutPolygon mirrorPoints(PolygonView points, const Point& planePoint, const Vector& planeNormal)
{
    CutPolygon mirrored;
    for (const Point& point : points)
        mirrored.addPoint(mirrorPoint(point, planePoint, planeNormal));
    return mirrored;
}

} // namespace CFDGeometry
