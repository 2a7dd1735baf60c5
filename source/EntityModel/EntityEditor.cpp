#include "EntityModel/EntityEditor.h"

#include "Foundation/Text/Strings.h"

#include <algorithm>
#include <atomic>

namespace EntityModel::EntityEditor {

namespace {

std::atomic<DataFactory*> currentFactory;
std::atomic<Entity*> currentRoot;
std::function<void(const ChangeSet&)> changeObserver;

/// Gathers the changes of an edit that calls others, so that the observer hears of the whole once.
class ChangeBatch {
public:
    ChangeBatch() { ++depth; }
    ~ChangeBatch()
    {
        if (--depth > 0)
            return;
        ChangeSet done = std::move(pending);
        pending = {};
        if (succeeded_ && changeObserver && !done.empty())
            changeObserver(done);
    }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

    /// Called last in an edit: one that throws reports nothing.
    void succeeded() { succeeded_ = true; }
    static ChangeSet& changes() { return pending; }

private:
    static thread_local int depth;
    static thread_local ChangeSet pending;
    bool succeeded_ = false;
};

thread_local int ChangeBatch::depth = 0;
thread_local ChangeSet ChangeBatch::pending;

void noteOnce(Entities& list, Entity& entity)
{
    if (std::ranges::find(list, &entity) == list.end())
        list.push_back(&entity);
}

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

void setChangeObserver(std::function<void(const ChangeSet&)> observer)
{
    changeObserver = std::move(observer);
}

void setValue(Entity& entity, const AttributePath& path, std::string_view text)
{
    ChangeBatch batch;
    {
        const UndoStackOpener step(entity, "Set " + path.toString());
        Attribute& attribute = writable(entity[path]);
        // A file may hold such a value emptied, and is read as it is; the user may not empty it, as he may not give
        // it a wrong one.
        if (attribute.isNeeded() && Utilities::trim(text).empty()) {
            const std::optional<NeededWhen>& when = attribute.getDefinition().neededWhen;
            throw ModelError(attribute.describe() + ": it needs a value" + (when ? ", as " + when->reason : ""));
        }
        attribute.setValue(text);
    }
    noteOnce(ChangeBatch::changes().modified, entity);
    batch.succeeded();
}

void setValue(Entity& entity, const AttributePath& path, TypeRef choice)
{
    setValue(entity, path, choice.getName());
}

void setSIValue(Entity& entity, const AttributePath& path, double value)
{
    ChangeBatch batch;
    {
        const UndoStackOpener step(entity, "Set " + path.toString());
        writable(entity[path]).setSIValue(value);
    }
    noteOnce(ChangeBatch::changes().modified, entity);
    batch.succeeded();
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
    ChangeBatch batch;
    Entity* added = nullptr;
    {
        const UndoStackOpener step(parent, "Add " + entity->getType().getName());
        EntityLink& target = linkFor(*entity, parent, link);
        added = &target.insert(std::move(entity), position);
    }
    noteOnce(ChangeBatch::changes().added, *added);
    batch.succeeded();
    return *added;
}

void moveEntity(Entity& entity, Entity& parent, const AttributePath& link, int position)
{
    ChangeBatch batch;
    {
        const UndoStackOpener step(entity, "Move " + entity.getType().getName());
        writable(entity).moveTo(linkFor(entity, parent, link), position);
    }
    noteOnce(ChangeBatch::changes().moved, entity);
    batch.succeeded();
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
    ChangeBatch batch;
    std::vector<ID> ids;
    Entities gone;
    for (const Entity* entity : entities)
        for (Entity* each : entity->getSubtree()) {
            ids.push_back(each->getID());
            gone.push_back(each);
        }
    {
        const UndoStackOpener step(*entities.front(), "Delete");
        Entity::destroy(entities);
    }
    // What was deleted may have been noted earlier in the same edit.
    for (Entities* list : {&ChangeBatch::changes().added, &ChangeBatch::changes().moved,
                           &ChangeBatch::changes().modified})
        std::erase_if(*list, [&](const Entity* entity) { return std::ranges::find(gone, entity) != gone.end(); });
    ChangeBatch::changes().deleted.insert(ChangeBatch::changes().deleted.end(), ids.begin(), ids.end());
    batch.succeeded();
}

} // namespace EntityModel::EntityEditor
