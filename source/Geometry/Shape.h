#pragma once

#include "CFDGeometry/Shapes/Triangle.h"
#include "Geometry/Bound.h"

#include <memory>

namespace CFDGeometry {
class ClosedSurface;
}

namespace Geometry {

/// A body in its own frame: x is its width, y its height and z its depth. Its front is the high z side.
class Shape {
public:
    enum class Form { Cuboid, Cylinder, Prism, Mesh };
    static constexpr int cylinderSides = 48;

    /// One without thickness along an axis is a sheet.
    static Shape cuboid(const Bound& bound);
    /// Upright, with the low corner of its bound at the origin.
    static Shape cylinder(double diameter, double height);
    /// An outline of (x, z) points, either way round, raised from y = 0, with holes through it that lie inside the
    /// outline and apart from each other. Throws std::invalid_argument when a loop has no area or crosses itself, or
    /// a hole is not inside the outline or meets another.
    static Shape prism(std::vector<Vec2> outline, double height, std::vector<std::vector<Vec2>> holes = {});

    /// Wound either way, with the low corner of its bound moved to the origin. Throws std::invalid_argument unless the
    /// triangles close round a volume.
    static Shape mesh(std::vector<CFDGeometry::Triangle> triangles);

    Form getForm() const { return form_; }
    const Bound& getBound() const { return bound_; }
    /// The tight bound of the placed body.
    Bound getPlacedBound(const Transform& placement) const;
    /// Of a prism, with a positive area in (x, z).
    const std::vector<Vec2>& getOutline() const { return outline_; }
    /// Of a prism, each with a negative area in (x, z).
    const std::vector<std::vector<Vec2>>& getHoles() const { return holes_; }
    bool isSheet() const;

    /// m², of the true surface; of a sheet, one side.
    double getArea() const;
    /// m³
    double getVolume() const;
    /// Boundary included.
    bool contains(const Vec3& point) const;
    /// A closed surface that faces outwards, or one side of a sheet.
    std::vector<CFDGeometry::Triangle> getTriangles(const Transform& placement = {}) const;

private:
    std::vector<Vec2> footprint() const;
    double footprintArea() const;

    Form form_ = Form::Cuboid;
    Bound bound_;
    std::vector<Vec2> outline_;
    std::vector<std::vector<Vec2>> holes_;
    std::shared_ptr<const CFDGeometry::ClosedSurface> mesh_;
};

} // namespace Geometry
