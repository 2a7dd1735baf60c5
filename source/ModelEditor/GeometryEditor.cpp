#include "ModelEditor/GeometryEditor.h"

#include "EntityModel/EntityEditor.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <array>
#include <cmath>
#include <stdexcept>

namespace RoomConstructor {

using namespace EntityModel;

namespace {

const std::array<AttributePath, 3> locations()
{
    return {Placement_t / X_Location_t, Placement_t / Y_Location_t, Placement_t / Z_Location_t};
}

std::string nameOf(const Entity& entity)
{
    const std::string name = entity.getName();
    return name.empty() ? entity.getType().getName() : name;
}

} // namespace

bool RoomGeometryEditor::canMove(const Entity& entity, std::string& why) const
{
    if (!entity.getOwnerEntity()) {
        why = nameOf(entity) + " is the whole model and keeps its place.";
        return false;
    }
    for (const AttributePath& location : locations())
        if (!entity.findAttribute(location)) {
            why = nameOf(entity) + " has no location of its own to move.";
            return false;
        }
    return true;
}

void RoomGeometryEditor::moveEntity(Entity& entity, const CFDGeometry::Vector& shift)
{
    std::string why;
    if (!canMove(entity, why))
        throw std::invalid_argument(why);
    // The shift in the owner's axes: the owner's turn, and its owners', undone.
    Entity& owner = *entity.getOwnerEntity();
    const Geometry::Vec3 local = builder_.buildPart(owner).getTransform().inverse().rotatedVector(shift);
    builder_.deleteParts();
    const std::array<double, 3> by{local.x, local.y, local.z};
    std::array<double, 3> moved{};
    for (std::size_t axis = 0; axis < 3; ++axis)
        // A drag is no finer than the pointer: the place lands on a millimetre.
        moved[axis] = std::round((getStandardDoubleValue(&entity, locations()[axis]) + by[axis]) * 1000) / 1000;

    UndoStack& history = entity.undoStack();
    const std::size_t before = history.getUndoStackSize();
    try {
        const UndoStackOpener step(entity, "Move " + nameOf(entity));
        for (std::size_t axis = 0; axis < 3; ++axis)
            if (std::abs(by[axis]) > 0)
                EntityEditor::setSIValue(entity, locations()[axis], moved[axis]);
    } catch (const std::exception& error) {
        // What the step had changed before the refusal goes again.
        if (history.getUndoStackSize() > before)
            history.undo();
        throw std::invalid_argument(nameOf(entity) + " could not be moved: " + error.what());
    }
}

} // namespace RoomConstructor
