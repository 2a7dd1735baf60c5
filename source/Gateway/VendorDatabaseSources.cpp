#include "Gateway/VendorDatabaseSources.h"

#include "EntityModel/Entity.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

namespace Gateway {

namespace {

QString optionText(const EntityModel::CompositeAttribute* entity, const EntityModel::AttributePath& path)
{
    return QString::fromStdString(EntityModel::getStringValue(entity, path));
}

/// Prepares the text with its positional parameters and runs it.
bool runBound(QSqlQuery& query, const QString& text, std::initializer_list<QVariant> values)
{
    if (!query.prepare(text))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

/// Read from the whole record: a driver may give a column only once, and only in order.
QString text(const QSqlRecord& row, const char* column)
{
    return row.value(column).toString();
}

} // namespace

EntityModel::Entity* VendorDatabaseSource::getOptions(std::string& error, bool reload)
{
    EntityModel::Entity* options = getOptionsEntity();
    if (!options || !reload)
        return options;
    // The rooms are listed afresh; when they cannot be read the rooms listed before stay, and the answer is null.
    const bool listed = getRoomHelper() ? getRoomHelper()->reloadRooms(*options, [&] { return queryRooms(error); })
                                        : queryRooms(error);
    if (!listed)
        return nullptr;
    return options;
}

QString VendorDatabaseSource::getSummary()
{
    QString rooms;
    for (const auto& [name, id] : chosenRooms())
        rooms += summaryRow("Room", name);
    return (rooms.isEmpty() ? QString() : "<table>" + rooms + "</table>") + getDiscoverySummary(nullptr) +
           getMonitoringSummary() + "<table>" +
           summaryRow("ODBC Connection Name", optionText(getOptionsEntity(), "ODBC Connection Name")) + "</table>";
}

std::vector<std::pair<QString, QString>> VendorDatabaseSource::chosenRooms() const
{
    return getRoomHelper() && getOptionsEntity() ? getRoomHelper()->getChosenRooms(*getOptionsEntity())
                                                 : std::vector<std::pair<QString, QString>>{};
}

bool SensoriumRealTimeDataSource::queryRooms(std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    QSqlQuery query(connection());
    if (!query.exec("SELECT SiteRef FROM GlobalSettings")) {
        error += query.lastError().text().toStdString();
        return false;
    }
    // Every row is offered, an empty SiteRef too; a SiteRef that GlobalSettings holds twice is listed once, since the
    // room helper keeps one room for each ID, so that choosing it does not discover the site twice.
    while (query.next())
        if (getRoomHelper())
            getRoomHelper()->addRoom(*getOptionsEntity(), text(query.record(), "SiteRef"), text(query.record(), "SiteRef"), {});
    return true;
}

QString SensoriumRealTimeDataSource::equipmentTypeOf(const QString& assetType)
{
    static const std::map<QString, QString> types = {
        {"Server", "Server"},         {"Storage", "Storage"},       {"Network", "Network"},
        {"DCIM", "Peripheral"},       {"Monitor", "Peripheral"},    {"KVM", "Peripheral"},
        {"Rack Infra", "Patch Panel"}, {"Desktop", "Server"},
    };
    const auto found = types.find(assetType);
    return found == types.end() ? QString() : found->second;
}

bool SensoriumRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* /*interruptor*/, std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    const QString label = getLabel(false);
    for (const auto& [site, id] : chosenRooms()) {
        addDiscoveredGroup({.name = site,
                            .uniqueId = id,
                            .groupType = "Room",
                            .location = getRoomHelper() ? getRoomHelper()->lookupAddress(id) : QString()},
                           false);
        std::set<QString> rows;
        std::set<QString> cabinets; // in the order of their references, where a rack in other letter case is looked up
        QSqlQuery cabinet(connection());
        if (!runBound(cabinet,
                      "SELECT Cabinet.ID, Cabinet.CabinetRef, Cabinet.UMax, Cabinet.LeftPos, Cabinet.TopPos, "
                      "Cabinet.ImgWidth, Cabinet.Depth, Cabinet.RowRef, Cabinet.LocationRef, Cabinet.CabinetID, "
                      "CabinetType.CabinetType FROM Cabinet LEFT JOIN CabinetType ON Cabinet.CabinetID = "
                      "CabinetType.CabinetID WHERE Cabinet.LocationRef = ?",
                      {site}))
            error += cabinet.lastError().text().toStdString();
        while (cabinet.isActive() && cabinet.next()) {
            const QString ref = text(cabinet.record(), "CabinetRef");
            const QString row = text(cabinet.record(), "RowRef");
            auto device = std::make_unique<Device>();
            device->initDevice({}, ref, {}, text(cabinet.record(), "ID"),
                               {{"Device Type", "Cabinet"},
                                {"Model", text(cabinet.record(), "CabinetType")},
                                {"U Slots", text(cabinet.record(), "UMax")},
                                {"Depth", text(cabinet.record(), "Depth") + " mm"}},
                               label);
            if (!row.isEmpty() && rows.insert(row).second)
                addDiscoveredGroup({.name = row, .uniqueId = row, .groupType = "Row", .parentGroup = site, .room = site},
                                   false);
            addDiscoveredDevice({std::move(device), row.isEmpty() ? site : row, row.isEmpty() ? "Room" : "Row", site, {}});
            cabinets.insert(ref);
        }

        QSqlQuery asset(connection());
        if (!runBound(asset,
                      "SELECT AssetID, AssetTag, HostName, IPAddr, Manufacturer, ModelNo, AssetType, Weight, PlatekW, "
                      "PSU, SiteRef, Rack, UPos, UHeight, Depth, Orientation, Status FROM AssetRegister WHERE SiteRef = ?",
                      {site}))
            error += asset.lastError().text().toStdString();
        while (asset.isActive() && asset.next()) {
            PropertyMap values{{"Device Type", "IT Equipment"},
                               {"Manufacturer", text(asset.record(), "Manufacturer")},
                               {"Model", text(asset.record(), "ModelNo")},
                               {"Weight", text(asset.record(), "Weight") + " kg"},
                               {"Location", "Slot " + text(asset.record(), "UPos")},
                               {"Height", text(asset.record(), "UHeight") + " U"},
                               {"Depth", text(asset.record(), "Depth") + " mm"},
                               {"Mount Location", text(asset.record(), "Orientation")},
                               {"Installation Status", text(asset.record(), "Status")}};
            if (const QString type = equipmentTypeOf(text(asset.record(), "AssetType")); !type.isEmpty())
                values["Equipment Type"] = type;
            if (text(asset.record(), "PlatekW") != "0")
                values["Name Plate Power"] = text(asset.record(), "PlatekW") + " kW";
            if (text(asset.record(), "PSU") != "0")
                values["Power Cords"] = text(asset.record(), "PSU");
            QString rack = text(asset.record(), "Rack");
            if (!cabinets.contains(rack))
                for (const QString& held : cabinets)
                    if (held.compare(rack, Qt::CaseInsensitive) == 0) {
                        rack = held;
                        break;
                    }
            auto device = std::make_unique<Device>();
            device->initDevice({}, text(asset.record(), "HostName"), text(asset.record(), "IPAddr"), text(asset.record(), "AssetID"),
                               std::move(values), label);
            addDiscoveredDevice({std::move(device), rack, "Cabinet", site, {}});
        }

        QSqlQuery pdu(connection());
        if (!runBound(pdu, "SELECT PDUID, SiteRef, PDURef, PDUkWMax FROM PDUData WHERE SiteRef = ?", {site}))
            error += pdu.lastError().text().toStdString();
        while (pdu.isActive() && pdu.next()) {
            auto device = std::make_unique<Device>();
            device->initDevice({}, text(pdu.record(), "PDURef"), {}, text(pdu.record(), "PDUID"),
                               {{"Device Type", "PDU"}, {"Maximum Output Power", text(pdu.record(), "PDUkWMax") + " kW"}}, label);
            addDiscoveredDevice({std::move(device), site, "Room", site, {}});
        }
    }
    return true;
}

bool SensoriumRealTimeDataSource::monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* stop,
                                                 std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    for (const auto& [site, id] : chosenRooms()) {
        QSqlQuery power(connection());
        if (!runBound(power,
                      "SELECT Cabinet.CabinetRef, SUM(LogLastValues.LogValue) AS RealTime FROM Cabinet LEFT JOIN "
                      "LogDetails ON Cabinet.CabinetRef = LogDetails.Descriptor1 LEFT JOIN LogLastValues ON "
                      "LogDetails.LogID = LogLastValues.LogID WHERE Cabinet.LocationRef = ? AND LogDetails.Descriptor2 "
                      "= 'kW' AND LogDetails.Descriptor3 NOT LIKE '%Outlet%' AND LogLastValues.LogValue > -1 GROUP BY "
                      "Cabinet.CabinetRef",
                      {site})) {
            error += power.lastError().text().toStdString();
            continue;
        }
        std::map<QString, double> sums;
        while (power.next())
            sums[text(power.record(), "CabinetRef")] = power.record().value("RealTime").toDouble();
        if (sums.empty())
            continue;
        for (Device* device : devices) {
            if (stop && stop->isInterrupted())
                break;
            if (device->getDeviceType() != "Cabinet")
                continue;
            if (const auto found = sums.find(device->getDeviceName()); found != sums.end()) {
                device->setMonitorUnits("Power", "Power", "kW", "No");
                device->addMonitorTimeValue("Power", found->second, 0);
            }
        }
    }
    return true;
}

