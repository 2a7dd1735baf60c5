#pragma once

#include "Rovarozez/DesignImport/Quorvane3DGeometry.h"

namespace Quorvane {

/// A body in its own frame with the placement of that frame, and the box of the body in the frame. Without a body it is
/// a mere box, as after a union that could not make one body.
class QuorvanePlacedGeometry {
public:
    /// No body, at the origin.
    QuorvanePlacedGeometry() : bound(Geometry::Vec3{}) {}
    /// Moves the frame's origin to the low corner of the body's box.
    QuorvanePlacedGeometry(const Geometry::Transform& placement, std::unique_ptr<Quorvane3DGeometry> body);
    QuorvanePlacedGeometry(const Geometry::Transform& placement, const Geometry::Bound& box)
        : transform(placement), bound(box)
    {
    }
    QuorvanePlacedGeometry(const QuorvanePlacedGeometry& other);
    QuorvanePlacedGeometry& operator=(const QuorvanePlacedGeometry& other);
    QuorvanePlacedGeometry(QuorvanePlacedGeometry&&) = default;
    QuorvanePlacedGeometry& operator=(QuorvanePlacedGeometry&&) = default;

    /// The turn from design axes (z up) to room axes (y up): -90 degrees about x.
    static const Geometry::Transform& designToRoomRotation();

    void moveOriginToLowCorner();
    /// Takes the other in; false when it could not become part of this body, which then drops its body for good and
    /// keeps the box round both.
    bool unite(const QuorvanePlacedGeometry& other);
    /// Of the bodies by their corners, or else of the boxes.
    bool overlaps(const QuorvanePlacedGeometry& other) const;
    /// Puts the turn of a rectangular outline into the placement, so that the body lies along its frame's axes.
    bool straighten();

    std::unique_ptr<Quorvane3DGeometry> geometry; ///< may be null
    Geometry::Transform transform;
    Geometry::Bound bound;
};

/// The same in room axes.
QuorvanePlacedGeometry toRoomAxes(const QuorvanePlacedGeometry& placed);

} // namespace Quorvane
