#pragma once

#include "EntityModel/Entity.h"

#include <unordered_map>

namespace EntityModel {

/// Entities by ID, from any models; it owns none. Within one model `Entity::findEntity` does the same.
class EntityMap {
public:
    /// The types of which a model has one. A file loaded with this map takes, for those entities, whatever it leaves
    /// out from the map's entity of the same type.
    void initialiseSingletonTypes(std::vector<TypeRef> types) { singletonTypes_ = std::move(types); }
    bool isSingletonType(TypeRef type) const;
    Entity* getSingleton(TypeRef type) const;
    /// Gives a model's singletons the values that they leave out, and copies of the entities of their empty links.
    void complete(Entity& root) const;

    /// With all below it.
    void addToMap(const Entity& entity);
    void removeFromMap(const Entity& entity);
    Entity* getEntity(const ID& id) const;

private:
    std::unordered_map<ID, Entity*> entities_;
    std::vector<TypeRef> singletonTypes_;
};

} // namespace EntityModel
