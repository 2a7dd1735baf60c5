// The objects through which libraries reach the attributes. Their callers are held to the access types.

#include "Ventrix/Exchange/AttributePath.h"
#include "Ventrix/Exchange/Model/LinkAttributes.h"
#include "Ventrix/Exchange/Model/ShortcutAttribute.h"

namespace SolverExchange::Model {
namespace {

using namespace OrvixSDK::Model;
using namespace OrvixSDK::Tools;
using OrvixSDK::Status;

Path pathOf(const IConstString& text)
{
    return Ventrix::splitAttributePath(toString(text));
}

template <class I, class Subject = Attribute>
class IAttributeImpl : public IAttributeImplAbstract, public OrvixSDK::Handle<I, OrvixSDK::HandleKind::Attribute> {
public:
    explicit IAttributeImpl(Attribute& subject) : attribute(static_cast<Subject&>(subject)) {}
    IAttribute* getInterface() final { return this; }

    Status getAttributeType(bool, std::int32_t& type) const final
    {
        return this->guarded([&] { type = attribute.getAttributeType(false); });
    }
    Status getTypeName(IString& name) const final
    {
        return this->guarded([&] { assign(name, attribute.typeName); });
    }
    Status getParent(ICompositeAttribute*& parent) const final
    {
        return this->guarded([&] {
            parent =
                attribute.parent() ? static_cast<ICompositeAttribute*>(attribute.parent()->getInterface()) : nullptr;
        });
    }
    Status getOwningEntity(IEntity*& entity) const final
    {
        return this->guarded([&] {
            Entity* owner = attribute.getOwningEntity();
            entity = owner ? owner->getEntityInterface() : nullptr;
        });
    }
    Status getPath(bool withinEntity, IString& path) const final
    {
        return this->guarded([&] { assign(path, attribute.getPathString(withinEntity)); });
    }

    Status getString(IString& value, std::int32_t index) const final
    {
        return this->guarded([&] { assign(value, attribute.getString(index, true)); });
    }
    Status setString(const IConstString& value, std::int32_t index) final
    {
        return this->guarded([&] { attribute.setString(toString(value), {}, index, true); });
    }
    Status getFloat(float& value, std::int32_t index) const final
    {
        return this->guarded([&] { value = attribute.getFloat(index, true); });
    }
    Status setFloat(float value, std::int32_t index) final
    {
        return this->guarded([&] { attribute.setFloat(value, {}, index, true); });
    }
    Status getInt(std::int32_t& value, std::int32_t index) const final
    {
        return this->guarded([&] { value = attribute.getInt(index, true); });
    }
    Status setInt(std::int32_t value, std::int32_t index) final
    {
        return this->guarded([&] { attribute.setInt(value, {}, index, true); });
    }
    Status getBool(bool& value, std::int32_t index) const final
    {
        return this->guarded([&] { value = attribute.getBool(index, true); });
    }
    Status setBool(bool value, std::int32_t index) final
    {
        return this->guarded([&] { attribute.setBool(value, {}, index, true); });
    }
    Status hasValue(std::int32_t index, bool& present) const final
    {
        return this->guarded([&] { present = attribute.hasValue(index, true); });
    }

    Status hasUnit(bool& has) const final
    {
        return this->guarded([&] { has = attribute.hasUnit(); });
    }
    Status getUnit(IString& unit) const final
    {
        return this->guarded([&] { assign(unit, attribute.getUnit()); });
    }
    Status getAccessType(std::int32_t& access) const final
    {
        return this->guarded([&] { access = attribute.accessType; });
    }

protected:
    Subject& attribute;
};

template <class I, class Subject = CompositeAttribute>
class ICompositeAttributeImpl : public IAttributeImpl<I, Subject> {
public:
    using IAttributeImpl<I, Subject>::IAttributeImpl;

