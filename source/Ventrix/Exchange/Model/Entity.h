#pragma once

#include "Ventrix/Exchange/Model/Attribute.h"

namespace SolverExchange::Model {

/// An ordered group of attributes. Of several with one name a look-up finds the first. Constness is shallow.
class CompositeAttribute : public AttributeEx<CompositeAttribute, AttributeTypeId::Composite> {
public:
    CompositeAttribute() = default;
    CompositeAttribute(const CompositeAttribute& other);

    /// Appends an empty attribute of the class.
    template <class T>
    T& add(std::string name, int access = AccessType::Read)
    {
        Attribute& child = adopt(std::make_unique<T>());
        child.typeName = std::move(name);
        child.accessType = access;
        return static_cast<T&>(child);
    }

    /// With `recursive` the descendants count too, each before its children, but no linked entities.
    std::size_t getNumberOfAttributes(bool recursive) const;
    Attribute& getAttribute(std::size_t index, bool recursive) const;
    /// Follows no links.
    bool hasPath(PathView path) const;
    /// Follows links too, and throws when the path leads nowhere.
    Attribute& findPath(PathView path) const;
    /// Tries the path here, and then in each composite below. Null when none has it.
    Attribute* findPathBelow(PathView path) const;

    CompositeAttribute* asComposite() override { return this; }
    void walk(const Visit& visit) override;
    bool equals(const Attribute& other) const override;
    void describe(ExchangeRecord& r) override;

private:
    Attribute& adopt(std::unique_ptr<Attribute> child);
    Attribute* findChild(const std::string& name) const;

    std::vector<std::unique_ptr<Attribute>> children_;
};

/// Differs from every other that this process has made.
EntityId newEntityId();

class Entity final : public AttributeEx<Entity, AttributeTypeId::Entity, CompositeAttribute> {
public:
    EntityId entityId = newEntityId();
    EntityLinkAttributeBase* entityLink = nullptr; ///< the link that holds it, if one does
    std::string name;

    /// Qualified, it reads "Room->Rack 3->S1".
    std::string getFullName(bool qualified) const;
    OrvixSDK::Model::IEntity* getEntityInterface() { return static_cast<OrvixSDK::Model::IEntity*>(getInterface()); }

    Path getPath(bool withinEntity) const override;
    bool equals(const Attribute& other) const override;
    void describe(ExchangeRecord& r) override;
};

} // namespace SolverExchange::Model
