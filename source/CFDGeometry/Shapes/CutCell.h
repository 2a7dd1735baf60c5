#pragma once

#include "CFDGeometry/Shapes/CutPolygon.h"

// Where triangles and planes meet the box of a cell. An empty polygon means that they do not.

namespace CFDGeometry {

/// The part of the triangle inside the box, which is first widened by `relativeTolerance` of its size.
CutPolygon intersectTriangleWithCellBox(const Box& box, const Triangle& triangle, double relativeTolerance);

/// The section of a box by a plane. A corner on the plane counts as behind it, so a plane along the face between two
/// boxes cuts only the one that its normal points into.
CutPolygon planeBoxPolygon(const Box& box, const Plane& plane);

/// The part of a convex polygon inside a triangle of the same plane, anticlockwise about `normal`. `inside` tells which
/// of the triangle's corners lie in the polygon.
CutPolygon clipPolygonByTriangle(PolygonView polygon, const Triangle& triangle, const Vector& normal,
                                 std::array<bool, 3> inside);

} // namespace CFDGeometry
