#include "Stowhaven/ChangeRequests/JSONModelVersion.h"

#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/Path.h"

#include <QFile>
#include <QJsonArray>

namespace ModelServer {

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(key).toString();
}

/// A JSON number truncated toward zero; 0 when missing.
int integer(const QJsonObject& object, const char* key)
{
    return static_cast<int>(object.value(key).toDouble());
}

} // namespace

// The document

void JSONModelVersion::initFromData(const std::string& text)
{
    const std::string bytes = text.substr(0, text.find('\0'));
    document_ = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    object_ = document_.object();
    header_ = object_.value("CR").toObject();
}

bool JSONModelVersion::initFromFile(const std::string& path)
{
    // The path is the suite's portable form: made absolute and normalised as every file of the suite is opened.
    QFile file(QString::fromStdString(FileSystem::toNativePath(path)));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return false;
    initFromData(file.readAll().toStdString());
    return true;
}

std::string JSONModelVersion::getData() const
{
    return document_.isNull() ? std::string() : document_.toJson().toStdString();
}

std::string JSONModelVersion::getCRName() const
{
    return text(header_, "TrackingID").toStdString();
}

void JSONModelVersion::updateCRName(const std::string& name)
{
    updateCRValue("TrackingID", QString::fromStdString(name));
}

std::string JSONModelVersion::getProject() const
{
    return text(header_, "Project").toStdString();
}

std::string JSONModelVersion::getUsername() const
{
    return text(header_, "Username").toStdString();
}

std::string JSONModelVersion::getDescription() const
{
    return text(header_, "Description").toStdString();
}

std::string JSONModelVersion::getAlternateCR() const
{
    return text(header_, "AlternateCR").toStdString();
}

std::string JSONModelVersion::getExternalID1() const
{
    return text(header_, "ExternalID1").toStdString();
}

std::string JSONModelVersion::getExternalID2() const
{
    return text(header_, "ExternalID2").toStdString();
}

std::string JSONModelVersion::getPreviousVersion() const
{
    return text(header_, "PreviousVersion").toStdString();
}

namespace {

QDateTime instantOf(const QJsonObject& header, const char* key)
{
    const auto milliseconds = static_cast<qint64>(header.value(key).toDouble());
    return milliseconds <= 0 ? QDateTime::currentDateTime() : QDateTime::fromMSecsSinceEpoch(milliseconds);
}

} // namespace

std::string JSONModelVersion::formattedInstant(const char* key, const char* format) const
{
    const QDateTime instant = instantOf(header_, key);
    updateCRValue(key, static_cast<double>(instant.toMSecsSinceEpoch()));
    return instant.toString(format).toStdString();
}

std::string JSONModelVersion::getEntryDate() const
{
    return formattedInstant("EntryDate", "dd/MM/yyyy");
}

std::string JSONModelVersion::getEntryTime() const
{
    return formattedInstant("EntryTime", "hh:mm:ss");
}

std::string JSONModelVersion::getCompletionDate() const
{
    return formattedInstant("CompletionDate", "dd/MM/yyyy");
}

std::string JSONModelVersion::getCompletionTime() const
{
    return formattedInstant("CompletionTime", "hh:mm:ss");
}

bool JSONModelVersion::isCompletionDateInFuture() const
{
    return QDateTime::currentDateTime().daysTo(instantOf(header_, "CompletionDate")) > 0;
}

void JSONModelVersion::updateCRValue(const QString& key, const QJsonValue& value) const
{
    header_[key] = value;
    object_["CR"] = header_;
    document_.setObject(object_);
}

// The walk

void JSONModelVersion::applyChanges(Entity* root, Geometry::GeometryEditor* editor, EntityModel::EntityMap& map,
                                    ChangeRequestStore* client, Utilities::ToolLog* log)
{
    log_ = log;
    mergeRoot_ = root;
    if (log_)
        log_->incrementSummary("Change Requests");
    Merge merge{root, editor, map, client, {}};
    populateExternalIDMapWithRootEntity(root, merge.externalIds);
    changeNumber_ = text(object_, "ChangeNumber");
    const QJsonArray changes = object_.value("changes").toArray();
    for (const QJsonValue& element : changes) {
        if (log_)
            log_->incrementSummary(changeNumber_ + " Changes");
        const QJsonObject change = element.toObject();
        addToLog(getChangeDescription(change, root));
        // One change that the model refuses must not stop the others: its reason is the change's error.
        try {
            applyChange(change, merge);
        } catch (const std::exception& error) {
            addErrorToLog("Failed to apply " + text(change, "name") + ": " + QString::fromStdString(error.what()));
        }
    }
}

