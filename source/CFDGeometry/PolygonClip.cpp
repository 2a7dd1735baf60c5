#include "CFDGeometry/PolygonClip.h"

namespace CFDGeometry {

std::vector<Point> clipPolygon(std::span<const Point> polygon, const Point& planePoint, const Vector& planeNormal)
{
    std::vector<Point> clipped;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        const double heightA = dot(a - planePoint, planeNormal);
        const double heightB = dot(b - planePoint, planeNormal);
        if (heightA >= 0)
            clipped.push_back(a);
        // A corner on the plane is its own crossing: taking a crossing beside it as well would repeat that corner.
        if ((heightA > 0 && heightB < 0) || (heightA < 0 && heightB > 0))
            clipped.push_back(pointBetween(a, b, heightA / (heightA - heightB)));
    }
    return clipped;
}

} // namespace CFDGeometry
