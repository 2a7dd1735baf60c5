#pragma once

#include "CFDGeometry/Shapes/Triangle.h"

#include <vector>

namespace CFDGeometry {

/// The surface of a body, with outward windings. Its measures follow from the divergence theorem, so they are exact and
/// need no test of which side a point is on.
class ClosedSurface {
public:
    explicit ClosedSurface(std::vector<Triangle> triangles);

    const std::vector<Triangle>& triangles() const { return triangles_; }
    const Box& bounds() const { return bounds_; }
    /// Negative when the windings face inwards.
    double volume() const;
    /// The triangles that may meet the box, ascending.
    std::vector<int> trianglesNear(const Box& box) const { return inColumn(box, 0, box.max.x); }
    /// The area of the body within the low side of the box along an axis.
    double sectionArea(const Box& box, int axis) const;
    bool contains(const Point& point) const;

    /// The part of a triangle inside a box.
    static std::vector<Point> clipped(const Triangle& triangle, const Box& box);

private:
    /// Those that may meet the box when its high side along the axis is moved to `end`.
    std::vector<int> inColumn(Box box, int axis, double end) const;
    template <class Visit>
    void forEachBin(const Box& box, int axis, Visit visit) const;

    std::vector<Triangle> triangles_;
    std::vector<Box> triangleBounds_;
    Box bounds_ = Box::inverted();
    int binsAcross_;
    std::array<std::vector<std::vector<int>>, 3> bins_; ///< by axis: the triangles over each square across it
};

} // namespace CFDGeometry
