// The values that change requests carry: the keys of an item object, and the property records of an edit.

#include "EntityModel/EntityEditor.h"
#include "EntityModel/Units.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <QDate>
#include <QDir>

namespace ModelServer {

using namespace EntityModel;

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString();
}

/// The store writes dates as "dd/MM/yyyy"; the model keeps them as "yyyy-MM-dd".
std::string modelText(const Entity& entity, const AttributePath& path, const QString& value)
{
    const Attribute* attribute = entity.findAttribute(path);
    if (attribute && attribute->getKind() == Kind::Date)
        if (const QDate date = QDate::fromString(value, "dd/MM/yyyy"); date.isValid())
            return date.toString("yyyy-MM-dd").toStdString();
    return value.toStdString();
}

struct Key {
    const char* key;
    TypeRef attribute;
    bool si;
};

} // namespace

QString JSONModelVersion::refusedFileReference(const Entity& entity, const AttributePath& path, const QString& value)
{
    const Attribute* attribute = entity.findAttribute(path);
    if (!attribute || attribute->getKind() != Kind::FileName || value.isEmpty())
        return {};
    // The upload sends every file that the room names to the store, where every user of it may fetch it: a request
    // names a file of the room's folder, relative to it, never one that the merging user keeps elsewhere.
    const QString portable = QString(value).replace('\\', '/');
    const bool outside = QDir::isAbsolutePath(portable) || portable.startsWith('/') ||
                         (portable.size() > 1 && portable[1] == ':') || portable.split('/').contains("..");
    if (!outside)
        return {};
    return "Refused " + QString::fromStdString(attribute->getType().getName()) + ": " + value +
           " names a file outside the room's folder";
}

void JSONModelVersion::addValue(Entity* entity, const TypeRef& type, const QJsonValue& value)
{
    QString shown;
    if (value.isString())
        shown = value.toString();
    else if (value.isBool())
        shown = value.toBool() ? "Yes" : "No";
    else if (value.isDouble())
        shown = QString::asprintf("%f", value.toDouble());
    else
        return;
    if (const QString refusal = refusedFileReference(*entity, type, shown); !refusal.isEmpty()) {
        addErrorToLog(refusal);
        return;
    }
    if (EntityEditor::setValueNoThrow(*entity, type, modelText(*entity, type, shown)))
        addToLog("Set Value: " + QString::fromStdString(type.getName()) + " to " + shown);
}

void JSONModelVersion::addSIValue(Entity* entity, const TypeRef& type, const QJsonValue& value)
{
    if (!value.isDouble())
        return;
    if (EntityEditor::setSIValueNoThrow(*entity, type, value.toDouble()))
        addToLog("Set SI Value: " + QString::fromStdString(type.getName()) + " to " +
                 QString::asprintf("%f", value.toDouble()));
}

