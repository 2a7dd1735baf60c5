#include "Ventrix/Exchange/Model/EntityCollection.h"

#include "Ventrix/Exchange/AttributePath.h"

#include <algorithm>

namespace SolverExchange::Model {
namespace {

using OrvixSDK::Status;
using OrvixSDK::Model::IEntity;
using OrvixSDK::Tools::toString;

constexpr const char* badIndex = "Argument is out of range";
constexpr const char* nameNotFound = "typeName not found";
constexpr const char* idNotFound = "entity id not found";

template <class List>
IEntity* interfaceAt(const List& entities, std::uint64_t index, const char* failure)
{
    if (index >= entities.size())
        throw std::out_of_range(failure);
    return entities[index]->getEntityInterface();
}

} // namespace

void EntityCollection::walk(const Attribute::Visit& visit) const
{
    for (const auto& entity : entities_)
        entity->walk(visit);
}

void EntityCollection::rebuildIndex()
{
    allEntities_.clear();
    walk([&](Attribute& attribute) {
        if (attribute.getAttributeType() == AttributeTypeId::Entity)
            allEntities_.push_back(&static_cast<Entity&>(attribute));
    });
}

void EntityCollection::clear()
{
    allEntities_.clear();
    entities_.clear();
}

void EntityCollection::describe(ExchangeRecord& r)
{
    if (r.reading())
        clear();
    r.list("Size", entities_, [&](std::unique_ptr<Entity>& entity) {
        if (r.reading())
            entity = std::make_unique<Entity>();
        r.wrapped("Entity", [&] { entity->describe(r); });
    });
    if (r.reading())
        rebuildIndex();
}

EntityCollection::Entities EntityCollection::ofType(const std::string& type) const
{
    Entities found;
    std::ranges::copy_if(allEntities_, std::back_inserter(found), [&](Entity* e) { return e->typeName == type; });
    return found;
}

EntityCollection::Entities EntityCollection::withId(const EntityId& id) const
{
    Entities found;
    std::ranges::copy_if(allEntities_, std::back_inserter(found), [&](Entity* e) { return e->entityId == id; });
    return found;
}

/// Each step takes the next entity with that full name or, when none is left, the next with that name of its own.
EntityCollection::Entities EntityCollection::named(const std::string& type, const std::string& name) const
{
    const Entities candidates = ofType(type);
    Entities found;
    auto next = candidates.begin();
    for (const bool qualified : {true, false})
        for (auto entity = next; entity != candidates.end(); ++entity)
            if ((*entity)->getFullName(qualified) == name) {
                found.push_back(*entity);
                next = entity + 1;
            }
    return found;
}

Entity* EntityCollection::findEntity(const EntityId& id) const
{
    const auto found = std::ranges::find(allEntities_, id, &Entity::entityId);
    return found == allEntities_.end() ? nullptr : *found;
}

bool EntityCollection::isTimeVarying() const
{
    try {
        const Path path = Ventrix::splitAttributePath(SolutionControlPaths::timeVarying);
        return solutionControls().at(0)->findPath(path).getBool(ValueIndex::IterationStart, false);
    } catch (const std::exception&) {
        return false;
    }
}

Status EntityCollection::getNumberOfEntities(std::uint64_t& count) const
{
    return guarded([&] { count = entities_.size(); });
}

Status EntityCollection::getNumberOfAllEntities(std::uint64_t& count) const
{
    return guarded([&] { count = allEntities_.size(); });
}

Status EntityCollection::countEntitiesByTypeAndName(Text type, Text name, std::uint64_t& count) const
{
    return guarded([&] { count = named(toString(type), toString(name)).size(); });
}

Status EntityCollection::countEntitiesByType(Text type, std::uint64_t& count) const
{
    return guarded([&] { count = ofType(toString(type)).size(); });
}

Status EntityCollection::countEntitiesById(const EntityId& id, std::uint64_t& count) const
{
    return guarded([&] { count = withId(id).size(); });
}

Status EntityCollection::getEntity(std::uint64_t index, IEntity*& entity)
{
    return guarded([&] { entity = interfaceAt(entities_, index, badIndex); });
}

Status EntityCollection::getEntity(std::uint64_t index, const IEntity*& entity) const
{
    return guarded([&] { entity = interfaceAt(entities_, index, badIndex); });
}

Status EntityCollection::getSolutionControl(IEntity*& entity)
{
    return guarded([&] { entity = interfaceAt(solutionControls(), 0, nameNotFound); });
}

Status EntityCollection::getSolutionControl(const IEntity*& entity) const
{
    return guarded([&] { entity = interfaceAt(solutionControls(), 0, nameNotFound); });
}

Status EntityCollection::getEntityFromAll(std::uint64_t index, IEntity*& entity)
{
    return guarded([&] { entity = interfaceAt(allEntities_, index, badIndex); });
}

Status EntityCollection::getEntityFromAll(std::uint64_t index, const IEntity*& entity) const
{
    return guarded([&] { entity = interfaceAt(allEntities_, index, badIndex); });
}

Status EntityCollection::findEntityByTypeAndName(Text type, Text name, std::uint64_t occurrence, IEntity*& entity)
{
    return guarded([&] { entity = interfaceAt(named(toString(type), toString(name)), occurrence, nameNotFound); });
}

Status EntityCollection::findEntityByTypeAndName(Text type, Text name, std::uint64_t occurrence,
                                                 const IEntity*& entity) const
{
    return guarded([&] { entity = interfaceAt(named(toString(type), toString(name)), occurrence, nameNotFound); });
}

Status EntityCollection::findEntityByType(Text type, std::uint64_t occurrence, IEntity*& entity)
{
    return guarded([&] { entity = interfaceAt(ofType(toString(type)), occurrence, idNotFound); });
}

Status EntityCollection::findEntityByType(Text type, std::uint64_t occurrence, const IEntity*& entity) const
{
    return guarded([&] { entity = interfaceAt(ofType(toString(type)), occurrence, idNotFound); });
}

Status EntityCollection::findEntityById(const EntityId& id, IEntity*& entity)
{
    return guarded([&] { entity = interfaceAt(withId(id), 0, idNotFound); });
}

Status EntityCollection::findEntityById(const EntityId& id, const IEntity*& entity) const
{
    return guarded([&] { entity = interfaceAt(withId(id), 0, idNotFound); });
}

void AttributeReference::resolve(const EntityCollection& entities)
{
    try {
        if (const Entity* entity = entities.findEntity(entityId))
            resolved = &entity->findPath(path);
    } catch (const std::exception&) {
        resolved = nullptr;
    }
}

Attribute* AttributeReference::findBelow(std::string_view dottedPath) const
{
    const CompositeAttribute* entity = resolved ? resolved->asComposite() : nullptr;
    return entity ? entity->findPathBelow(Ventrix::splitAttributePath(dottedPath)) : nullptr;
}

void AttributeReference::describe(ExchangeRecord& r)
{
    if (r.reading())
        resolved = nullptr;
    r.value("EntityID", entityId);
    r.value("AttributePath", path);
}

} // namespace SolverExchange::Model
