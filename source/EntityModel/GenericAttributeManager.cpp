#include "EntityModel/GenericAttributeManager.h"

#include "EntityModel/DataFactory.h"
#include "EntityModel/Xml.h"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>

namespace EntityModel {

void GenericAttributeManager::addGenericAttributes(const std::string& file,
                                                   const std::map<std::string, std::string>& types, bool mappedOnly)
{
    std::error_code unreadable;
    if (!std::filesystem::exists(file, unreadable))
        return;
    const XmlElement document = parseXml(readPlainOrZipped(file), file);
    if (document.name != "UserDefinedAttributes")
        document.fail("a user-defined attributes file is a <UserDefinedAttributes>");
    document.allowOnly({});
    document.refuseText();

    std::map<TypeRef, std::vector<Added>> added = added_;
    for (const XmlElement& element : document.children) {
        if (element.name != "entity")
            element.fail(fmt::format("<{}> is no entity type: it holds <entity name=\"...\">", element.name));
        element.allowOnly({"name"});
        element.refuseText();
        const std::string& named = element.require("name");
        const auto mapped = types.find(named);
        if (mappedOnly && mapped == types.end())
            continue;
        const TypeRef type(mapped == types.end() ? named : mapped->second);
        if (!factory_.isEntity(type))
            continue; // none can be made
        std::vector<Added>& ofType = added[type];
        // Each goes onto an entity of the type, as on every one made later: what it cannot take is refused here.
        Entity trial(*factory_.findDefinition(type));
        for (const Added& before : ofType)
            trial.addGenericAttribute(before.group, before.name, before.kind, before.unit);
        for (const XmlElement& attribute : element.children) {
            if (attribute.name != "attribute")
                attribute.fail(fmt::format("<{}> is no attribute: it is <attribute name=\"...\">", attribute.name));
            attribute.allowOnly({"name", "kind", "unit", "group"});
            attribute.refuseText();
            const std::optional<Kind> kind = findKind(attribute.get("kind", "text"));
            if (!kind)
                attribute.fail(fmt::format("\"{}\" is not a kind of attribute", attribute.get("kind")));
            const Added entry{AttributePath(attribute.get("group")), TypeRef(attribute.require("name")), *kind,
                              attribute.get("unit")};
            if (std::ranges::find(ofType, entry) != ofType.end())
                continue; // given before, by this file or another
            try {
                trial.addGenericAttribute(entry.group, entry.name, entry.kind, entry.unit);
            } catch (const ModelError& refused) {
                attribute.fail(fmt::format("{} cannot take it: {}", type.getName(), refused.what()));
            } catch (const std::invalid_argument& refused) {
                attribute.fail(fmt::format("{} cannot take it: {}", type.getName(), refused.what()));
            }
            ofType.push_back(entry);
        }
        if (ofType.empty())
            added.erase(type);
    }
    added_ = std::move(added);
}

const std::vector<GenericAttributeManager::Added>& GenericAttributeManager::attributesOf(TypeRef type) const
{
    static const std::vector<Added> none;
    const auto found = added_.find(type);
    return found == added_.end() ? none : found->second;
}

void GenericAttributeManager::applyTo(Entity& entity) const
{
    for (const Added& attribute : attributesOf(entity.getType()))
        entity.addGenericAttribute(attribute.group, attribute.name, attribute.kind, attribute.unit);
}

} // namespace EntityModel
