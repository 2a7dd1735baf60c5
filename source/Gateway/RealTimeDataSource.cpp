#include "Gateway/RealTimeDataSource.h"

#include "EntityModel/Entity.h"
#include "Gateway/GatewayTypes.h"

#include <QHostAddress>
#include <QHostInfo>

namespace IntegrationKit {

using namespace Gateway;

namespace {

QString textOf(const EntityModel::CompositeAttribute* entity, const EntityModel::AttributePath& path)
{
    return QString::fromStdString(EntityModel::getStringValue(entity, path));
}

/// The item path "Rooms.<n>.<member>", counting from 1.
EntityModel::AttributePath roomMember(std::size_t item, TypeRef member)
{
    return EntityModel::AttributePath(Rooms_t.getName() + "." + std::to_string(item) + "." + member.getName());
}

void appendSetValues(const EntityModel::CompositeAttribute& group, QString& html)
{
    for (const auto& attribute : group.attributes()) {
        // The times of the last runs are the synchronisation summary's, shown once beside the status.
        if (attribute->isHidden() || attribute->getKind() == EntityModel::Kind::Password ||
            attribute->getType() == Synchronisation_t)
            continue;
        if (const EntityModel::CompositeAttribute* inner = attribute->getComposite()) {
            if (attribute->getKind() != EntityModel::Kind::Entity)
                appendSetValues(*inner, html);
        } else if (attribute->isSet() && !attribute->getDefinition().isOwning() &&
                   !attribute->getDefinition().isReferring()) {
            html += RealTimeDataSource::summaryRow(QString::fromStdString(attribute->getType().getLabel()),
                                                   QString::fromStdString(attribute->toString()));
        }
    }
}

} // namespace

void RoomHelper::addRoom(EntityModel::Entity& options, const QString& name, const QString& id,
                         const QString& location)
{
    auto& rooms = options[Rooms_t];
    const auto count = static_cast<std::size_t>(rooms.intVal());
    for (std::size_t item = 1; item <= count; ++item) {
        const QString heldId = textOf(&options, roomMember(item, Room_ID_t));
        if (id.isEmpty() ? heldId.isEmpty() && textOf(&options, roomMember(item, Name_t)) == name : heldId == id)
            return;
    }
    rooms.setValue(std::to_string(count + 1));
    options.setValue(roomMember(count + 1, Name_t), name.toStdString());
    options.setValue(roomMember(count + 1, Room_ID_t), id.toStdString());
    options.setValue(roomMember(count + 1, Location_t), location.toStdString());
}

std::vector<std::pair<QString, QString>> RoomHelper::getChosenRooms(const EntityModel::Entity& options) const
{
    std::vector<std::pair<QString, QString>> chosen;
    const EntityModel::Attribute* rooms = options.findAttribute(Rooms_t);
    const auto count = rooms ? static_cast<std::size_t>(rooms->intVal()) : 0;
    for (std::size_t item = 1; item <= count; ++item)
        if (EntityModel::getBoolValue(&options, roomMember(item, Chosen_t)))
            chosen.emplace_back(textOf(&options, roomMember(item, Name_t)), textOf(&options, roomMember(item, Room_ID_t)));
    return chosen;
}

void RoomHelper::setChosen(EntityModel::Entity& options, const QString& idOrName, bool chosen)
{
    const auto count = static_cast<std::size_t>(options[Rooms_t].intVal());
    for (std::size_t item = 1; item <= count; ++item)
        if (textOf(&options, roomMember(item, Room_ID_t)) == idOrName ||
            textOf(&options, roomMember(item, Name_t)) == idOrName)
            options[roomMember(item, Chosen_t)].setBool(chosen);
}

bool RoomHelper::reloadRooms(EntityModel::Entity& options, const std::function<bool()>& fill)
{
    struct Held {
        QString name, id, location;
        bool chosen;
    };
    std::vector<Held> held;
    const EntityModel::Attribute* rooms = options.findAttribute(Rooms_t);
    const auto count = rooms ? static_cast<std::size_t>(rooms->intVal()) : 0;
    for (std::size_t item = 1; item <= count; ++item)
        held.push_back({textOf(&options, roomMember(item, Name_t)), textOf(&options, roomMember(item, Room_ID_t)),
                        textOf(&options, roomMember(item, Location_t)),
                        EntityModel::getBoolValue(&options, roomMember(item, Chosen_t))});
    const auto choose = [&](const Held& room) {
        const auto listed = static_cast<std::size_t>(options[Rooms_t].intVal());
        for (std::size_t item = 1; item <= listed; ++item) {
            const QString id = textOf(&options, roomMember(item, Room_ID_t));
            if (room.id.isEmpty() ? id.isEmpty() && textOf(&options, roomMember(item, Name_t)) == room.name
                                  : id == room.id)
                options[roomMember(item, Chosen_t)].setBool(room.chosen);
        }
    };
    options[Rooms_t].reset();
    const bool filled = fill();
    if (!filled) {
        options[Rooms_t].reset();
        for (const Held& room : held)
            addRoom(options, room.name, room.id, room.location);
    }
    for (const Held& room : held)
        if (room.chosen)
            choose(room);
    return filled;
}

QString RoomHelper::lookupAddress(const QString& host) const
{
    if (QHostAddress address; address.setAddress(host))
        return address.toString();
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError && !info.addresses().isEmpty() ? info.addresses().front().toString()
                                                                             : QString();
}

RealTimeDataSource::RealTimeDataSource(RoomHelper* roomHelper, QObject* parent)
    : QObject(parent), roomHelper_(roomHelper)
{
}

RealTimeDataSource::~RealTimeDataSource() = default;

void RealTimeDataSource::initialiseOptions(EntityModel::Entity* options)
{
    options_ = options;
}

bool RealTimeDataSource::validateLoginOptions(std::string& /*error*/)
{
    return true;
}

EntityModel::Entity* RealTimeDataSource::getTransformOptions(std::string& /*error*/, bool /*refresh*/)
{
    return options_;
}

bool RealTimeDataSource::validateTransformOptions(std::string& /*error*/)
{
    return true;
}

EntityModel::Entity* RealTimeDataSource::getOptions(std::string& error, bool /*refresh*/)
{
    if (!options_)
        error = "The data source has no options.";
    return options_;
}

bool RealTimeDataSource::validateOptions(std::string& /*error*/)
{
    return true;
}

bool RealTimeDataSource::validateDiscoveryOptions(std::string& /*error*/)
{
    return true;
}

bool RealTimeDataSource::validateMonitoringOptions(std::string& /*error*/)
{
    return true;
}

QString RealTimeDataSource::getLabel(bool withType) const
{
    QString label = options_ ? QString::fromStdString(options_->getName()) : QString();
    if (withType)
        label += (label.isEmpty() ? "(" : " (") + getName() + ")";
    return label;
}

bool RealTimeDataSource::isEnabled() const
{
    return EntityModel::getBoolValue(options_, Enabled_t, true);
}

void RealTimeDataSource::setEnabled(bool enabled)
{
    if (options_)
        (*options_)[Enabled_t].setBool(enabled);
}

bool RealTimeDataSource::feedbackUpdatedDevices(std::vector<Gateway::Device*>& /*devices*/,
                                                Interruptor* /*interruptor*/, std::string& error, int& count)
{
    count = 0;
    error = "The data source " + getName().toStdString() + " cannot write values back.";
    return false;
}

QString RealTimeDataSource::summaryRow(const QString& label, const QString& value)
{
    // Escaped, as a value is what a server, a file or a user gave and would otherwise become markup of the summary.
    // A value of several lines (a run's outcome, a message a host) keeps its lines.
    return "<tr><td>" + label.toHtmlEscaped() + "</td><td>" + value.toHtmlEscaped().replace('\n', "<br>") +
           "</td></tr>";
}

void RealTimeDataSource::addDiscoveredGroup(DeviceGroup group, bool implied)
{
    group.implied = implied;
    discovered_.addGroup(std::move(group));
}

Gateway::Device* RealTimeDataSource::addDiscoveredDevice(DiscoveredDevice record, DiscoveredItems::SameKey sameKey)
{
    return discovered_.addDevice(std::move(record), sameKey);
}

void RealTimeDataSource::addDiscoveredConnection(DiscoveredConnection connection)
{
    discovered_.addConnection(std::move(connection));
}

QString RealTimeDataSource::getDiscoverySummary(const EntityModel::CompositeAttribute* entity) const
{
    QString rows;
    if (entity)
        appendSetValues(*entity, rows);
    return rows.isEmpty() ? QString() : "<table>" + rows + "</table>";
}

QString RealTimeDataSource::getSynchronisationTimesSummary() const
{
    QString rows;
    for (const TypeRef time : {Last_Discovery_t, Last_Monitoring_t, Last_Outcome_t}) {
        const QString value = textOf(options_, EntityModel::AttributePath(Synchronisation_t) /= time);
        if (!value.isEmpty())
            rows += summaryRow(QString::fromStdString(time.getLabel()), value);
    }
    return rows.isEmpty() ? QString() : "<table>" + rows + "</table>";
}

bool RealTimeDataSource::holdsSynchronisationTimes(const QString& html) const
{
    // A row of each, whatever its value: the status is newer than the copy of the options that a page holds.
    for (const TypeRef time : {Last_Discovery_t, Last_Monitoring_t, Last_Outcome_t})
        if (!html.contains("<tr><td>" + QString::fromStdString(time.getLabel()).toHtmlEscaped() + "</td>"))
            return false;
    return true;
}

QString RealTimeDataSource::getFileSummary() const
{
    return "<table>" + summaryRow("Filename", textOf(options_, "Filename")) + "</table>" +
           getSynchronisationTimesSummary();
}

QString RealTimeDataSource::getVersionSummary() const
{
    return "<p>" + (getName() + " " + getVersion()).toHtmlEscaped() + "</p>";
}

QString RealTimeDataSource::getServerNameLabel(bool withPort) const
{
    QString label = textOf(options_, Server_Name_t);
    const auto port = static_cast<std::int64_t>(EntityModel::getStandardDoubleValue(options_, Port_Number_t, 0));
    if (withPort && port > 0)
        label += ":" + QString::number(port);
    return label;
}

void RealTimeDataSource::addRoom(const QString& name, const QString& id, const QString& location)
{
    if (roomHelper_ && options_)
        roomHelper_->addRoom(*options_, name, id, location);
}

std::vector<std::pair<QString, QString>> RealTimeDataSource::getChosenRooms() const
{
    return roomHelper_ && options_ ? roomHelper_->getChosenRooms(*options_)
                                   : std::vector<std::pair<QString, QString>>{};
}

} // namespace IntegrationKit
