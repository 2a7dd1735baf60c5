// "Edit Property": values, links, power strips and the power connections of strips and equipment cords.

#include "EntityModel/EntityEditor.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/GeometryEditor.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <QJsonArray>

namespace ModelServer {

using namespace EntityModel;

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString();
}

QString nameOf(const Entity& entity)
{
    return QString::fromStdString(entity.getName());
}

Entity* entityWithId(const EntityMap& map, const QString& id)
{
    return id.isEmpty() ? nullptr : map.getEntity(id.toStdString());
}

/// The installation behaviour that a status name stands for.
QString behaviourOf(Entity& item, const QString& status)
{
    if (Entity* root = &item.getRootOwner())
        for (Entity* type : getLinkedEntities(root, Installation_Status_Types_t))
            if (QString::fromStdString(getStringValue(type, Name_t)) == status)
                return QString::fromStdString(getStringValue(type, Behaviour_t));
    for (const char* known : {"Planned Install", "Planned Decommission", "Decommissioned"})
        if (status == known)
            return known;
    return "Existing";
}

QString statusIdOf(Entity& item, const QString& status)
{
    for (Entity* type : getLinkedEntities(&item.getRootOwner(), Installation_Status_Types_t))
        if (QString::fromStdString(getStringValue(type, Name_t)) == status)
            return QString::fromStdString(getStringValue(type, Status_ID_t));
    return {};
}

} // namespace

void JSONModelVersion::editProperties(const QJsonObject& change, Merge& merge)
{
    Entity* item = mapEntity(text(change["entity"].toObject(), "entityID").toStdString(), merge.map, merge.externalIds);
    if (!item)
        return;
    for (const QJsonValue& element : change["properties"].toArray()) {
        const QJsonObject object = element.toObject();
        Property property;
        if (!extractPropertyString(object, property, merge.root))
            continue;
        QString error;
        const QStringList keyParts = property.objectKey.split('.');
        const bool addressesStrip =
            item->is(Power_Strip_t) || (property.objectKey.startsWith("Power Strip.") && keyParts.size() == 3);
        bool applied = addressesStrip ? applyPowerStripProperty(*item, object, property, merge, error)
                                      : applyItemProperty(*item, object, property, merge, error);
        if (!applied && object["isCustomAttribute"].toBool()) {
            const TypeRef name(property.name.toStdString());
            if (!item->findAttribute(name)) {
                const Kind kind = property.numeric ? Kind::Number : Kind::Text;
                item->addGenericAttribute(name, kind);
            }
            applied = setPropertyValue(item, property.name, property.value, error);
        }
        if (!applied)
            addErrorToLog("Failed to set " + property.name + " = " + property.value + " (" + error + ")");
    }
}

bool JSONModelVersion::applyPowerStripProperty(Entity& item, const QJsonObject& /*object*/, const Property& property,
                                               Merge& merge, QString& error)
{
    Entity* strip = &item;
    QString name = property.name;
    if (!item.is(Power_Strip_t)) {
        const QStringList parts = property.objectKey.split('.');
        strip = entityWithId(merge.map, parts[1]);
        name = parts[2];
    }
    if (!strip)
        return false;
    bool applied = false;
    if (name == "Power Supply" || name == "Power Supply EntityID")
        connectPowerStripToPowerSupply(*strip, merge.map, property.value, applied);
    else if (name == "Breaker" || name == "Breaker EntityID")
        connectPowerStripToBreaker(*strip, merge.map, property.value, applied);
    else if (name == "Sockets" || name == "Number Of Sockets")
        applied = EntityEditor::setValueNoThrow(*strip, Number_of_Sockets_t, property.value.toStdString());
    else if (name == "Sockets/Length" || name == "Sockets Length")
        applied = EntityEditor::setValueNoThrow(*strip, Sockets_Length_t, property.value.toStdString());
    else if (name == "Name")
        applied = EntityEditor::setValueNoThrow(*strip, Unique_ID_t, property.value.toStdString());
    else if (property.numeric) {
        // The addressed strip takes the value under its own attribute's name: a value that a cabinet's row addresses to
        // one of its strips belongs to that strip, and the cabinet has no attribute of that name to take it.
        try {
            EntityEditor::setSIValue(*strip, AttributePath(name.toStdString()), property.number);
            applied = true;
        } catch (const std::exception& failure) {
            error = QString::fromStdString(failure.what());
        }
    } else {
        applied = setPropertyValue(strip, name, property.value, error);
        if (name == "Number of Circuits") {
            const Attribute* circuits = strip->findAttribute(Number_of_Circuits_t);
            if (circuits && circuits->isDefined() && circuits->intVal() >= 3 &&
                getStringValue(strip, Phase_Type_t) == "3 Phase") {
                const std::pair<const char*, const char*> phases[] = {
                    {"Circuit 1.Phases", "L1/L2"},  {"Circuit 2.Phases", "L2/L3"},  {"Circuit 3.Phases", "L3/L1"},
                    {"Circuit 1.Phase", "Phase 1"}, {"Circuit 2.Phase", "Phase 2"}, {"Circuit 3.Phase", "Phase 3"}};
                for (const auto& [path, value] : phases)
                    EntityEditor::setValue(*strip, AttributePath(path), value);
            }
            if (merge.editor)
                merge.editor->applyPostEditDefaults(*strip, Number_of_Circuits_t, property.value.toStdString(), "");
        }
    }
    return applied;
}

