#include "Rovarozez/Commands/OutputFiles.h"

#include "EntityModel/CSV.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/OutputFile.h"

#include <QDir>
#include <QFileInfo>

namespace CommandProcessor {

bool makeFolderOf(const std::string& path)
{
    return FileSystem::File::exists(path) || QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
}

bool writeTable(const std::string& path, const EntityModel::CSVExporter& table, CommandResult& result)
{
    FileSystem::OutputFile file(path);
    if (!file)
        return result.fail("Failed to open CSV file " + path);
    file << table.getCSV();
    return file.tryCommit() || result.fail("Failed to write CSV file " + path);
}

} // namespace CommandProcessor
