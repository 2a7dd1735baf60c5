// Moving items to another floor, row or slot, deleting them, marking them for decommissioning, and sending them back
// to the model store's loading bay.

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Stowhaven/ChangeRequests/ChangeRequestStore.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/GeometryEditor.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <cmath>

namespace ModelServer {

using namespace EntityModel;

std::pair<std::string, std::string> splitTile(const QString& tile);
void setPlacement(Entity& entity, const QJsonObject& item, bool withOrientation);

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString();
}

QString nameOf(const Entity& entity)
{
    return QString::fromStdString(entity.getName());
}

} // namespace

void JSONModelVersion::moveOnFloor(const QJsonObject& change, Merge& merge, const QString& itemKey, bool toRow)
{
    const QJsonObject item = change[itemKey].toObject();
    Entity* entity = mapEntity(text(item, "entityID").toStdString(), merge.map, merge.externalIds);
    if (!entity)
        return;
    Entity* target =
        toRow ? getRowWithID(text(change, "rowID"), merge.root) : getFloorWithID(text(change, "floorID"), merge.root);
    // Without its target the move would only shift the item on its old floor: it changes nothing instead.
    if (!target) {
        addErrorToLog(
            "No target for the move of " + nameOf(*entity) + ": " +
            (toRow ? "no row has the id " + text(change, "rowID") : QString("the model has no raised floor")));
        return;
    }
    if (entity->getOwnerEntity() != target)
        EntityEditor::moveEntity(*entity, *target, getFloorChildType(entity->getType()));
    addSummary(entity, "Move", "");
    if (merge.editor) {
        if (!toRow) {
            const auto [first, second] = splitTile(text(change, "tile"));
            merge.editor->locateEntity(*entity, first, second);
        }
        setPlacement(*entity, item, toRow);
    }
}

void JSONModelVersion::moveIntoSlot(Entity* item, Entity* target, TypeRef list, const QString& what)
{
    if (!item)
        return;
    // Without its slot nothing moves: the change is an error, not a move in the summary.
    if (!target) {
        addErrorToLog("No " + what + " for the move of " + nameOf(*item));
        return;
    }
    EntityEditor::moveEntity(*item, *target, list);
    addSummary(item, "Move", "");
}

void JSONModelVersion::moveBreaker(const QJsonObject& change, Merge& merge)
{
    const QJsonValue start = change["startIndex"];
    int index = 0;
    if (start.isString())
        index = start.toString().toInt();
    else if (const double number = start.toDouble(); number == std::trunc(number))
        index = static_cast<int>(number);
    Entity* panel = mapEntity(text(change, "breakerPanelEntityID").toStdString(), merge.map, merge.externalIds);
    Entity* slot = nullptr;
    if (panel) {
        // A panel's breaker slots are numbered from 1, as its list of them is: index 0 names none.
        const Entities breakerSlots = getLinkedEntities(panel, Breaker_Slots_t);
        if (index >= 1 && index <= static_cast<int>(breakerSlots.size()))
            slot = breakerSlots[static_cast<std::size_t>(index - 1)];
    }
    Entity* breaker = mapEntity(text(change, "breakerID").toStdString(), merge.map, merge.externalIds);
    if (!breaker)
        return;
    if (!slot) { // nothing moves: an error, not a move in the summary
        addErrorToLog("No breaker slot " + QString::number(index) + " for the move of " + nameOf(*breaker));
        return;
    }
    EntityEditor::moveEntity(*breaker, *slot, BreakerLink_t);
    if (merge.editor)
        merge.editor->applyPostEditDefaults(*breaker, Phase_Type_t, getStringValue(breaker, Phase_Type_t), "");
    addSummary(breaker, "Move", "");
}

void JSONModelVersion::deleteItem(const QJsonObject& change, Merge& merge, const QString& itemKey)
{
    Entity* entity =
        mapEntity(text(change[itemKey].toObject(), "entityID").toStdString(), merge.map, merge.externalIds);
    if (!entity)
        return;
    addSummary(entity, "Delete", "");
    merge.map.removeFromMap(*entity);
    EntityEditor::deleteEntity(*entity);
}

void JSONModelVersion::decommissionItem(const QJsonObject& change, Merge& merge, const QString& itemKey)
{
    Entity* entity =
        mapEntity(text(change[itemKey].toObject(), "entityID").toStdString(), merge.map, merge.externalIds);
    if (!entity)
        return;
    EntityEditor::setValueNoThrow(*entity, Installation_Status_t, "Planned Decommission");
    // The date attribute reads "yyyy/MM/dd" and "yyyy-MM-dd"; the request's completion date is "dd/MM/yyyy".
    const QDate date = QDate::fromString(QString::fromStdString(getCompletionDate()), "dd/MM/yyyy");
    EntityEditor::setValueNoThrow(*entity, Decommission_Date_t, date.toString("yyyy-MM-dd").toStdString());
    addSummary(entity, "Delete", "");
}

void JSONModelVersion::moveToLoadingBay(const QJsonObject& change, Merge& merge, const QString& itemKey)
{
    const QString id = text(change[itemKey].toObject(), "entityID");
    Entity* entity = mapEntity(id.toStdString(), merge.map, merge.externalIds);
    if (!entity)
        return;
    QString error;
    // The item leaves the room only once the loading bay holds it, or it would be lost.
    if (!merge.client)
        error = "No model store to take " + nameOf(*entity) + " into its loading bay";
    else if (!merge.client->storeLoadingBayItem(*entity, id, error) && error.isEmpty())
        error = "The loading bay did not take " + nameOf(*entity);
    if (!error.isEmpty()) {
        addErrorToLog(error);
        return;
    }
    addSummary(entity, "Move", "Loading Bay");
    merge.map.removeFromMap(*entity);
    EntityEditor::deleteEntity(*entity);
}

} // namespace ModelServer