void JSONModelVersion::copyValues(Entity* entity, const QJsonObject& item)
{
    // No attribute caches are cleared first: this entity model keeps none, and reads every value where it is set.
    addToLog("Copy Values for " + QString::fromStdString(entity->getType().getName()) + ": " +
             QString::fromStdString(entity->getName()));
    if (const QString id = text(item, "EntityID"); !id.isEmpty() && id.contains('-')) {
        // An id that another entity of the model holds is refused by the model: the item keeps its own and the
        // merge log says so, where the refusal would otherwise end the whole change.
        try {
            entity->setID(id.toStdString());
            addToLog("Set Entity ID: " + id);
        } catch (const ModelError& error) {
            addErrorToLog("Failed to set Entity ID " + id + ": " + QString::fromStdString(error.what()));
        }
    }
    const QJsonObject status = item["Installation_Status_Type"].toObject();
    addValue(entity, Manufacturer_t, item["Manufacturer"]);
    addValue(entity, Unique_ID_t, item["Unique_ID"]);
    addValue(entity, Model_t, item["Model"]);
    addValue(entity, Installation_Status_Behaviour_t, status["Behaviour"]);
    addValue(entity, Installation_Status_t, item["CustomInstallationStatus"]);
    addValue(entity, Installation_Status_t, item["Installation_Status"]);
    addValue(entity, Installation_Status_t, status["Name"]);
    addValue(entity, Installation_Status_ID_t, status["Status_ID"]);
    addValue(entity, Installation_Date_t, item["Installation_Date"]);
    addValue(entity, Decommission_Date_t, item["Decommission_Date"]);
    addSIValue(entity, Depth_t, item["Depth"]);
    addSIValue(entity, Width_t, item["Width"]);
    addSIValue(entity, Height_t, item["Height"]);
    addSIValue(entity, Weight_t, item["Weight"]);
    if (item["Approximated_Device"].toBool() || item["Approximated_Device"].toString() == "Yes")
        addValue(entity, Approximated_Device_t, item["Approximated_Device"]);

    static const std::vector<Key> equipment{{"Asset_Number", Asset_Number_t, false},
                                            {"Server_Name", Server_Name_t, false},
                                            {"Type", Type_t, false},
                                            {"Mount_Style", Mount_Style_t, false},
                                            {"Orientation", Orientation_Angle_t, false},
                                            {"Name_Plate_Power", Name_Plate_Power_t, true},
                                            {"Utilisation_Definition", Utilisation_Definition_t, false},
                                            {"Power_Utilisation", Power_Utilisation_t, true},
                                            {"Budget_Definition", Budget_Definition_t, false},
                                            {"Phase_Type", Phase_Type_t, false},
                                            {"Power_Cords", Power_Cords_t, false},
                                            {"Number_of_Required_Cords", Number_of_Required_Cords_t, false},
                                            {"Number_of_Active_Cords", Number_of_Active_Cords_t, false},
                                            {"Equipment_Status", Equipment_Status_t, false}};
    static const std::vector<Key> cabinet{{"Black_Box_Cabinet_Power", Black_Box_Cabinet_Power_t, true},
                                          {"Cabinet_Power", Black_Box_Cabinet_Power_t, true},
                                          {"Cabinet_Power_Limit", Cabinet_Power_Limit_t, true}};
    static const std::vector<Key> strip{{"Power_Strip_ID", Power_Strip_ID_t, false},
                                        {"Mount_Style", Mount_Style_t, false},
                                        {"PowerSockets", Number_of_Sockets_t, true},
                                        {"Number_of_Sockets", Number_of_Sockets_t, true},
                                        {"Phase_Type", Phase_Type_t, false},
                                        {"Circuit_Type", Circuit_Type_t, false},
                                        {"Maximum_Input_Current", Maximum_Input_Current_t, true},
                                        {"Rated_Input_Current", Rated_Input_Current_t, true},
                                        {"Nominal_Voltage", Nominal_Voltage_t, true},
                                        {"Sockets_Length", Sockets_Length_t, false}};
    static const std::vector<Key> breaker{
        {"Name", Name_t, false}, {"Type", Type_t, false}, {"Phase_Type", Phase_Type_t, false}};
    // The keys go by kind: an entity of a type derived from one of the four takes that type's keys, where matching
    // the type exactly would copy none of them for it.
    const std::vector<Key>* keys = entity->is(IT_Equipment_t)  ? &equipment
                                   : entity->is(Cabinet_t)     ? &cabinet
                                   : entity->is(Power_Strip_t) ? &strip
                                   : entity->is(Breaker_t)     ? &breaker
                                                               : nullptr;
    if (keys)
        for (const Key& key : *keys) {
            // A whole number that comes as a JSON number is set as one, not as "2.000000".
            const QJsonValue value = item[key.key];
            if (key.si)
                addSIValue(entity, key.attribute, value);
            else if (value.isDouble() && entity->findAttribute(key.attribute) &&
                     entity->findAttribute(key.attribute)->getKind() != Kind::Text)
                addSIValue(entity, key.attribute, value);
            else
                addValue(entity, key.attribute, value);
        }
    const QJsonObject custom = item["Custom_Attributes"].toObject();
    for (auto member = custom.begin(); member != custom.end(); ++member)
        addValue(entity, TypeRef(member.key().toStdString()), member.value());
}

