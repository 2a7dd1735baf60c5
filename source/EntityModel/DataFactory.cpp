#include "EntityModel/DataFactory.h"

#include "EntityModel/NameAttributes.h"
#include "EntityModel/Xml.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <algorithm>
#include <set>

namespace EntityModel {

namespace {

using Elements = std::vector<XmlElement>;

constexpr int deepestUse = 32;
constexpr double mostItems = 1e6;

/// Appends `element`, or adds it to the one of its name.
void merge(Elements& elements, const XmlElement& element)
{
    element.refuseText();
    const TypeRef name(element.require("name"));
    const auto old = std::ranges::find(elements, name, [](const XmlElement& e) { return TypeRef(e.require("name")); });
    if (old == elements.end())
        return elements.push_back(element);
    if (old->name != element.name)
        element.fail(
            fmt::format("\"{}\" is a <{}> already, at {}:{}", name.getName(), old->name, *old->file, old->line));

    for (const auto& [key, value] : element.attributes) {
        const auto property = std::ranges::find(old->attributes, key, [](const auto& entry) { return entry.first; });
        if (property == old->attributes.end())
            old->attributes.emplace_back(key, value);
        else
            property->second = key == "of" || key == "neededBy" ? property->second + ',' + value : value;
    }
    old->children.insert(old->children.end(), element.children.begin(), element.children.end());
    old->file = element.file;
    old->line = element.line;
}

/// The name of an element in a model file. Lower-case XML attributes there are the format's own.
TypeRef checkedName(const XmlElement& element, const std::string& name)
{
    const auto isAllowed = [](unsigned char c) {
        return (c < 128 && std::isalnum(c)) || c == ' ' || c == '_' || c == '-';
    };
    if (name.empty() || name[0] < 'A' || name[0] > 'Z' || !std::ranges::all_of(name, isAllowed))
        element.fail(fmt::format("the name \"{}\" must start with a capital, and have no punctuation", name));
    return TypeRef(name);
}

TypeRef lastStep(const AttributePath& path)
{
    TypeRef last;
    for (const TypeRef step : path)
        last = step;
    return last;
}

/// Turns the merged elements of all files into definitions.
class DefinitionBuilder {
public:
    explicit DefinitionBuilder(const Elements& files)
    {
        for (const XmlElement& file : files)
            for (const XmlElement& element : file.children) {
                if (element.name != "entity" && element.name != "block")
                    element.fail(fmt::format("<{}> is neither <entity> nor <block>", element.name));
                merge(element.name == "entity" ? entities_ : blocks_, element);
            }
        for (const XmlElement& entity : entities_)
            entityTypes_.emplace(entity.require("name"));
    }

    std::vector<Definition> buildAll() const
    {
        std::vector<Definition> definitions;
        for (const XmlElement& entity : entities_) {
            Conditions conditions;
            Definition& built =
                definitions.emplace_back(build(entity, 0, false, TypeRef(entity.require("name")), conditions, {}));
            for (const Condition& condition : conditions)
                resolve(built, condition);
        }
        return definitions;
    }

private:
    /// A `neededWhen` as read, kept until its entity is built whole, as the member that it names may come after it.
    struct Condition {
        XmlElement where;            ///< of its element, for a fault
        std::vector<std::size_t> at; ///< the needed member: its index in each composite on the way from the entity
        std::string member;
        std::string value;
        bool equal = true;
        std::string reason;
    };
    using Conditions = std::vector<Condition>;

    void collectMembers(const XmlElement& owner, Elements& members, int depth) const
    {
        if (depth > deepestUse)
            owner.fail(fmt::format("\"{}\" uses itself", owner.require("name")));
        for (const XmlElement& child : owner.children) {
            if (child.name != "use") {
                merge(members, child);
                continue;
            }
            const std::string& name = child.require("block");
            const auto block = std::ranges::find(blocks_, name, [](const XmlElement& e) { return e.require("name"); });
            if (block == blocks_.end())
                child.fail(fmt::format("there is no block \"{}\"", name));
            collectMembers(*block, members, depth + 1);
        }
    }

