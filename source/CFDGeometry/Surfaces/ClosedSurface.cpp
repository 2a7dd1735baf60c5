#include "CFDGeometry/Surfaces/ClosedSurface.h"

#include "CFDGeometry/PolygonClip.h"
#include "CFDGeometry/Shapes/Polygon.h"

#include <cmath>

namespace CFDGeometry {

template <class Visit>
void ClosedSurface::forEachBin(const Box& box, int axis, Visit visit) const
{
    const auto binOf = [&](const Point& point, int along) {
        const double share = (point[along] - bounds_.min[along]) / (bounds_.width(along) + 1e-23);
        return static_cast<int>(std::clamp(share * binsAcross_, 0.0, binsAcross_ - 1.0));
    };
    const int u = firstTangent(axis), v = secondTangent(axis);
    for (int i = binOf(box.min, u); i <= binOf(box.max, u); ++i)
        for (int j = binOf(box.min, v); j <= binOf(box.max, v); ++j)
            visit(i * binsAcross_ + j);
}

ClosedSurface::ClosedSurface(std::vector<Triangle> triangles)
    : triangles_(std::move(triangles)),
      binsAcross_(std::min(1 + static_cast<int>(std::sqrt(triangles_.size() / 4)), 64))
{
    for (const Triangle& triangle : triangles_) {
        Box& box = triangleBounds_.emplace_back(Box::inverted());
        for (const Point& corner : triangle.corners()) {
            box.expand(corner);
            bounds_.expand(corner);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        bins_[axis].resize(binsAcross_ * binsAcross_);
        for (int i = 0; i < std::ssize(triangles_); ++i)
            forEachBin(triangleBounds_[i], axis, [&](int bin) { bins_[axis][bin].push_back(i); });
    }
}

double ClosedSurface::volume() const
{
    double sum = 0;
    for (const Triangle& triangle : triangles_)
        sum += dot(triangle.vertex0 - bounds_.min, triangle.edgeProduct()) / 6;
    return sum;
}

std::vector<int> ClosedSurface::inColumn(Box box, int axis, double end) const
{
    box.max[axis] = end;
    std::vector<int> found;
    forEachBin(box, axis, [&](int bin) {
        for (const int i : bins_[axis][bin])
            if (triangleBounds_[i].overlaps(box))
                found.push_back(i);
    });
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<Point> ClosedSurface::clipped(const Triangle& triangle, const Box& box)
{
    std::vector<Point> polygon{triangle.vertex0, triangle.vertex1, triangle.vertex2};
    for (int axis = 0; axis < 3 && !polygon.empty(); ++axis) {
        Vector inwards;
        inwards[axis] = 1;
        polygon = clipPolygon(clipPolygon(polygon, box.min, inwards), box.max, -inwards);
    }
    return polygon;
}

/// Above a point of the body its surface faces up once more often than down.
double ClosedSurface::sectionArea(const Box& box, int axis) const
{
    Box column = box;
    column.max[axis] = bounds_.max[axis] + bounds_.width(axis);
    double area = 0;
    for (const int i : inColumn(box, axis, column.max[axis]))
        area += polygonAreaVector(clipped(triangles_[i], column))[axis];
    return std::clamp(area, 0.0, box.crossSection(axis));
}

bool ClosedSurface::contains(const Point& point) const
{
    // The body's section over a small square about the point, from just below it and from just above it along the
    // column. A point on the surface counts as inside, as on the other shapes, whatever the rounding: on a face it
    // fills half the square from one side or the other, and a point outside by more than a millionth of the square
    // less.
    const double half = 0.5e-7 * vectorLength(bounds_.size()), nudge = 1e-6 * half;
    constexpr double onFace = 0.5 - 1e-6;
    const auto fills = [&](double from) {
        const Box probe{{from, point.y - half, point.z - half}, {from, point.y + half, point.z + half}};
        return sectionArea(probe, 0) > onFace * probe.crossSection(0);
    };
    return bounds_.contains(point) && (fills(point.x + nudge) || fills(point.x - nudge));
}

} // namespace CFDGeometry
