#pragma once

#include "CFDGeometry/Shapes/Triangle.h"

#include <span>

namespace CFDGeometry {

/// Corners in order; the last joins the first. They need be neither coplanar nor distinct.
using PolygonView = std::span<const Point>;

/// Half the sum of the cross products of the fan about the first corner.
Vector polygonAreaVector(PolygonView polygon);
/// The length of the area vector: the net projected area.
double polygonArea(PolygonView polygon);
/// The mean of the corners, not the centre of area.
Point polygonCentroid(PolygonView polygon);
/// The fan about the first corner.
std::vector<Triangle> polygonTriangles(PolygonView polygon);
/// 1e20 without corners.
double polygonShortestEdge(PolygonView polygon);
double polygonLongestEdge(PolygonView polygon);

/// Drops the corners that lie within `fraction` of the longest edge from the first corner or the last one kept.
void removeCloseVertices(std::vector<Point>& polygon, double fraction);

} // namespace CFDGeometry