    /// `entity`: the type that the definition is built for, which a member of a shared block may need. `at`: the place
    /// of the definition in the entity's, for a condition of its need.
    Definition build(const XmlElement& element, int depth, bool isCounted, TypeRef entity, Conditions& conditions,
                     std::vector<std::size_t> at) const
    {
        const std::optional<Kind> kind = findKind(element.name);
        if (!kind || (*kind == Kind::Entity && depth > 0))
            element.fail(fmt::format("<{}> is not a kind of attribute", element.name));
        element.allowOnly(
            {"name", "label", "description", "flags", "default", "unit", "x", "min", "above", "max", "of", "item",
             *kind == Kind::Entity ? "nameAttribute" : "neededBy", *kind == Kind::Entity ? "" : "neededWhen",
             *kind == Kind::Entity ? "" : "neededWhy"});

        Definition definition{.type = checkedName(element, element.require("name")),
                              .kind = *kind,
                              .description = element.get("description")};
        if (definition.isOwning() && isCounted)
            element.fail("a counted group cannot own entities");
        try {
            definition.flags = parseFlags(element.get("flags"));
            const std::string* when = element.find("neededWhen");
            if (isNeededBy(element, entity) || (when && !element.find("neededBy")))
                definition.flags |= Needed;
            if (!when && element.find("neededWhy"))
                throw std::invalid_argument("\"neededWhy\" says why a \"neededWhen\" needs it, and there is none");
            if (when && (definition.flags & Needed))
                conditions.push_back(readCondition(element, *when, at));
            readUnitsAndRange(element, definition);
            readOptions(element, definition);
            readDefault(element, definition);
            if (const std::string* label = element.find("label"))
                setLabel(definition.type, *label);
        } catch (const std::invalid_argument& error) {
            element.fail(fmt::format("{}: {}", definition.type.getName(), error.what()));
        }

        if (const std::string* nameAttribute = element.find("nameAttribute"))
            NameAttributes::set(definition.type, checkedName(element, *nameAttribute));
        Elements members;
        collectMembers(element, members, depth);
        if (!members.empty() && !definition.isComposite())
            element.fail(fmt::format("a <{}> has no members", element.name));
        Definition* holder = &definition;
        if (*kind == Kind::Counted)
            holder = &definition.members.emplace_back(Definition{
                .type = checkedName(element, element.require("item")), .kind = Kind::Group, .unit = definition.unit});
        if (*kind == Kind::Counted)
            at.push_back(0);
        for (const XmlElement& member : members) {
            at.push_back(holder->members.size());
            holder->members.push_back(build(member, depth + 1, isCounted || *kind == Kind::Counted, entity, conditions, at));
            at.pop_back();
        }
        return definition;
    }

    /// "Geometry.Shape != Polygon": needed while the entity's Shape of its Geometry is not a polygon; "=" for while it
    /// is. `neededWhy` says why in the words of a refusal, else the condition says it.
    static Condition readCondition(const XmlElement& element, const std::string& text, std::vector<std::size_t> at)
    {
        Condition condition{.where = {.name = element.name, .file = element.file, .line = element.line},
                            .at = std::move(at)};
        std::size_t sign = text.find("!=");
        condition.equal = sign == std::string::npos;
        if (condition.equal)
            sign = text.find('=');
        if (sign == std::string::npos)
            throw std::invalid_argument(
                fmt::format("\"neededWhen\" is \"<member> = <value>\" or \"<member> != <value>\", not \"{}\"", text));
        condition.member = Utilities::trim(std::string_view(text).substr(0, sign));
        condition.value = Utilities::trim(std::string_view(text).substr(sign + (condition.equal ? 1 : 2)));
        if (condition.member.empty())
            throw std::invalid_argument(fmt::format("\"neededWhen\" names no member in \"{}\"", text));
        const std::string* why = element.find("neededWhy");
        condition.reason = why ? std::string(Utilities::trim(*why))
                               : fmt::format("its {} is {}{}", lastStep(condition.member).getLabel(),
                                             condition.equal ? "" : "not ", condition.value);
        return condition;
    }

    /// Finds the member that a condition names, each step a member of the one before, and the value that it names
    /// among that member's values.
    static void resolve(Definition& entity, const Condition& condition)
    {
        Definition* needed = &entity;
        for (const std::size_t index : condition.at)
            needed = &needed->members.at(index);
        const Definition* member = &entity;
        for (const TypeRef step : AttributePath(condition.member)) {
            const auto found = std::ranges::find(member->members, step, &Definition::type);
            member = member->kind == Kind::Counted || found == member->members.end() ? nullptr : &*found;
            if (!member)
                break;
        }
        if (!member || member == &entity || member == needed || member->isComposite() || member->isOwning())
            condition.where.fail(fmt::format("\"{}\" in \"neededWhen\" is no value of {}", condition.member,
                                             entity.type.getName()));
        try {
            Value value = parseValue(*member, condition.value).value;
            checkValue(*member, value);
            needed->neededWhen = NeededWhen{.member = AttributePath(condition.member),
                                            .value = std::move(value),
                                            .equal = condition.equal,
                                            .reason = condition.reason};
        } catch (const std::invalid_argument& error) {
            condition.where.fail(fmt::format("\"{}\" in \"neededWhen\" is no value of {} of {}: {}", condition.value,
                                             condition.member, entity.type.getName(), error.what()));
        }
    }

    /// A member of a block that many types share may be needed by some of them alone: a column without a height spans
    /// its room, where a component without one has no body. `neededBy` names those types.
    bool isNeededBy(const XmlElement& element, TypeRef entity) const
    {
        const std::string* types = element.find("neededBy");
        if (!types)
            return false;
        bool needed = false;
        for (const std::string& name : FileSystem::split(*types, ',')) {
            const TypeRef type(name);
            if (type.empty() || !entityTypes_.contains(type))
                throw std::invalid_argument(fmt::format("\"{}\" in \"neededBy\" is not defined", type.getName()));
            needed = needed || type == entity;
        }
        return needed;
    }

