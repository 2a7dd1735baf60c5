#pragma once

#include "EntityModel/EntityError.h"
#include "Geometry/Part.h"

#include <unordered_map>

namespace RoomConstructor {

/// Makes and owns the parts of any number of models. An entity's "Placement" group places it in its owner's frame, and
/// its "Geometry" group gives its shape, so a new entity type needs nothing here. In a room y = 0 is the floor that one
/// walks on: the room's part reaches below that by the height of the raised floor, whose own part is a sheet.
///
/// Parts do not follow edits: build them again, and delete them before their entities.
class RoomGeometryBuilder {
public:
    /// Builds the parts of the entity and all below it anew, and first those of its model if its owner has none.
    Geometry::Part& buildPart(EntityModel::Entity& entity);
    /// Null when it was not built.
    Geometry::Part* lookupPart(const EntityModel::Entity& entity) const;
    void deletePart(const EntityModel::Entity& entity);
    void deleteParts();

    /// Appends a critical finding for each entity whose shape could not be made. Its part has no geometry.
    void getErrors(std::vector<EntityModel::EntityError>& errors) const;

private:
    std::unique_ptr<Geometry::Part> build(EntityModel::Entity& entity, Geometry::Part* parent);
    void forget(const Geometry::Part& part);

    std::vector<std::unique_ptr<Geometry::Part>> roots_;
    std::unordered_map<const EntityModel::Entity*, Geometry::Part*> parts_;
    std::vector<EntityModel::EntityError> errors_;
};

} // namespace RoomConstructor