bool JSONModelVersion::applyItemProperty(Entity& item, const QJsonObject& object, const Property& property,
                                         Merge& merge, QString& error)
{
    if (property.objectKey.startsWith("Power_Cords_List"))
        return connectEquipmentToPower(item, merge.map, property.objectKey, property.name, property.value, error);
    if (property.objectKey == "Power Strips") {
        Attribute* attribute = item.findAttribute(PowerStrips_t);
        EntityLink* list = attribute ? attribute->getLink() : nullptr;
        if (!list || !list->isOwning())
            return false;
        const auto wanted = static_cast<std::size_t>(std::max(property.value.toInt(), 0));
        const QJsonArray ids = object["provider"].toObject()["stripEntityIDs"].toArray();
        const std::size_t before = list->size();
        for (std::size_t k = 0; before + k < wanted; ++k) {
            Entity& strip = EntityEditor::createEntity(Power_Strip_t, item, PowerStrips_t);
            // A strip's id is its unique id here, by which the entity map and later changes find it. A strip that the
            // request gives no id keeps the one that it was made with: an empty id would leave it nameless.
            const QString id = ids.at(static_cast<int>(before + k)).toString();
            if (!id.isEmpty())
                strip.setID(id.toStdString());
        }
        while (list->size() > wanted) {
            Entity* last = list->getEntities().back();
            merge.map.removeFromMap(*last);
            EntityEditor::deleteEntity(*last);
        }
        return true;
    }
    if (property.objectKey == "Power_Strip_Entity_ID") {
        const Entities strips = getLinkedEntities(&item, PowerStrips_t);
        const int index = object["oldValue"].toString().toInt();
        // An empty id would leave the strip with none, which no later change could name: it is a failure instead.
        if (index < 0 || index >= static_cast<int>(strips.size()) || property.value.isEmpty())
            return false;
        Entity* strip = strips[static_cast<std::size_t>(index)];
        strip->setID(property.value.toStdString());
        merge.map.addToMap(*strip);
        return true;
    }
    if (object["isLink"].toBool()) {
        // A link is set by the id of the entity that it names, as this model stores links (a reference holds the id),
        // not by attaching the entity under the item: the entity stays where it is.
        if (Entity* target = mapEntity(property.value.toStdString(), merge.map, merge.externalIds))
            EntityEditor::setValueNoThrow(item, AttributePath(property.name.toStdString()), target->getID());
        return true;
    }
    if (property.numeric) {
        // The library's reason fills the brackets of the "Failed to set" line, which would otherwise say nothing.
        try {
            EntityEditor::setSIValue(item, AttributePath(property.name.toStdString()), property.number);
        } catch (const std::exception& failure) {
            error = QString::fromStdString(failure.what());
            return false;
        }
        if (merge.editor && (property.name == "X Location" || property.name == "Z Location"))
            merge.editor->updateFloorTileLocation(item);
        return true;
    }
    bool applied = setPropertyValue(&item, property.name, property.value, error);
    if (property.name == "Installation Status") {
        EntityEditor::setValueNoThrow(item, Installation_Status_Behaviour_t,
                                      behaviourOf(item, property.value).toStdString());
        EntityEditor::setValueNoThrow(item, Installation_Status_ID_t, statusIdOf(item, property.value).toStdString());
        applied = true;
    } else if (property.name == "Budget Definition") {
        EntityEditor::setValueNoThrow(item, Budget_ID_t, text(object, "propertyValue").toStdString());
        applied = true;
    }
    return applied;
}

