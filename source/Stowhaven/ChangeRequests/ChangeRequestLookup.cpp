// External ids, and the floors and rows that changes name.

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <QJsonArray>

#include <algorithm>
#include <deque>

namespace ModelServer {

using namespace EntityModel;

namespace {

std::string text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString().toStdString();
}

/// The direct children of that type, in order.
Entities childrenOfType(const Entity& entity, TypeRef type)
{
    return entity.getOwnedChildEntitiesOfType(type, false);
}

} // namespace

void JSONModelVersion::populateExternalIDMapWithRootEntity(Entity* root, ExternalIds& externalIds) const
{
    if (!root)
        return;
    // One walk of the model, entered by type in this order, so that for one external id the last of them wins.
    static const TypeRef types[] = {Cabinet_t, IT_Equipment_t, Module_Slot_t, Row_t, Floor_Grille_t, Cage_t, Zone_t};
    std::vector<Entities> byType(std::size(types));
    for (Entity* entity : root->getSubtree())
        for (std::size_t t = 0; t < std::size(types); ++t)
            if (entity != root && entity->is(types[t]))
                byType[t].push_back(entity);
    for (const Entities& entities : byType)
        for (const Entity* entity : entities) {
            const std::string external = getStringValue(entity, External_Unique_ID_t);
            // An empty external id names nothing: it would resolve a change without an id to some entity.
            if (!external.empty())
                externalIds[external] = entity->getID();
        }
}

void JSONModelVersion::mapExternalIDToNewEntity(Entity* entity, const QJsonObject& item, ExternalIds& externalIds) const
{
    if (!entity)
        return;
    const auto enter = [&](Entity& target, const std::string& external) {
        if (external.empty())
            return;
        externalIds[external] = target.getID();
        if (target.findAttribute(External_Unique_ID_t))
            EntityEditor::setValueNoThrow(target, External_Unique_ID_t, external);
    };
    const auto pair = [&](const QJsonArray& items, const Entities& entities) {
        for (std::size_t i = 0; i < entities.size() && i < static_cast<std::size_t>(items.size()); ++i)
            mapExternalIDToNewEntity(entities[i], items[static_cast<int>(i)].toObject(), externalIds);
    };
    const std::string kind = text(item, "EntityType");
    if (entity->is(Cabinet_t) && kind == "Cabinet") {
        enter(*entity, text(item, "EntityID"));
        Entities equipment = entity->getOwnedChildEntitiesOfType(IT_Equipment_t, true);
        std::erase_if(equipment, [](const Entity* e) { return e->getOwnerEntity()->is(Module_Slot_t); });
        const QJsonArray items = item["ITEquipments"].toArray();
        // Records that give their location (those of the loading bay) went into the slots that they name, and the
        // cabinet lists its equipment by slot: paired in order, an id would go to another item, which a later change
        // of the request would then move or delete. Each is found in its own slot.
        const bool located = !items.isEmpty() && std::ranges::all_of(items, [](const QJsonValue& record) {
            return record.toObject().contains("Location_ID");
        });
        if (!located) {
            pair(items, equipment);
            return;
        }
        for (const QJsonValue& element : items) {
            const QJsonObject record = element.toObject();
            const QString location = record.value("Location_ID").toString();
            const int space = location.lastIndexOf(' ');
            const int number = space < 0 ? 0 : location.mid(space + 1).toInt();
            const auto inSlot = std::ranges::find_if(equipment, [&](const Entity* e) {
                return e->getOwnerEntity()->is(Slot_t) && e->getOwnerEntity()->integer(Slot_Number_t) == number;
            });
            if (inSlot == equipment.end())
                continue;
            mapExternalIDToNewEntity(*inSlot, record, externalIds);
            equipment.erase(inSlot); // one record for each item
        }
    } else if (entity->is(IT_Equipment_t) && kind == "IT Equipment") {
        enter(*entity, text(item, "EntityID"));
        pair(item["ModuleBays"].toArray(), childrenOfType(*entity, Module_Bay_t));
    } else if (entity->is(Module_Bay_t) && kind == "Module Bay") {
        pair(item["ModuleSlots"].toArray(), childrenOfType(*entity, Module_Slot_t));
    } else if (entity->is(Module_Slot_t) && kind == "Module Slot") {
        enter(*entity, text(item, "EntityID"));
        const Entities equipment = childrenOfType(*entity, IT_Equipment_t);
        pair(item["ITEquipments"].toArray(), equipment);
        const QJsonValue one = item["ITEquipment"];
        if (one.isObject() && !equipment.empty())
            mapExternalIDToNewEntity(equipment.front(), one.toObject(), externalIds);
        else if (one.isString() && !equipment.empty())
            enter(*equipment.front(), one.toString().toStdString());
    }
}

