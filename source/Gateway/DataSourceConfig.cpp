#include "Gateway/DataSourceConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace Gateway {

namespace {

// A value of another JSON type reads as empty or false; QJsonValue already answers so, and never turns a number
// into text.

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

bool flag(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toBool(false);
}

QJsonArray array(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toArray();
}

std::vector<QString> texts(const QJsonObject& object, const char* key)
{
    std::vector<QString> result;
    for (const QJsonValue& value : array(object, key))
        result.push_back(value.toString());
    return result;
}

/// "map": from-values lower-cased by the full Unicode mapping, a later entry replacing an earlier one.
std::map<QString, QString> valueMap(const QJsonObject& object)
{
    std::map<QString, QString> result;
    for (const QJsonValue& entry : array(object, "map")) {
        const QJsonObject pair = entry.toObject();
        result[text(pair, "fromValue").toLower()] = text(pair, "toValue");
    }
    return result;
}

ValueDefinition readValue(const QJsonObject& object)
{
    ValueDefinition value;
    value.type = text(object, "type");
    value.values = texts(object, "values");
    value.map = valueMap(object);
    value.defaultValue = text(object, "defaultValue");
    value.prefix = text(object, "prefix");
    value.table = text(object, "table");
    value.tableId = text(object, "table id");
    value.units = text(object, "units");
    value.combineValues = flag(object, "combineValues");
    // Files written before the spelling was mended carry "valueSeperator".
    value.valueSeparator = object.contains(QLatin1String("valueSeparator")) ? text(object, "valueSeparator")
                                                                            : text(object, "valueSeperator");
    for (const QString& invalid : texts(object, "invalidValues"))
        value.invalidValues.insert(invalid);
    for (const QJsonValue& entry : array(object, "deviceFilters")) {
        const QJsonObject filter = entry.toObject();
        value.deviceFilters[text(filter, "key")] = text(filter, "value");
    }
    return value;
}

FeedbackValueDefinition readFeedbackValue(const QJsonObject& object)
{
    FeedbackValueDefinition value;
    value.type = text(object, "type");
    value.value = text(object, "value");
    value.prefix = text(object, "prefix");
    value.units = text(object, "units");
    value.customField = flag(object, "customField");
    value.isNumber = flag(object, "isNumber");
    value.map = valueMap(object);
    return value;
}

/// True when the key is absent, else the boolean (false for another type).
bool flagOrTrue(const QJsonObject& object, const char* key)
{
    return !object.contains(QLatin1String(key)) || flag(object, key);
}

} // namespace

DataSourceConfig::DataSourceConfig(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError parseError;
    QJsonDocument parsed = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        hasError = true;
        errorText = QStringLiteral("Error Parsing ") + path + QStringLiteral(": ") + parseError.errorString() +
                    QStringLiteral(" offset: ") + QString::number(parseError.offset);
        return;
    }
    document = std::move(parsed);
    const QJsonObject root = document.object(); // empty for a top-level array

    for (const QJsonValue& entry : array(root, "deviceTypes")) {
        const QJsonObject object = entry.toObject();
        const QString type = text(object, "type");
        for (const QString& value : texts(object, "values"))
            deviceTypes[value] = type;
        for (const QString& value : texts(object, "libraryValues"))
            libraryValues[value] = type;
    }
    for (const QJsonValue& entry : array(root, "groupTypes")) {
        const QJsonObject object = entry.toObject();
        const QString type = text(object, "type");
        for (const QString& value : texts(object, "values"))
            groupTypes[value] = type;
    }
    for (const QJsonValue& entry : array(root, "deviceValues")) {
        deviceValues.push_back(readValue(entry.toObject()));
        deviceValues.back().types = texts(entry.toObject(), "deviceTypes");
    }
    for (const QJsonValue& entry : array(root, "groupValues")) {
        groupValues.push_back(readValue(entry.toObject()));
        groupValues.back().types = texts(entry.toObject(), "groupTypes");
    }
    for (const QJsonValue& entry : array(root, "deviceFeedbackValues")) {
        deviceFeedbackValues.push_back(readFeedbackValue(entry.toObject()));
        deviceFeedbackValues.back().tableTypes = texts(entry.toObject(), "tableTypes");
    }

    const QJsonObject relationships = root.value(QLatin1String("relationships")).toObject();
    parentChild = texts(relationships, "parentChild");
    childParent = texts(relationships, "childParent");
    recurseDeviceTypes = texts(relationships, "recurseDeviceTypes");
    for (const QJsonValue& entry : array(relationships, "deviceOwnerTypes")) {
        const QJsonObject object = entry.toObject();
        deviceOwnerTypes.push_back({.deviceType = text(object, "deviceType"),
                                    .tableType = text(object, "tableType"),
                                    .ownerType = text(object, "ownerType"),
                                    .ownerIdValue = text(object, "ownerIdValue")});
    }
    locationChildrenTables = texts(relationships, "locationChildrenTables");

    for (const QJsonValue& entry : array(root, "monitorValues")) {
        const QJsonObject object = entry.toObject();
        MonitorValueDefinition value{.name = text(object, "name"),
                                     .unitType = text(object, "unitType"),
                                     .defaultUnit = text(object, "defaultUnit"),
                                     .label = text(object, "label"),
                                     .time = text(object, "time")};
        monitorValues[value.name] = value;
    }
    for (const QJsonValue& entry : array(root, "locationFilters")) {
        const QJsonObject object = entry.toObject();
        locationFilters.push_back({.field = text(object, "field"), .values = texts(object, "values")});
    }
    for (const QJsonValue& entry : array(root, "deviceFilters")) {
        const QJsonObject object = entry.toObject();
        deviceFilters[text(object, "table")].push_back(text(object, "filterstring"));
    }
    deviceFeedbackUseTableAPI = flag(root, "deviceFeedbackUseTableAPI");
    const QJsonObject staging = root.value(QLatin1String("deviceFeedbackStagingTableMap")).toObject();
    for (auto member = staging.begin(); member != staging.end(); ++member)
        deviceFeedbackStagingTableMap[member.key()] = member.value().toString();
    useDisplayValues = flagOrTrue(root, "useDisplayValues");
    createRowGroups = flagOrTrue(root, "createRowGroups");
}

bool DataSourceConfig::lookupMonitorValue(MonitorValueDefinition& value) const
{
    const auto found = monitorValues.find(value.name);
    if (found == monitorValues.end())
        return false;
    value = found->second;
    return true;
}

} // namespace Gateway
