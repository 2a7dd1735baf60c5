#pragma once

#include <QJsonDocument>
#include <QString>

#include <map>
#include <set>
#include <vector>

namespace Gateway {

/// How one outside value becomes an attribute of a device or group.
struct ValueDefinition {
    QString type;
    std::vector<QString> values; ///< duplicates kept
    QString prefix;
    std::map<QString, QString> map; ///< from-value in lower case → to-value
    QString defaultValue;
    QString units;
    QString table;
    QString tableId;
    std::vector<QString> types; ///< the device types of a device value, the group types of a group value
    bool combineValues = false;
    QString valueSeparator;
    std::set<QString> invalidValues;
    std::map<QString, QString> deviceFilters;
};

/// A value that is written back to the outside system.
struct FeedbackValueDefinition {
    QString type;
    QString value;
    QString prefix;
    QString units;
    std::map<QString, QString> map; ///< from-value in lower case → to-value
    bool isNumber = false;
    std::vector<QString> tableTypes;
    bool customField = false;
};

struct DeviceOwnerType {
    QString deviceType;
    QString tableType;
    QString ownerType;
    QString ownerIdValue;
};

/// How a monitored value is labelled and measured.
struct MonitorValueDefinition {
    QString name;
    QString unitType;
    QString defaultUnit;
    QString label;
    QString time;
};

struct LocationFilter {
    QString field;
    std::vector<QString> values;
};

/// The tuning of one data-source type, read from "<type>-Config.json": how outside records map onto devices, groups
/// and monitored values. Built once and read-only afterwards. A file that is missing gives the empty configuration;
/// one that does not parse gives it too, with `hasError` and a message that names the file and the byte offset.
/// Values of the wrong JSON type read as empty (or false), never as an error.
class DataSourceConfig {
public:
    explicit DataSourceConfig(const QString& path);

    /// Copies the definition named `value.name` (case-sensitive) into `value`; false, leaving it alone, when none is.
    bool lookupMonitorValue(MonitorValueDefinition& value) const;

    QJsonDocument document;
    bool hasError = false;
    QString errorText;
    std::map<QString, QString> deviceTypes;   ///< outside device value → device type name
    std::map<QString, QString> groupTypes;    ///< outside group value → group type name
    std::map<QString, QString> libraryValues; ///< outside library value → device type name
    std::vector<ValueDefinition> deviceValues;
    std::vector<ValueDefinition> groupValues;
    std::vector<FeedbackValueDefinition> deviceFeedbackValues;
    std::vector<DeviceOwnerType> deviceOwnerTypes;
    std::vector<QString> parentChild;
    std::vector<QString> childParent;
    std::vector<QString> recurseDeviceTypes;
    std::vector<QString> locationChildrenTables;
    std::map<QString, MonitorValueDefinition> monitorValues;
    std::vector<LocationFilter> locationFilters;
    std::map<QString, std::vector<QString>> deviceFilters; ///< table → filter strings, in file order
    bool deviceFeedbackUseTableAPI = false;
    std::map<QString, QString> deviceFeedbackStagingTableMap;
    bool useDisplayValues = true;
    bool createRowGroups = true;
};

} // namespace Gateway
