#pragma once

#include "Ventrix/Exchange/Model/Entity.h"

namespace SolverExchange::Model {

/// An attribute that owns entities: a link one at most, a list or an array any number.
class EntityLinkAttributeBase : public Attribute {
public:
    EntityLinkAttributeBase() = default;
    EntityLinkAttributeBase(const EntityLinkAttributeBase& other);

    std::string relationshipType; ///< only stored

    /// In a link it takes the place of the earlier one.
    Entity& addEntity(std::unique_ptr<Entity> entity);
    std::size_t getNumberOfEntities() const { return entities_.size(); }
    bool hasEntity(std::size_t i) const { return i < entities_.size(); }
    Entity& getEntity(std::size_t i) const;
    /// A path may start with the number of an entity; without one it goes on in the first.
    Attribute& findPathThroughLink(PathView path) const;

    void setParent(Attribute* holder) override;
    EntityLinkAttributeBase* asLink() override { return this; }
    void walk(const Visit& visit) override;
    bool equals(const Attribute& other) const override;
    void describe(ExchangeRecord& r) override;

private:
    bool holdsOneAtMost() const { return getAttributeType() == AttributeTypeId::Link; }
    void adopt(Entity& entity);
    void describeLink(ExchangeRecord& r, std::unique_ptr<Entity>& entity);

    std::vector<std::unique_ptr<Entity>> entities_;
};

class LinkAttribute final : public AttributeEx<LinkAttribute, AttributeTypeId::Link, EntityLinkAttributeBase> {};
class ListAttribute final : public AttributeEx<ListAttribute, AttributeTypeId::List, EntityLinkAttributeBase> {};
class ArrayAttribute final : public AttributeEx<ArrayAttribute, AttributeTypeId::Array, EntityLinkAttributeBase> {};

} // namespace SolverExchange::Model