void JSONModelVersion::connectPowerStripToPowerSupply(Entity& strip, EntityMap& map, const QString& value, bool& ok)
{
    if (Entity* supply = entityWithId(map, value)) {
        ok = EntityEditor::setValueNoThrow(strip, PowerSupplyLink_t, supply->getID());
        if (ok)
            addToLog("Connect " + nameOf(*supply) + " to " + nameOf(strip));
        return;
    }
    // Only an empty value disconnects: an id that names nothing is an error, and the link stays.
    if (!value.isEmpty()) {
        addErrorToLog("the power supply " + value + " of " + nameOf(strip) + " is not in the model");
        return;
    }
    if (Entity* former = getLinkedEntity(&strip, PowerSupplyLink_t)) {
        ok = EntityEditor::setValueNoThrow(strip, PowerSupplyLink_t, "");
        if (ok)
            addToLog("Disconnect " + nameOf(strip) + " from " + nameOf(*former));
    }
}

void JSONModelVersion::connectPowerStripToBreaker(Entity& strip, EntityMap& map, const QString& value, bool& ok)
{
    Entity* supply = getLinkedEntity(&strip, PowerSupplyLink_t);
    if (!supply) {
        addErrorToLog("the power strip has not specified the power supply - we cannot locate the breaker without the "
                      "power supply");
        return;
    }
    const TypeRef link = supply->is(RPP_t) ? RPP_Breaker_t : PDU_Breaker_t;
    if (!value.isEmpty()) {
        Entity* breaker = entityWithId(map, value);
        if (!breaker) {
            addErrorToLog("the power strip has not specified breaker - we cannot connect to breaker");
            return;
        }
        ok = EntityEditor::setValueNoThrow(strip, link, breaker->getID());
        if (ok)
            addToLog("Connect " + nameOf(*breaker) + " to " + nameOf(strip));
        return;
    }
    if (Entity* former = getLinkedEntity(&strip, link)) {
        ok = EntityEditor::setValueNoThrow(strip, link, "");
        if (ok)
            addToLog("Disconnect " + nameOf(strip) + " from " + nameOf(*former));
    }
}

bool JSONModelVersion::connectEquipmentToPower(Entity& equipment, const EntityMap& map, const QString& objectKey,
                                               const QString& propertyName, const QString& value, QString& error)
{
    const QStringList parts = objectKey.split('.');
    if (parts.size() != 3)
        return propertyName == "Number of Power Cords" && setPropertyValue(&equipment, "Power Cords", value, error);
    bool isNumber = false;
    const int index = parts[1].toInt(&isNumber);
    if (!isNumber || index < 0)
        return false;
    // A cord exists when the item has that many and a group for it: the definitions give every item the groups of
    // the most cords that one may have, so the group alone does not say that this item has the cord.
    const int cords = static_cast<int>(getStandardDoubleValue(&equipment, Power_Cords_t, 0));
    const AttributePath cord(TypeRef("Power Cord " + std::to_string(index + 1)));
    if (index + 1 > cords || !equipment.findAttribute(cord / Socket_t))
        return false;
    const auto pathText = [&](TypeRef member) { return QString::fromStdString((cord / member).toString('.')); };
    const QString& key = parts[2];
    // The cord's lists are not invalidated before a socket or strip is set: this entity model keeps no cached list
    // values, so a value set is read back at once. A link is set by the id that it holds, as the model stores links.
    if (key == "PowerSocket")
        return setPropertyValue(&equipment, pathText(Socket_t), value, error);
    if (key == "PowerSocketEntityID") {
        if (value.isEmpty())
            return false;
        const bool floorStanding = getStringValue(&equipment, Mount_Style_t) == "Floor Standing";
        const QString target = pathText(floorStanding ? Power_Strip_Socket_t : Socket_t);
        Entity* socket = entityWithId(map, value);
        return setPropertyValue(&equipment, target, socket ? nameOf(*socket) : QString("Undefined"), error);
    }
    if (key == "PowerStripEntityID") {
        const QString target = pathText(Power_Connection_t);
        Entity* strip = entityWithId(map, value);
        if (strip && setPropertyValue(&equipment, target, nameOf(*strip), error))
            return true;
        return setPropertyValue(&equipment, target, "Un-connected", error);
    }
    if (key == "Power_Supply_EntityID") {
        Entity* supply = entityWithId(map, value);
        return supply && EntityEditor::setValueNoThrow(equipment, cord / PowerSupplyLink_t, supply->getID());
    }
    if (key == "Breaker_EntityID") {
        Entity* breaker = entityWithId(map, value);
        if (!breaker)
            return false;
        const TypeRef link = breaker->hasAncestor(PDU_t) ? PDU_Breaker_t : RPP_Breaker_t;
        return EntityEditor::setValueNoThrow(equipment, cord / link, breaker->getID());
    }
    return false;
}

} // namespace ModelServer
