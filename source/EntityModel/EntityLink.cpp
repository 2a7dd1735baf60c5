#include "EntityModel/Model.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

namespace EntityModel {

EntityLink::~EntityLink() = default;

std::vector<ID> EntityLink::getIDs() const
{
    std::vector<ID> ids;
    for (const EntityPtr& entity : owned_)
        ids.push_back(entity->getID());
    if (!isOwning() && isDefined())
        ids = FileSystem::split(std::get<std::string>(getValue()), ' ');
    return ids;
}

Entities EntityLink::getEntities() const
{
    Entities entities;
    for (const EntityPtr& entity : owned_)
        entities.push_back(entity.get());
    if (!isOwning())
        for (const ID& id : getIDs())
            if (Entity* target = getRootOwner().findEntity(id)) // a copy outside its model may not find it
                entities.push_back(target);
    return entities;
}

Entity* EntityLink::getEntity() const
{
    if (isOwning())
        return owned_.empty() ? nullptr : owned_.front().get();
    const Entities targets = getEntities();
    return targets.empty() ? nullptr : targets.front();
}

std::size_t EntityLink::size() const
{
    return isOwning() ? owned_.size() : getEntities().size();
}

void EntityLink::setTargets(std::span<Entity* const> targets)
{
    std::string ids;
    for (const Entity* target : targets) {
        if (&target->getRootOwner() != &getRootOwner())
            fail(fmt::format("{} is in another model", target->describe()));
        ids.append(target->getID()).append(" ");
    }
    setValue(ids);
}

void EntityLink::setTarget(Entity* target)
{
    setTargets({&target, target ? 1u : 0u});
}

void EntityLink::checkTargets(std::string_view ids) const
{
    std::size_t count = 0;
    for (std::string_view id; !(id = Utilities::takeWord(ids)).empty(); ++count) {
        const Entity* target = getRootOwner().findEntity(ID(id));
        if (!target)
            fail(fmt::format("no object has the id \"{}\"", id));
        if (!getDefinition().allows(target->getType()))
            fail(fmt::format("it takes {}, not {}", formatOptions(getDefinition()), target->describe()));
    }
    if (count > 1 && getDefinition().holdsOneEntity())
        fail("it takes one id only");
}

void EntityLink::checkLeadsInto(const Entity& scope, const Entity* other) const
{
    if (isOwning())
        return;
    for (const ID& id : getIDs()) {
        const Entity* target = scope.findEntity(id);
        if (!target || !target->isWithin(scope))
            target = other ? other->findEntity(id) : nullptr;
        if (!target || !getDefinition().allows(target->getType()))
            fail(fmt::format("\"{}\" is not in {}", id, (other ? *other : scope).describe()));
    }
}

void EntityLink::checkRoomFor(const Entity& entity) const
{
    if (!isOwning() || !getDefinition().allows(entity.getType()))
        fail(fmt::format("it cannot hold {}", entity.describe()));
    if (getDefinition().holdsOneEntity() && !owned_.empty())
        fail(fmt::format("it holds one object only, and has {}", owned_.front()->describe()));
}

Entity& EntityLink::insert(EntityPtr entity, int position)
{
    checkRoomFor(*entity);
    const Entities subtree = entity->getSubtree();
    for (const Entity* added : subtree)
        if (const Entity* other = getRootOwner().findEntity(added->getID()))
            fail(fmt::format("the id \"{}\" is taken by {}", added->getID(), other->describe()));

    const std::size_t index = std::min(static_cast<std::size_t>(position), owned_.size());
    change(Change::Structure,
           [this, index, held = std::make_shared<EntityPtr>(std::move(entity))] { exchange(index, *held); });
    return *subtree.front();
}

/// From the end, which is where many entities are deleted from.
std::size_t EntityLink::indexOf(const Entity& entity) const
{
    std::size_t index = owned_.size() - 1;
    while (owned_[index].get() != &entity)
        --index;
    return index;
}

void EntityLink::exchange(std::size_t index, EntityPtr& held)
{
    const auto place = owned_.begin() + static_cast<std::ptrdiff_t>(index);
    if (held) {
        held->parent_ = this;
        held->model_.reset();
        getRootOwner().index(**owned_.insert(place, std::move(held)));
    } else {
        held = std::move(*place);
        owned_.erase(place);
        getRootOwner().unindex(*held);
        held->parent_ = nullptr;
        held->reindex();
    }
}

} // namespace EntityModel