    Status getNumberOfAttributes(bool recursive, std::uint64_t& count) const final
    {
        return this->guarded([&] { count = this->attribute.getNumberOfAttributes(recursive); });
    }
    Status getAttribute(std::uint64_t index, bool recursive, IAttribute*& child) final
    {
        return this->guarded([&] { child = this->attribute.getAttribute(index, recursive).getInterface(); });
    }
    Status getAttribute(std::uint64_t index, bool recursive, const IAttribute*& child) const final
    {
        return this->guarded([&] { child = this->attribute.getAttribute(index, recursive).getInterface(); });
    }
    Status getAttribute(const IConstString& path, IAttribute*& found) final
    {
        return this->guarded([&] { found = this->attribute.findPath(pathOf(path)).getInterface(); });
    }
    Status getAttribute(const IConstString& path, const IAttribute*& found) const final
    {
        return this->guarded([&] { found = this->attribute.findPath(pathOf(path)).getInterface(); });
    }
    Status hasAttribute(const IConstString& path, bool& exists) const final
    {
        return this->guarded([&] { exists = this->attribute.hasPath(pathOf(path)); });
    }
};

class IEntityImpl final : public ICompositeAttributeImpl<IEntity, Entity> {
public:
    using ICompositeAttributeImpl::ICompositeAttributeImpl;

    Status getEntityFullName(bool withEnclosing, IString& name) const override
    {
        return guarded([&] { assign(name, attribute.getFullName(withEnclosing)); });
    }
    Status getEntityId(EntityId& id) const override
    {
        return guarded([&] { id = attribute.entityId; });
    }
};

template <class I>
class IEntityLinkAttributeBaseImpl final : public IAttributeImpl<I, EntityLinkAttributeBase> {
public:
    using IAttributeImpl<I, EntityLinkAttributeBase>::IAttributeImpl;

    Status getNumberOfEntities(std::uint64_t& count) const override
    {
        return this->guarded([&] { count = this->attribute.getNumberOfEntities(); });
    }
    Status getEntity(std::uint64_t index, IEntity*& entity) override
    {
        return this->guarded([&] { entity = this->attribute.getEntity(index).getEntityInterface(); });
    }
    Status getEntity(std::uint64_t index, const IEntity*& entity) const override
    {
        return this->guarded([&] { entity = this->attribute.getEntity(index).getEntityInterface(); });
    }
};

class IShortcutAttributeImpl final : public IAttributeImpl<IShortcutAttribute, ShortcutAttribute> {
public:
    using IAttributeImpl::IAttributeImpl;

    Status getShortcutCount(std::uint64_t& count) const override
    {
        return guarded([&] { count = attribute.targets.size(); });
    }
    Status getShortcutTarget(std::uint64_t index, IAttribute*& target) const override
    {
        return guarded([&] { handOut(attribute.getTarget(index), target); });
    }
    Status getResolvedTarget(IAttribute*& target) const override
    {
        return guarded([&] { handOut(attribute.getFirstTarget(), target); });
    }

private:
    static void handOut(Attribute* found, IAttribute*& target)
    {
        if (found)
            target = found->getInterface();
    }
};

} // namespace

std::unique_ptr<IAttributeImplAbstract> createInterface(Attribute& attribute)
{
    using std::make_unique;
    switch (attribute.getAttributeType()) {
    case AttributeTypeId::Int: return make_unique<IAttributeImpl<IValueAttribute<int>>>(attribute);
    case AttributeTypeId::Bool: return make_unique<IAttributeImpl<IValueAttribute<bool>>>(attribute);
    case AttributeTypeId::String: return make_unique<IAttributeImpl<IValueAttribute<std::string>>>(attribute);
    case AttributeTypeId::Float: return make_unique<IAttributeImpl<IValueAttribute<float>>>(attribute);
    case AttributeTypeId::Composite: return make_unique<ICompositeAttributeImpl<ICompositeAttribute>>(attribute);
    case AttributeTypeId::Entity: return make_unique<IEntityImpl>(attribute);
    case AttributeTypeId::Link: return make_unique<IEntityLinkAttributeBaseImpl<ILinkAttribute>>(attribute);
    case AttributeTypeId::List: return make_unique<IEntityLinkAttributeBaseImpl<IListAttribute>>(attribute);
    case AttributeTypeId::Shortcut: return make_unique<IShortcutAttributeImpl>(attribute);
    case AttributeTypeId::Array: return make_unique<IEntityLinkAttributeBaseImpl<IArrayAttribute>>(attribute);
    default: throw std::logic_error("Invalid type");
    }
}

} // namespace SolverExchange::Model