void JSONModelVersion::applyChange(const QJsonObject& change, Merge& merge)
{
    const QString name = text(change, "name");
    using Handler = std::function<void()>;
    const std::map<QString, Handler> handlers{
        {"Install New Cabinet", [&] { installOnFloor(change, merge, "cabinet", false); }},
        {"Install New Cabinet To Row", [&] { installOnFloor(change, merge, "cabinet", true); }},
        {"Install New Floor Standing Item", [&] { installOnFloor(change, merge, "entity", false); }},
        {"Install New Floor Standing Item To Row", [&] { installOnFloor(change, merge, "entity", true); }},
        {"Install New Equipment To Cabinet", [&] { installEquipmentToCabinet(change, merge); }},
        {"Install New Equipment To Module Slot", [&] { installEquipmentToModuleSlot(change, merge); }},
        {"Install New PowerStrip To Cabinet", [&] { installPowerStrip(change, merge); }},
        {"Add Breaker", [&] { addBreaker(change, merge); }},
        {"Move Cabinet", [&] { moveOnFloor(change, merge, "cabinet", false); }},
        {"Move Cabinet To Row", [&] { moveOnFloor(change, merge, "cabinet", true); }},
        {"Move Floor Standing Item", [&] { moveOnFloor(change, merge, "entity", false); }},
        {"Move Floor Standing Item To Row", [&] { moveOnFloor(change, merge, "entity", true); }},
        {"Move Equipment to Cabinet",
         [&] {
             Entity* cabinet =
                 mapEntity(text(change["cabinet"].toObject(), "entityID").toStdString(), merge.map, merge.externalIds);
             Entity* slot = cabinet
                                ? EntityModel::EntityFetcher::getCabinetSlot(integer(change, "slotNumber"), *cabinet)
                                : nullptr;
             moveIntoSlot(mapEntity(text(change["equipment"].toObject(), "entityID").toStdString(), merge.map,
                                    merge.externalIds),
                          slot, EntityModel::Equipment_t, "cabinet slot");
         }},
        {"Move Equipment To Module Slot",
         [&] {
             Entity* slot = mapEntity(text(change["moduleSlot"].toObject(), "entityID").toStdString(), merge.map,
                                      merge.externalIds);
             moveIntoSlot(mapEntity(text(change["equipment"].toObject(), "entityID").toStdString(), merge.map,
                                    merge.externalIds),
                          slot, EntityModel::EquipmentLink_t, "module slot");
         }},
        {"Move PowerStrip to Cabinet",
         [&] {
             Entity* cabinet =
                 mapEntity(text(change["cabinet"].toObject(), "entityID").toStdString(), merge.map, merge.externalIds);
             Entity* slot = cabinet
                                ? EntityModel::EntityFetcher::getCabinetSlot(integer(change, "slotNumber"), *cabinet)
                                : nullptr;
             moveIntoSlot(mapEntity(text(change["powerStrip"].toObject(), "entityID").toStdString(), merge.map,
                                    merge.externalIds),
                          slot, TypeRef("RackMountedPowerStrips"), "cabinet slot");
         }},
        {"Move Breaker", [&] { moveBreaker(change, merge); }},
        {"Delete Cabinet", [&] { deleteItem(change, merge, "cabinet"); }},
        {"Delete Floor Standing Item", [&] { deleteItem(change, merge, "entity"); }},
        {"Delete Equipment", [&] { deleteItem(change, merge, "equipment"); }},
        {"Delete PowerStrip", [&] { deleteItem(change, merge, "powerStrip"); }},
        {"Delete Breaker", [&] { deleteItem(change, merge, "breaker"); }},
        {"Delete Existing Cabinet", [&] { decommissionItem(change, merge, "cabinet"); }},
        {"Delete Existing Floor Standing Item", [&] { decommissionItem(change, merge, "entity"); }},
        {"Delete Existing Equipment", [&] { decommissionItem(change, merge, "equipment"); }},
        {"Move Cabinet to Loading Bay", [&] { moveToLoadingBay(change, merge, "cabinet"); }},
        {"Move Floor Standing Item to Loading Bay", [&] { moveToLoadingBay(change, merge, "entity"); }},
        {"Move Equipment to Loading Bay", [&] { moveToLoadingBay(change, merge, "equipment"); }},
        {"Move PowerStrip to Loading Bay", [&] { moveToLoadingBay(change, merge, "powerStrip"); }},
        {"Edit Property", [&] { editProperties(change, merge); }},
    };
    const auto handler = handlers.find(name);
    if (handler == handlers.end())
        addErrorToLog("Unknown change type: " + name);
    else
        handler->second();
}

// Descriptions and the merge log

std::string JSONModelVersion::getEntityName(const QJsonObject& item) const
{
    if (item.contains("entityName"))
        return text(item, "entityName").toStdString();
    const QString name = text(item, "Unique_ID").isEmpty() ? QString() : text(item, "Location_ID");
    // An item named by its id alone, as deletions and moves name what they act on, is named by that id: " (, )"
    // would not say which item the change asked for.
    if (name.isEmpty() && text(item, "Manufacturer").isEmpty() && text(item, "Model").isEmpty())
        for (const char* id : {"entityID", "EntityID"})
            if (!text(item, id).isEmpty())
                return text(item, id).toStdString();
    return (name + " (" + text(item, "Manufacturer") + ", " + text(item, "Model") + ")").toStdString();
}

