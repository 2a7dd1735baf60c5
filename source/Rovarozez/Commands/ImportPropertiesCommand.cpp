#include "Rovarozez/Commands/ImportPropertiesCommand.h"

#include "EntityModel/DataDefinitions.h"
#include "Foundation/FileSystem/File.h"
#include "Rovarozez/Commands/EntitySearch.h"
#include "Rovarozez/Commands/PropertyTable.h"

namespace CommandProcessor {

using namespace EntityModel;

bool ImportPropertiesCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("csvFilename", &result);
    result.addMessage(registeredName() + " from " + displayPath(path) + " into " + model.description(testing));
    if (path.empty())
        result.addError("CSV file not specified.");
    if (!FileSystem::File::exists(path))
        return result.fail("CSV file does not exist.");
    return loadModel(model, result) && importFile(path, *model.rootEntity(), result) &&
           (!boolOption("saveModel", true) || saveModel(model, result));
}

// The table is read and written by the suite's own importer, which takes the entity type as it is made, in place of a
// heading's "Object Type", and finds each row's object by its first column, in place of item maps. There is no room
// geometry editor to make ready first: the values are set on the objects like any others. Two failures are said that
// would otherwise pass unseen: a file that the parser cannot read is named with where it fails, before "Failed to parse
// any data", and a heading that is no property of the type fails the command before anything is written.
bool ImportPropertiesCommand::importFile(const std::string& path, Entity& root, CommandResult& result) const
{
    const std::string noData = "Failed to parse any data from csv file " + path;
    CSVParser table;
    try {
        table.autodetectSeparator(path);
        table.parseFile(path);
    } catch (const ModelError& error) {
        result.addError(error.what());
        return result.fail(noData);
    }

    const QJsonObject search = options()["searchOptions"].toObject();
    const Entities targets = search.isEmpty() ? Entities{&root} : searchEntities(root, search, result);
    if (targets.empty())
        return false;
    const std::string type = textOption("entityType");
    if (!modelDataFactory().isEntity(TypeRef(type)))
        return result.fail(type.empty() ? "Missing a value for entityType." : type + " is not a valid Entity Type.");

    PropertyImporter importer(table, targets, TypeRef(type));
    if (!importer.checkHeadings(result))
        return false;
    return importer.mapRows(result) ? importer.importData(result) : result.fail(noData);
}

} // namespace CommandProcessor
