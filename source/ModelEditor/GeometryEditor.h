#pragma once

#include "CFDGeometry/Vector.h"
#include "EntityModel/Entity.h"

#include <string>

namespace RoomConstructor {

class RoomGeometryBuilder;

/// Edits the geometry of a model as the 3D view asks: each edit is one undo step of the entity's model, and one that
/// cannot be made changes nothing.
class RoomGeometryEditor {
public:
    explicit RoomGeometryEditor(RoomGeometryBuilder& builder) : builder_(builder) {}

    RoomGeometryBuilder& builder() const { return builder_; }

    /// Whether the entity has a place of its own in its owner; `why` says what stops it when it has not.
    bool canMove(const EntityModel::Entity& entity, std::string& why) const;
    /// Moves the entity by `shift`, in the room's axes; its location in its owner's frame takes the shift, whatever
    /// the turn of its owners. Throws std::invalid_argument, with nothing changed, when it cannot be moved.
    void moveEntity(EntityModel::Entity& entity, const CFDGeometry::Vector& shift);
    /// Moves a new entity, within the undo step that adds it, off what else its owner holds: across the owner's
    /// floor (its own x and z, upright where the owner stands on its edge), to the first place nearest the owner's low
    /// corner, row by row along its width, where it lies within the owner and overlaps nothing. Where there is no such
    /// place it stays where it is, and the check says what overlaps.
    void placeApart(EntityModel::Entity& entity);

private:
    RoomGeometryBuilder& builder_;
};

} // namespace RoomConstructor
