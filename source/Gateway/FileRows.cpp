#include "Gateway/FileRows.h"

#include "EntityModel/CSV.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <stdexcept>

namespace Gateway {

namespace {

/// The rows being read, and how many cells they may hold in all.
struct JsonTable {
    Rows& rows;
    std::size_t cells = 0;
    std::size_t largest = 0;
};

void addValue(JsonTable& table, const QString& name, const QJsonValue& value);

QString member(const QString& prefix, const QString& key)
{
    return prefix.isEmpty() ? key : prefix + '/' + key;
}

void flatten(JsonTable& table, const QString& prefix, const QJsonObject& object)
{
    for (auto item = object.begin(); item != object.end(); ++item) // ascending by key
        addValue(table, member(prefix, item.key()), item.value());
}

void flatten(JsonTable& table, const QString& prefix, const QJsonArray& array)
{
    for (int i = 0; i < array.size(); ++i)
        addValue(table, member(prefix, QString::number(i + 1)), array[i]);
}

void addValue(JsonTable& table, const QString& name, const QJsonValue& value)
{
    if (value.isObject())
        return flatten(table, name, value.toObject());
    if (value.isArray())
        return flatten(table, name, value.toArray());
    Rows& rows = table.rows;
    auto& header = rows.front();
    const std::string key = name.toStdString();
    const std::size_t column = std::find(header.begin(), header.end(), key) - header.begin();
    if (column == header.size())
        header.push_back(key);
    auto& row = rows.back();
    if (row.size() <= column) {
        // A row holds a cell for every column up to the last of its keys: rows that each name keys of their own would
        // hold their number squared, from a small file.
        table.cells += column + 1 - row.size();
        if (table.cells > table.largest)
            throw std::runtime_error("its rows name keys of their own, and as a table they would hold more than " +
                                     std::to_string(table.largest) + " cells.");
        row.resize(column + 1);
    }
    row[column] = value.toVariant().toString().toStdString();
}

/// The value that the row path leads to, or null.
QJsonValue follow(const QJsonObject& root, const QString& rowPath)
{
    QJsonValue current = root;
    if (rowPath.isEmpty())
        return current;
    for (const QString& part : rowPath.split('/')) {
        if (!current.isObject())
            return QJsonValue::Null;
        const QJsonObject object = current.toObject();
        if (!object.contains(part))
            return QJsonValue::Null;
        current = object.value(part);
    }
    return current;
}

} // namespace

bool readJsonRows(Rows& rows, const QString& path, const QString& rowPath, std::string* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = "it cannot be opened (" + file.errorString().toStdString() + ").";
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        // Most often a table of comma-separated values read as JSON, whose format is the source's choice.
        if (why)
            *why = "it is not JSON (" + error.errorString().toStdString() + " near character " +
                   std::to_string(std::max(error.offset, 1)) + "). A file of comma-separated values takes the Data Format CSV.";
        return false;
    }

    QJsonArray items;
    if (document.isArray()) {
        if (!rowPath.isEmpty())
            return true;
        items = document.array();
    } else {
        const QJsonValue reached = follow(document.object(), rowPath);
        if (reached.isArray())
            items = reached.toArray();
        else if (reached.isObject())
            items.append(reached);
        else
            return true;
    }
    rows.emplace_back();
    // As many cells as a table of comma-separated values of four times the file's size could hold, and a million at
    // least.
    JsonTable table{rows, 0, std::max<std::size_t>(std::size_t{1} << 20, 4 * static_cast<std::size_t>(file.size()))};
    try {
        for (const QJsonValue& item : items) {
            rows.emplace_back();
            if (item.isObject())
                flatten(table, QString(), item.toObject());
        }
    } catch (const std::runtime_error& failure) {
        rows.clear();
        if (why)
            *why = failure.what();
        return false;
    }
    return true;
}

namespace {

/// CSV or JSON; false when the file does not parse, with why in `why`.
bool readRows(Rows& rows, const QString& path, DataFormat format, const QString& rowPath, std::string* why = nullptr)
{
    // The format is checked before the file is looked at. Only CSV and JSON exist: any other value is a fault of the
    // caller, and its refusal names the value given and the two formats that are read, so that it can be traced.
    if (format != DataFormat::CSV && format != DataFormat::JSON)
        throw std::logic_error("Unknown data file format " + std::to_string(static_cast<int>(format)) +
                               ": a data file is read as CSV or JSON");
    if (!QFileInfo::exists(path))
        throw std::runtime_error("File does not exist.");
    switch (format) {
    case DataFormat::CSV: {
        EntityModel::CSVParser parser;
        const std::string file = path.toStdString();
        try {
            parser.autodetectSeparator(file);
            parser.parseFile(file);
        } catch (const std::exception& failure) { // a quote left open, or a file that cannot be read
            rows = parser.getRows();
            if (why)
                *why = failure.what();
            return false;
        }
        rows = parser.getRows();
        return true;
    }
    case DataFormat::JSON: return readJsonRows(rows, path, rowPath, why);
    }
    throw std::logic_error("Unknown data file format " + std::to_string(static_cast<int>(format)) +
                           ": a data file is read as CSV or JSON"); // unreachable: the format was refused above
}

} // namespace

Rows readDataFileRows(const QString& path, DataFormat format, const QString& rowPath)
{
    Rows rows;
    std::string why;
    // The failure says why: "Failed to read file." alone left the user to guess between a file that cannot be opened,
    // one that is no JSON and a quote left open.
    if (!readRows(rows, path, format, rowPath, &why))
        throw std::runtime_error("Failed to read file: " + why);
    return rows;
}

std::vector<std::string> readDataFileTable(const QString& path, DataFormat format, const QString& rowPath)
{
    Rows rows;
    readRows(rows, path, format, rowPath);
    // One heading for each column of the table: a header row shorter than the data is filled with empty texts.
    std::size_t columns = 0;
    for (const std::vector<std::string>& row : rows)
        columns = std::max(columns, row.size());
    std::vector<std::string> headings = rows.empty() ? std::vector<std::string>() : rows.front();
    headings.resize(columns);
    return headings;
}

} // namespace Gateway
