#include "CFDGenerator/CollisionRules.h"

#include <algorithm>

namespace CFDGenerator {

using EntityModel::Entity;
using EntityModel::TypeRef;

namespace {

std::pair<TypeRef, TypeRef> unordered(TypeRef a, TypeRef b)
{
    return {std::min(a, b), std::max(a, b)};
}

} // namespace

void CollisionRules::allowCollision(std::string_view first, Names seconds)
{
    for (const std::string_view second : seconds)
        allowed_.insert(unordered(Type(first), Type(second)));
}

void CollisionRules::allowChildCollision(std::string_view parent, Names children)
{
    for (const std::string_view child : children)
        allowedChildren_.emplace(Type(parent), Type(child));
}

void CollisionRules::addIgnoredTypes(Names types)
{
    for (const std::string_view type : types)
        ignored_.emplace(type);
}

void CollisionRules::addRecursivelyIgnoredTypes(Names types)
{
    for (const std::string_view type : types)
        recursivelyIgnored_.emplace(type);
}

void CollisionRules::addConditionalIgnoredType(std::string_view type, std::string_view attribute, Names values)
{
    for (const std::string_view value : values)
        conditions_.push_back({Type(type), Type(attribute), std::string(value)});
}

void CollisionRules::criticalCollision(std::string_view first, Names seconds)
{
    for (const std::string_view second : seconds)
        critical_.insert(unordered(Type(first), Type(second)));
}

bool CollisionRules::isIgnored(const Entity& entity) const
{
    for (const Entity* owner = &entity; owner; owner = owner->getOwnerEntity())
        if (recursivelyIgnored_.contains(owner->getType()))
            return true;
    return ignored_.contains(entity.getType()) || std::ranges::any_of(conditions_, [&](const Condition& condition) {
               return entity.is(condition.type) && getStringValue(&entity, condition.attribute) == condition.value;
           });
}

bool CollisionRules::allowsChild(const Entity& parent, const Entity& child) const
{
    return child.getOwnerEntity() == &parent && allowedChildren_.contains({parent.getType(), child.getType()});
}

CollisionRules::Verdict CollisionRules::judge(const Entity& a, const Entity& b) const
{
    return isIgnored(a) || isIgnored(b) ? Verdict::Allowed : judgeKept(a, b);
}

CollisionRules::Verdict CollisionRules::judgeKept(const Entity& a, const Entity& b) const
{
    const auto pair = unordered(a.getType(), b.getType());
    if (allowed_.contains(pair) || allowsChild(a, b) || allowsChild(b, a))
        return Verdict::Allowed;
    return critical_.contains(pair) ? Verdict::Critical : Verdict::Reported;
}

} // namespace CFDGenerator
