#pragma once

#include "Rovarozez/CommandResult.h"

#include <string>

namespace EntityModel {
class CSVExporter;
}

// How the commands write their files: each whole or not at all, so that a failure leaves the old one.

namespace CommandProcessor {

/// Makes the folder of a file to write, with all above it. False when it is missing and cannot be made.
bool makeFolderOf(const std::string& path);
/// The table as a CSV file; a file that cannot be opened or finished fails the command.
bool writeTable(const std::string& path, const EntityModel::CSVExporter& table, CommandResult& result);

} // namespace CommandProcessor
