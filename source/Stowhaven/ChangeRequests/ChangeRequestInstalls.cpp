// Installing new items: cabinets and floor-standing items on a floor or in a row, equipment in cabinet and module
// slots, power strips and breakers.

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/GeometryEditor.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <QJsonArray>

namespace ModelServer {

using namespace EntityModel;

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString();
}

} // namespace

/// The tile text cut where its letters end and its digits begin, or the other way round: "AB12" gives "AB" and "12".
std::pair<std::string, std::string> splitTile(const QString& tile)
{
    std::string first, second;
    int i = 0;
    if (!tile.isEmpty()) {
        const bool letter = tile[0].isLetter();
        for (; i < tile.size() && tile[i].isLetter() == letter; ++i)
            first += tile[i].toLatin1();
    }
    for (; i < tile.size(); ++i)
        second += tile[i].toLatin1();
    return {first, second};
}

/// Sets those of "X_Location", "Z_Location" and "Orientation" that the item has.
void setPlacement(Entity& entity, const QJsonObject& item, bool withOrientation)
{
    if (item.contains("X_Location"))
        EntityEditor::setSIValueNoThrow(entity, X_Location_t, item["X_Location"].toDouble());
    if (item.contains("Z_Location"))
        EntityEditor::setSIValueNoThrow(entity, Z_Location_t, item["Z_Location"].toDouble());
    if (withOrientation && item.contains("Orientation"))
        EntityEditor::setSIValueNoThrow(entity, Orientation_t, item["Orientation"].toDouble());
}

Entity* JSONModelVersion::installFromSources(Merge& merge, const QJsonObject& item, TypeRef type, Entity& container,
                                             TypeRef list, bool markApproximated)
{
    const QString requestedPath = text(item, "Library_Path");
    installSource_.clear();
    EntityPtr entity = loadFromLoadingBay(merge.client, item, type);
    // An empty path names no item of the store's library: it is not asked for one.
    if (!entity && !requestedPath.isEmpty())
        entity = loadLibraryItemFromModelStore(merge.client, requestedPath);
    QString libraryPath = requestedPath, libraryFilePath = text(item, "Library_File_Path");
    // Cabinets and floor-standing items are searched by their path alone; equipment and strips also by make.
    const bool searchAlways = type == IT_Equipment_t || type == Power_Strip_t;
    if (!entity && (searchAlways || !requestedPath.isEmpty()))
        entity =
            validateLibraryPath(type, text(item, "Manufacturer"), text(item, "Model"), libraryPath, libraryFilePath);
    bool fromDefault = false;
    if (!entity) {
        const ::LibraryManager::LibraryManager library;
        ::LibraryManager::LibraryDefaultLoader loader(library);
        loader.setSelectedPath(libraryPath.toStdString(), libraryFilePath.toStdString());
        entity = loader.loadDefaultEntity(type, *EntityEditor::getDataFactory());
        fromDefault = true;
        installSource_ = "Default";
    }
    Entity& added = EntityEditor::addEntity(container, list, std::move(entity));
    if (fromDefault) {
        // The library did not have what was asked for: the item stands in for it.
        if (markApproximated && QString::fromStdString(getStringValue(&added, Imported_From_t)) != requestedPath)
            EntityEditor::setValue(added, Approximated_Device_t, Yes_t);
    }
    return &added;
}

void JSONModelVersion::finishInstall(Entity& entity, const QJsonObject& item, Merge& merge)
{
    copyValues(&entity, item);
    addSummary(&entity, "Install", installSource_);
    merge.map.addToMap(entity);
    mapExternalIDToNewEntity(&entity, item, merge.externalIds);
}

void JSONModelVersion::installOnFloor(const QJsonObject& change, Merge& merge, const QString& itemKey, bool toRow)
{
    const QJsonObject item = change[itemKey].toObject();
    const bool cabinet = itemKey == "cabinet";
    const TypeRef type = cabinet ? Cabinet_t : TypeRef(text(item, "EntityType").toStdString());
    // A type that the definitions do not hold can be made by no source: the change says so and makes nothing, where
    // the default loader would be asked for an entity of no type. A container that is not there is said too, so
    // that no change of the request vanishes from the merge log without a word.
    if (!cabinet && (type.empty() || !EntityEditor::getDataFactory()->isEntity(type))) {
        addErrorToLog("Unknown entity type: " + text(item, "EntityType"));
        return;
    }
    Entity* container =
        toRow ? getRowWithID(text(change, "rowID"), merge.root) : getFloorWithID(text(change, "floorID"), merge.root);
    if (!container) {
        addErrorToLog(toRow ? "No row has the id " + text(change, "rowID") : QString("The model has no raised floor"));
        return;
    }
    Entity* entity = installFromSources(merge, item, type, *container, getFloorChildType(type), true);
    if (!entity)
        return;
    if (!toRow) {
        if (!text(item, "Modelling_Level").isEmpty())
            EntityEditor::setValueNoThrow(*entity, Modelling_Level_t, text(item, "Modelling_Level").toStdString());
    } else {
        const std::pair<const char*, TypeRef> texts[] = {{"Modelling_Level", Modelling_Level_t},
                                                         {"Power_Definition", Power_Definition_t},
                                                         {"Utilisation_Definition", Utilisation_Definition_t},
                                                         {"Budget_Definition", Budget_Definition_t}};
        for (const auto& [key, attribute] : texts)
            if (!text(item, key).isEmpty())
                EntityEditor::setValueNoThrow(*entity, attribute, text(item, key).toStdString());
        // A number may come as a JSON number or as numeric text; either sets it.
        const std::pair<const char*, TypeRef> numbers[] = {{"Cabinet_Power_Limit", Cabinet_Power_Limit_t},
                                                           {"Budget_Utilisation", Budget_Utilisation_t},
                                                           {"Power_Utilisation", Power_Utilisation_t}};
        for (const auto& [key, attribute] : numbers) {
            const QJsonValue value = item[key];
            bool isNumber = value.isDouble();
            const double number = isNumber ? value.toDouble() : value.toString().toDouble(&isNumber);
            if (isNumber)
                EntityEditor::setSIValueNoThrow(*entity, attribute, number);
        }
    }
    if (merge.editor) {
        if (!toRow) {
            const auto [first, second] = splitTile(text(change, "tile"));
            merge.editor->locateEntity(*entity, first, second);
        }
        setPlacement(*entity, item, true);
        merge.editor->updateFloorTileLocation(*entity);
    }
    finishInstall(*entity, item, merge);
}

