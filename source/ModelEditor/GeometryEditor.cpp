#include "ModelEditor/GeometryEditor.h"

#include "EntityModel/EntityEditor.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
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

/// The axis of the room that lies nearest to the direction, other than `taken`.
int nearestAxis(const CFDGeometry::Vector& direction, int taken = -1)
{
    int nearest = taken == 0 ? 1 : 0;
    for (int axis = 0; axis < 3; ++axis)
        if (axis != taken && std::abs(direction[axis]) > std::abs(direction[nearest]))
            nearest = axis;
    return nearest;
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

void RoomGeometryEditor::placeApart(Entity& entity)
{
    std::string why;
    if (!canMove(entity, why))
        return;
    Entity& owner = *entity.getOwnerEntity();
    const Geometry::Part& ownerPart = builder_.buildPart(owner);
    const Geometry::Part* placed = builder_.lookupPart(entity);
    const CFDGeometry::Box own = placed ? placed->getBound().box() : CFDGeometry::Box::inverted();
    const CFDGeometry::Box floor = ownerPart.getBound().box();
    std::vector<CFDGeometry::Box> others;
    std::vector<const Geometry::Part*> below{&ownerPart};
    while (!below.empty()) {
        const Geometry::Part* part = below.back();
        below.pop_back();
        for (const auto& child : part->getChildren())
            if (child.get() != placed) {
                if (child->getGeometry())
                    others.push_back(child->getBound().box());
                below.push_back(child.get());
            }
    }
    // The owner's floor is its own x and z: the room's x and z, unless it is turned out of the level, as a board that
    // stands on its edge is, whose floor then runs along the room's axes that its own x and z have been turned to.
    const Geometry::Transform& turn = ownerPart.getTransform();
    const int across = nearestAxis(turn.rotatedVector({1, 0, 0}));
    const int along = nearestAxis(turn.rotatedVector({0, 0, 1}), across);
    // The places that fit best lie at the owner's low corner or against the far side of something already there.
    std::vector<double> xs{floor.min[across]}, zs{floor.min[along]};
    for (const CFDGeometry::Box& other : others) {
        xs.push_back(other.max[across]);
        zs.push_back(other.max[along]);
    }
    for (std::vector<double>* places : {&xs, &zs}) {
        std::ranges::sort(*places);
        places->erase(std::unique(places->begin(), places->end()), places->end());
    }
    const auto within = [&](const CFDGeometry::Box& box, int axis) {
        constexpr double tolerance = 1e-9;
        return box.min[axis] >= floor.min[axis] - tolerance && box.max[axis] <= floor.max[axis] + tolerance;
    };
    const auto free = [&](const CFDGeometry::Box& box) {
        return within(box, across) && within(box, along) &&
               std::ranges::none_of(others, [&](const CFDGeometry::Box& other) { return box.overlaps(other); });
    };
    const bool overlapsNow =
        std::ranges::any_of(others, [&](const CFDGeometry::Box& other) { return own.overlaps(other); });
    std::optional<CFDGeometry::Vector> shift;
    for (std::size_t row = 0; placed && placed->getGeometry() && overlapsNow && !shift && row < zs.size(); ++row)
        for (std::size_t column = 0; !shift && column < xs.size(); ++column) {
            CFDGeometry::Vector by{};
            by[across] = xs[column] - own.min[across];
            by[along] = zs[row] - own.min[along];
            if (free({own.min + by, own.max + by}))
                shift = by;
        }
    const Geometry::Vec3 local = shift ? ownerPart.getTransform().inverse().rotatedVector(*shift) : Geometry::Vec3{};
    builder_.deleteParts();
    if (!shift)
        return;
    const std::array<double, 3> by{local.x, local.y, local.z};
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (std::abs(by[axis]) > 1e-12)
            EntityEditor::setSIValue(entity, locations()[axis],
                                     getStandardDoubleValue(&entity, locations()[axis]) + by[axis]);
}

} // namespace RoomConstructor