bool StruxureWareRealTimeDataSource::queryRooms(std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    QSqlQuery query(connection());
    if (!query.exec("SELECT ci_id, ci_name FROM CONFIGURATION_ITEM WHERE (ci_type = 'ServerRoom')")) {
        error += query.lastError().text().toStdString();
        return false;
    }
    while (query.next()) {
        const QString name = text(query.record(), "ci_name");
        const QString id = text(query.record(), "ci_id");
        if ((!name.isEmpty() || !id.isEmpty()) && getRoomHelper())
            getRoomHelper()->addRoom(*getOptionsEntity(), name, id, {});
    }
    return true;
}

QString StruxureWareRealTimeDataSource::orientationOf(double rotation)
{
    constexpr double turn = 2 * std::numbers::pi;
    // Brought into [0, 2π) first, so that negative rotations and whole turns keep their direction.
    double reduced = std::fmod(rotation, turn);
    if (reduced < 0)
        reduced += turn;
    double angle = turn - reduced;
    if (!(angle < turn))
        angle = 0;
    return QString::number(angle, 'g', 6) + " radians";
}

bool StruxureWareRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* /*interruptor*/, std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    static const std::array<std::array<const char*, 3>, 11> itemTypes{{
        {"Rack", "Cabinet", ""},
        {"GenericRackMountEquipment", "IT Equipment", "Server"},
        {"Layer1NetworkGear", "IT Equipment", "Patch Panel"},
        {"Layer2NetworkGear", "IT Equipment", "Switch"},
        {"BladeEnclosure", "IT Equipment", "Enclosure"},
        {"Blade", "IT Equipment", "Server"},
        {"RackMountPdu", "Power Strip", ""},
        {"Pdu", "PDU", ""},
        {"Ups", "UPS", ""},
        {"PerforatedFloorTile", "Floor Grille", ""},
        {"Crac", "Air Cooling Unit", ""},
    }};
    for (const auto& [room, id] : chosenRooms()) {
        addDiscoveredGroup({.name = room,
                            .uniqueId = id,
                            .groupType = "Room",
                            .location = getRoomHelper() ? getRoomHelper()->lookupAddress(id) : QString()},
                           false);
        QSqlQuery rows(connection());
        if (runBound(rows, "SELECT DISTINCT ci_row_label FROM CONFIGURATION_ITEM WHERE ci_room_label = ?", {room}))
            while (rows.next())
                if (const QString label = text(rows.record(), "ci_row_label"); !label.isEmpty())
                    addDiscoveredGroup(
                        {.name = label, .uniqueId = label, .groupType = "Row", .parentGroup = room, .room = room}, false);
        for (const auto& [itemType, deviceType, equipmentType] : itemTypes)
            queryItems(room, itemType, deviceType, equipmentType, error);
    }
    return true;
}

