#pragma once

#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"

namespace Quorvane {

/// The rectangle [0, width] x [0, height] of its own frame, placed in the plane.
class Quorvane2DGeometryRectangle final : public Quorvane2DGeometry {
public:
    /// A negative size moves the origin back by it, so that the sizes are never negative.
    Quorvane2DGeometryRectangle(Geometry::Vec2 origin, Geometry::Vec2 size,
                                const Geometry::Transform2D& transform = {});

    const Geometry::Vec2& size() const { return size_; }

    /// (0,0), (0,h), (w,h), (w,0) of its frame.
    Points2D points() const override;
    bool isVertexBased() const override { return false; }
    bool isPrimitiveShape() const override { return true; }
    std::unique_ptr<Quorvane2DGeometryPolygon> toPolygon() const override;
    std::unique_ptr<Quorvane2DGeometryRectangle> toRectangle() const override;
    std::unique_ptr<Quorvane2DGeometry> clone() const override;
    double turningAngle() const override { return 2 * Geometry::Transform2D::pi; }
    void transform(const Geometry::Transform2D& t) override;
    Geometry::Transform2D placement() const override { return placement_; }

private:
    Geometry::Vec2 size_;
    Geometry::Transform2D placement_;
};

} // namespace Quorvane
