#include "Gateway/IButton/SerialMap.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/CSV.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <stdexcept>

namespace IButton {

std::string serialMapFile()
{
    return EntityModel::ApplicationData::getIButtonSerialMapFile();
}

namespace {

/// The rows of a file; false when it exists and cannot be parsed.
bool parse(const std::string& path, std::vector<EntityModel::CSVParser::Row>& rows, std::string& error)
{
    rows.clear();
    std::error_code missing;
    if (!std::filesystem::exists(path, missing))
        return true;
    try {
        EntityModel::CSVParser parser(',');
        parser.parseFile(path);
        rows = parser.getRows();
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

} // namespace

SerialMapFile readSerialMapFile(const std::string& path)
{
    SerialMapFile file;
    std::vector<EntityModel::CSVParser::Row> rows;
    if (!parse(path, rows, file.error)) {
        file.damaged = true;
        return file;
    }
    for (const auto& row : rows) {
        if (row.size() < 2) {
            file.damaged = true;
            file.error = path + ": a row without a name";
            file.map.clear();
            return file;
        }
        file.map[row[0]] = row[1];
    }
    return file;
}

SerialMap readSerialMap(const std::string& path)
{
    return readSerialMapFile(path).map;
}

void writeSerialMap(const SerialMap& map, const std::string& path)
{
    const SerialMapFile before = readSerialMapFile(path);
    if (before.damaged)
        throw std::runtime_error("The serial map " + path + " cannot be read (" + before.error +
                                 "), so it was not written over. Mend or remove it, and read again.");
    EntityModel::CSVExporter csv;
    for (const auto& [serial, name] : map) {
        csv.addValue(serial);
        csv.addValue(name);
        csv.newLine();
    }
    const QString target = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    const std::string& text = csv.getCSV();
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit())
        throw std::runtime_error("The serial map " + path + " cannot be written: " + file.errorString().toStdString());
}

bool readTwoColumnFile(const std::string& path, SerialMap& map)
{
    map.clear();
    std::vector<EntityModel::CSVParser::Row> rows;
    std::string error;
    if (!parse(path, rows, error) || rows.empty())
        return false;
    for (const auto& row : rows)
        if (row.size() != 2)
            return false;
    for (const auto& row : rows)
        map[row[0]] = row[1];
    return true;
}

} // namespace IButton
