#include "Rovarozez/Commands/ExportPropertiesCommand.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Zip/OutputFile.h"
#include "Rovarozez/Commands/EntitySearch.h"
#include "Rovarozez/Commands/PropertyTable.h"

namespace CommandProcessor {

using namespace EntityModel;
using namespace FileSystem;

bool ExportPropertiesCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    if (!loadModel(model, result))
        return false;
    const std::string path = csvFilename();
    if (path.empty())
        return result.fail("CSV file not specified.");
    // The command file is never the table's: written over, it would lose the commands that follow this one.
    if (writesOverCommandFile(path, "csvFilename", result))
        return false;

    model.runCalculators();
    const QJsonObject search = options()["searchOptions"].toObject();
    const Entities objects = searchEntities(*model.rootEntity(), search.isEmpty() ? options() : search, result);
    if (objects.empty())
        return false;
    std::vector<AttributePath> properties;
    for (const QJsonValue property : options()["properties"].toArray())
        properties.emplace_back(textOf(property));
    if (properties.empty())
        return result.fail("No properties to export provided");

    if (!Directory::create(Path::stripLastToken(path)))
        return result.fail("Failed to create directory for CSV file " + path);
    // The table is written aside and put in place whole, and a write that fails is the command's failure, where an
    // open file written in place would leave half a table, or an empty one, for a command that said it succeeded.
    OutputFile file(path);
    if (!file)
        return result.fail("Failed to open CSV file " + path);
    file << exportProperties(objects, properties, result);
    return file.tryCommit() || result.fail("Failed to write CSV file " + path);
}

} // namespace CommandProcessor
