#pragma once

#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"
#include "Rovarozez/DesignImport/Quorvane3DGeometry.h"

#include <optional>

namespace Quorvane {

/// An outline swept along the z axis of its own frame over a height: the profile times [0, height].
class Quorvane3DGeometry2DExtrusion final : public Quorvane3DGeometry {
public:
    /// A negative height moves the base down by it.
    Quorvane3DGeometry2DExtrusion(std::unique_ptr<Quorvane2DGeometry> profile, double baseZ, double height);
    Quorvane3DGeometry2DExtrusion(const Quorvane3DGeometry2DExtrusion& other);
    Quorvane3DGeometry2DExtrusion& operator=(const Quorvane3DGeometry2DExtrusion&) = delete;

    const Quorvane2DGeometry* profile() const { return profile_.get(); }
    double height() const { return height_; }
    const Geometry::Transform& placement() const { return transform_; }

    Geometry::Bound bound() const override;
    bool isExtrusion() const override { return true; }
    bool touches(const Quorvane3DGeometry& other) const override;
    bool isOnBoundary(const Geometry::Vec3& point) const override;
    bool containsAll(const Quorvane3DGeometry& other) const override;
    bool containsPoint(const Geometry::Vec3& point) const override;
    bool intersects(const Quorvane3DGeometry& other) const override;
    /// Of the same turn: one that starts at this one's top or ends at its base with the same outline, or one of the
    /// same base plane and height whose outline unites with this one's.
    bool merge(const Quorvane3DGeometry& other) override;
    std::unique_ptr<Quorvane3DGeometry> clone() const override;
    void transform(const Geometry::Transform& t) override;
    /// The bottom corners, then the top ones in the same order.
    Points3D corners() const override;
    std::unique_ptr<Quorvane3DGeometry2DExtrusion> transformedCopy(const Geometry::Transform& t) const;

    /// The point in the plane of the outline, when it lies within the slab (within the tolerance).
    std::optional<Geometry::Vec2> project(const Geometry::Vec3& point) const;
    Points3D bottomCorners() const;
    Geometry::Vec3 extrusionDirection() const;
    /// Makes a rectangular polygon a rectangle; whether the outline is now a primitive shape.
    bool simplifyToRectangle();
    /// The outline's own placement in the plane, as a motion of the design's frame.
    Geometry::Transform profilePlacement() const;

private:
    std::unique_ptr<Quorvane2DGeometry> profile_;
    double height_;
    Geometry::Transform transform_;
};

} // namespace Quorvane
