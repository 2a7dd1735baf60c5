#include "Gateway/GatewayEntityUpdater.h"

#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "Gateway/GatewayMessages.h"

#include <string>

namespace Gateway {

namespace {

bool isOf(const EntityModel::Entity& entity, const char* type)
{
    return entity.getType() == EntityModel::TypeRef(type);
}

} // namespace

bool GatewayEntityUpdater::supportsVersion(const std::string& fileType, double version) const
{
    return fileType == "Gateway" && version < maxVersion - 0.001;
}

std::string GatewayEntityUpdater::updateEntityLabel(const std::string& label) const
{
    if (!(version_ < 17.109))
        return label;
    if (label == "Spreadsheet Options Derived Column")
        return "File Options Derived Column";
    if (label == "Spreadsheet Options")
        return "File Options";
    return label;
}

std::string GatewayEntityUpdater::updateAttributeLabel(const EntityModel::Entity& entity, const std::string& label) const
{
    struct Rule {
        double below;
        const char* types[2];
        const char* old;
        const char* now;
    };
    // The first rule that matches decides; renames are not chained.
    static const Rule rules[] = {
        {16.231, {"Device Connection"}, "Panel Name", "Panel Unique ID"},
        {16.231, {"Device Connection"}, "Breaker Name", "Breaker Unique ID"},
        {16.231, {"File Options"}, "Connected Panel Name", "Connected Panel Unique ID"},
        {16.231, {"File Options"}, "Connected Breaker Name", "Connected Breaker Unique ID"},
        {16.231, {"File Options"}, "Connected Device IDs", "Connected Device Unique ID"},
        {16.041, {"Device"}, "Heat Power Factor", "Power Utilisation"},
        {16.151, {"Device", "File Options"}, "Total Current Limit", "Rated Input Current"},
        {16.151, {"Device", "File Options"}, "Size", "Rated Input Current"},
        {16.241, {"Device"}, "Installed", "Synchronise Action"},
        {17.091, {"Gateway Project"}, "HistoryOptions", "StorageOptions"},
        {17.109, {"Data Source"}, "SpreadsheetOptions", "FileOptions"},
    };
    for (const Rule& rule : rules)
        if (version_ < rule.below && label == rule.old &&
            (isOf(entity, rule.types[0]) || (rule.types[1] && isOf(entity, rule.types[1]))))
            return rule.now;
    return label;
}

std::string GatewayEntityUpdater::updateAttributeValue(const EntityModel::Entity& entity,
                                                       const EntityModel::Attribute& attribute,
                                                       const std::string& value) const
{
    // Every rule is tried against the value as read; a later match replaces the result.
    std::string result = value;
    const std::string& name = attribute.getType().getName();
    if (isOf(entity, "Data Source") && name == "Data Source Type") {
        if (version_ < 13.091 && value == "Sarvent RaMP")
            result = "Pelloran RaMP";
        if (version_ < 15.381 && value == "ServiceNow")
            result = "ServiceNow\u00ae";
        if (version_ < 17.109 && value == "Spreadsheet")
            result = "File";
    }
    if (version_ < 16.241 && isOf(entity, "Device") && name == "Synchronise Action")
        result = value == "Yes" ? "Install" : "Decommission";
    return result;
}

void GatewayEntityUpdater::moveAttributeData(const std::string& type, const std::string& name, const std::string& value)
{
    if (type == "History Options")
        moved_[name] = value;
}

void GatewayEntityUpdater::updateEntityData(EntityModel::Entity& entity)
{
    if (isOf(entity, "Web Services Options")) {
        if (EntityModel::Attribute* port = entity.findAttribute(EntityModel::TypeRef("Web Services Port Number")))
            port->setValue(std::to_string(Message::defaultWebServicesPort));
    }
    if (!isOf(entity, "Gateway Project"))
        return;
    EntityModel::Attribute* link = entity.findAttribute(EntityModel::TypeRef("StorageOptions"));
    if (!link || !link->getLink())
        return;
    if (!link->getLink()->getEntity())
        link->getLink()->insert(factory_.createNewEntity(EntityModel::TypeRef("Storage Options")));
    EntityModel::Entity* storage = link->getLink()->getEntity();
    for (const auto& [name, value] : moved_)
        if (EntityModel::Attribute* attribute = storage->findAttribute(EntityModel::TypeRef(name)))
            attribute->setValue(value);
}

} // namespace Gateway