void StruxureWareRealTimeDataSource::queryItems(const QString& room, const QString& itemType,
                                                const QString& deviceType, const QString& equipmentType,
                                                std::string& error)
{
    QSqlQuery item(connection());
    if (!runBound(item,
                  "SELECT ci_id, ci_location, ci_parent_id, ci_manufacturer, ci_model_name, ci_part_number, ci_name, "
                  "ci_description, ci_u_position, ci_u_height, ci_mounting, ci_power_draw, ci_rack_uuid, ci_rack_label, "
                  "ci_row_label FROM CONFIGURATION_ITEM WHERE ci_room_label = ? AND ci_type = ?",
                  {room, itemType})) {
        error += item.lastError().text().toStdString();
        return;
    }
    while (item.next()) {
        PropertyMap values{{"Device Type", deviceType},
                           {"Manufacturer", text(item.record(), "ci_manufacturer")},
                           {"Model", text(item.record(), "ci_model_name")}};
        if (!equipmentType.isEmpty())
            values["Equipment Type"] = equipmentType;
        if (!item.record().isNull("ci_u_position"))
            values["Location"] = "Slot " + text(item.record(), "ci_u_position");
        if (!item.record().isNull("ci_u_height"))
            values["Height"] = text(item.record(), "ci_u_height") + " U";
        if (!item.record().isNull("ci_mounting"))
            values["Mount Location"] = text(item.record(), "ci_mounting");

        QString ownerName = text(item.record(), "ci_rack_label");
        if (ownerName.isEmpty())
            ownerName = text(item.record(), "ci_rack_uuid");
        QString ownerType = ownerName.isEmpty() ? "Room" : "Cabinet";
        const QString row = text(item.record(), "ci_row_label");
        if (!row.isEmpty() && (ownerName.isEmpty() || deviceType == ownerType)) {
            ownerName = row;
            ownerType = "Row";
        } else if (deviceType == ownerType && itemType == "Rack") {
            ownerName = room;
            ownerType = "Room";
        }
        if (itemType == "Blade") {
            const QStringList parts = text(item.record(), "ci_location").split('/');
            values["Location"] = parts[0];
            ownerName = parts.size() > 1 ? parts[1] : QString();
            ownerType = "IT Equipment";
        }
        queryProperties(text(item.record(), "ci_id"), values);
        auto device = std::make_unique<Device>();
        device->initDevice({}, text(item.record(), "ci_name"), {}, text(item.record(), "ci_id"), std::move(values), getLabel(false));
        addDiscoveredDevice({std::move(device), ownerName, ownerType, room, {}});
    }
}

