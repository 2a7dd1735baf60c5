#include "Rovarozez/DesignImport/QuorvanePlacedGeometry.h"

#include "Rovarozez/DesignImport/Quorvane3DGeometry2DExtrusion.h"

namespace Quorvane {

using Geometry::Transform;
using Geometry::Vec3;

QuorvanePlacedGeometry::QuorvanePlacedGeometry(const Transform& placement, std::unique_ptr<Quorvane3DGeometry> body)
    : geometry(std::move(body)), transform(placement), bound(geometry ? geometry->bound() : Geometry::Bound(Vec3{}))
{
    moveOriginToLowCorner();
}

QuorvanePlacedGeometry::QuorvanePlacedGeometry(const QuorvanePlacedGeometry& other)
    : geometry(other.geometry ? other.geometry->clone() : nullptr), transform(other.transform), bound(other.bound)
{
}

QuorvanePlacedGeometry& QuorvanePlacedGeometry::operator=(const QuorvanePlacedGeometry& other)
{
    if (this != &other) {
        geometry = other.geometry ? other.geometry->clone() : nullptr;
        transform = other.transform;
        bound = other.bound;
    }
    return *this;
}

const Transform& QuorvanePlacedGeometry::designToRoomRotation()
{
    static const Transform rotation = Transform::createRotation(-90.0, {1, 0, 0});
    return rotation;
}

void QuorvanePlacedGeometry::moveOriginToLowCorner()
{
    const Vec3 low = bound.getLow();
    if (low == Vec3{})
        return;
    const Transform shift = Transform::createTranslation(-low);
    transform = Transform::multiply(transform, shift.inverse());
    if (geometry) {
        geometry->transform(shift);
        bound = geometry->bound();
    } else {
        bound.transform(shift);
    }
}

bool QuorvanePlacedGeometry::unite(const QuorvanePlacedGeometry& other)
{
    const Transform relative = Transform::multiply(transform.inverse(), other.transform);
    if (geometry && other.geometry) {
        const std::unique_ptr<Quorvane3DGeometry> moved = other.geometry->clone();
        moved->transform(relative);
        if (geometry->merge(*moved)) {
            bound = geometry->bound();
            return true;
        }
    }
    geometry.reset();
    bound.unite(other.bound.transformedBound(relative));
    return false;
}

bool QuorvanePlacedGeometry::overlaps(const QuorvanePlacedGeometry& other) const
{
    // The other's frame as seen from this one's, as the union takes it. The other order of the two placements gives
    // the same for the translations of unturned designs, but moves the other body to the wrong place once either
    // placement turns, as a straightened outline's does.
    const Transform relative = Transform::multiply(transform.inverse(), other.transform);
    if (geometry && other.geometry) {
        const std::unique_ptr<Quorvane3DGeometry> moved = other.geometry->clone();
        moved->transform(relative);
        return geometry->intersects(*moved);
    }
    const Geometry::Bound box = other.bound.transformedBound(relative);
    return bound.partiallyOverlaps(box) || bound.contains(box);
}

bool QuorvanePlacedGeometry::straighten()
{
    auto* extrusion = dynamic_cast<Quorvane3DGeometry2DExtrusion*>(geometry.get());
    if (!extrusion)
        return false;
    extrusion->simplifyToRectangle();
    const Transform profile = extrusion->profilePlacement();
    extrusion->transform(profile.inverse());
    transform = Transform::multiply(transform, profile);
    bound = extrusion->bound();
    moveOriginToLowCorner();
    return false;
}

QuorvanePlacedGeometry toRoomAxes(const QuorvanePlacedGeometry& placed)
{
    const Transform& turn = QuorvanePlacedGeometry::designToRoomRotation();
    const Transform a = Transform::multiply(Transform::multiply(turn, placed.transform.inverse()), turn.inverse());
    const Transform b = Transform::multiply(Transform::multiply(a, turn), placed.transform);
    QuorvanePlacedGeometry result;
    if (placed.geometry) {
        std::unique_ptr<Quorvane3DGeometry> body = placed.geometry->clone();
        body->transform(b);
        result = QuorvanePlacedGeometry(a.inverse(), std::move(body));
    } else {
        result = QuorvanePlacedGeometry(a.inverse(), placed.bound.transformedBound(b));
    }
    result.moveOriginToLowCorner();
    return result;
}

} // namespace Quorvane
