#pragma once

#include "EntityModel/Entity.h"
#include "Geometry/Shape.h"

namespace Geometry {

/// An entity in its place. The tree of parts mirrors that of the entities as they were when it was built.
class Part {
public:
    Part(EntityModel::Entity& entity, Part* parent, const Transform& transform, std::optional<Shape> shape);

    EntityModel::Entity& getEntity() const { return *entity_; }
    EntityModel::TypeRef getType() const { return type_; }
    Part* getParent() const { return parent_; }
    const std::vector<std::unique_ptr<Part>>& getChildren() const { return children_; }
    Part& addChild(std::unique_ptr<Part> child);
    void removeChild(const Part& child);

    /// From its own frame to the room's. Its front faces `getTransform().rotatedVector({0, 0, 1})`.
    const Transform& getTransform() const { return transform_; }
    /// In its own frame; null for a point, such as a sensor, and for a mere container.
    const Shape* getGeometry() const { return shape_ ? &*shape_ : nullptr; }
    /// In room coordinates: of its shape; without one, of its children; without those, its position if it has one.
    Bound getBound() const;
    /// In room coordinates; none without a shape.
    std::vector<CFDGeometry::Triangle> getTriangles() const;
    /// Whether its shape holds a point of the room.
    bool contains(const Vec3& point) const;

    /// Owners come before what they own.
    std::vector<Part*> findChildrenOfType(EntityModel::TypeRef type, bool recursive = true) const;
    std::vector<Part*> findChildrenOfTypes(const std::vector<EntityModel::TypeRef>& types, bool recursive = true) const;
    /// Its own entity included.
    EntityModel::Entities getAllEntitiesOfTypeAncestorsFirst(EntityModel::TypeRef type) const;

private:
    EntityModel::Entity* entity_;
    EntityModel::TypeRef type_;
    Part* parent_;
    Transform transform_;
    std::optional<Shape> shape_;
    std::vector<std::unique_ptr<Part>> children_;
};

} // namespace Geometry
