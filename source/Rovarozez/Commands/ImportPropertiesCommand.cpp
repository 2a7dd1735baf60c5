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