    static void readUnitsAndRange(const XmlElement& element, Definition& definition)
    {
        const auto unit = [&](std::string_view key) {
            const Unit* found = findUnit(element.get(key));
            if (!found)
                throw std::invalid_argument(fmt::format("\"{}\" is not a unit", element.get(key)));
            return found;
        };
        definition.unit = unit("unit");
        definition.xUnit = unit("x");

        if (definition.kind == Kind::Counted) {
            definition.minimum = 0;
            definition.maximum = mostItems;
        }
        const Definition number{.kind = Kind::Number, .unit = definition.unit};
        const auto limit = [&](std::string_view key, double& result) {
            if (const Setting setting = parseValue(number, element.get(key)); setting.unit)
                result = std::get<double>(setting.value);
        };
        limit("min", definition.minimum);
        limit("above", definition.minimum);
        limit("max", definition.maximum);
        definition.excludesMinimum = element.find("above") != nullptr;
    }

    void readOptions(const XmlElement& element, Definition& definition) const
    {
        if (definition.kind != Kind::Choice && !definition.isOwning() && !definition.isReferring())
            return;
        for (const std::string& name : FileSystem::split(element.require("of"), ',')) {
            const TypeRef option(name);
            if (option.empty() || (definition.kind != Kind::Choice && !entityTypes_.contains(option)))
                throw std::invalid_argument(fmt::format("\"{}\" is not defined", option.getName()));
            if (!definition.allows(option))
                definition.options.push_back(option);
        }
        if (definition.options.empty())
            throw std::invalid_argument("\"of\" is empty");
    }

    static void readDefault(const XmlElement& element, Definition& definition)
    {
        definition.defaultValue = emptyValue(definition);
        const std::string* text = element.find("default");
        if (!text)
            return;
        if (definition.kind == Kind::Counted || definition.kind == Kind::Password || definition.isReferring())
            throw std::invalid_argument("it cannot have a default");
        Value value = parseValue(definition, *text).value;
        checkValue(definition, value);
        definition.defaultValue = std::move(value);
    }

    Elements entities_;
    Elements blocks_;
    std::set<TypeRef> entityTypes_;
};

} // namespace

DataFactory::DataFactory(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        addDefinitions(path);
    finaliseDefinitions();
}

DataFactory::~DataFactory() = default;

void DataFactory::addDefinitions(const std::string& path)
{
    XmlElement file = parseXml(readPlainOrZipped(path), path);
    const auto version = Utilities::parseNumber<double>(file.get("version"));
    if (file.name != "Definitions" || !version)
        file.fail("a definition file is a <Definitions> with a version");
    version_ = std::max(version_, *version);
    files_.push_back(std::move(file));
}

void DataFactory::addDefinitionsInForce(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        addDefinitions(path);
    finaliseDefinitions();
}

void DataFactory::finaliseDefinitions()
{
    for (const Definition& definition : generations_.emplace_back(DefinitionBuilder(files_).buildAll()))
        definitions_[definition.type] = &definition;
}

namespace {

Definition* findMember(Definition& composite, TypeRef type)
{
    for (Definition& member : composite.members) {
        if (member.type == type)
            return &member;
        if (member.kind == Kind::Group)
            if (Definition* found = findMember(member, type))
                return found;
    }
    return nullptr;
}

} // namespace

bool DataFactory::resetDerivation(TypeRef entityType, TypeRef attribute, std::string derivation)
{
    const auto found = definitions_.find(entityType);
    if (found == definitions_.end())
        return false;
    // The entities of the type hold their definitions by address: the change reaches them all.
    Definition* member = findMember(const_cast<Definition&>(*found->second), attribute);
    if (!member || member->kind != Kind::Text || (member->flags & Derived) == 0)
        return false;
    member->derivation = std::move(derivation);
    return true;
}

const Definition* DataFactory::findDefinition(TypeRef type) const
{
    const auto found = definitions_.find(type);
    return found == definitions_.end() ? nullptr : found->second;
}

namespace {

Definition* findMemberDefinition(Definition& owner, TypeRef type)
{
    for (Definition& member : owner.members)
        if (member.type == type)
            return &member;
    for (Definition& member : owner.members)
        if (member.kind == Kind::Group)
            if (Definition* found = findMemberDefinition(member, type))
                return found;
    return nullptr;
}

} // namespace

bool DataFactory::setHiddenRule(TypeRef entityType, TypeRef attribute, bool hidden)
{
    for (Definition& definition : generations_.back())
        if (definition.type == entityType) {
            Definition* member = findMemberDefinition(definition, attribute);
            if (!member)
                return false;
            member->flags = hidden ? Flags(member->flags | Hidden) : Flags(member->flags & ~Hidden);
            return true;
        }
    return false;
}

EntityPtr DataFactory::createNewEntity(TypeRef type, std::string_view name) const
{
    const Definition* definition = findDefinition(type);
    if (!definition)
        throw ModelError(fmt::format("\"{}\" is not an entity type", type.getName()));
    auto entity = std::make_unique<Entity>(*definition);
    genericAttributes_.applyTo(*entity);
    if (!name.empty())
        entity->setValue(Name_t, name);
    return entity;
}

} // namespace EntityModel