std::string JSONModelVersion::getChangeDescription(const QJsonObject& change, Entity* root) const
{
    const QString name = text(change, "name");
    const auto N = [&](const char* key) { return QString::fromStdString(getEntityName(change[key].toObject())); };
    const auto number = [&](const QJsonObject& object, const char* key) {
        return QString::number(integer(object, key));
    };
    const QJsonObject moduleSlot = change["moduleSlot"].toObject();
    QString description;
    if (name == "Install New Cabinet")
        description = "Install Cabinet " + N("cabinet") + " on " + text(change, "tile");
    else if (name == "Install New Cabinet To Row")
        description = "Install Cabinet " + N("cabinet") + " to " + text(change, "rowName");
    else if (name == "Install New Equipment To Cabinet")
        description =
            "Install Equipment " + N("equipment") + " to " + N("cabinet") + " slot " + number(change, "slotNumber");
    else if (name == "Install New Equipment To Module Slot")
        description = "Install Equipment " + N("equipment") + " to " + N("moduleSlot") + " module slot " +
                      number(moduleSlot, "SlotIndex");
    else if (name == "Install New PowerStrip To Cabinet") {
        description = "Install Power Strip " + N("powerStrip") + " to " + N("cabinet");
        if (text(change["powerStrip"].toObject(), "Mount_Style") == "U Mounts")
            description += " slot " + number(change, "slotNumber");
    } else if (name == "Move Cabinet")
        description = "Move Cabinet " + N("cabinet") + " to " + text(change, "tile");
    else if (name == "Move Cabinet To Row")
        description = "Move Cabinet " + N("cabinet") + " to " + text(change, "rowName");
    else if (name == "Move Equipment to Cabinet")
        description =
            "Move Equipment " + N("equipment") + " to " + N("cabinet") + " slot " + number(change, "slotNumber");
    else if (name == "Move Equipment To Module Slot")
        description = "Move Equipment " + N("equipment") + " to " + N("moduleSlot") + " module slot " +
                      number(moduleSlot, "row") + " : " + number(moduleSlot, "column");
    else if (name == "Move PowerStrip to Cabinet")
        description =
            "Move Power Strip " + N("powerStrip") + " to " + N("cabinet") + " slot " + number(change, "slotNumber");
    else if (name == "Move Breaker")
        description = "Move Breaker " + text(change, "breakerName") + " to Slot " + text(change, "startIndex");
    else if (name == "Delete Cabinet")
        description = "Delete Cabinet " + N("cabinet");
    else if (name == "Delete Equipment")
        description = "Delete IT Equipment " + N("equipment");
    else if (name == "Delete PowerStrip")
        description = "Delete Power Strip " + N("powerStrip");
    else if (name == "Delete Breaker")
        description = "Delete Breaker " + N("breaker");
    else if (name == "Add Breaker")
        description = "Add Breaker " + N("breaker");
    else if (name == "Edit Property") {
        description = "Edit Item " + N("entity");
        for (const QJsonValue& element : change["properties"].toArray()) {
            Property property;
            if (!extractPropertyString(element.toObject(), property, root))
                continue;
            QString shown = property.display.isEmpty() ? property.value : property.display;
            // A bare number is set in the SI unit of its attribute's quantity: the line names that unit, as the
            // lines of values given with their unit do.
            if (property.display.isEmpty() && property.numeric)
                if (const QString unit = siSymbolOf(change["entity"].toObject(), property, root); !unit.isEmpty())
                    shown += " " + unit;
            description += "\n\tSet " + property.name + " = " + shown;
        }
    } else
        description = name;
    return description.toStdString();
}

void JSONModelVersion::addToLog(const QString& text) const
{
    if (log_)
        log_->addMessage(text, "Merge Change", changeNumber_);
}

void JSONModelVersion::addToLog(const std::string& text) const
{
    addToLog(QString::fromStdString(text.substr(0, text.find('\0'))));
}

void JSONModelVersion::addErrorToLog(const QString& text) const
{
    if (!log_)
        return;
    log_->addError(text, "Merge Change", changeNumber_);
    log_->addMessage(text, "Merge Change", changeNumber_);
}

void JSONModelVersion::addSummary(Entity* entity, const QString& action, const QString& detail)
{
    if (!entity || !log_)
        return;
    QString summary = action + " " + QString::fromStdString(entity->getType().getName()) + " " +
                      QString::fromStdString(entity->getName());
    if (!detail.isEmpty())
        summary += (action == "Install" ? " from " : " to ") + detail;
    log_->incrementSummary(summary);
}

} // namespace ModelServer
