#include "EntityModel/EntityMap.h"

#include <algorithm>

namespace EntityModel {

namespace {

/// Fills a model from a template.
class Completer {
public:
    explicit Completer(const EntityMap& map) : map_(map) {}

    void complete(Entity& root, const Entity& pattern)
    {
        fill(root, pattern);
        for (const auto& [link, source] : references_) { // now that their targets are there
            Entities targets;
            for (const Entity* target : source->getEntities())
                if (const auto twin = twins_.find(target); twin != twins_.end())
                    targets.push_back(twin->second);
                else
                    throw ModelError(source->describe() +
                                     " in the template refers to an object that the model replaces");
            link->setTargets(targets);
        }
    }

private:
    void fill(CompositeAttribute& group, const CompositeAttribute& pattern)
    {
        if (group.getKind() == Kind::Entity)
            twins_[static_cast<const Entity*>(&pattern)] = static_cast<Entity*>(&group);
        for (const auto& source : pattern.attributes()) {
            const Definition& definition = source->getDefinition();
            Attribute* target = group.findMember(definition.type);
            if (!target) {
                const bool isEntity = group.getKind() == Kind::Entity;
                Entity& owner = isEntity ? static_cast<Entity&>(group) : *group.getOwnerEntity();
                target = &owner.addGenericAttribute(group.getPath(), definition.type, definition.kind,
                                                    definition.unit->symbol);
            }
            if (definition.isOwning())
                fillLink(*target->getLink(), *source->getLink());
            else if (definition.kind == Kind::Group)
                fill(*target->getComposite(), *source->getComposite());
            else if (source->isSet() && !target->isSet())
                fillValue(*target, *source);
        }
    }

    void fillValue(Attribute& target, const Attribute& source)
    {
        if (source.getLink()) {
            references_.emplace_back(target.getLink(), source.getLink());
            return;
        }
        target.copyValue(source);
        if (const CompositeAttribute* counted = source.getComposite())
            for (std::size_t i = 0; i < counted->attributes().size(); ++i)
                fill(*target.getComposite()->attributes()[i]->getComposite(),
                     *counted->attributes()[i]->getComposite());
    }

    void fillLink(EntityLink& link, const EntityLink& pattern)
    {
        if (Entity* own = link.getEntity()) {
            const Entity* other = pattern.getEntity();
            if (other && other->is(own->getType()) && map_.isSingletonType(own->getType()))
                fill(*own, *other);
            return;
        }
        for (const Entity* child : pattern.getEntities()) {
            const bool isTaken = link.getRootOwner().findEntity(child->getID()) != nullptr;
            fill(link.insert(std::make_unique<Entity>(child->getDefinition(), isTaken ? ID() : child->getID())),
                 *child);
        }
    }

    const EntityMap& map_;
    std::unordered_map<const Entity*, Entity*> twins_;
    std::vector<std::pair<EntityLink*, const EntityLink*>> references_;
};

} // namespace

bool EntityMap::isSingletonType(TypeRef type) const
{
    return std::ranges::find(singletonTypes_, type) != singletonTypes_.end();
}

Entity* EntityMap::getSingleton(TypeRef type) const
{
    if (isSingletonType(type))
        for (const auto& [id, entity] : entities_)
            if (entity->is(type))
                return entity;
    return nullptr;
}

void EntityMap::complete(Entity& root) const
{
    if (const Entity* pattern = getSingleton(root.getType()))
        Completer(*this).complete(root, *pattern);
}

void EntityMap::addToMap(const Entity& entity)
{
    for (Entity* each : entity.getSubtree())
        entities_[each->getID()] = each;
}

void EntityMap::removeFromMap(const Entity& entity)
{
    for (const Entity* each : entity.getSubtree())
        entities_.erase(each->getID());
}

Entity* EntityMap::getEntity(const ID& id) const
{
    const auto found = entities_.find(id);
    return found == entities_.end() ? nullptr : found->second;
}

} // namespace EntityModel
