#pragma once

#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"

namespace Quorvane {

/// The outline of a solder ball: a circle inscribed in the square [0, size]² of its own frame.
class Quorvane2DGeometryCircle final : public Quorvane2DGeometry {
public:
    /// `origin` is the low corner of the bounding square; `size` the diameter.
    Quorvane2DGeometryCircle(const Geometry::Vec2& origin, double size, const Geometry::Transform2D& transform = {});

    double size() const { return size_; }

    /// The corners of the bounding square.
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
    double size_;
    Geometry::Transform2D placement_;
};

} // namespace Quorvane