Entity* JSONModelVersion::mapEntity(const std::string& id, const EntityMap& map, ExternalIds& externalIds) const
{
    if (Entity* entity = id.empty() ? nullptr : map.getEntity(id))
        return entity;
    if (const auto external = externalIds.find(id); !id.empty() && external != externalIds.end())
        if (Entity* entity = map.getEntity(external->second))
            return entity;
    addErrorToLog("Failed to map entity: " + QString::fromStdString(id));
    return nullptr;
}

Entity* JSONModelVersion::getFloorWithID(const QString& id, Entity* root) const
{
    Entity* floor = root ? EntityFetcher::getRaisedFloor(root) : nullptr;
    if (!floor || id.isEmpty())
        return floor;
    std::deque<Entity*> queue{floor};
    while (!queue.empty()) {
        Entity* next = queue.front();
        queue.pop_front();
        if (next->getID() == id.toStdString())
            return next;
        for (Entity* cutout : childrenOfType(*next, Raised_Floor_Cutout_t))
            queue.push_back(cutout);
    }
    return floor;
}

Entity* JSONModelVersion::getRowWithID(const QString& id, Entity* root) const
{
    if (!root)
        return nullptr;
    for (Entity* row : root->getOwnedChildEntitiesOfType(Row_t, true))
        if (row->getID() == id.toStdString())
            return row;
    return nullptr;
}

const TypeRef JSONModelVersion::getFloorChildType(const TypeRef& type) const
{
    static const std::map<TypeRef, TypeRef> lists{
        {Air_Cooling_Unit_t, ACUs_t},
        {PDU_t, PDUs_t},
        {RPP_Cabinet_t, RPP_Cabinets_t},
        {UPS_t, UPSs_t},
        {Transfer_Switch_t, TransferSwitchs_t},
        {Transformer_t, Transformers_t},
        {Floor_Grille_t, Floor_Grilles_t},
        {Cable_Penetration_t, CablePenetration_t},
        {Cabinet_t, Cabinets_t},
        {Cluster_t, Clusters_t},
        {Row_t, Rows_t},
        {Aisle_t, Aisles_t},
        {Desk_t, Desks_t},
        {Floor_t, FloorCutouts_t},
        {Raised_Floor_Cutout_t, FloorCutouts_t}, // the cut-outs' own type, which a floor's FloorCutouts list holds
        {TypeRef("FloorHole"), FloorHoles_t},
        {Tape_Silo_t, TapeSilos_t},
        {IT_Equipment_t, EquipmentLink_t},
        {Chassis_t, ChassisLink_t},
        {Tile_Break_t, TileBreaks_t},
        {Zone_t, Zones_t},
        {Cage_t, Cages_t},
        {Generator_t, Generators_t},
        {Cooling_Tower_t, Cooling_Towers_t},
        {Chiller_t, Chillers_t},
        {Solid_Obstruction_t, Obstructions_t},
    };
    const auto list = lists.find(type);
    return list == lists.end() ? EquipmentLink_t : list->second;
}

} // namespace ModelServer
