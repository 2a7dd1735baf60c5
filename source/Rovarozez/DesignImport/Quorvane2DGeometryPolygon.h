#pragma once

#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"

#include <utility>

namespace Quorvane {

class Quorvane2DGeometryLine;

/// A closed outline given by its corners in the plane; the last edge returns to the first corner.
class Quorvane2DGeometryPolygon final : public Quorvane2DGeometry {
public:
    explicit Quorvane2DGeometryPolygon(Points2D vertices) : vertices_(std::move(vertices)) {}

    const Points2D& vertices() const { return vertices_; }

    Points2D points() const override { return vertices_; }
    bool isVertexBased() const override { return true; }
    bool isPrimitiveShape() const override { return isRectangle(); }
    std::unique_ptr<Quorvane2DGeometryPolygon> toPolygon() const override;
    /// Sized along its first edge and along the edge from its first corner to its last.
    std::unique_ptr<Quorvane2DGeometryRectangle> toRectangle() const override;
    bool unite(const Quorvane2DGeometry& other) override;
    std::unique_ptr<Quorvane2DGeometry> clone() const override;
    double turningAngle() const override;
    void transform(const Geometry::Transform2D& t) override;

    /// The unit vectors from a corner to the one before it and to the one after it.
    std::pair<Geometry::Vec2, Geometry::Vec2> cornerDirections(std::size_t index) const;
    /// Four right angles that all turn the same way.
    bool isRectangle() const;

    /// Drops repeated corners and those on a straight line through their neighbours.
    void simplify();
    /// Adds the points where `line` crosses or ends on the edges.
    void insertCrossings(const Quorvane2DGeometryLine& line);
    void insertCrossingsWith(const Points2D& otherVertices);
    void insertCrossingsWith(const Quorvane2DGeometryPolygon& other) { insertCrossingsWith(other.vertices_); }
    /// After adding the crossings, drops the corners that lie strictly inside `other`.
    void removePointsInside(const Quorvane2DGeometryPolygon& other);
    /// Becomes the union of both outlines, which is true only when that is one outline without holes and the two
    /// outlines meet. Either sense of turning will do; the result keeps this one's, and starts at the first of this
    /// outline's corners that it keeps. Otherwise nothing changes.
    bool uniteWith(const Quorvane2DGeometryPolygon& other);

private:
    Points2D vertices_;
};

} // namespace Quorvane
