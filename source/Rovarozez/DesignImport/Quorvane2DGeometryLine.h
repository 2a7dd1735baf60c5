#pragma once

#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"

#include <optional>

namespace Quorvane {

/// A straight segment: an edge of an outline.
class Quorvane2DGeometryLine final : public Quorvane2DGeometry {
public:
    Quorvane2DGeometryLine(const Geometry::Vec2& start, const Geometry::Vec2& end) : start_(start), end_(end) {}

    const Geometry::Vec2& start() const { return start_; }
    const Geometry::Vec2& end() const { return end_; }

    Points2D points() const override { return {start_, end_}; }
    bool isVertexBased() const override { return true; }
    bool isPrimitiveShape() const override { return false; }
    std::unique_ptr<Quorvane2DGeometryPolygon> toPolygon() const override;
    std::unique_ptr<Quorvane2DGeometryRectangle> toRectangle() const override;
    std::unique_ptr<Quorvane2DGeometry> clone() const override;
    double turningAngle() const override { return 0; }
    void transform(const Geometry::Transform2D& t) override;

    /// On the segment, within the tolerance.
    bool containsPoint(const Geometry::Vec2& point) const;
    /// Where the infinite line through `other` meets this segment. A line that starts on this one's line meets none.
    std::optional<Geometry::Vec2> intersection(const Quorvane2DGeometryLine& other) const;
    /// Two pieces when the point lies on the segment beyond its start; a point at the end leaves a piece of no length.
    std::vector<Quorvane2DGeometryLine> splitAt(const Geometry::Vec2& point) const;
    std::vector<Quorvane2DGeometryLine> splitAtAll(const Points2D& points) const;
    /// At the crossing with `other`, or where a parallel `other` ends on this segment.
    std::vector<Quorvane2DGeometryLine> splitBy(const Quorvane2DGeometryLine& other) const;
    bool hasSameDirection(const Quorvane2DGeometryLine& other) const;
    bool hasOppositeDirection(const Quorvane2DGeometryLine& other) const;

private:
    Geometry::Vec2 direction() const;

    Geometry::Vec2 start_;
    Geometry::Vec2 end_;
};

} // namespace Quorvane
