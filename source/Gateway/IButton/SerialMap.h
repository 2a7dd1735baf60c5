#pragma once

#include <map>
#include <string>

/// The lasting table from a logger's serial text to the name that the user gave it: a CSV file of two columns, no
/// header, in ascending serial order, quoted where a name holds a comma, a quote or a line break.
namespace IButton {

using SerialMap = std::map<std::string, std::string>;

/// "iButtonSerialMap.csv" in the suite's configuration folder.
std::string serialMapFile();

struct SerialMapFile {
    SerialMap map;
    /// The file exists but is not a table of two cells a row; it must not be written over.
    bool damaged = false;
    std::string error;
};

/// A missing file is an empty map. Rows of more than two cells keep their first two; a later serial wins.
SerialMapFile readSerialMapFile(const std::string& path = serialMapFile());
SerialMap readSerialMap(const std::string& path = serialMapFile());
/// Replaces the file, written aside and renamed. Throws `std::runtime_error` when the file there is damaged or cannot
/// be written; the file is then as it was.
void writeSerialMap(const SerialMap& map, const std::string& path = serialMapFile());

/// A file that the user imports: the map when every row has exactly two cells, else nothing.
bool readTwoColumnFile(const std::string& path, SerialMap& map);

} // namespace IButton
