#include "Rovarozez/Commands/ModelFileCommands.h"

#include "EntityModel/CSV.h"
#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/ModelComparison.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Zip/OutputFile.h"
#include "Geometry/ObjWriter.h"
#include "Rovarozez/Commands/OutputFiles.h"
#include "Rovarozez/ToolEnvironment.h"
#include "Ventrix/Store/ProjectStore.h"

#include <QDir>
#include <QFileInfo>

#include <fstream>
#include <set>
#include <sstream>

namespace CommandProcessor {

using namespace EntityModel;
namespace Path = FileSystem::Path;

namespace {

std::set<std::string> textSet(const QJsonValue& value)
{
    std::set<std::string> texts;
    for (const QJsonValue element : value.toArray())
        texts.insert(textOf(element));
    return texts;
}

/// Every attribute of the entities below `root`, groups opened.
void forEachValue(const Entity& root, const std::function<void(Attribute&)>& visit)
{
    const std::function<void(const CompositeAttribute&)> walk = [&](const CompositeAttribute& group) {
        for (const std::unique_ptr<Attribute>& attribute : group.attributes()) {
            if (attribute->getKind() == Kind::Group || attribute->getKind() == Kind::Counted)
                walk(*attribute->getComposite());
            else if (!attribute->getLink())
                visit(*attribute);
        }
    };
    for (const Entity* entity : root.getSubtree())
        walk(*entity);
}

/// Copies a file through a file written aside, so that a failure leaves an older copy whole.
void copyWhole(const std::string& source, const std::string& target)
{
    std::ifstream in(source, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + source);
    FileSystem::OutputFile out(target);
    out << in.rdbuf();
    out.commit();
}

} // namespace

// Compare Models

bool CompareModelsCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string testFile = fileOption("testModelFilename", &result);
    if (testFile.empty())
        return result.fail("Need to specify a test model file.");
    const std::string testVersion = textOption("testModelVersion");

    // Another version of the same file must not be the command's own model, which would be compared with itself.
    std::optional<LoadedModel> privateTest;
    LoadedModel* test = nullptr;
    if (toolEnvironment().findModel(testFile) == &model ||
        (model.fileExists() && Path::compare(testFile, model.filename()))) {
        privateTest.emplace(testFile);
        privateTest->selectVersion(testVersion);
        test = &*privateTest;
    } else {
        test = &toolEnvironment().loadModel(testFile, testVersion);
    }
    result.addMessage(registeredName() + ' ' + model.description(testing) + " and " + test->description(testing));
    if (!loadModel(model, result) || !loadModel(*test, result))
        return false;

    ModelComparison comparison;
    comparison.setIgnoredAttributes(textSet(options()["ignoreProperties"]));
    comparison.setIgnoredEntities(textSet(options()["ignoreEntities"]));
    comparison.setIgnoreHiddenStatus(boolOption("ignoreHiddenStatus"));
    comparison.setIgnoreSaveableStatus(boolOption("ignoreSaveableStatus"));
    comparison.setIgnoreValidity(boolOption("ignoreValidStatus"));
    comparison.setIgnoreListOrder(boolOption("ignoreListOrder"));
    comparison.setCompareDifferentLengthArray(boolOption("compareDifferentLengthArray"));
    // The tolerances are the comparison's own, where they would be settings of the whole process: each comparison
    // takes its option or the default, so nothing carries over to the next one, and nothing else that compares
    // values in the run is changed by a command file's tolerance.
    const auto number = [&](const char* key) { return options().contains(key) ? options()[key].toDouble() : 1e-5; };
    comparison.setDoubleTolerance(number("doubleTolerance"));
    comparison.setCurveTolerance(number("curveTolerance"));

