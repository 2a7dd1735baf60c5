#pragma once

#include "EntityModel/Entity.h"

#include <initializer_list>
#include <set>

namespace CFDGenerator {

/// Which overlaps of two entities are part of a correct model, and which are critical. Types go by their names, which
/// need not be defined. A pair holds in either order.
class CollisionRules {
public:
    using Names = std::initializer_list<std::string_view>;

    enum class Verdict { Allowed, Reported, Critical };

    void allowCollision(std::string_view first, Names seconds);
    /// The child may overlap the entity that owns it.
    void allowChildCollision(std::string_view parent, Names children);
    void addIgnoredTypes(Names types);
    /// With all below them.
    void addRecursivelyIgnoredTypes(Names types);
    /// Ignored while the attribute has one of the values.
    void addConditionalIgnoredType(std::string_view type, std::string_view attribute, Names values);
    void criticalCollision(std::string_view first, Names seconds);

    /// Whether the entity takes no part in the search for overlaps.
    bool isIgnored(const EntityModel::Entity& entity) const;
    Verdict judge(const EntityModel::Entity& a, const EntityModel::Entity& b) const;
    /// The same for two entities that are known not to be ignored.
    Verdict judgeKept(const EntityModel::Entity& a, const EntityModel::Entity& b) const;

private:
    using Type = EntityModel::TypeRef;
    using Pairs = std::set<std::pair<Type, Type>>;

    struct Condition {
        Type type;
        Type attribute;
        std::string value;
    };

    bool allowsChild(const EntityModel::Entity& parent, const EntityModel::Entity& child) const;

    Pairs allowed_;
    Pairs allowedChildren_;
    Pairs critical_;
    std::set<Type> ignored_;
    std::set<Type> recursivelyIgnored_;
    std::vector<Condition> conditions_;
};

} // namespace CFDGenerator
