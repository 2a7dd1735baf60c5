#pragma once

#include <QString>

#include <string>
#include <vector>

// The tables of text rows that a file source reads, row 0 holding the headers. Data rows may be shorter.

namespace Gateway {

using Rows = std::vector<std::vector<std::string>>;

/// The format of a data file, as its options store it.
enum class DataFormat { CSV = 1, JSON = 2 };

/// Appends the rows of a JSON file to `rows`: the array (or the single object) that `rowPath` leads to, its "/"
/// parts naming members from the document object down; an empty path takes a top-level array, or the document
/// object as the one row. Nested members become columns named by their path ("a/x", "list/1"), in order of first
/// appearance. False when the file cannot be read or is not JSON, with why in `why` when given; a path that leads
/// nowhere gives no rows.
bool readJsonRows(Rows& rows, const QString& path, const QString& rowPath, std::string* why = nullptr);

/// All rows of a data file, the CSV separator found from its first line. Throws `std::runtime_error` "File does not
/// exist." or "Failed to read file: " with why, and `std::logic_error` for another format.
Rows readDataFileRows(const QString& path, DataFormat format, const QString& rowPath);
/// The header row alone. A file that cannot be parsed gives what was read of it, perhaps nothing.
std::vector<std::string> readDataFileTable(const QString& path, DataFormat format, const QString& rowPath);

} // namespace Gateway
