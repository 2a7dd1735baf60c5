#include "Rovarozez/Commands/EntitySearch.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFinder.h"

namespace CommandProcessor {

using namespace EntityModel;
using namespace EntityModel::EntityFinder;

namespace {

using Texts = std::vector<std::string>;

Texts readTextList(const QJsonObject& options, const char* key)
{
    Texts texts;
    if (const QJsonValue value = options[key]; value.isArray() || value.isString())
        for (const QJsonValue element : elementsOf(value))
            texts.push_back(textOf(element));
    return texts;
}

void filterEntitiesById(Entities& entities, const QJsonValue& ids)
{
    const QJsonArray wanted = elementsOf(ids);
    std::erase_if(entities, [&](const Entity* entity) { return !wanted.contains(entity->getID().c_str()); });
}

Entities findParentEntities(Entity& root, const QJsonObject& options)
{
    Texts names = readTextList(options, "parentNames");
    const Texts types = readTextList(options, "parentTypes");
    const QJsonValue ids = options["parentEntityID"];
    const bool byId = !ids.isUndefined();
    if (names.empty() && !byId)
        return {&root};
    if (!names.empty() && byId)
        throw ModelError("Parent search over specified. You cannot specify both parentNames and parentEntityID.");
    if (types.empty())
        throw ModelError("Parent search under specified. You must specify parentTypes.");

    if (byId)
        names = {""};
    const Comparison comparison = options["exactParentNameMatch"].toBool() ? Comparison::Equals : Comparison::Contains;
    std::vector<Criterion> criteria;
    for (const std::string& type : types)
        for (const std::string& name : names)
            criteria.push_back({TypeRef(type), Name_t, comparison, name});
    Entities parents = search({&root}, criteria);
    if (byId)
        filterEntitiesById(parents, ids);
    if (parents.size() < names.size())
        throw ModelError("Specified parent objects could not be found.");
    return parents;
}

Comparison parseComparison(const std::string& text, bool numeric)
{
    if (text == "Equals")
        return Comparison::Equals;
    if (text == "doesntEqual")
        return Comparison::DoesNotEqual;
    if (text == (numeric ? "greaterThan" : "Contains"))
        return numeric ? Comparison::GreaterThan : Comparison::Contains;
    if (text == (numeric ? "lessThan" : "doesntContain"))
        return numeric ? Comparison::LessThan : Comparison::DoesNotContain;
    throw ModelError("Invalid comparison type.");
}

// Whether a match takes the comparisons of a number is told by the kind of the attribute itself, where the finder's
// form of it would tell it by the text and yes-or-no fields that it hides: a type attribute, which hides both, takes
// the comparisons of a text, "Equals" to "doesntContain", as a number's ("greaterThan", "lessThan") mean nothing for it.
// Every match names its value: each kind of attribute has one to compare.
Criterion readCriterion(TypeRef type, const QJsonObject& match)
{
    const auto required = [&](const char* key, const std::string& what) {
        if (!match.contains(key))
            throw ModelError("No " + what + " specified in search options.");
        return textOf(match[key]);
    };
    const AttributePath attribute = required("searchAttribute", "search attribute");
    const Comparison comparison =
        parseComparison(required("comparisonType", "comparison type"), isNumeric(modelDataFactory(), type, attribute));
    return {type, attribute, comparison, required("searchValue", "search value")};
}

std::vector<Criterion> readCriteria(const Texts& types, const QJsonValue& matches)
{
    std::vector<Criterion> criteria;
    for (const std::string& type : types) {
        if (matches.isUndefined())
            criteria.push_back({.type = TypeRef(type)});
        else
            for (const QJsonValue match : elementsOf(matches))
                criteria.push_back(readCriterion(TypeRef(type), match.toObject()));
    }
    return criteria;
}

MatchType parseMatchType(const std::string& text)
{
    return text == "matchAll" ? MatchType::All : text == "matchSequentially" ? MatchType::Sequential : MatchType::Any;
}

Entities findEntities(Entity& root, const QJsonObject& options)
{
    const Texts types = readTextList(options, "entityTypes");
    if (types.empty())
        throw ModelError("No entity types specified in search options.");
    const Entities parents = findParentEntities(root, options);
    Entities found =
        search(parents, readCriteria(types, options["attributeMatch"]), parseMatchType(textOf(options["matchType"])));
    if (const QJsonValue ids = options["entityIDMatch"]; !ids.isUndefined())
        filterEntitiesById(found, ids);
    return found;
}

} // namespace

Entities searchEntities(Entity& root, const QJsonObject& options, CommandResult& result)
{
    Entities found;
    try {
        found = findEntities(root, options);
    } catch (const ModelError& error) {
        result.addError(error.what());
    }
    if (found.empty() && result.errors.empty())
        result.addError("No entities found matching search options.");
    return found;
}

} // namespace CommandProcessor
