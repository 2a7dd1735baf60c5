#pragma once

#include "Ventrix/Exchange/Model/ExchangeRecord.h"

#include <memory>
#include <span>

// The tree of named, typed attributes in which the exchange shows a solve. Libraries see it through `getInterface`.
namespace SolverExchange::Model {

namespace AttributeTypeId = OrvixSDK::Model::AttributeTypeId;
namespace AccessType = OrvixSDK::Model::AccessType;
namespace ValueIndex = OrvixSDK::Model::ValueIndex;

class Chronology;
class CompositeAttribute;
class Entity;
class EntityLinkAttributeBase;
using PathView = std::span<const std::string>;

/// Owns the object that stands for one attribute at the boundary to the libraries.
class IAttributeImplAbstract {
public:
    virtual ~IAttributeImplAbstract() = default;
    virtual OrvixSDK::Model::IAttribute* getInterface() = 0;
};

class Attribute : public Described<Attribute> {
public:
    using Visit = std::function<void(Attribute&)>;

    virtual ~Attribute() = default;
    Attribute& operator=(const Attribute&) = delete;

    std::string typeName; ///< its name among its siblings; of an entity, the entity's type
    int accessType = 0;

    /// The composite or the entity that holds it. That of a linked entity is the one that holds the link.
    Attribute* parent() const { return parent_; }
    virtual void setParent(Attribute* holder) { parent_ = holder; }
    /// The nearest entity above; null when there is none.
    Entity* getOwningEntity() const;
    /// From the nearest entity, or from the top.
    virtual Path getPath(bool withinEntity) const;
    std::string getPathString(bool withinEntity) const;

    /// With `resolve` a shortcut gives the type of its targets.
    virtual int getAttributeType(bool resolve = false) const = 0;
    /// Null for another kind. An entity is a composite.
    virtual CompositeAttribute* asComposite() { return nullptr; }
    virtual EntityLinkAttributeBase* asLink() { return nullptr; }
    virtual Chronology* chronology() { return nullptr; }
    /// Visits it and all below it, linked entities included, each before what it holds.
    virtual void walk(const Visit& visit) { visit(*this); }

    /// A deep copy under the same parent, whose children are its own.
    virtual std::unique_ptr<Attribute> clone() const = 0;
    virtual bool equals(const Attribute& other) const;
    virtual void describe(ExchangeRecord& r);
    /// Made on first use, and valid while the attribute lives.
    OrvixSDK::Model::IAttribute* getInterface();

    // An attribute that holds no value throws "Not Available". An empty unit matches any.
    virtual void setInt(int value, const std::string& unit, int index, bool checkAccess);
    virtual void setBool(bool value, const std::string& unit, int index, bool checkAccess);
    virtual void setFloat(float value, const std::string& unit, int index, bool checkAccess);
    virtual void setString(const std::string& value, const std::string& unit, int index, bool checkAccess);
    virtual bool hasValue(int /*index*/, bool /*checkAccess*/) const { return false; }
    virtual int getInt(int index, bool checkAccess) const;
    virtual bool getBool(int index, bool checkAccess) const;
    virtual float getFloat(int index, bool checkAccess) const;
    virtual std::string getString(int index, bool checkAccess) const;
    virtual bool hasUnit() const { return !getUnit().empty(); }
    virtual std::string getUnit() const { return {}; }
    virtual void setUnit(const std::string& unit);

protected:
    Attribute() = default;
    Attribute(const Attribute& other) : typeName(other.typeName), accessType(other.accessType), parent_(other.parent_)
    {
    }
    [[noreturn]] static void notAvailable();
    /// The path of `above`, which may be null, and then the own name.
    Path pathBelow(const Attribute* above, bool withinEntity) const;

private:
    Attribute* parent_ = nullptr;
    std::unique_ptr<IAttributeImplAbstract> interfaceObject_;
};

/// Gives a class its type and its copy.
template <class Derived, int TypeId, class Base = Attribute>
class AttributeEx : public Base {
public:
    int getAttributeType(bool /*resolve*/ = false) const override { return TypeId; }
    std::unique_ptr<Attribute> clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

/// An empty attribute. Throws "Invalid type" for an unknown type.
std::unique_ptr<Attribute> createAttribute(int typeId, Attribute* parent);
std::unique_ptr<IAttributeImplAbstract> createInterface(Attribute& attribute);

} // namespace SolverExchange::Model