void JSONModelVersion::installEquipmentToCabinet(const QJsonObject& change, Merge& merge)
{
    const QString cabinetId = text(change["cabinet"].toObject(), "entityID");
    Entity* cabinet = mapEntity(cabinetId.toStdString(), merge.map, merge.externalIds);
    if (!cabinet)
        return;
    const int number = static_cast<int>(change["slotNumber"].toDouble());
    Entity* slot = EntityFetcher::getCabinetSlot(number, *cabinet);
    // A slot that the cabinet lacks is said, as a missing floor or row is: the change would otherwise vanish from
    // the merge log without a word. The same holds for the module slot and the breaker slot below.
    if (!slot) {
        addErrorToLog("Cabinet " + QString::fromStdString(cabinet->getName()) + " has no slot " +
                      QString::number(number));
        return;
    }
    const QJsonObject item = change["equipment"].toObject();
    if (Entity* entity = installFromSources(merge, item, IT_Equipment_t, *slot, Equipment_t, true))
        finishInstall(*entity, item, merge);
}

void JSONModelVersion::installEquipmentToModuleSlot(const QJsonObject& change, Merge& merge)
{
    const QJsonObject moduleSlot = change["moduleSlot"].toObject();
    Entity* slot = mapEntity(text(moduleSlot, "entityID").toStdString(), merge.map, merge.externalIds);
    if (!slot) {
        if (Entity* enclosure =
                mapEntity(text(moduleSlot, "enclosureID").toStdString(), merge.map, merge.externalIds)) {
            const QString name = text(moduleSlot, "entityName");
            const int index = name.mid(name.lastIndexOf(' ') + 1).toInt();
            for (Entity* candidate : enclosure->getOwnedChildEntitiesOfType(Module_Slot_t, true))
                if (getStandardDoubleValue(candidate, Index_t, -1) == index) {
                    slot = candidate;
                    break;
                }
        }
    }
    if (!slot) {
        addErrorToLog("No module slot for " + text(moduleSlot, "entityName"));
        return;
    }
    const QJsonObject item = change["equipment"].toObject();
    if (Entity* entity = installFromSources(merge, item, IT_Equipment_t, *slot, EquipmentLink_t, true))
        finishInstall(*entity, item, merge);
}

void JSONModelVersion::installPowerStrip(const QJsonObject& change, Merge& merge)
{
    Entity* cabinet =
        mapEntity(text(change["cabinet"].toObject(), "entityID").toStdString(), merge.map, merge.externalIds);
    if (!cabinet)
        return;
    const QJsonObject item = change["powerStrip"].toObject();
    Entity* slot = text(item, "Mount_Style") == "U Mounts"
                       ? EntityFetcher::getCabinetSlot(static_cast<int>(change["slotNumber"].toDouble()), *cabinet)
                       : nullptr;
    Entity* strip = slot ? installFromSources(merge, item, Power_Strip_t, *slot, RackMountedPowerStrips_t, false)
                         : installFromSources(merge, item, Power_Strip_t, *cabinet, PowerStrips_t, false);
    if (!strip)
        return;
    copyValues(strip, item);
    addSummary(strip, "Install", installSource_);
    EntityEditor::setValue(*strip, View_Options_2D_t / Modified_Position_t, No_t);
    EntityEditor::setSIValueNoThrow(*strip, View_Options_2D_t / X_t, 0);
    EntityEditor::setSIValueNoThrow(*strip, View_Options_2D_t / Y_t, 0);
    merge.map.addToMap(*strip);
    mapExternalIDToNewEntity(strip, item, merge.externalIds);
}

void JSONModelVersion::addBreaker(const QJsonObject& change, Merge& merge)
{
    Entity* panel = mapEntity(text(change, "breakerPanelEntityID").toStdString(), merge.map, merge.externalIds);
    if (!panel)
        return;
    const int index = static_cast<int>(change["slotDetails"].toObject()["StartIndex"].toDouble());
    // Numbered from 1, as the panel's list of breaker slots is.
    const Entities breakerSlots = getLinkedEntities(panel, Breaker_Slots_t);
    Entity* slot = index >= 1 && index <= static_cast<int>(breakerSlots.size())
                       ? breakerSlots[static_cast<std::size_t>(index - 1)]
                       : nullptr;
    if (!slot) {
        addErrorToLog("Panel " + QString::fromStdString(panel->getName()) + " has no breaker slot " +
                      QString::number(index));
        return;
    }
    Entity& breaker = EntityEditor::createEntity(Breaker_t, *slot, BreakerLink_t);
    const QJsonObject item = change["breaker"].toObject();
    copyValues(&breaker, item);
    addSummary(&breaker, "Install", "Default");
    if (merge.editor)
        merge.editor->applyPostEditDefaults(breaker, Phase_Type_t, getStringValue(&breaker, Phase_Type_t), "");
    merge.map.addToMap(breaker);
    mapExternalIDToNewEntity(&breaker, item, merge.externalIds);
}

} // namespace ModelServer
