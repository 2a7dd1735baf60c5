// Monitoring of the file source: each row of its table is matched to one of the devices given, and its values are
// recorded on it, with their units and, in time-series mode, with the row's time.

#include "EntityModel/CSV.h"
#include "EntityModel/Entity.h"
#include "Gateway/FileRealTimeDataSource.h"
#include "Gateway/GatewayTypes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>

namespace Gateway {

namespace {

QString optionText(const EntityModel::CompositeAttribute* entity, const EntityModel::AttributePath& path)
{
    return QString::fromStdString(EntityModel::getStringValue(entity, path));
}

QString afterLastBlank(const QString& text)
{
    const int blank = text.lastIndexOf(' ');
    return blank < 0 ? text : text.mid(blank + 1);
}

} // namespace

bool FileRealTimeDataSource::monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* interruptor,
                                            std::string& error)
{
    FileDerivedData data;
    try {
        Rows rows = readDataRows();
        if (rows.size() < 2)
            throw std::runtime_error(
                "Failed to read any data from the file, is it a valid csv format spreadsheet?");
        data.setData(rows);
        getOptions(error, false);
        std::vector<DerivedDataDefinition> definitions = getDerivedDataDefinitions();
        data.setDerivedData(definitions);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    data.validateDerivedColumns(error);
    const EntityModel::Entity* options = getOptionsEntity();
    const bool timeSeries = optionText(options, "Data Type") == "Time Series";
    getOptions(error, true);
    const EntityModel::Entity* fileOptions = fileOptions_;
    FileColumnMap map;
    monitorValueUnitTypes(data, map);
    const QString nameMode = optionText(fileOptions, "Options.Measurement Name");
    const QString unitMode = optionText(fileOptions, "Options.Measurement Units");
    std::map<QString, QString> nameMap, unitMap;
    if (timeSeries && unitMode == "From Map") {
        const QString path = optionText(fileOptions, "Name and Unit Map");
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            try {
                EntityModel::CSVParser parser;
                parser.autodetectSeparator(path.toStdString());
                parser.parseFile(path.toStdString());
                for (const auto& row : parser.getRows()) {
                    if (row.empty() || row[0].empty())
                        continue;
                    const QString key = QString::fromStdString(row[0]);
                    if (row.size() > 1 && !row[1].empty())
                        nameMap[key] = QString::fromStdString(row[1]);
                    if (row.size() > 2 && !row[2].empty())
                        unitMap[key] = QString::fromStdString(row[2]);
                }
            } catch (const std::exception& failure) {
                addToLog(QString("The name and unit map cannot be read: ") + failure.what(), Log::LogLevel::Warning);
            }
        }
    }
    const QString timestampFormat = optionText(fileOptions, "Timestamp Format");
    const auto cell = [&](std::uint64_t row, const QString& attribute) {
        const FileColumnMap::Mapped column = map.find(attribute);
        return column.mapped ? QString::fromStdString(data.getValue(row, column.column)) : QString();
    };

    // The devices by each identity, in the given order: a row's candidates are those that match any of them.
    std::array<QHash<QString, std::vector<std::size_t>>, 4> byIdentity;
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const Device& device = *devices[index];
        for (const auto& [identities, value] : {std::pair{&byIdentity[0], &device.getUniqueId()},
                                                std::pair{&byIdentity[1], &device.getDeviceIp()},
                                                std::pair{&byIdentity[2], &device.getHardwareId()},
                                                std::pair{&byIdentity[3], &device.getDeviceName()}})
            if (!value->isEmpty())
                (*identities)[*value].push_back(index);
    }

    for (std::uint64_t row = 1; row < data.getRowCount(); ++row) {
        if (interruptor && interruptor->isInterrupted())
            break;
        const std::array<QString, 4> identity{cell(row, "Unique ID"), cell(row, "IP Address"), cell(row, "Hardware ID"),
                                              cell(row, "Name")};
        std::vector<std::size_t> matching;
        for (std::size_t kind = 0; kind < identity.size(); ++kind)
            if (!identity[kind].isEmpty())
                if (const auto found = byIdentity[kind].find(identity[kind]); found != byIdentity[kind].end())
                    matching.insert(matching.end(), found->begin(), found->end());
        std::sort(matching.begin(), matching.end());
        matching.erase(std::unique(matching.begin(), matching.end()), matching.end());
        std::vector<Device*> candidates;
        for (const std::size_t index : matching)
            candidates.push_back(devices[index]);
        if (candidates.empty())
            continue;
        Device* chosen = candidates.front();
        if (const QString group = cell(row, "Group"); !group.isEmpty() && map.find("Group Type").mapped) {
            const QStringList groups = group.split(',');
            for (Device* candidate : candidates)
                if (candidate->getOwnerId() == groups[0] &&
                    (groups.size() < 2 || candidate->getGrandOwnerId() == groups[1])) {
                    chosen = candidate;
                    break;
                }
        }

        if (timeSeries) {
            const FileColumnMap::Mapped valueColumn = map.find("Measurement Value");
            double value = 0;
            if (!valueColumn.mapped || !data.getDouble(row, valueColumn.column, value))
                continue;
            const QString valueHeader = QString::fromStdString(data.getValue(0, valueColumn.column));
            QString measurement;
            if (nameMode == "From Column")
                measurement = cell(row, "Measurement Name");
            else if (nameMode == "From Column Header")
                measurement = valueHeader;
            else if (nameMode == "Custom")
                measurement = optionText(fileOptions, "Custom Measurement Name");
            // A row whose measurement has no name records nothing: under the empty name the values of every such row,
            // whatever they measure, would run together in one series.
            if (measurement.isEmpty())
                continue;
            QString unit;
            if (unitMode == "From Column")
                unit = cell(row, "Measurement Unit");
            else if (unitMode == "From Column Header")
                unit = afterLastBlank(valueHeader);
            else if (unitMode == "From Map") {
                // A measurement that the map does not name keeps its name, and has no unit: under an empty name the
                // values of every measurement left out of the map would run together in one series.
                if (const auto unitFound = unitMap.find(measurement); unitFound != unitMap.end())
                    unit = unitFound->second;
                if (const auto nameFound = nameMap.find(measurement); nameFound != nameMap.end())
                    measurement = nameFound->second;
            } else
                unit = unitMode;

            QDateTime time;
            const FileColumnMap::Mapped timeColumn = map.find("Timestamp");
            const QString stamp = timeColumn.mapped ? QString::fromStdString(data.getValue(row, timeColumn.column))
                                                    : QString();
            if (timeColumn.mapped) {
                long long count = 0;
                if (timestampFormat == "UnixMilliseconds") {
                    if (data.getInteger(row, timeColumn.column, count))
                        time = QDateTime::fromMSecsSinceEpoch(count, Qt::UTC);
                } else if (timestampFormat == "UnixSeconds") {
                    if (data.getInteger(row, timeColumn.column, count))
                        time = QDateTime::fromSecsSinceEpoch(count, Qt::UTC);
                } else {
                    time = QDateTime::fromString(stamp.trimmed(), timestampFormat);
                    time.setTimeSpec(Qt::LocalTime);
                }
            }
            if (time.isValid())
                chosen->addMonitorTimeValue(measurement, value, time.toSecsSinceEpoch());
            else
                addToLog(QString("Ignoring line as time format is invalid : %1 (expecting %2)").arg(stamp, timestampFormat),
                         Log::LogLevel::Informational);
            if (!unit.isEmpty())
                chosen->setMonitorUnits(measurement, unitTypeOfUnit(unit), unit, "No");
            continue;
        }

        for (std::size_t k = 0; k < map.valueColumns.size(); ++k) {
            double value = 0;
            if (!data.getDouble(row, map.valueColumns[k], value))
                continue;
            chosen->addMonitorTimeValue(map.measurementNames[k], value, 0);
            QString unit = map.units[k];
            if (unit.isEmpty()) {
                const QString text = QString::fromStdString(data.getValue(row, map.valueColumns[k]));
                unit = text.contains(' ') ? afterLastBlank(text) : QString();
            }
            chosen->setMonitorUnits(map.measurementNames[k], map.unitTypes[k], unit, "No");
        }
    }
    return true;
}

} // namespace Gateway
