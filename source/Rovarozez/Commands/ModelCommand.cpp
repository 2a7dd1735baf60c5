#include "Rovarozez/Commands/ModelCommand.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/FileSystem/Path.h"
#include "Rovarozez/Commands/Download.h"
#include "Rovarozez/ToolEnvironment.h"

#include <QFile>
#include <QXmlStreamReader>

namespace CommandProcessor {

using namespace EntityModel;

namespace {

constexpr const char* modelFilenameKey = "modelFilename";

/// The kind of project that the root element of a plain XML model names, or empty.
std::string peekProjectKind(QFile& file)
{
    QXmlStreamReader reader(&file);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement)
        return {};
    const TypeRef root(reader.name().toString().toStdString());
    if (root == Room_Project_t)
        return "room";
    if (root == Cabinet_Project_t)
        return "cabinet";
    return root == Quorvane_Solver_Project_t ? "equipment" : std::string();
}

} // namespace

std::string getFormatExtension(const std::string& path)
{
    std::string extension = FileSystem::Path::getExtension(path);
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.peek(2) == "PK")
        return extension;
    std::string kind = peekProjectKind(file);
    return kind.empty() ? extension : kind;
}

// The performance record that this name goes to is a file of its own that outlives the run: an address's password
// stays out of it, as it stays out of the log.
std::string ModelCommand::name() const
{
    return registeredName() + ' ' + displayPath(withoutPassword(textOption(modelFilenameKey)));
}

std::unique_ptr<Command> ModelCommand::create(const QJsonObject& options) const
{
    return std::make_unique<ModelCommand>(registeredName(), options);
}

bool ModelCommand::execute(CommandResult& result)
{
    const std::string& file = modelFilename(result);
    if (file.empty())
        return result.fail("Need to specify a model file.");
    return executeOn(toolEnvironment().loadModel(file, modelVersion()), result);
}

bool ModelCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    const bool exists = checkFileExists(model, result);
    return boolOption("loadModel") ? loadModel(model, result) : exists;
}

void ModelCommand::announce(const LoadedModel& model, CommandResult& result) const
{
    result.addMessage(registeredName() + ' ' + model.description(testing));
}

bool ModelCommand::checkFileExists(const LoadedModel& model, CommandResult& result)
{
    return model.fileExists() || result.fail("File does not exist. " + model.filename());
}

bool ModelCommand::loadModel(LoadedModel& model, CommandResult& result)
{
    if (!model.fileExists())
        return result.fail("File '" + model.filename() + "' does not exist.");
    const bool loaded = model.load();
    if (!loaded)
        (void)result.fail("Failed to load model '" + model.filename() + "'. " + model.errorText());
    // Whether or not it was read whole (a missing version leaves the model read): what is made and saved from now on
    // is of the model's application. The new guard remembers the label of any earlier one before that is released.
    auto guard = std::make_unique<DataFactoryLabelGuard>(
        modelDataFactory(),
        ApplicationType::getApplicationTypeString(ApplicationType::getProjectType(model.rootEntity())));
    labelGuard_ = std::move(guard);
    // A command that saves the model does not claim to have modified it: the product that did stays named.
    if (const EntityModel::Attribute* product =
            model.rootEntity() ? model.rootEntity()->findAttribute(Last_Modified_in_t) : nullptr)
        productNameGuard_ = std::make_unique<ProductNameGuard>(modelDataFactory(), product->toString());
    return loaded;
}

bool ModelCommand::saveModel(LoadedModel& model, CommandResult& result)
{
    result.addMessage("Save model.");
    return trySave(
        model, [&] { model.save(); }, result);
}

bool ModelCommand::saveIfAsked(LoadedModel& model, CommandResult& result) const
{
    return !boolOption("saveModel", true) || saveModel(model, result);
}

bool ModelCommand::trySave(const LoadedModel& model, const std::function<void()>& save, CommandResult& result)
{
    try {
        save();
        for (const std::string& warning : model.readerWriter().saveWarnings())
            result.addMessage("Warning: " + warning);
        return true;
    } catch (const std::runtime_error& error) {
        result.addError(error.what());
        return result.fail("Failed to save model.");
    }
}

bool ModelCommand::editInOneStep(LoadedModel& model, const std::function<bool()>& edit) const
{
    Entity* root = model.rootEntity();
    if (!root)
        return edit();
    UndoStack& history = root->undoStack();
    const std::size_t before = history.getUndoStackSize();
    // Only a step that this command added is taken back: one without changes is dropped, and undoing then would take
    // back an earlier command's work.
    const auto undoOwnStep = [&] {
        if (history.getUndoStackSize() > before)
            history.undo();
    };
    bool succeeded = false;
    try {
        UndoStackOpener step(*root, registeredName());
        succeeded = edit();
    } catch (...) {
        undoOwnStep();
        throw;
    }
    if (!succeeded)
        undoOwnStep();
    return succeeded;
}

ModelCommand* ModelCommand::previousModelCommand() const
{
    for (Command* command = previousCommand; command; command = command->previousCommand)
        if (auto* found = dynamic_cast<ModelCommand*>(command))
            return found;
    return nullptr;
}

const std::string& ModelCommand::modelFilename(CommandResult& result)
{
    if (resolvedFilename_.empty())
        resolvedFilename_ = fileOption(modelFilenameKey, &result);
    if (ModelCommand* previous = previousModelCommand(); previous && resolvedFilename_.empty())
        resolvedFilename_ = previous->modelFilename(result);
    return resolvedFilename_;
}

// The version comes from the same command as the file: the walk back ends at the first command that names a file of
// its own, with that command's version or none. Asking each earlier command for its version in turn would walk on
// past it, and a command on one file could be given the version that an earlier one asked of another file.
std::string ModelCommand::modelVersion() const
{
    for (const ModelCommand* command = this; command; command = command->previousModelCommand()) {
        std::string version = command->textOption("modelVersion");
        if (!version.empty() || !command->textOption(modelFilenameKey).empty())
            return version;
    }
    return {};
}

} // namespace CommandProcessor
