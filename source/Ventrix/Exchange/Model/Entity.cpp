#include "Ventrix/Exchange/Model/Entity.h"

#include "Ventrix/Exchange/Model/LinkAttributes.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <random>

namespace SolverExchange::Model {

CompositeAttribute::CompositeAttribute(const CompositeAttribute& other) : AttributeEx(other)
{
    for (const auto& child : other.children_)
        adopt(child->clone());
}

Attribute& CompositeAttribute::adopt(std::unique_ptr<Attribute> child)
{
    child->setParent(this);
    return *children_.emplace_back(std::move(child));
}

Attribute* CompositeAttribute::findChild(const std::string& name) const
{
    const auto found = std::ranges::find(children_, name, &Attribute::typeName);
    return found == children_.end() ? nullptr : found->get();
}

std::size_t CompositeAttribute::getNumberOfAttributes(bool recursive) const
{
    std::size_t count = children_.size();
    for (const auto& child : children_)
        if (const CompositeAttribute* group = child->asComposite(); group && recursive)
            count += group->getNumberOfAttributes(true);
    return count;
}

Attribute& CompositeAttribute::getAttribute(std::size_t index, bool recursive) const
{
    for (const auto& child : children_) {
        if (index-- == 0)
            return *child;
        if (const CompositeAttribute* group = child->asComposite(); group && recursive) {
            const std::size_t below = group->getNumberOfAttributes(true);
            if (index < below)
                return group->getAttribute(index, true);
            index -= below;
        }
    }
    throw std::out_of_range("Invalid child number");
}

bool CompositeAttribute::hasPath(PathView path) const
{
    if (path.empty())
        return true;
    Attribute* child = findChild(path.front());
    return child && (path.size() == 1 || (child->asComposite() && child->asComposite()->hasPath(path.subspan(1))));
}

Attribute& CompositeAttribute::findPath(PathView path) const
{
    if (path.empty())
        return const_cast<CompositeAttribute&>(*this);
    if (Attribute* child = findChild(path.front())) {
        if (path.size() == 1)
            return *child;
        if (const CompositeAttribute* group = child->asComposite())
            return group->findPath(path.subspan(1));
        if (const EntityLinkAttributeBase* link = child->asLink())
            return link->findPathThroughLink(path.subspan(1));
    }
    throw std::runtime_error("Invalid path");
}

Attribute* CompositeAttribute::findPathBelow(PathView path) const
{
    if (hasPath(path))
        return &findPath(path);
    for (const auto& child : children_)
        if (const CompositeAttribute* group = child->asComposite())
            if (Attribute* found = group->findPathBelow(path))
                return found;
    return nullptr;
}

void CompositeAttribute::walk(const Visit& visit)
{
    visit(*this);
    for (const auto& child : children_)
        child->walk(visit);
}

bool CompositeAttribute::equals(const Attribute& other) const
{
    return Attribute::equals(other) &&
           std::ranges::equal(children_, static_cast<const CompositeAttribute&>(other).children_,
                              [](const auto& a, const auto& b) { return a->equals(*b); });
}

void CompositeAttribute::describe(ExchangeRecord& r)
{
    const auto describeChild = [&](std::unique_ptr<Attribute>& child) {
        r.block("Child", [&] {
            int type = child ? child->getAttributeType() : 0;
            r.enumeration("AttributeType", type);
            if (r.reading())
                child = createAttribute(type, this);
            child->describe(r);
        });
    };
    Attribute::describe(r);
    const std::size_t count = r.count("NumberOfAttributes", children_.size());
    r.block("Children", [&] { r.items(count, children_, describeChild); });
}

EntityId newEntityId()
{
    constexpr std::uint32_t largestSerial = 0x7fffffff;
    static std::atomic<std::uint32_t> counter = std::mt19937(std::random_device()())();
    return {static_cast<std::int32_t>(counter++ & largestSerial), static_cast<std::int32_t>(std::clock())};
}

std::string Entity::getFullName(bool qualified) const
{
    const Entity* owner = qualified ? getOwningEntity() : nullptr;
    return owner ? owner->getFullName(true) + "->" + name : name;
}

Path Entity::getPath(bool withinEntity) const
{
    return withinEntity ? Path() : pathBelow(entityLink ? entityLink : parent(), false);
}

bool Entity::equals(const Attribute& other) const
{
    const auto* entity = dynamic_cast<const Entity*>(&other);
    return entity && CompositeAttribute::equals(other) && entityId == entity->entityId && name == entity->name;
}

void Entity::describe(ExchangeRecord& r)
{
    CompositeAttribute::describe(r);
    r.value("EntityID", entityId);
    r.value("Name", name);
}

} // namespace SolverExchange::Model
