#include "EntityModel/EntityEditor.h"

#include <algorithm>
#include <atomic>

namespace EntityModel::EntityEditor {

namespace {

std::atomic<DataFactory*> currentFactory;
std::atomic<Entity*> currentRoot;

template <class Editable>
Editable& writable(Editable& attribute)
{
    if (attribute.isReadOnly())
        throw ModelError(attribute.describe() + " is read-only");
    const Attribute& asAttribute = attribute;
    const Entity* owner = asAttribute.getKind() == Kind::Entity ? static_cast<const Entity*>(&asAttribute)
                                                                : asAttribute.getOwnerEntity();
    if (owner && owner->isProtected())
        throw ModelError(owner->describe() + " is protected");
    return attribute;
}

EntityLink& linkFor(const Entity& entity, const Entity& parent, const AttributePath& path)
{
    if (!path.empty())
        return writable(parent.link(path));
    const std::vector<EntityLink*> links = parent.getAvailableEntityLinks(entity.getType());
    if (links.empty())
        throw ModelError(parent.describe() + " cannot hold " + entity.describe());
    return writable(*links.front());
}

template <class Action>
bool succeeds(const Action& action)
{
    try {
        action();
        return true;
    } catch (const ModelError&) {
        return false;
    }
}

} // namespace

void initialise(DataFactory* factory)
{
    currentFactory = factory;
}

DataFactory* getDataFactory()
{
    return currentFactory;
}

void setRootEntity(Entity* root)
{
    currentRoot = root;
}

Entity* getRootEntity()
{
    return currentRoot;
}

void setValue(Entity& entity, const AttributePath& path, std::string_view text)
{
    const UndoStackOpener step(entity, "Set " + path.toString());
    writable(entity[path]).setValue(text);
}

void setValue(Entity& entity, const AttributePath& path, TypeRef choice)
{
    setValue(entity, path, choice.getName());
}

void setSIValue(Entity& entity, const AttributePath& path, double value)
{
    const UndoStackOpener step(entity, "Set " + path.toString());
    writable(entity[path]).setSIValue(value);
}

bool setValueNoThrow(Entity& entity, const AttributePath& path, std::string_view text)
{
    return succeeds([&] { setValue(entity, path, text); });
}

bool setValueNoThrow(Entity& entity, const AttributePath& path, TypeRef choice)
{
    return setValueNoThrow(entity, path, choice.getName());
}

bool setSIValueNoThrow(Entity& entity, const AttributePath& path, double value)
{
    return succeeds([&] { setSIValue(entity, path, value); });
}

Entity& createEntity(TypeRef type, Entity& parent, const AttributePath& link, std::string_view name)
{
    if (!getDataFactory())
        throw ModelError("The entity editor has no data factory");
    return addEntity(parent, link, getDataFactory()->createNewEntity(type, name));
}

Entity& addEntity(Entity& parent, const AttributePath& link, EntityPtr entity, int position)
{
    for (const Entity* each : entity->getSubtree())
        for (const EntityLink* reference : each->getEntityLinks())
            reference->checkLeadsInto(*entity, &parent.getRootOwner());
    const UndoStackOpener step(parent, "Add " + entity->getType().getName());
    EntityLink& target = linkFor(*entity, parent, link);
    return target.insert(std::move(entity), position);
}

void moveEntity(Entity& entity, Entity& parent, const AttributePath& link, int position)
{
    const UndoStackOpener step(entity, "Move " + entity.getType().getName());
    writable(entity).moveTo(linkFor(entity, parent, link), position);
}

void shiftEntity(Entity& entity, int offset)
{
    if (EntityLink* link = entity.getOwnerLink()) {
        const Entities siblings = link->getEntities();
        const auto index = std::ranges::find(siblings, &entity) - siblings.begin();
        const auto position = std::clamp<std::ptrdiff_t>(index + offset, 0, std::ssize(siblings) - 1);
        moveEntity(entity, *entity.getOwnerEntity(), link->getPath(), static_cast<int>(position));
    }
}

void deleteEntity(Entity& entity)
{
    deleteEntities({&entity});
}

void deleteEntities(const Entities& entities)
{
    if (entities.empty())
        return;
    for (const Entity* entity : entities)
        if (const EntityLink* link = writable(*entity).getOwnerLink())
            writable(*link);
    const UndoStackOpener step(*entities.front(), "Delete");
    Entity::destroy(entities);
}

} // namespace EntityModel::EntityEditor
