#pragma once

#include "Geometry/Transform.h"

#include <memory>
#include <vector>

namespace Quorvane {

class Quorvane2DGeometryPolygon;
class Quorvane2DGeometryRectangle;

using Points2D = std::vector<Geometry::Vec2>;

/// A flat outline of a design part, in the plane of its extrusion. The point questions see every shape through its
/// `points`: a circle and a rectangle through their corners.
class Quorvane2DGeometry {
public:
    virtual ~Quorvane2DGeometry() = default;

    virtual Points2D points() const = 0;
    virtual bool isVertexBased() const = 0;
    /// A circle, a rectangle, or a polygon that is one.
    virtual bool isPrimitiveShape() const = 0;
    /// Null where the form does not exist.
    virtual std::unique_ptr<Quorvane2DGeometryPolygon> toPolygon() const = 0;
    virtual std::unique_ptr<Quorvane2DGeometryRectangle> toRectangle() const = 0;
    /// Whether one of the other's points lies in or on this shape.
    virtual bool containsAnyPointOf(const Quorvane2DGeometry& other) const;
    /// Whether this shape now covers the other as well. Only a polygon unites.
    virtual bool unite(const Quorvane2DGeometry& other);
    virtual std::unique_ptr<Quorvane2DGeometry> clone() const = 0;
    /// Radians: 2 pi for a closed convex turn.
    virtual double turningAngle() const = 0;
    virtual void transform(const Geometry::Transform2D& t) = 0;
    virtual Geometry::Transform2D placement() const { return {}; }

    /// Within 1e-6 of an edge; a single point only when equal.
    bool isOnBoundary(const Geometry::Vec2& point) const;
    bool containsPoint(const Geometry::Vec2& point, bool includeBoundary) const;
    bool samePoints(const Quorvane2DGeometry& other) const;
    /// Whether the other's edges meet the lines through this shape's edges within those edges' own extent.
    bool edgesCross(const Quorvane2DGeometry& other) const;

protected:
    Quorvane2DGeometry() = default;
    Quorvane2DGeometry(const Quorvane2DGeometry&) = default;
    Quorvane2DGeometry& operator=(const Quorvane2DGeometry&) = default;
};

} // namespace Quorvane
