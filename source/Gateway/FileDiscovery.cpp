// Discovery of the file source: the rows of its table become groups, devices with their properties (and, in snapshot
// mode, their first values) and the connections between devices.

#include "EntityModel/CSV.h"
#include "EntityModel/Entity.h"
#include "Gateway/FileRealTimeDataSource.h"
#include "Gateway/GatewayTypes.h"

#include <QFileInfo>

#include <cmath>

namespace Gateway {

using IntegrationKit::DeviceGroup;
using IntegrationKit::DiscoveredConnection;
using IntegrationKit::DiscoveredDevice;

namespace {

QString optionText(const EntityModel::CompositeAttribute* entity, const EntityModel::AttributePath& path)
{
    return QString::fromStdString(EntityModel::getStringValue(entity, path));
}

/// "-" and empty mean none.
QString unlessDash(const QString& value)
{
    return value == "-" ? QString() : value;
}

/// The general format with six significant digits.
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

QStringList reversedSplit(const QString& text)
{
    QStringList parts = text.split(',');
    std::reverse(parts.begin(), parts.end());
    return parts;
}

/// Rows of a two-or-more-column CSV file, the separator found from the file; none when it cannot be read.
std::vector<std::vector<std::string>> readMapFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    try {
        EntityModel::CSVParser parser;
        parser.autodetectSeparator(path.toStdString());
        parser.parseFile(path.toStdString());
        return parser.getRows();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

struct FileRealTimeDataSource::DiscoveryRun {
    FileDerivedData data;
    FileColumnMap map;
    bool timeSeries = false;
    QString fixedDeviceType;
    std::map<QString, QString> deviceTypeMap;
    QString defaultGroupType;
    QString origin;
    bool clockwise = true;
    double zeroOffset = 0;
    bool xNegative = false;
    bool zNegative = false;
    std::map<QString, QString> groupTypes;
    std::map<QString, QString> groupRooms;
    std::map<QString, int> typeCounters;
    std::vector<std::vector<FileConnectionRecord>> connections;
    QString label;
    /// Rows left out for a Type that is neither "Device" nor "Group": by that Type, "row (name)" each.
    std::map<QString, QStringList> refused;

    QString cell(std::uint64_t row, const QString& attribute) const
    {
        const FileColumnMap::Mapped column = map.find(attribute);
        return column.mapped ? QString::fromStdString(data.getValue(row, column.column)) : QString();
    }
    QString header(std::uint64_t column) const { return QString::fromStdString(data.getValue(0, column)); }
};

bool FileRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* /*interruptor*/, std::string& error)
{
    DiscoveryRun run;
    QString room;
    try {
        getOptions(error, true);
        run.data.setData(readDataRows());
        std::vector<DerivedDataDefinition> definitions = getDerivedDataDefinitions();
        run.data.setDerivedData(definitions);
        run.data.validateDerivedColumns(error);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    const EntityModel::Entity* options = getOptionsEntity();
    const EntityModel::Entity* fileOptions = fileOptions_;
    run.timeSeries = optionText(options, "Data Type") == "Time Series";
    monitorValueUnitTypes(run.data, run.map);
    room = optionText(options, "Room Name");
    run.label = getLabel(false);
    if (!room.isEmpty()) {
        addDiscoveredGroup({.name = room, .uniqueId = room, .groupType = "Room"}, false);
        run.groupTypes[room] = "Room";
    }
    const QString deviceTypeOption = optionText(fileOptions, "Options.Device Type");
    if (!deviceTypeOption.isEmpty() && deviceTypeOption != "From Device Type Column")
        run.fixedDeviceType = deviceTypeOption;
    else
        for (const auto& row : readMapFile(optionText(fileOptions, "Device Type Map")))
            if (row.size() >= 2 && !row[0].empty() && !row[1].empty())
                run.deviceTypeMap[QString::fromStdString(row[0])] = QString::fromStdString(row[1]);
    run.defaultGroupType = unlessDash(optionText(fileOptions, "Options.Undefined Group Type"));
    run.origin = unlessDash(optionText(fileOptions, "Options.Origin"));
    run.clockwise = optionText(fileOptions, "Rotation Options.Rotation Direction") != "Anticlockwise";
    const QString zero = optionText(fileOptions, "Rotation Options.Zero Degree Rotation Direction");
    run.zeroOffset = zero == "Left" ? 90 : zero == "Up Screen" ? 180 : zero == "Right" ? 270 : 0;
    run.xNegative = optionText(fileOptions, "Options.X Location Direction") == "Negative";
    run.zNegative = optionText(fileOptions, "Options.Z Location Direction") == "Negative";

    const bool groupTypeMapped = run.map.find("Group Type").mapped;
    for (std::uint64_t row = 1; row < run.data.getRowCount(); ++row) {
        QString name = run.cell(row, "Name");
        const QString address = run.cell(row, "IP Address");
        const QString hardware = run.cell(row, "Hardware ID");
        const QString uniqueId = run.cell(row, "Unique ID");
        QString typeText = run.cell(row, "Device Type");
        if (const auto translated = run.deviceTypeMap.find(typeText); !typeText.isEmpty() && translated != run.deviceTypeMap.end())
            typeText = translated->second;
        if (typeText == "IGNORE")
            continue;
        const QString entityType =
            run.timeSeries || !run.map.find("Type").mapped ? QString("Device") : run.cell(row, "Type");
        if (name.isEmpty() && address.isEmpty() && hardware.isEmpty() && uniqueId.isEmpty()) {
            if (typeText.isEmpty())
                continue;
            name = typeText + " " + QString::number(++run.typeCounters[typeText]);
        }

        QString group = run.cell(row, "Group");
        if (!group.isEmpty()) {
            const QString groupTypeCell = run.cell(row, "Group Type");
            if (groupTypeMapped) {
                const QStringList names = reversedSplit(group);
                const QStringList types = reversedSplit(groupTypeCell);
                for (int k = 0; k < std::min(names.size(), types.size()); ++k) {
                    if (types[k] == "Room" || types[k] == "Building")
                        room = names[k];
                    else if (const auto held = run.groupRooms.find(names[k]); held != run.groupRooms.end())
                        room = held->second;
                    else
                        run.groupRooms[names[k]] = room;
                    addDiscoveredGroup({.name = names[k],
                                        .uniqueId = names[k],
                                        .groupType = types[k],
                                        .parentGroup = k > 0 ? names[k - 1] : room,
                                        .parentGroupType = k > 0 ? types[k - 1] : QString(),
                                        .room = room,
                                        .dataSourceLabel = run.label},
                                       true);
                    run.groupTypes[names[k]] = types[k];
                    group = names[k];
                }
            }
            if (groupTypeCell.isEmpty() && !run.defaultGroupType.isEmpty()) {
                addDiscoveredGroup({.name = group,
                                    .uniqueId = group,
                                    .groupType = run.defaultGroupType,
                                    .parentGroup = room,
                                    .room = room,
                                    .dataSourceLabel = run.label},
                                   true);
                run.groupTypes[group] = run.defaultGroupType;
            }
            if (const auto held = run.groupRooms.find(group); held != run.groupRooms.end())
                room = held->second;
        } else {
            group = room;
        }

        if (entityType == "Group") {
            const QString type = run.map.find("Device Type").mapped ? run.cell(row, "Device Type") : run.fixedDeviceType;
            DeviceGroup record{.name = name,
                               .uniqueId = uniqueId,
                               .groupType = type,
                               .parentGroup = group,
                               .parentGroupType = run.groupTypes[group],
                               .manufacturer = run.cell(row, "Manufacturer"),
                               .model = run.cell(row, "Model"),
                               .location = run.cell(row, "Location"),
                               .orientation = run.cell(row, "Orientation"),
                               .room = room};
            if (run.map.find("Outline").mapped)
                record.values["Outline"] = run.cell(row, "Outline");
            if (fileOptions && fileOptions->findAttribute(TypeRef("Number Of Properties")))
                for (const auto& item : fileOptions->group(TypeRef("Number Of Properties")).attributes()) {
                    const QString column = QString::fromStdString(item->getComposite()->text(Column_t));
                    if (const QString value = run.cell(row, column); !value.isEmpty())
                        record.values[column] = value;
                }
            addDiscoveredGroup(record, false);
            if (!uniqueId.isEmpty())
                run.groupTypes[uniqueId] = type;
            if (!name.isEmpty())
                run.groupTypes[name] = type;
            if (type == "Room")
                room = uniqueId.isEmpty() ? name : uniqueId;
            continue;
        }
        if (!entityType.isEmpty() && entityType != "Device") {
            run.refused[entityType].push_back(QString::number(row) + (name.isEmpty() ? QString() : " (" + name + ")"));
            continue;
        }

        // A device row.
        run.connections.emplace_back();
        std::vector<FileConnectionRecord>& records = run.connections.back();
        PropertyMap properties;
        for (const auto& [attribute, column] : run.map.attributeColumns) {
            const QString cell = QString::fromStdString(run.data.getValue(row, column.column));
            if (cell.isEmpty())
                continue;
            const QString header = run.header(column.column);
            double number = 0;
            const bool isNumber = run.data.getDouble(row, column.column, number);
            if (attribute == "Orientation") {
                if (isNumber) {
                    // Brought into [0, 360) at once, whatever the size of the angle.
                    double angle = std::fmod((run.clockwise ? number : -number) + run.zeroOffset, 360.0);
                    if (angle < 0)
                        angle += 360;
                    properties[attribute] = general(angle);
                } else {
                    properties[attribute] = cell + getUnitSuffix(attribute, header);
                }
            } else if ((attribute == "X Location" && run.xNegative) || (attribute == "Z Location" && run.zNegative)) {
                properties[attribute] = (isNumber ? general(-number) : cell) + getUnitSuffix(attribute, header);
            } else if (attribute == "Device Type") {
                properties[attribute] = typeText;
            } else if (run.timeSeries && (attribute == "Measurement Name" || attribute == "Measurement Value")) {
                continue;
            } else if (attribute.startsWith("Connected ")) {
                const QStringList items = cell.split(';');
                while (records.size() < static_cast<std::size_t>(items.size()))
                    records.push_back({name, uniqueId, typeText, {}, {}, room, {}});
                const QString property = attribute.mid(10);
                for (int i = 0; i < items.size(); ++i) {
                    const QString& item = items[i];
                    if (item.isEmpty())
                        continue;
                    FileConnectionRecord& record = records[static_cast<std::size_t>(i)];
                    if (attribute == "Connected Device Unique ID")
                        record.connectedUniqueId = item;
                    if (attribute == "Connected Device Name") {
                        record.connectedName = item;
                        continue;
                    }
                    // The unit of "Device X Location" is that of "X Location", and so on.
                    const QString unitOf = property.startsWith("Device ") ? property.mid(7) : property;
                    bool itemIsNumber = false;
                    const double itemNumber = item.toDouble(&itemIsNumber);
                    // Each floor axis follows its own direction, as the row's own device does: the Z direction turns
                    // the connected device's Z location, never its height above the floor (its Y location).
                    const bool negate = (property == "Device X Location" && run.xNegative) ||
                                        (property == "Device Z Location" && run.zNegative);
                    record.properties[property] =
                        (negate && itemIsNumber ? general(-itemNumber) : item) + getUnitSuffix(unitOf, header);
                }
            } else {
                properties[attribute] = cell + getUnitSuffix(attribute, header);
            }
        }
        if (!run.fixedDeviceType.isEmpty())
            properties["Device Type"] = run.fixedDeviceType;
        if (!run.origin.isEmpty())
            properties["Origin"] = run.origin;

        Device* device = discoveredItems().getDevice(uniqueId, name, room, properties["Device Type"]);
        std::unique_ptr<Device> made;
        if (!device) {
            made = std::make_unique<Device>();
            device = made.get();
        }
        device->initDevice(hardware, name, address, uniqueId, properties, run.label);
        if (!run.timeSeries)
            for (std::size_t k = 0; k < run.map.valueColumns.size(); ++k) {
                double value = 0;
                if (!run.data.getDouble(row, run.map.valueColumns[k], value))
                    continue;
                device->addMonitorTimeValue(run.map.measurementNames[k], value, 0);
                QString unit = run.map.units[k];
                if (unit.isEmpty()) {
                    const QString cell = QString::fromStdString(run.data.getValue(row, run.map.valueColumns[k]));
                    const int blank = cell.lastIndexOf(' ');
                    unit = blank < 0 ? QString() : cell.mid(blank + 1);
                }
                device->setMonitorUnits(run.map.measurementNames[k], run.map.unitTypes[k], unit, "No");
            }
        addDiscoveredDevice({made ? std::move(made) : std::unique_ptr<Device>(device), group, run.groupTypes[group], room, {}});
        run.groupRooms[uniqueId] = room;

        if (run.timeSeries)
            continue;
        for (FileConnectionRecord& record : records) {
            const QString type = findProperty(record, "Device Type").value_or(QString());
            const auto check = [&](const char* nameKey, const char* idKey, const char* indexKey, const char* what,
                                   const char* indexWhat) {
                QString identity = findProperty(record, nameKey).value_or(QString());
                QString id = findProperty(record, idKey).value_or(QString());
                if (record.connectedUniqueId.isEmpty())
                    record.connectedUniqueId = id;
                if (record.connectedName.isEmpty())
                    record.connectedName = identity;
                if (identity.isEmpty())
                    record.properties[nameKey] = identity = record.connectedName;
                if (id.isEmpty())
                    record.properties[idKey] = id = record.connectedUniqueId;
                if (record.connectedName != identity)
                    error += QString(" Inconsistent %1 Name (%2)/  Device Name (%3)")
                                 .arg(what, identity, record.connectedName)
                                 .toStdString();
                if (record.connectedUniqueId != id)
                    error += QString(" Inconsistent %1 UniqueId (%2)/  Device UniqueId (%3)")
                                 .arg(what, id, record.connectedUniqueId)
                                 .toStdString();
                const std::optional<QString> location = findProperty(record, "Location");
                const std::optional<QString> index = findProperty(record, indexKey);
                if (location && !index)
                    record.properties[indexKey] = *location;
                else if (index && !location)
                    record.properties["Location"] = *index;
                else if (location && index && *location != *index)
                    error += QString(" Inconsistent %1 (%2)/  Device Location (%3)")
                                 .arg(indexWhat, *index, *location)
                                 .toStdString();
            };
            if (type == "Breaker Panel")
                check("Panel Name", "Panel Unique ID", "Panel Index", "Panel", "Panel Index");
            else if (type == "Breaker")
                check("Breaker Name", "Breaker Unique ID", "Breaker Slot Index", "Breaker", "Breaker Slot Index");
            if (!record.connectedName.isEmpty() || !record.connectedUniqueId.isEmpty())
                buildFileDevices(run, record, room);
        }
    }

    // A row that is not taken is named, with the Type that kept it out: a device type there drops every row silently.
    for (const auto& [type, rows] : run.refused) {
        constexpr int named = 10;
        QString list = rows.mid(0, named).join(", ");
        if (rows.size() > named)
            list += QString(" and %1 more").arg(rows.size() - named);
        error += QString(" %1 %2 left out: the Type column holds \"%3\", where it takes \"Device\" or \"Group\" (a "
                         "kind of device goes under Device Type): row%4 %5.")
                     .arg(rows.size())
                     .arg(rows.size() == 1 ? "row" : "rows")
                     .arg(type)
                     .arg(rows.size() == 1 ? "" : "s")
                     .arg(list)
                     .toStdString();
    }

    // Connected devices once more, now that every owner is known, and then the connections.
    for (const auto& records : run.connections)
        for (const FileConnectionRecord& record : records)
            if (discoveredItems().getDevice(record.ownerUniqueId, record.ownerName, record.room, record.ownerDeviceType))
                buildFileDevices(run, record, record.room);
    for (auto& records : run.connections)
        for (FileConnectionRecord& record : records) {
            const Device* owner =
                discoveredItems().getDevice(record.ownerUniqueId, record.ownerName, record.room, record.ownerDeviceType);
            const Device* connected =
                discoveredItems().getDevice(record.connectedUniqueId, record.connectedName, record.room,
                                            findProperty(record, "Device Type").value_or(QString()));
            if (!owner || !connected)
                continue;
            const QString connectedType = connected->getDeviceType();
            const auto fill = [&](const char* nameKey, const char* idKey) {
                if (findProperty(record, nameKey).value_or(QString()).isEmpty())
                    record.properties[nameKey] = record.connectedName;
                if (findProperty(record, idKey).value_or(QString()).isEmpty())
                    record.properties[idKey] = record.connectedUniqueId;
            };
            if (connectedType == "Breaker Panel")
                fill("Panel Name", "Panel Unique ID");
            else if (connectedType == "Breaker")
                fill("Breaker Name", "Breaker Unique ID");
            addDiscoveredConnection({.ownerId = record.ownerUniqueId,
                                     .ownerName = record.ownerName,
                                     .ownerType = owner->getDeviceType(),
                                     .connectedId = record.connectedUniqueId,
                                     .connectedName = record.connectedName,
                                     .connectedType = connectedType,
                                     .room = record.room,
                                     .values = PropertyMap(record.properties.begin(), record.properties.end())});
        }
    return true;
}

void FileRealTimeDataSource::buildFileDevices(DiscoveryRun& run, const FileConnectionRecord& record, QString room)
{
    const std::optional<QString> typeText = findProperty(record, "Device Type");
    if ((record.connectedName.isEmpty() && record.connectedUniqueId.isEmpty()) || !typeText)
        return;
    Device* device = discoveredItems().getDevice(record.connectedUniqueId, record.connectedName, room, *typeText);
    std::unique_ptr<Device> made;
    if (!device) {
        made = std::make_unique<Device>();
        device = made.get();
    }
    QString translated = *typeText;
    if (const auto found = run.deviceTypeMap.find(*typeText); !typeText->isEmpty() && found != run.deviceTypeMap.end())
        translated = found->second;

    QString group = findProperty(record, "Device Group").value_or(QString());
    if (!group.isEmpty() && run.groupTypes[group].isEmpty()) {
        const std::optional<QString> groupTypes = findProperty(record, "Device Group Type");
        if (groupTypes) {
            const QStringList names = reversedSplit(group);
            const QStringList types = reversedSplit(*groupTypes);
            for (int k = 0; k < std::min(names.size(), types.size()); ++k) {
                if (types[k] == "Room" || types[k] == "Building")
                    room = names[k];
                addDiscoveredGroup({.name = names[k],
                                    .uniqueId = names[k],
                                    .groupType = types[k],
                                    .parentGroup = k > 0 ? names[k - 1] : room,
                                    .parentGroupType = k > 0 ? types[k - 1] : QString(),
                                    .room = room,
                                    .dataSourceLabel = run.label},
                                   true);
                run.groupTypes[names[k]] = types[k];
                group = names[k];
            }
        }
        if (groupTypes.value_or(QString()).isEmpty() && !run.defaultGroupType.isEmpty()) {
            addDiscoveredGroup({.name = group,
                                .uniqueId = group,
                                .groupType = run.defaultGroupType,
                                .parentGroup = room,
                                .room = room,
                                .dataSourceLabel = run.label},
                               true);
            run.groupTypes[group] = run.defaultGroupType;
        }
    }
    if (group.isEmpty())
        group = room;

    PropertyMap properties{{"Device Type", *typeText}, {"Group", group}, {"Type", "Device"},
                           {"Unique ID", record.connectedUniqueId}};
    if (!run.origin.isEmpty())
        properties["Origin"] = run.origin;
    if (const auto phase = findProperty(record, "Phase Type"); translated == "Inline Power Connector" && phase)
        properties["Phase Type"] = *phase;
    for (const char* axis : {"X Location", "Y Location", "Z Location", "Height", "Width", "Depth"})
        if (const auto value = findProperty(record, QString("Device ") + axis))
            properties[axis] = *value;
    device->initDevice({}, record.connectedName, {}, record.connectedUniqueId, properties, run.label);
    addDiscoveredDevice({made ? std::move(made) : std::unique_ptr<Device>(device), group, run.groupTypes[group], room, {}});

    const QString type = device->getDeviceType();
    if (type == "RPP" || type == "RPP Cabinet" || type == "PDU")
        buildFilePanels(run, record, room);
    else if (type == "Breaker Panel")
        buildFileBreakers(run, record, room);
}

void FileRealTimeDataSource::buildFilePanels(DiscoveryRun& run, const FileConnectionRecord& record, const QString& room)
{
    const QString panelId = findProperty(record, "Panel Unique ID").value_or(QString());
    const QString panelName = findProperty(record, "Panel Name").value_or(QString());
    if (panelId.isEmpty() && panelName.isEmpty())
        return;
    Device* device = discoveredItems().getDevice(panelId, panelName, room, "Breaker Panel");
    std::unique_ptr<Device> made;
    if (!device) {
        made = std::make_unique<Device>();
        device = made.get();
    }
    const QString group = record.connectedUniqueId.isEmpty() ? record.connectedName : record.connectedUniqueId;
    PropertyMap properties{{"Device Type", "Breaker Panel"}, {"Group", group}, {"Type", "Device"},
                           {"Unique ID", panelId}};
    if (!run.origin.isEmpty())
        properties["Origin"] = run.origin;
    if (const auto index = findProperty(record, "Panel Index"))
        properties["Location"] = *index;
    device->initDevice({}, panelName, {}, panelId, properties, run.label);
    addDiscoveredDevice({made ? std::move(made) : std::unique_ptr<Device>(device), group, run.groupTypes[group], room, {}});
    buildFileBreakers(run, record, room);
}

void FileRealTimeDataSource::buildFileBreakers(DiscoveryRun& run, const FileConnectionRecord& record,
                                               const QString& room)
{
    const QString panelId = findProperty(record, "Panel Unique ID").value_or(QString());
    const QString panelName = findProperty(record, "Panel Name").value_or(QString());
    const QString breakerId = findProperty(record, "Breaker Unique ID").value_or(QString());
    const QString breakerName = findProperty(record, "Breaker Name").value_or(QString());
    if ((panelId.isEmpty() && panelName.isEmpty()) || (breakerId.isEmpty() && breakerName.isEmpty()))
        return;
    Device* device = discoveredItems().getDevice(breakerId, breakerName, room, "Breaker");
    std::unique_ptr<Device> made;
    if (!device) {
        made = std::make_unique<Device>();
        device = made.get();
    }
    const QString group = panelId.isEmpty() ? panelName : panelId;
    PropertyMap properties{{"Device Type", "Breaker"}, {"Group", group}, {"Type", "Device"}, {"Unique ID", breakerId}};
    if (!run.origin.isEmpty())
        properties["Origin"] = run.origin;
    if (const auto index = findProperty(record, "Breaker Index"))
        properties["Location"] = *index;
    else if (const auto slot = findProperty(record, "Breaker Slot Index"))
        properties["Location"] = *slot;
    for (const char* key : {"Phase Type", "Breaker Type", "Rated Input Current"})
        if (const auto value = findProperty(record, key))
            properties[key] = *value;
    device->initDevice({}, breakerName, {}, breakerId, properties, run.label);
    addDiscoveredDevice({made ? std::move(made) : std::unique_ptr<Device>(device), group, run.groupTypes[group], room, {}});
}

} // namespace Gateway
