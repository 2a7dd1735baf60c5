#include "EntityModel/EntityFinder.h"

#include "Foundation/FileSystem/Path.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace EntityModel::EntityFinder {

namespace {

/// Numbers this close are equal: they may have been written in different units.
constexpr double relativeTolerance = 1e-9;

bool isNumber(const Attribute& attribute)
{
    return attribute.getKind() == Kind::Number || attribute.getKind() == Kind::Integer;
}

bool matchesNumber(const Attribute& attribute, const Criterion& criterion)
{
    const Definition number{.kind = Kind::Number, .unit = attribute.getDefinition().unit};
    Value wanted;
    try {
        wanted = parseValue(number, criterion.value).value;
    } catch (const std::invalid_argument& error) {
        // A value that reads as no number, or one in a unit of another quantity, stops the search with its reason,
        // where taking it as some number would choose objects that the command did not ask for, and say nothing.
        throw ModelError("The search value for " + criterion.attribute.toString() + ": " + error.what());
    }
    const double* b = std::get_if<double>(&wanted);
    if (!b || !attribute.isDefined())
        return criterion.comparison == (!b && !attribute.isDefined() ? Comparison::Equals : Comparison::DoesNotEqual);

    const double a = attribute.doubleVal();
    const bool isEqual = std::abs(a - *b) <= relativeTolerance * std::abs(*b);
    switch (criterion.comparison) {
    case Comparison::Equals: return isEqual;
    case Comparison::DoesNotEqual: return !isEqual;
    case Comparison::GreaterThan: return !isEqual && a > *b;
    case Comparison::LessThan: return !isEqual && a < *b;
    default: return false;
    }
}

bool matchesText(const Attribute& attribute, const Criterion& criterion)
{
    const std::string text = FileSystem::Path::toLowerUtf8(attribute.toString());
    std::string wanted = FileSystem::Path::toLowerUtf8(criterion.value);
    if (attribute.getKind() == Kind::YesNo && (wanted == "true" || wanted == "false"))
        wanted = wanted == "true" ? "yes" : "no";
    switch (criterion.comparison) {
    case Comparison::Equals: return text == wanted;
    case Comparison::DoesNotEqual: return text != wanted;
    case Comparison::Contains: return text.find(wanted) != text.npos;
    case Comparison::DoesNotContain: return text.find(wanted) == text.npos;
    default: return false;
    }
}

bool matches(const Entity& entity, const Criterion& criterion)
{
    if (!entity.is(criterion.type))
        return false;
    const Attribute* attribute = entity.findAttribute(criterion.attribute);
    if (!attribute)
        return criterion == Criterion{criterion.type};
    return isNumber(*attribute) ? matchesNumber(*attribute, criterion) : matchesText(*attribute, criterion);
}

} // namespace

bool isNumeric(const DataFactory& factory, TypeRef type, const AttributePath& attribute)
{
    if (!factory.isEntity(type))
        return false;
    const EntityPtr sample = factory.createNewEntity(type);
    const Attribute* found = sample->findAttribute(attribute);
    return found && isNumber(*found);
}

Entities search(const Entities& roots, const std::vector<Criterion>& criteria, MatchType match)
{
    std::vector<std::pair<std::ptrdiff_t, Entity*>> found; // with the first criterion met
    std::unordered_set<const Entity*> seen;
    for (const Entity* root : roots)
        for (Entity* entity : root->getSubtree()) {
            const auto isMet = [&](const Criterion& criterion) { return matches(*entity, criterion); };
            const auto isFailed = [&](const Criterion& criterion) {
                return entity->is(criterion.type) && !isMet(criterion);
            };
            const auto first = std::ranges::find_if(criteria, isMet);
            if (first == criteria.end() || (match == MatchType::All && std::ranges::any_of(criteria, isFailed)))
                continue;
            if (seen.insert(entity).second)
                found.emplace_back(first - criteria.begin(), entity);
        }
    if (match == MatchType::Sequential)
        std::ranges::stable_sort(found, {}, [](const auto& entry) { return entry.first; });

    Entities entities;
    for (const auto& entry : found)
        entities.push_back(entry.second);
    return entities;
}

} // namespace EntityModel::EntityFinder
