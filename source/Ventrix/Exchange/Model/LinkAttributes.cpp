#include "Ventrix/Exchange/Model/LinkAttributes.h"

#include "Foundation/Factories/Factory.h"
#include "Foundation/Text/Numbers.h"

#include <algorithm>

namespace SolverExchange::Model {
namespace {

/// The values are stored in files. Only the owned link exists, so an attribute holds its entities itself, in place
/// of a link object around each that would own it and know nothing more: what a link would answer (its kind, its
/// owner) is the same for every entity, and the record still names the kind of each.
enum class LinkType { NonOwned = 2, Owned = 3 };

} // namespace

EntityLinkAttributeBase::EntityLinkAttributeBase(const EntityLinkAttributeBase& other)
    : Attribute(other), relationshipType(other.relationshipType)
{
    for (const auto& entity : other.entities_)
        adopt(*entities_.emplace_back(std::make_unique<Entity>(*entity)));
}

void EntityLinkAttributeBase::adopt(Entity& entity)
{
    entity.entityLink = this;
    entity.setParent(parent());
}

void EntityLinkAttributeBase::setParent(Attribute* holder)
{
    Attribute::setParent(holder);
    for (const auto& entity : entities_)
        adopt(*entity);
}

Entity& EntityLinkAttributeBase::addEntity(std::unique_ptr<Entity> entity)
{
    if (holdsOneAtMost())
        entities_.clear();
    adopt(*entity);
    return *entities_.emplace_back(std::move(entity));
}

Entity& EntityLinkAttributeBase::getEntity(std::size_t i) const
{
    if (!hasEntity(i))
        throw std::out_of_range("entity i out of range");
    return *entities_[i];
}

Attribute& EntityLinkAttributeBase::findPathThroughLink(PathView path) const
{
    const auto index = Utilities::parseLeadingNumber<std::size_t>(path.front());
    return getEntity(index.value_or(0)).findPath(path.subspan(index ? 1 : 0));
}

void EntityLinkAttributeBase::walk(const Visit& visit)
{
    visit(*this);
    for (const auto& entity : entities_)
        entity->walk(visit);
}

bool EntityLinkAttributeBase::equals(const Attribute& other) const
{
    if (!Attribute::equals(other))
        return false;
    const auto& link = static_cast<const EntityLinkAttributeBase&>(other);
    return relationshipType == link.relationshipType &&
           std::ranges::equal(entities_, link.entities_, [](const auto& a, const auto& b) { return a->equals(*b); });
}

void EntityLinkAttributeBase::describe(ExchangeRecord& r)
{
    Attribute::describe(r);
    r.value("RelationshipType", relationshipType);
    const std::size_t count = r.count("NumberOfEntityLinks", entities_.size());
    // A link attribute whose record lists more entities than one says so, where reading the first and then failing
    // on the next tag would name no reason.
    if (count > 1 && holdsOneAtMost())
        throw std::runtime_error("The link " + typeName + " holds more than one entity");
    r.block("EntityLinks", [&] {
        r.items(count, entities_, [&](auto& entity) { r.block("EntityLink", [&] { describeLink(r, entity); }); });
    });
}

void EntityLinkAttributeBase::describeLink(ExchangeRecord& r, std::unique_ptr<Entity>& entity)
{
    LinkType linkType = LinkType::Owned;
    r.enumeration("EntityLinkType", linkType);
    if (linkType != LinkType::Owned)
        Factories::ExceptionOnError::unknownProduct(linkType == LinkType::NonOwned ? "NonOwnedLink" : "");
    r.block("Entity", [&] {
        int type = AttributeTypeId::Entity;
        r.enumeration("AttributeType", type);
        // Only an entity can be held, so another type named here is refused as an unknown one is, where making it
        // would put an attribute that is no entity where every caller takes one.
        if (type != AttributeTypeId::Entity)
            throw std::logic_error("Invalid type");
        if (r.reading())
            adopt(*(entity = std::make_unique<Entity>()));
        entity->describe(r);
    });
}

} // namespace SolverExchange::Model
