#pragma once

#include "OrvixSDK/Handle.h"

// The tree of entities and attributes in which a library sees the solve. A pointer into it is valid until the solve
// ends. An operation that fails leaves its result as it was.
namespace OrvixSDK::Model {

namespace AttributeTypeId {
enum : std::int32_t {
    Int = 1,
    Bool = 2,
    String = 3,
    Float = 4,
    Composite = 5,
    Entity = 6,
    Link = 7,
    List = 8,
    Shortcut = 9,
    Array = 10
};
}

/// Any other code allows neither.
namespace AccessType {
enum : std::int32_t { Read = 1, Write = 2, ReadWrite = 3 };

constexpr bool allowsReading(std::int32_t access)
{
    return access == Read || access == ReadWrite;
}

constexpr bool allowsWriting(std::int32_t access)
{
    return access == Write || access == ReadWrite;
}
} // namespace AccessType

/// The moments at which a value is kept. The solver takes what a library sets at `Current`.
namespace ValueIndex {
enum : std::int32_t { Initial = 0, Final = 1, TimeStepStart = 2, IterationStart = 3, Current = 4 };
}

struct EntityId {
    std::int32_t serial = 0;
    std::int32_t stamp = 0;
    bool operator==(const EntityId&) const = default;
};

class ICompositeAttribute;
class IEntity;

/// The value operations convert between the four value types, and fail on an attribute that holds no value.
class IAttribute : public IHandle {
public:
    /// An `AttributeTypeId`: always the attribute's own, whatever `resolve` says.
    virtual Status getAttributeType(bool resolve, std::int32_t& type) const = 0;
    /// Its name among its siblings; of an entity, the entity's type.
    virtual Status getTypeName(Tools::IString& name) const = 0;
    /// These two give null for a top-level entity.
    virtual Status getParent(ICompositeAttribute*& parent) const = 0;
    virtual Status getOwningEntity(IEntity*& entity) const = 0;
    /// Type names joined by ".", from the nearest entity or from the top.
    virtual Status getPath(bool withinEntity, Tools::IString& path) const = 0;

    virtual Status getString(Tools::IString& value, std::int32_t index) const = 0;
    virtual Status setString(const Tools::IConstString& value, std::int32_t index) = 0;
    virtual Status getFloat(float& value, std::int32_t index) const = 0;
    virtual Status setFloat(float value, std::int32_t index) = 0;
    virtual Status getInt(std::int32_t& value, std::int32_t index) const = 0;
    virtual Status setInt(std::int32_t value, std::int32_t index) = 0;
    virtual Status getBool(bool& value, std::int32_t index) const = 0;
    virtual Status setBool(bool value, std::int32_t index) = 0;
    virtual Status hasValue(std::int32_t index, bool& present) const = 0;

    virtual Status hasUnit(bool& has) const = 0;
    virtual Status getUnit(Tools::IString& unit) const = 0;
    virtual Status getAccessType(std::int32_t& access) const = 0;

protected:
    ~IAttribute() = default;
};

/// `T` is std::int32_t, bool, std::string or float.
template <class T>
class IValueAttribute : public IAttribute {
protected:
    ~IValueAttribute() = default;
};

class ICompositeAttribute : public IAttribute {
public:
    /// With `recursive` all descendants count, each before its children. Linked entities never do.
    virtual Status getNumberOfAttributes(bool recursive, std::uint64_t& count) const = 0;
    virtual Status getAttribute(std::uint64_t index, bool recursive, IAttribute*& child) = 0;
    virtual Status getAttribute(std::uint64_t index, bool recursive, const IAttribute*& child) const = 0;
    /// After a link, list or array the path may give the number of an entity; without one it goes on in the first.
    virtual Status getAttribute(const Tools::IConstString& path, IAttribute*& attribute) = 0;
    virtual Status getAttribute(const Tools::IConstString& path, const IAttribute*& attribute) const = 0;
    /// Follows no links.
    virtual Status hasAttribute(const Tools::IConstString& path, bool& exists) const = 0;

protected:
    ~ICompositeAttribute() = default;
};

class IEntity : public ICompositeAttribute {
public:
    /// With the enclosing entities it reads "Room->Rack 3->S1".
    virtual Status getEntityFullName(bool withEnclosing, Tools::IString& name) const = 0;
    virtual Status getEntityId(EntityId& id) const = 0;

protected:
    ~IEntity() = default;
};

class IEntityLinkAttributeBase : public IAttribute {
public:
    virtual Status getNumberOfEntities(std::uint64_t& count) const = 0;
    virtual Status getEntity(std::uint64_t index, IEntity*& entity) = 0;
    virtual Status getEntity(std::uint64_t index, const IEntity*& entity) const = 0;

protected:
    ~IEntityLinkAttributeBase() = default;
};

class ILinkAttribute : public IEntityLinkAttributeBase {
protected:
    ~ILinkAttribute() = default;
};

class IListAttribute : public IEntityLinkAttributeBase {
protected:
    ~IListAttribute() = default;
};

class IArrayAttribute : public IEntityLinkAttributeBase {
protected:
    ~IArrayAttribute() = default;
};

/// Stands for other attributes of its entity. Where no target is found, the call succeeds and `target` stays.
class IShortcutAttribute : public IAttribute {
public:
    virtual Status getShortcutCount(std::uint64_t& count) const = 0;
    virtual Status getShortcutTarget(std::uint64_t index, IAttribute*& target) const = 0;
    virtual Status getResolvedTarget(IAttribute*& target) const = 0;

protected:
    ~IShortcutAttribute() = default;
};

/// The root of the tree. A name is an entity's own, or its full name, which is preferred. Occurrences count from 0.
class IEntityCollection : public IHandle {
public:
    using Text = const Tools::IConstString&;

    /// These three know the top-level entities only.
    virtual Status getNumberOfEntities(std::uint64_t& count) const = 0;
    virtual Status getEntity(std::uint64_t index, IEntity*& entity) = 0;
    virtual Status getEntity(std::uint64_t index, const IEntity*& entity) const = 0;

    virtual Status getNumberOfAllEntities(std::uint64_t& count) const = 0;
    virtual Status countEntitiesByTypeAndName(Text type, Text name, std::uint64_t& count) const = 0;
    virtual Status getSolutionControl(IEntity*& entity) = 0;
    virtual Status getSolutionControl(const IEntity*& entity) const = 0;
    virtual Status getEntityFromAll(std::uint64_t index, IEntity*& entity) = 0;
    virtual Status getEntityFromAll(std::uint64_t index, const IEntity*& entity) const = 0;
    virtual Status findEntityByTypeAndName(Text type, Text name, std::uint64_t occurrence, IEntity*& entity) = 0;
    virtual Status findEntityByTypeAndName(Text type, Text name, std::uint64_t occurrence,
                                           const IEntity*& entity) const = 0;
    virtual Status countEntitiesByType(Text type, std::uint64_t& count) const = 0;
    virtual Status countEntitiesById(const EntityId& id, std::uint64_t& count) const = 0;
    virtual Status findEntityByType(Text type, std::uint64_t occurrence, IEntity*& entity) = 0;
    virtual Status findEntityByType(Text type, std::uint64_t occurrence, const IEntity*& entity) const = 0;
    virtual Status findEntityById(const EntityId& id, IEntity*& entity) = 0;
    virtual Status findEntityById(const EntityId& id, const IEntity*& entity) const = 0;

protected:
    ~IEntityCollection() = default;
};

} // namespace OrvixSDK::Model