bool JSONModelVersion::extractPropertyString(const QJsonObject& object, Property& property, Entity* root) const
{
    QString name = text(object, "propertyName").replace('_', ' ');
    QString objectKey = text(object, "objectKey");
    if (name == "Location ID")
        return false;
    if (name == "Cabinet Power")
        name = "Black Box Cabinet Power";
    if (objectKey == "Number_of_Required_Cords" || objectKey == "Number_of_Active_Cords") {
        objectKey.replace('_', ' ');
        name = objectKey;
    }
    property = Property{.objectKey = objectKey, .name = name, .display = text(object, "propertyValueForDisplay")};
    const QJsonValue raw = object.contains("siValue")         ? object["siValue"]
                           : object.contains("propertyValue") ? object["propertyValue"]
                                                              : QJsonValue();
    if (raw.isDouble()) {
        property.number = raw.toDouble();
        property.value = QString::number(property.number, 'g', 6);
        property.numeric = true;
    } else if (raw.isBool())
        property.value = raw.toBool() ? "Yes" : "No";
    else
        property.value = raw.toString();
    if (object.contains("unitLabel") && object.contains("propertyValue")) {
        QString unit = text(object, "unitLabel");
        if (unit.isEmpty() && name.contains("Location"))
            unit = "m";
        property.display = property.value + " " + unit;
    }
    if ((name == "Status ID" || name == "Installation Status") && object.contains("objectKey")) {
        if (root)
            property.value = lookupInstallationStatus(root, property.value);
        property.name = "Installation Status";
    } else if (name == "Installation Date" || name == "Decommission Date") {
        if (object.contains("localDate"))
            property.value = text(object, "localDate");
        else
            property.value = QDateTime::fromString(property.value, Qt::ISODate).date().toString("dd/MM/yyyy");
    } else if (name == "Budget Definition")
        property.value = text(object, "propertyValueForDisplay");
    return true;
}

QString JSONModelVersion::lookupInstallationStatus(Entity* root, const QString& statusId) const
{
    for (const Entity* status : getLinkedEntities(root, Installation_Status_Types_t))
        if (QString::fromStdString(getStringValue(status, Status_ID_t)) == statusId)
            return QString::fromStdString(getStringValue(status, Name_t));
    return {};
}

QString JSONModelVersion::siSymbolOf(const QJsonObject& item, const Property& property, Entity* root) const
{
    if (!root)
        return {};
    // The entity and attribute that the edit sets: the item's own, or those of the power strip that the key names.
    std::string id = text(item, "entityID").toStdString();
    std::string name = property.name.toStdString();
    if (const QStringList parts = property.objectKey.split('.');
        property.objectKey.startsWith("Power Strip.") && parts.size() == 3) {
        id = parts[1].toStdString();
        name = parts[2].toStdString();
    }
    if (id.empty())
        return {};
    Entity* entity = root->findEntity(id);
    if (!entity) {
        ExternalIds externalIds;
        populateExternalIDMapWithRootEntity(root, externalIds);
        if (const auto external = externalIds.find(id); external != externalIds.end())
            entity = root->findEntity(external->second);
    }
    try {
        const Attribute* attribute = entity ? entity->findAttribute(AttributePath(name)) : nullptr;
        if (!attribute || !attribute->getDefinition().unit)
            return {};
        return QString::fromStdString(std::string(shownSymbol(siUnitOf(*attribute->getDefinition().unit))));
    } catch (const std::exception&) {
        return {}; // a name that is no attribute path names no unit
    }
}

bool JSONModelVersion::setPropertyValue(Entity* entity, const QString& name, const QString& value, QString& error)
{
    try {
        const AttributePath path(name.toStdString());
        if (const QString refusal = refusedFileReference(*entity, path, value); !refusal.isEmpty()) {
            error = refusal;
            return false;
        }
        const std::string wanted = modelText(*entity, path, value);
        if (const Attribute* attribute = entity->findAttribute(path); attribute && attribute->toString() == wanted)
            return true;
        EntityEditor::setValue(*entity, path, wanted);
        return true;
    } catch (const std::exception& failure) {
        error = QString::fromStdString(failure.what());
        return false;
    }
}

} // namespace ModelServer