void StruxureWareRealTimeDataSource::queryProperties(const QString& itemId, PropertyMap& values)
{
    QSqlQuery property(connection());
    if (!runBound(property, "SELECT cip_name, cip_value FROM CONFIGURATION_ITEM_PROPERTY WHERE ci_id = ?", {itemId}))
        return;
    static const std::map<QString, const char*> sizes = {
        {"FloorStandingEquipmentWidth", "Width"},     {"FloorStandingEquipmentDepth", "Depth"},
        {"FloorStandingEquipmentHeight", "Height"},   {"FloorStandingEquipmentX", "X Location"},
        {"FloorStandingEquipmentY", "Z Location"},
    };
    while (property.next()) {
        const QString name = text(property.record(), "cip_name");
        if (const auto size = sizes.find(name); size != sizes.end())
            values[size->second] = text(property.record(), "cip_value") + " mm";
        else if (name == "FloorStandingEquipmentRotation")
            values["Orientation"] = orientationOf(property.record().value("cip_value").toDouble());
    }
    values["Origin"] = "Screen Top Left";
}

bool StruxureWareRealTimeDataSource::monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* stop,
                                                    std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    static const std::map<QString, std::array<const char*, 3>> series = {
        {"TOTAL_ESTIMATED_LOAD", {"Estimated Load", "Power", "kW"}},
        {"MEASURED_PEAK_LOAD", {"Measured Peak Load", "Power", "kW"}},
        {"INLET_TEMPERATURE", {"Inlet Temperature", "Temperature", "C"}},
    };
    for (const auto& [room, id] : chosenRooms()) {
        QSqlQuery power(connection());
        std::map<QString, double> draws;
        if (!runBound(power, "SELECT ci_id, ci_power_draw FROM CONFIGURATION_ITEM WHERE ci_room_label = ?", {room}))
            error += power.lastError().text().toStdString();
        while (power.isActive() && power.next())
            if (const QSqlRecord row = power.record(); !row.isNull("ci_power_draw"))
                draws[text(row, "ci_id")] = row.value("ci_power_draw").toDouble();
        if (draws.empty())
            continue;
        for (Device* device : devices) {
            if (stop && stop->isInterrupted())
                break;
            if (const auto found = draws.find(device->getUniqueId()); found != draws.end()) {
                device->setMonitorUnits("Power", "Power", "W", "No");
                device->addMonitorTimeValue("Power", found->second, 0);
            }
            QSqlQuery kpi(connection());
            if (!runBound(kpi, "SELECT kpi_serie_type, kpi_value, state_last_updated FROM SWO_KPI WHERE ci_id = ?",
                          {device->getUniqueId()}))
                continue;
            while (kpi.next()) {
                const QSqlRecord row = kpi.record();
                if (const auto found = series.find(text(row, "kpi_serie_type")); found != series.end()) {
                    const auto& [name, unitType, unit] = found->second;
                    device->setMonitorUnits(name, unitType, unit, "No");
                    device->addMonitorTimeValue(name, row.value("kpi_value").toDouble(),
                                                row.value("state_last_updated").toLongLong());
                }
            }
        }
    }
    return true;
}

} // namespace Gateway
