// The summaries and the check rows of an upload.

#include "EntityModel/EntityFetcher.h"
#include "Stowhaven/Checks/PreUploadChecks.h"
#include "Stowhaven/Room/RoomTypes.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Stowhaven/Upload/SlotSpaceHandler.h"

namespace ModelServer {

using namespace EntityModel;

namespace {

const TypeRef Design_Max_Capacity_t("Design Max Capacity");

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

QString severityText(Severity severity)
{
    switch (severity) {
    case Severity::Critical: return "Critical";
    case Severity::Error: return "Error";
    case Severity::Warning: return "Warning";
    default: return "";
    }
}

void appendRows(const EntityError& error, const QString& group, QJsonArray& rows)
{
    if (error.getType() == Group_t) {
        for (const EntityError& child : error.getErrors())
            appendRows(child, q(error.getLabel()), rows);
        return;
    }
    QJsonObject row{{"Severity", severityText(error.getSeverity())},
                    {"Error Group", group},
                    {"Error Message", q(error.getMessageForReport())}};
    if (const Entity* entity = error.getEntity()) {
        row["Entity ID"] = q(entity->getID());
        row["Entity Name"] = q(entity->getName());
    }
    rows.append(row);
    for (const EntityError& child : error.getErrors())
        appendRows(child, group, rows);
}

/// Whether a planned item counts within a horizon of that many days: items that are in the room now always do, a
/// planned install only when it is due by then, and a planned decommission stops counting once it is due.
bool countsWithin(const Entity& item, int days)
{
    const std::string status = getStringValue(&item, Installation_Status_t);
    const QDate horizon = QDate::currentDate().addDays(days);
    if (status == "Planned Install") {
        const QDate due = QDate::fromString(q(getStringValue(&item, Installation_Date_t)), Qt::ISODate);
        return days > 0 && due.isValid() && due <= horizon;
    }
    if (status == "Planned Decommission") {
        const QDate due = QDate::fromString(q(getStringValue(&item, Decommission_Date_t)), Qt::ISODate);
        return !due.isValid() || due > horizon;
    }
    return status != "Decommissioned";
}

} // namespace

void ModelDatabaseImporter::generateModelErrors()
{
    if (!loadedModel_)
        return;
    for (const EntityError& group : runPreUploadChecks(*loadedModel_))
        appendRows(group, {}, modelErrors_);
    for (const EntityError* error : cfdErrors_)
        appendRows(*error, "Thermal Modelling", modelErrors_);
}

bool ModelDatabaseImporter::addRoomSummary(QJsonObject& version, Entity* model) const
{
    // The summaries go with the room's geometry: an upload that draws no geometry for the store carries neither.
    if (!geometry_)
        return false;
    Entity* room = model ? EntityFetcher::getRoom(model) : nullptr;
    if (!room)
        return false;
    // Each horizon is counted here from the items' own states and planned dates, not by switching the model's
    // planning setting to each horizon in turn and back: an upload leaves the model as it found it, also when it
    // fails half-way, and the suite has no room summary of its own to run over the switched model.
    const std::pair<const char*, int> horizons[] = {
        {"Summary", 0}, {"Summary30", 30}, {"Summary60", 60}, {"Summary90", 90}};
    for (const auto& [key, days] : horizons) {
        int cabinets = 0, equipment = 0, freeSlots = 0;
        double namePlate = 0, utilised = 0;
        for (const Entity* cabinet : room->getOwnedChildEntitiesOfType(Cabinet_t, true)) {
            if (!countsWithin(*cabinet, days))
                continue;
            ++cabinets;
            freeSlots += slotSpace_->freeSlots(*cabinet);
        }
        for (const Entity* item : room->getOwnedChildEntitiesOfType(IT_Equipment_t, true)) {
            const Entity* cabinet = item->getAncestor(Cabinet_t);
            if (!countsWithin(*item, days) || (cabinet && !countsWithin(*cabinet, days)))
                continue;
            ++equipment;
            const double power = getStandardDoubleValue(item, Name_Plate_Power_t, 0);
            namePlate += power;
            utilised += power * getStandardDoubleValue(item, Power_Utilisation_t, 1);
        }
        QJsonObject summary{{"Number_of_Cabinets", cabinets},
                            {"Number_of_IT_Equipment", equipment},
                            {"Name_Plate_Power", namePlate},
                            {"Utilised_Power", utilised},
                            {"Free_Slots", freeSlots}};
        if (const Attribute* capacity = room->findAttribute(Design_Max_Capacity_t); capacity && capacity->isDefined())
            summary["Design_Max_Capacity"] = capacity->doubleVal();
        version[key] = summary;
    }
    return true;
}

} // namespace ModelServer
