#pragma once

#include "CFDGeometry/Vector.h"

#include <span>
#include <vector>

namespace CFDGeometry {

/// The part of a polygon on or in front of a plane, in the same vertex order (Sutherland-Hodgman).
std::vector<Point> clipPolygon(std::span<const Point> polygon, const Point& planePoint, const Vector& planeNormal);

} // namespace CFDGeometry
