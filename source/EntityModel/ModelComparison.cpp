#include "EntityModel/ModelComparison.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

namespace EntityModel {

void ModelComparison::setIgnoredAttributes(std::set<std::string> names)
{
    ignoredAttributes_.clear();
    for (const std::string& name : names)
        ignoredAttributes_.insert(TypeRef(name));
}

void ModelComparison::setIgnoredEntities(std::set<std::string> names)
{
    ignoredEntities_ = std::move(names);
}

bool ModelComparison::isIgnored(const Entity& entity) const
{
    for (const Entity* e = &entity; e; e = e->getOwnerEntity())
        if (ignoredEntities_.contains(e->getID()) || ignoredEntities_.contains(e->getName()) ||
            ignoredEntities_.contains(e->getType().getName()) ||
            ignoredEntities_.contains(e->getType().getElementName()))
            return true;
    return false;
}

bool ModelComparison::compare(const Entity& model, const Entity& test)
{
    differences_.clear();
    std::map<ID, const Entity*> tested;
    for (const Entity* entity : test.getSubtree())
        tested.emplace(entity->getID(), entity);
    for (const Entity* entity : model.getSubtree()) {
        if (isIgnored(*entity))
            continue;
        const auto found = tested.find(entity->getID());
        if (found == tested.end()) {
            add(*entity, {}, "present", "missing");
            continue;
        }
        compareEntities(*entity, *found->second);
        tested.erase(found);
    }
    for (const auto& [id, entity] : tested)
        if (!isIgnored(*entity))
            add(*entity, {}, "missing", "present");
    return differences_.empty();
}

void ModelComparison::compareEntities(const Entity& a, const Entity& b)
{
    if (a.getType() != b.getType()) {
        add(a, "type", a.getType().getName(), b.getType().getName());
        return;
    }
    compareMembers(a, b, a);
}

void ModelComparison::compareMembers(const CompositeAttribute& a, const CompositeAttribute& b, const Entity& owner)
{
    for (const std::unique_ptr<Attribute>& attribute : a.attributes()) {
        if (ignoredAttributes_.contains(attribute->getType()))
            continue;
        const Attribute* other = b.findMember(attribute->getType());
        const std::string name = attribute->getPath().toString();
        if (!other) {
            add(owner, name, attribute->toString(), "missing");
            continue;
        }
        if (!ignoreHidden_ && attribute->isHidden() != other->isHidden())
            add(owner, name + " hidden", attribute->isHidden() ? "Yes" : "No", other->isHidden() ? "Yes" : "No");
        if (attribute->getKind() == Kind::Group || attribute->getKind() == Kind::Counted) {
            if (attribute->getKind() == Kind::Counted && attribute->intVal() != other->intVal())
                add(owner, name, attribute->toString(), other->toString());
            else
                compareMembers(*attribute->getComposite(), *other->getComposite(), owner);
            continue;
        }
        if (attribute->getLink()) {
            // The entities themselves are compared by ID; here only which of them the list holds, and in which order.
            if (const std::string mine = listText(*attribute), theirs = listText(*other); mine != theirs)
                add(owner, name, mine, theirs);
            continue;
        }
        if (!sameValue(*attribute, *other))
            add(owner, name, attribute->toString(), other->toString());
    }
    for (const std::unique_ptr<Attribute>& attribute : b.attributes())
        if (!ignoredAttributes_.contains(attribute->getType()) && !a.findMember(attribute->getType()))
            add(owner, attribute->getPath().toString(), "missing", attribute->toString());
}

std::string ModelComparison::listText(const Attribute& attribute) const
{
    std::vector<ID> ids;
    for (const Entity* entity : attribute.getLink()->getEntities())
        if (!isIgnored(*entity))
            ids.push_back(entity->getID());
    if (ignoreListOrder_)
        std::ranges::sort(ids);
    std::string text;
    for (const ID& id : ids)
        text += (text.empty() ? "" : " ") + id;
    return text;
}

bool ModelComparison::sameNumber(double a, double b, double tolerance) const
{
    return std::abs(a - b) <= tolerance * std::max({1.0, std::abs(a), std::abs(b)});
}

bool ModelComparison::sameValue(const Attribute& a, const Attribute& b) const
{
    const bool definedA = a.isDefined();
    const bool definedB = b.isDefined();
    if (definedA != definedB)
        return ignoreValidity_;
    if (!definedA)
        return true;
    const Value& x = a.getValue();
    const Value& y = b.getValue();
    if (const auto* number = std::get_if<double>(&x); number && std::holds_alternative<double>(y))
        return sameNumber(*number, std::get<double>(y), doubleTolerance_);
    if (const auto* curve = std::get_if<Curve>(&x); curve && std::holds_alternative<Curve>(y)) {
        const Curve& other = std::get<Curve>(y);
        if (curve->size() != other.size() && !compareDifferentLength_)
            return false;
        for (std::size_t i = 0; i < std::min(curve->size(), other.size()); ++i)
            if (!sameNumber((*curve)[i].x, other[i].x, curveTolerance_) ||
                !sameNumber((*curve)[i].y, other[i].y, curveTolerance_))
                return false;
        return true;
    }
    return x == y;
}

void ModelComparison::add(const Entity& owner, const std::string& attribute, std::string value, std::string testValue)
{
    differences_.push_back({owner.describe(), owner.getType(), attribute, std::move(value), std::move(testValue)});
}

void ModelComparison::reportDifferences(std::ostream& out, const std::string& prefix, bool summarise) const
{
    if (summarise) {
        std::map<std::string, std::size_t> counts;
        for (const Difference& difference : differences_)
            ++counts[difference.type.getName()];
        for (const auto& [type, count] : counts)
            out << prefix << type << ": " << count << (count == 1 ? " difference" : " differences") << '\n';
        return;
    }
    for (const Difference& d : differences_) {
        out << prefix << d.object;
        if (!d.attribute.empty())
            out << ", " << d.attribute;
        out << ": " << d.value << " | " << d.testValue << '\n';
    }
}

} // namespace EntityModel