    bool succeeded = true;
    if (comparison.compare(*model.rootEntity(), *test->rootEntity())) {
        result.addMessage("Models are the same.");
    } else {
        result.addMessage("Models are not the same.");
        std::ostringstream report;
        comparison.reportDifferences(report, {}, boolOption("summariseDifferences"));
        std::string text = report.str();
        if (text.ends_with('\n'))
            text.pop_back();
        result.addMessage(text, Indent::Detail);
        succeeded = !boolOption("failIfDifferent", true);
    }
    test->unload();
    // Reading the test model made it the editor's model; the command's own is put back, where the editor would be
    // left with a model that is no longer read, for the next command's lookups to go to.
    EntityEditor::setRootEntity(model.rootEntity());
    return succeeded;
}

void CompareModelsCommand::updateReferenceFiles()
{
    CommandResult unheard;
    const std::string test = fileOption("testModelFilename");
    for (const Command* command = this; command; command = command->previousCommand)
        if (const std::string file = command->fileOption("modelFilename"); !file.empty()) {
            FileSystem::File::copyFile(file, test);
            return;
        }
}

// Create New Version and List Versions

bool CreateNewVersionCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    if (!loadModel(model, result))
        return false;
    const std::string name = textOption("newVersionName");
    // Spelt right, where the text it was first given had a slip of spelling: users read it, and nothing parses it.
    if (name.empty())
        return result.fail("Failed to create version. New version name not provided.");
    const bool alternate = boolOption("isAlternate");
    ChangeManager* changes = model.changeManager();
    if (!changes)
        return result.fail("Failed to create version.");

    const ModelVersion& old = changes->getCurrentVersion();
    const std::string oldFolder = old.getFolder();
    const ModelVersion& created = model.startVersion(name, alternate);
    if (boolOption("copyResults")) {
        // Results are kept by version folder, which stays when a label changes.
        const ProjectData::ProjectStore oldStore(model.filename(), oldFolder);
        const ProjectData::ProjectStore newStore(model.filename(), created.getFolder());
        if (!oldStore.hasProjectFile())
            result.addMessage("Failed to copy results: no results available to copy.");
        else if (!oldStore.copyResults(newStore, false))
            result.addError("Failed to copy results: unknown failure.");
    }
    result.addMessage(std::string("Created new ") + (alternate ? "Alternate: " : "Version: ") + created.getLabel() +
                      ".");
    return saveIfAsked(model, result);
}

bool ListVersionsCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    // A model that cannot be read has no versions to list.
    if (!loadModel(model, result))
        return false;
    const std::string path = fileOption("csvFilename");
    // Without a path there is nothing to open: a second error, that no file of no name opens, would tell nothing.
    if (path.empty())
        return result.fail("CSV file not specified.");
    if (writesOverCommandFile(path, "csvFilename", result))
        return false;
    if (!makeFolderOf(path))
        result.addError("Failed to create directory for CSV file " + path);

    CSVExporter table;
    table.addValue("Version Name");
    table.addValue("Version Type");
    table.newLine();
    for (const ModelVersion* version : model.changeManager()->getOrderedFutures()) {
        if (version->getLabel() == "Pre-Baseline")
            continue;
        table.addValue(version->getLabel());
        table.addValue(version->getVersionTypeStr() == "Alternate" ? "Alternate" : "Version");
        table.newLine();
    }
    return writeTable(path, table, result);
}

// Export OBJ

std::vector<std::string> ExportOBJCommand::outputFiles() const
{
    const std::string path = fileOption("objFilename");
    return {path, Geometry::materialFilePath(path)};
}

bool ExportOBJCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    if (!loadModel(model, result))
        return false;
    const std::string path = fileOption("objFilename");
    if (path.empty())
        return result.fail("OBJ file not specified.");
    // The materials go into a file of the same stem beside it, which may be the command file too.
    if (writesOverCommandFile(path, "objFilename", result) ||
        writesOverCommandFile(Geometry::materialFilePath(path), "objFilename", result))
        return false;
    makeFolderOf(path);
    // A file that cannot be written fails the command, rather than let it report success with no file. The scene is
    // made from the model's own geometry parts, in the same way for rooms, cabinets and equipment models, where each
    // kind would have a shape generator of its own, named after its view.
    try {
        Geometry::writeObjFiles(Geometry::objSceneOf(model.buildGeometry()), path);
        return true;
    } catch (const std::exception& error) {
        return result.fail(std::string("Failed to export OBJ. ") + error.what());
    }
}

