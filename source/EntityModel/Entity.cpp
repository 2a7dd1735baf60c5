#include "EntityModel/Model.h"
#include "EntityModel/NameAttributes.h"
#include "EntityModel/Xml.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <algorithm>
#include <random>
#include <ranges>
#include <utility>

namespace EntityModel {

namespace {

/// Random, so that entities made in different versions or by different users do not collide.
ID randomID(TypeRef type)
{
    thread_local std::mt19937_64 random = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return fmt::format("{}-{:016x}", type.getElementName(), random());
}

template <class Visit>
void forEachLink(const CompositeAttribute& group, const Visit& visit)
{
    for (const auto& member : group.attributes()) {
        if (EntityLink* link = member->getLink())
            visit(*link);
        else if (const CompositeAttribute* inner = member->getComposite())
            forEachLink(*inner, visit);
    }
}

/// An attribute that owns its definition.
class GenericAttribute : public Attribute {
public:
    GenericAttribute(std::unique_ptr<Definition> definition, CompositeAttribute& group)
        : Attribute(*definition, &group), ownDefinition_(std::move(definition))
    {
    }
    bool isGeneric() const override { return true; }

private:
    std::unique_ptr<Definition> ownDefinition_;
};

/// Puts in what `held` has, or else takes the member at `index` out into it.
auto memberToggle(std::vector<std::unique_ptr<Attribute>>& members, std::ptrdiff_t index,
                  std::unique_ptr<Attribute> member)
{
    return [&members, index, held = std::make_shared<std::unique_ptr<Attribute>>(std::move(member))] {
        if (*held) {
            members.insert(members.begin() + index, std::move(*held));
        } else {
            *held = std::move(members.begin()[index]);
            members.erase(members.begin() + index);
        }
    };
}

bool sameContent(const Attribute& a, const Attribute& b)
{
    if (a.getType() != b.getType() || a.getKind() != b.getKind() || a.getOwnFlags() != b.getOwnFlags() ||
        a.isSet() != b.isSet() || a.getValue() != b.getValue() || a.getDefinition().unit != b.getDefinition().unit)
        return false;
    if (a.getDefinition().isOwning())
        return std::ranges::equal(a.getLink()->getEntities(), b.getLink()->getEntities(), {}, &Entity::getID,
                                  &Entity::getID);
    return !a.getComposite() || std::ranges::equal(a.getComposite()->attributes(), b.getComposite()->attributes(),
                                                   [](const auto& x, const auto& y) { return sameContent(*x, *y); });
}

} // namespace

Entity::Entity(const Definition& definition, ID id)
    : CompositeAttribute(definition, nullptr), id_(id.empty() ? randomID(definition.type) : std::move(id))
{
    if (std::ranges::any_of(id_, Utilities::isSpace) || !isXmlText(id_))
        throw ModelError(fmt::format("the id \"{}\" has white space or a control character", id_));
}

Entity::~Entity() = default;

void Entity::setID(ID id)
{
    if (id == id_)
        return;
    if (id.empty() || std::ranges::any_of(id, Utilities::isSpace) || !isXmlText(id))
        throw ModelError(fmt::format("the id \"{}\" is empty, or has white space or a control character", id));
    Entity& root = getRootOwner();
    if (root.findEntity(id))
        throw ModelError(fmt::format("the id \"{}\" is taken", id));
    const ID old = id_;
    change(Change::Structure, [this, other = std::move(id)]() mutable {
        Entity& owner = getRootOwner();
        if (this != &owner && owner.model_)
            owner.model_->entities.erase(id_);
        std::swap(id_, other);
        if (this != &owner && owner.model_)
            owner.model_->entities.emplace(id_, this);
    });
    if (!root.model_)
        return;
    // A referring link holds the IDs as text: rewrite those that named the old one.
    for (Entity* referrer : std::vector<Entity*>(root.model_->referrers.begin(), root.model_->referrers.end()))
        for (EntityLink* link : referrer->getEntityLinks()) {
            if (link->isOwning() || !link->isDefined())
                continue;
            std::vector<ID> ids = link->getIDs();
            if (std::ranges::find(ids, old) == ids.end())
                continue;
            std::string text;
            for (const ID& target : ids)
                text.append(target == old ? id_ : target).append(" ");
            link->setValue(text);
        }
}

std::string Entity::getName() const
{
    const TypeRef name = NameAttributes::of(getType());
    return getStringValue(this, name.empty() ? Name_t : name, id_);
}

// The model's index

Entity::Model& Entity::model() const
{
    const Entity& root = getRootOwner();
    if (!root.model_)
        root.model_ = std::make_unique<Model>();
    return *root.model_;
}

void Entity::index(Entity& subtree)
{
    Model& all = model();
    for (Entity* entity : subtree.getSubtree()) {
        if (entity != this)
            all.entities.emplace(entity->id_, entity);
        if (entity->refers_)
            all.referrers.insert(entity);
    }
}

void Entity::unindex(Entity& subtree)
{
    for (Entity* entity : subtree.getSubtree()) {
        model_->entities.erase(entity->id_);
        model_->referrers.erase(entity);
    }
}

void Entity::reindex()
{
    model().entities.clear();
    model().referrers.clear();
    index(*this);
}

void Entity::noteRefers()
{
    refers_ = true;
    model().referrers.insert(this);
}

Entity* Entity::findEntity(const ID& id) const
{
    Entity& root = getRootOwner();
    if (root.id_ == id)
        return &root;
    if (!root.model_)
        return nullptr;
    const auto found = root.model_->entities.find(id);
    return found == root.model_->entities.end() ? nullptr : found->second;
}

UndoStack& Entity::undoStack() const
{
    return model().history;
}

void Entity::setModelFolder(std::string folder)
{
    model().folder = std::move(folder);
}

std::string Entity::resolvePath(const std::string& name) const
{
    using namespace FileSystem;
    const Model* shared = getRootOwner().model_.get();
    return toNativePath(!shared || Path::isAbsolutePath(name) ? name : Path::join(shared->folder, name));
}

// Walks

Entity* Entity::getAncestor(TypeRef type) const
{
    Entity* owner = getOwnerEntity();
    return !owner || owner->is(type) ? owner : owner->getAncestor(type);
}

bool Entity::isWithin(const Entity& ancestor) const
{
    const Entity* owner = getOwnerEntity();
    return this == &ancestor || (owner && owner->isWithin(ancestor));
}

std::vector<EntityLink*> Entity::getEntityLinks() const
{
    std::vector<EntityLink*> links;
    forEachLink(*this, [&](EntityLink& link) { links.push_back(&link); });
    return links;
}

Entities Entity::getChildren() const
{
    Entities children;
    forEachLink(*this, [&](const EntityLink& link) {
        for (const EntityPtr& child : link.owned_)
            children.push_back(child.get());
    });
    return children;
}

void Entity::appendSubtree(Entities& entities) const
{
    entities.push_back(const_cast<Entity*>(this));
    for (const Entity* child : getChildren())
        child->appendSubtree(entities);
}

Entities Entity::getSubtree() const
{
    Entities entities;
    appendSubtree(entities);
    return entities;
}

Entities Entity::getOwnedChildEntitiesOfType(TypeRef type, bool recursive) const
{
    Entities entities = recursive ? getSubtree() : getChildren();
    std::erase_if(entities, [&](const Entity* entity) { return entity == this || !entity->is(type); });
    return entities;
}

void Entity::checkReferences() const
{
    for (const Entity* entity : getSubtree())
        if (entity->refers_)
            forEachLink(*entity, [&](const EntityLink& link) { link.checkLeadsInto(getRootOwner()); });
}

// Changes of structure

Entity& Entity::addChild(EntityPtr child)
{
    const std::vector<EntityLink*> links = getAvailableEntityLinks(child->getType());
    if (links.empty())
        fail(fmt::format("it cannot hold {}", child->describe()));
    return links.front()->insert(std::move(child));
}

void Entity::moveTo(EntityLink& link, int position)
{
    if (&link.getRootOwner() != &getRootOwner() || link.getOwnerEntity()->isWithin(*this))
        fail("it cannot be moved into itself, or into another model");
    if (&link != getOwnerLink())
        link.checkRoomFor(*this);

    link.change(Change::Structure, [this, to = &link, index = static_cast<std::size_t>(position)]() mutable {
        EntityLink* from = getOwnerLink();
        const std::size_t oldIndex = from->indexOf(*this);
        EntityPtr self = std::move(from->owned_[oldIndex]);
        from->owned_.erase(from->owned_.begin() + static_cast<std::ptrdiff_t>(oldIndex));
        to->owned_.insert(to->owned_.begin() + static_cast<std::ptrdiff_t>(std::min(index, to->owned_.size())),
                          std::move(self));
        parent_ = std::exchange(to, from);
        index = oldIndex;
    });
}

void Entity::clearReferencesInto(const Entities& subtrees)
{
    std::unordered_set<ID> leaving;
    for (const Entity* subtree : subtrees)
        for (const Entity* entity : subtree->getSubtree())
            leaving.insert(entity->id_);

    for (const Entity* referrer : Entities(model().referrers.begin(), model().referrers.end())) {
        if (leaving.contains(referrer->id_))
            continue;
        forEachLink(*referrer, [&](EntityLink& link) {
            Entities targets = link.isOwning() ? Entities() : link.getEntities();
            if (std::erase_if(targets, [&](const Entity* target) { return leaving.contains(target->id_); }) == 0)
                return;
            if (targets.empty())
                link.reset();
            else
                link.setTargets(targets);
        });
    }
}

void Entity::destroy(const Entities& entities)
{
    const std::unordered_set<const Entity*> listed(entities.begin(), entities.end());
    std::unordered_set<const Entity*> seen;
    Entities tops;
    for (Entity* entity : entities) {
        if (!entity->getParent() || &entity->getRootOwner() != &entities.front()->getRootOwner())
            entity->fail("a root cannot be deleted, nor objects of two models at once");
        const Entity* above = entity->getOwnerEntity();
        while (above && !listed.contains(above))
            above = above->getOwnerEntity();
        if (!above && seen.insert(entity).second)
            tops.push_back(entity);
    }
    if (tops.empty())
        return;

    tops.front()->clearReferencesInto(tops);
    for (Entity* entity : tops | std::views::reverse) {
        EntityLink* link = entity->getOwnerLink();
        link->change(Change::Structure, [link, index = link->indexOf(*entity), held = std::make_shared<EntityPtr>()] {
            link->exchange(index, *held);
        });
    }
}

EntityPtr Entity::detach()
{
    EntityLink* link = getOwnerLink();
    if (!link)
        fail("a root has no owner to leave");
    const UndoStackDisabler unrecorded(*this);
    clearReferencesInto({this});
    EntityPtr self;
    link->change(Change::Structure, [&] { link->exchange(link->indexOf(*this), self); });
    return self;
}

CompositeAttribute& Entity::genericAttributeGroup(const AttributePath& group)
{
    if (group.empty())
        return *this;
    Attribute* found = findAttribute(group);
    // Only a group of this entity: not a counted item, not an entity that it owns or refers to.
    for (Attribute* step = found; step && step != this; step = step->getParent())
        if (step->getKind() != Kind::Group)
            found = nullptr;
    if (!found)
        fail(fmt::format("\"{}\" is no group of it", group.toString()));
    return *found->getComposite();
}

Attribute& Entity::addGenericAttribute(const AttributePath& group, TypeRef name, Kind kind, std::string_view unit)
{
    CompositeAttribute& holder = genericAttributeGroup(group);
    const std::string& text = name.getName();
    if (name.empty() || text.find('.') != text.npos || !isXmlText(text) || holder.findMember(name))
        fail(fmt::format("\"{}\" is taken, or is no name for an attribute", text));
    if (kind != Kind::Text && kind != Kind::YesNo && kind != Kind::Integer && kind != Kind::Number &&
        kind != Kind::Date)
        fail(fmt::format("a \"{}\" attribute cannot be added", kindName(kind)));
    auto definition = std::make_unique<Definition>(Definition{.type = name, .kind = kind, .unit = findUnit(unit)});
    if (!definition->unit)
        fail(fmt::format("\"{}\" is not a unit", unit));
    definition->defaultValue = emptyValue(*definition);

    change(Change::Structure, memberToggle(holder.attributes_, std::ssize(holder.attributes_),
                                           std::make_unique<GenericAttribute>(std::move(definition), holder)));
    return *holder.attributes_.back();
}

void Entity::removeGenericAttribute(const AttributePath& group, TypeRef name)
{
    CompositeAttribute& holder = genericAttributeGroup(group);
    auto& members = holder.attributes_;
    const auto found = std::ranges::find(members, name, &Attribute::getType);
    if (found == members.end() || !(*found)->isGeneric())
        fail(fmt::format("no attribute \"{}\" was added to it", name.getName()));
    change(Change::Structure, memberToggle(members, found - members.begin(), nullptr));
}

// Copies

void Entity::copyMembers(const CompositeAttribute& from, CompositeAttribute& to,
                         const std::function<ID(const ID&)>& idOf)
{
    to.flags_ = from.flags_;
    for (std::size_t i = 0; i < from.attributes_.size(); ++i) {
        const Attribute& source = *from.attributes_[i];
        const Definition& definition = source.getDefinition();
        if (source.isGeneric())
            to.attributes_.push_back(std::make_unique<GenericAttribute>(std::make_unique<Definition>(definition), to));
        else if (from.getKind() == Kind::Counted)
            to.attributes_.push_back(to.makeMember(definition));

        Attribute& target = *to.attributes_[i];
        target.flags_ = source.flags_;
        if (source.setting_)
            target.setting_ = std::make_unique<Setting>(*source.setting_);

        if (definition.isComposite()) {
            copyMembers(*source.getComposite(), *target.getComposite(), idOf);
        } else if (definition.isOwning()) {
            for (const EntityPtr& child : source.getLink()->owned_)
                target.getLink()->owned_.emplace_back(child->copyWith(idOf))->parent_ = &target;
        } else if (definition.isReferring() && source.setting_) {
            std::string ids;
            for (const ID& id : source.getLink()->getIDs())
                ids.append(ids.empty() ? "" : " ").append(idOf(id));
            target.setting_->value = ids;
            refers_ = true;
        }
    }
}

/// Without an index.
EntityPtr Entity::copyWith(const std::function<ID(const ID&)>& idOf) const
{
    auto result = std::make_unique<Entity>(getDefinition(), idOf(id_));
    result->copyMembers(*this, *result, idOf);
    return result;
}

EntityPtr Entity::copy() const
{
    EntityPtr result = copyWith(std::identity());
    result->reindex();
    return result;
}

EntityPtr Entity::duplicate() const
{
    std::unordered_map<ID, ID> newIDs;
    for (const Entity* entity : getSubtree())
        newIDs.emplace(entity->id_, randomID(entity->getType()));
    EntityPtr result = copyWith([&](const ID& id) { return newIDs.contains(id) ? newIDs[id] : id; });
    result->reindex();
    return result;
}

bool Entity::hasSameContent(const Entity& other) const
{
    return id_ == other.id_ && sameContent(*this, other);
}

bool Entity::isEqual(const Entity& other) const
{
    return std::ranges::equal(getSubtree(), other.getSubtree(),
                              [](const Entity* a, const Entity* b) { return a->hasSameContent(*b); });
}

// Versions

/// The two trees change places. The objects of an ID that is in both then change back, leaving their attributes.
void Entity::swapContents(Entity& other)
{
    std::vector<std::pair<EntityPtr*, EntityPtr*>> twins;
    std::unordered_map<std::string_view, EntityPtr*> ownPlaces;
    const auto forEachPlace = [](const Entity& root, const auto& visit) {
        for (const Entity* entity : root.getSubtree())
            forEachLink(*entity, [&](EntityLink& link) { std::ranges::for_each(link.owned_, visit); });
    };
    forEachPlace(*this, [&](EntityPtr& place) { ownPlaces.emplace(place->id_, &place); });
    forEachPlace(other, [&](EntityPtr& place) {
        const auto own = ownPlaces.find(place->id_);
        if (own != ownPlaces.end() && (*own->second)->is(place->getType()))
            twins.emplace_back(own->second, &place);
    });

    const auto swapAttributes = [](Entity& a, Entity& b) {
        std::swap(a.attributes_, b.attributes_);
        std::swap(a.definition_, b.definition_);
        std::swap(a.flags_, b.flags_);
        std::swap(a.refers_, b.refers_);
        for (Entity* entity : {&a, &b})
            for (const auto& member : entity->attributes_)
                member->parent_ = entity;
    };
    swapAttributes(*this, other);
    std::swap(id_, other.id_);
    for (const auto& [a, b] : twins) {
        swapAttributes(**a, **b);
        std::swap((*a)->parent_, (*b)->parent_);
        std::swap(*a, *b);
    }
    reindex();
    other.reindex();
}

EntityPtr Entity::exchangeModel(EntityPtr other)
{
    if (getParent() || !other->is(getType()))
        fail(fmt::format("it cannot be exchanged with {}", other->describe()));
    other->undoStack().clearStacks();
    const bool recorded = undoStack().isRecording();
    const auto held = std::make_shared<EntityPtr>(std::move(other));
    change(Change::Structure, [this, held] { swapContents(**held); });
    return recorded ? nullptr : std::move(*held);
}

// Readers with a fall-back

namespace {

const Attribute* findDefined(const CompositeAttribute* entity, const AttributePath& path)
{
    const Attribute* attribute = entity ? entity->findAttribute(path) : nullptr;
    return attribute && attribute->isDefined() ? attribute : nullptr;
}

const EntityLink* findLink(const CompositeAttribute* entity, const AttributePath& path)
{
    const Attribute* attribute = entity ? entity->findAttribute(path) : nullptr;
    return attribute ? attribute->getLink() : nullptr;
}

} // namespace

std::string deriveText(const CompositeAttribute& entity, std::string_view derivation)
{
    std::string text;
    bool inside = false; // between '%' signs lie attribute names, or alternatives of them; outside them plain text
    std::size_t start = 0;
    for (std::size_t at = 0; at <= derivation.size(); ++at) {
        if (at < derivation.size() && derivation[at] != '%')
            continue;
        const std::string_view piece = derivation.substr(start, at - start);
        if (!inside)
            text += piece;
        else
            for (std::size_t from = 0; from <= piece.size();) {
                const std::size_t bar = std::min(piece.find('|', from), piece.size());
                const Attribute* value =
                    entity.findAttribute(AttributePath(std::string(piece.substr(from, bar - from))));
                // A group has no text of its own.
                if (value && !value->getComposite() && value->isDefined()) {
                    text += value->toString();
                    break;
                }
                from = bar + 1;
            }
        inside = !inside;
        start = at + 1;
    }
    return text;
}

std::string getStringValue(const CompositeAttribute* entity, const AttributePath& path, std::string fallback)
{
    const Attribute* attribute = findDefined(entity, path);
    return attribute ? attribute->toString() : std::move(fallback);
}

double getStandardDoubleValue(const CompositeAttribute* entity, const AttributePath& path, double fallback)
{
    const Attribute* attribute = findDefined(entity, path);
    return attribute ? attribute->doubleVal() : fallback;
}

bool getBoolValue(const CompositeAttribute* entity, const AttributePath& path, bool fallback)
{
    const Attribute* attribute = findDefined(entity, path);
    return attribute ? attribute->boolVal() : fallback;
}

TypeRef getTypeValue(const CompositeAttribute* entity, const AttributePath& path, TypeRef fallback)
{
    const Attribute* attribute = findDefined(entity, path);
    return attribute ? attribute->typeVal() : fallback;
}

bool hasAttributeSetTo(const CompositeAttribute* entity, const AttributePath& path, TypeRef choice)
{
    const Attribute* attribute = findDefined(entity, path);
    return attribute && attribute->toString() == choice.getName();
}

bool hasVisibleAttributeSetTo(const CompositeAttribute* entity, const AttributePath& path, TypeRef choice)
{
    return hasAttributeSetTo(entity, path, choice) && !(*entity)[path].isHidden();
}

Entity* getLinkedEntity(const CompositeAttribute* entity, const AttributePath& path)
{
    const EntityLink* link = findLink(entity, path);
    return link ? link->getEntity() : nullptr;
}

Entities getLinkedEntities(const CompositeAttribute* entity, const AttributePath& path)
{
    const EntityLink* link = findLink(entity, path);
    return link ? link->getEntities() : Entities();
}

bool Entity::protect(const std::string& password)
{
    if (protection_)
        return *protection_ == std::hash<std::string>{}(password);
    protection_ = std::hash<std::string>{}(password);
    return true;
}

bool Entity::unprotect(const std::string& password)
{
    if (!protection_)
        return true;
    if (*protection_ != std::hash<std::string>{}(password))
        return false;
    protection_.reset();
    return true;
}

} // namespace EntityModel
