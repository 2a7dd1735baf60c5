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
    // The places that fit best lie at the owner's low corner or against the far side of something already there.
    std::vector<double> xs{floor.min.x}, zs{floor.min.z};
    for (const CFDGeometry::Box& other : others) {
        xs.push_back(other.max.x);
        zs.push_back(other.max.z);
    }
    for (std::vector<double>* places : {&xs, &zs}) {
        std::ranges::sort(*places);
        places->erase(std::unique(places->begin(), places->end()), places->end());
    }
    const auto free = [&](const CFDGeometry::Box& box) {
        constexpr double tolerance = 1e-9;
        return box.min.x >= floor.min.x - tolerance && box.max.x <= floor.max.x + tolerance &&
               box.min.z >= floor.min.z - tolerance && box.max.z <= floor.max.z + tolerance &&
               std::ranges::none_of(others, [&](const CFDGeometry::Box& other) { return box.overlaps(other); });
    };
    const bool overlapsNow =
        std::ranges::any_of(others, [&](const CFDGeometry::Box& other) { return own.overlaps(other); });
    std::optional<CFDGeometry::Vector> shift;
    for (std::size_t row = 0; placed && placed->getGeometry() && overlapsNow && !shift && row < zs.size(); ++row)
        for (std::size_t column = 0; !shift && column < xs.size(); ++column) {
            const CFDGeometry::Vector by{xs[column] - own.min.x, 0, zs[row] - own.min.z};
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
