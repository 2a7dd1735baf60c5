#include "Stowhaven/AccessDBData.h"

#include "EntityModel/DataFactory.h"
#include "EntityModel/Types.h"

#include <QJsonArray>

namespace AccessDBData {

using namespace EntityModel;

namespace {

/// The store's keys of an asset record and the attributes that they hold, in the store's order.
const std::vector<std::pair<const char*, TypeRef>>& recordKeys()
{
    static const std::vector<std::pair<const char*, TypeRef>> keys{
        {"Unique_ID", Unique_ID_t},
        {"Installation_Date", Installation_Date_t},
        {"Manufacturer", Manufacturer_t},
        {"Model", Model_t},
        {"Type", Type_t},
        {"Server_Name", Server_Name_t},
        {"Depth", Depth_t},
        {"Width", Width_t},
        {"Height", Height_t},
        {"Name_Plate_Power", Name_Plate_Power_t},
        {"Mount_Style", Mount_Style_t},
        {"Weight", Weight_t},
        {"Asset_Number", Asset_Number_t},
        {"Power_Cords", Power_Cords_t},
        {"Cabinet_Power_Limit", Cabinet_Power_Limit_t},
        {"Utilisation_Definition", Utilisation_Definition_t},
        {"Budget_Definition", Budget_Definition_t},
        {"Power_Utilisation", Power_Utilisation_t}};
    return keys;
}

QJsonValue valueOf(const Attribute& attribute)
{
    switch (attribute.getKind()) {
    case Kind::Integer:
    case Kind::Number: return attribute.isDefined() ? QJsonValue(attribute.doubleVal()) : QJsonValue();
    case Kind::YesNo: return attribute.boolVal() ? "yes" : "no";
    case Kind::Password: return QJsonValue(); // never leaves the model
    default: return QString::fromStdString(attribute.toString());
    }
}

} // namespace

bool hasDBData(const DataFactory& factory, const TypeRef& type)
{
    const Definition* definition = factory.findDefinition(type);
    if (!definition)
        return false;
    if (type == Rack_Mounted_Power_Strip_t || type == PDU_t)
        return true;
    const std::function<bool(const std::vector<Definition>&)> hasUniqueId = [&](const std::vector<Definition>& members) {
        for (const Definition& member : members)
            if (member.type == Unique_ID_t || (member.kind == Kind::Group && hasUniqueId(member.members)))
                return true;
        return false;
    };
    return hasUniqueId(definition->members);
}

QJsonObject extractRecord(const Entity& entity)
{
    QJsonObject record{{"EntityID", QString::fromStdString(entity.getID())},
                       {"EntityType", QString::fromStdString(entity.getType().getElementName())}};
    for (const auto& [key, type] : recordKeys())
        if (const Attribute* attribute = entity.findAttribute(type))
            if (const QJsonValue value = valueOf(*attribute); !value.isNull())
                record.insert(key, value);
    if (const Attribute* status = entity.findAttribute(Installation_Status_t))
        record.insert("Installation_Status_Type",
                      QJsonObject{{"Name", QString::fromStdString(status->toString())},
                                  {"Status_ID", QString::fromStdString(getStringValue(&entity, Installation_Status_ID_t))},
                                  {"Behaviour", QString::fromStdString(
                                                    getStringValue(&entity, Installation_Status_Behaviour_t))}});
    if (entity.is(Cabinet_t)) {
        QJsonArray equipment;
        for (Entity* slot : entity.getOwnedChildEntitiesOfType(Slot_t, true))
            for (Entity* device : slot->getOwnedChildEntitiesOfType(IT_Equipment_t, false)) {
                QJsonObject item = extractRecord(*device);
                item.insert("Location_ID",
                            QString::fromStdString(entity.getID() + "/" + getStringValue(slot, Slot_Number_t)));
                equipment.append(item);
            }
        record.insert("ITEquipments", equipment);
    }
    return record;
}

bool getObjectTemplate(const Entity& prototype, const DataFactory&, QJsonObject& object)
{
    object = extractRecord(prototype);
    return true;
}

} // namespace AccessDBData