// Import and Export Detailed Model

bool ImportDetailedModelCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("newFilename", &result);
    if (path.empty())
        return result.fail("No newFileName provided.");
    if (writesOverCommandFile(path, "newFilename", result))
        return false;
    result.addMessage(registeredName() + ' ' + displayPath(model.filename()) + " to " + displayPath(path));
    if (!loadModel(model, result))
        return false;
    result.addMessage("Save detailed model.");
    if (!trySave(
            model, [&] { model.saveAs(path, false); }, result))
        return result.fail("Failed to save detailed model.");
    if (LoadedModel* replaced = toolEnvironment().findModel(path); replaced && replaced != &model)
        replaced->unload();
    return true;
}

bool ExportDetailedModelCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("detailedFilename");
    result.addMessage(registeredName() + ' ' + model.description(testing) + " to " + displayPath(path));
    if (!loadModel(model, result))
        return false;
    // A file must be named, as for the import: an empty name names no file to write, and its save would fail with
    // a reason that names no option. The file is written whole and put in place, so a failed export leaves the earlier one as it was, where
    // removing it first would lose it; the reason comes before "Failed to export detailed model. ".
    if (path.empty())
        return result.fail("No detailedFilename provided.");
    if (writesOverCommandFile(path, "detailedFilename", result))
        return false;
    result.addMessage("Export detailed model.");
    makeFolderOf(path);

    try {
        // A copy is written, so that leaving out hidden values and renaming attachments changes nothing in the model.
        const EntityPtr copy = model.rootEntity()->copy();
        if (!boolOption("saveHiddenAttributesToASCIIXML", true))
            forEachValue(*copy, [](Attribute& attribute) {
                if (attribute.isHidden())
                    attribute.reset();
            });
        std::vector<std::pair<std::string, std::string>> attachments;
        if (boolOption("saveAttachmentsWithASCIIXML", true)) {
            const std::string folder = Path::stripLastToken(path);
            forEachValue(*copy, [&](Attribute& attribute) {
                if (attribute.getKind() != Kind::FileName || !attribute.isDefined())
                    return;
                // A zoom-in's source is another solved model, whose results lie in the store beside it: a copy of its
                // file alone would name a source without them. Its name stays as it is.
                if (const Entity* owner = attribute.getOwnerEntity();
                    owner && owner->is(TypeRef("Solution Control")) &&
                    attribute.getPath() == AttributePath("Zoom In.Source Model"))
                    return;
                const std::string name = attribute.toString();
                const std::string source = model.rootEntity()->resolvePath(name);
                const std::string target = Path::join(folder, Path::getLastToken(name));
                if (!FileSystem::File::exists(source) || Path::compare(source, target))
                    return;
                if (isOwnCommandFile(target))
                    throw std::runtime_error("The attachment " + source + " would be copied over this command file, " +
                                             displayPath(target) + ": give \"detailedFilename\" another folder.");
                // Two files of one name from different folders would land on one copy, and one object would then
                // name the other's file.
                for (const auto& [taken, at] : attachments)
                    if (at == target && taken != source && !Path::compare(taken, source))
                        throw std::runtime_error("The attachments " + source + " and " + taken +
                                                 " have the same name and cannot both be copied beside " + path + ".");
                attachments.emplace_back(source, target);
                attribute.setValue(Path::getLastToken(name));
            });
        }
        for (const auto& [source, target] : attachments)
            copyWhole(source, target);
        EntitySaver(modelDataFactory()).saveEntity(*copy, path, {.zipped = false});
        return true;
    } catch (const std::exception& error) {
        result.addError(error.what());
        return result.fail("Failed to export detailed model. ");
    }
}

} // namespace CommandProcessor
