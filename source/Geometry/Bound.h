#pragma once

#include "CFDGeometry/Box.h"
#include "Geometry/Transform.h"

namespace Geometry {

/// An axis-aligned box that may be empty, as it is by default. An empty one overlaps and contains nothing.
class Bound {
public:
    Bound() = default;
    explicit Bound(const Vec3& point) : box_{point, point} {}
    /// From any two opposite corners.
    Bound(const Vec3& a, const Vec3& b) : box_{componentMin(a, b), componentMax(a, b)} {}

    bool isValid() const { return box_.min.x <= box_.max.x; }
    const CFDGeometry::Box& box() const { return box_; }
    const Vec3& getLow() const { return box_.min; }
    const Vec3& getHigh() const { return box_.max; }
    Vec3 getSize() const { return isValid() ? box_.size() : Vec3{}; }
    Vec3 getCentre() const { return box_.centre(); }
    /// The centre of the bottom face.
    Vec3 getYLowCentre() const { return box_.face(1, 0).centre(); }
    /// Bits 0, 1 and 2 of the index choose the high x, y and z.
    std::array<Vec3, 8> getCorners() const;

    void unite(const Vec3& point) { box_.expand(point); }
    void unite(const Bound& other);
    /// The bound of the transformed corners.
    Bound transformedBound(const Transform& t) const;
    void transform(const Transform& t) { *this = transformedBound(t); }

    /// Boundaries count, and so does a gap or an excess of up to `tolerance`.
    bool partiallyOverlaps(const Bound& other, double tolerance = 0) const;
    bool contains(const Bound& other, double tolerance = 0) const;

    bool operator==(const Bound&) const = default;

private:
    CFDGeometry::Box box_ = CFDGeometry::Box::inverted();
};

/// The same for a rectangle.
class Bound2D {
public:
    Bound2D() = default;
    explicit Bound2D(const Vec2& point) : flat_(Vec3{point.x, point.y, 0}) {}
    Bound2D(const Vec2& a, const Vec2& b) : flat_({a.x, a.y, 0}, {b.x, b.y, 0}) {}

    bool isValid() const { return flat_.isValid(); }
    Vec2 getLow() const { return {flat_.getLow().x, flat_.getLow().y}; }
    Vec2 getHigh() const { return {flat_.getHigh().x, flat_.getHigh().y}; }
    Vec2 getCentre() const { return 0.5 * (getLow() + getHigh()); }
    /// Anticlockwise from the low one.
    std::array<Vec2, 4> getCorners() const;

    void unite(const Vec2& point) { unite(Bound2D(point)); }
    void unite(const Bound2D& other) { flat_.unite(other.flat_); }
    bool contains(const Vec2& point) const { return contains(Bound2D(point)); }
    bool contains(const Bound2D& other) const { return flat_.contains(other.flat_); }
    bool overlaps(const Bound2D& other) const { return flat_.partiallyOverlaps(other.flat_); }

private:
    Bound flat_;
};

} // namespace Geometry
