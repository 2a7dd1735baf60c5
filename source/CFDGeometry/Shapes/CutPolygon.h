#pragma once

#include "CFDGeometry/Shapes/Polygon.h"

#include <cstdint>

namespace CFDGeometry {

/// A polygon that carries a value and a mark on each corner through the cuts made to it.
struct CutPolygon {
    std::vector<Point> points;
    std::vector<double> pointData;
    std::vector<bool> pointMarks;
    std::int64_t id = -1; ///< the caller's tag, usually a cell
    bool marked = false;

    CutPolygon() = default;
    explicit CutPolygon(PolygonView corners);

    bool empty() const { return points.empty(); }
    void addPoint(const Point& point, double data = 0, bool mark = false);
    void setFromTriangle(const Triangle& triangle) { *this = CutPolygon(triangle.corners()); }
    /// Orders the corners of a convex polygon anticlockwise about `normal`, and drops near-duplicates. No corners
    /// leave the polygon as it is.
    void setFromPoints(PolygonView corners, const Vector& normal);

    /// Keeps the part on the side that the plane's normal points to. The data become the distances from the plane.
    /// The grid and radiation code clip plain corner lists with `clipPolygon`, so no solve calls this; it is the same
    /// clip for a polygon that carries data.
    void clipByPlane(const Plane& plane);

    // The surface is closed, with outward windings; `referencePoint` gives corners a direction in which to look for it.

    /// The polygon with the surface's crossings inserted, and the corners outside the body marked.
    CutPolygon cutBySurface(std::span<const Triangle> surface, const Point& referencePoint, double tolerance) const;
    /// The part that the body covers.
    CutPolygon backSidePart(std::span<const Triangle> surface, const Point& referencePoint, double tolerance) const;
    /// Of a result of `cutBySurface`: the uncovered parts, one for each run of marked corners.
    std::vector<CutPolygon> frontSidePieces() const;
};

/// The mirror images, in the same order, in a plane with a unit normal. The radiation geometry mirrors whole
/// triangles (`mirrorTriangle`), so no solve calls this; it is the same mirror for a polygon's corners.
CutPolygon mirrorPoints(PolygonView points, const Point& planePoint, const Vector& planeNormal);

} // namespace CFDGeometry
