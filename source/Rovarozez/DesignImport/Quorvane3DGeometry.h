#pragma once

#include "Geometry/Bound.h"

#include <memory>
#include <vector>

namespace Quorvane {

using Points3D = std::vector<Geometry::Vec3>;

/// The body of a design part, in the design's axes (z up). No question throws: a body without an outline answers false.
class Quorvane3DGeometry {
public:
    virtual ~Quorvane3DGeometry() = default;

    virtual Geometry::Bound bound() const = 0;
    virtual bool isExtrusion() const { return false; }
    /// Whether a corner of the other lies on this body's side walls.
    virtual bool touches(const Quorvane3DGeometry& other) const = 0;
    virtual bool isOnBoundary(const Geometry::Vec3& point) const = 0;
    virtual bool containsAll(const Quorvane3DGeometry& other) const = 0;
    virtual bool containsPoint(const Geometry::Vec3& point) const = 0;
    /// Tests corners only.
    virtual bool intersects(const Quorvane3DGeometry& other) const = 0;
    /// Takes in the other when it continues this body; answers whether it did.
    virtual bool merge(const Quorvane3DGeometry& other) = 0;
    virtual std::unique_ptr<Quorvane3DGeometry> clone() const = 0;
    /// `t` after the present placement.
    virtual void transform(const Geometry::Transform& t) = 0;
    virtual Points3D corners() const = 0;

protected:
    Quorvane3DGeometry() = default;
    Quorvane3DGeometry(const Quorvane3DGeometry&) = default;
    Quorvane3DGeometry& operator=(const Quorvane3DGeometry&) = default;
};

} // namespace Quorvane
