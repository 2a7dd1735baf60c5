#include "Rovarozez/Commands/ModelCommand.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFetcher.h"
#include "Rovarozez/Commands/Download.h"
#include "Rovarozez/ToolEnvironment.h"

namespace CommandProcessor {

using namespace EntityModel;

namespace {

constexpr const char* modelFilenameKey = "modelFilename";

} // namespace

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
    if (!model.load())
        return result.fail("Failed to load model '" + model.filename() + "'. " + model.errorText());
    labelGuard_.emplace(modelDataFactory(),
                        ApplicationType::getApplicationTypeString(ApplicationType::getProjectType(model.rootEntity())));
    return true;
}

bool ModelCommand::saveModel(LoadedModel& model, CommandResult& result)
{
    result.addMessage("Save model.");
    return trySave([&] { model.save(); }, result);
}

bool ModelCommand::trySave(const std::function<void()>& save, CommandResult& result)
{
    try {
        save();
        return true;
    } catch (const std::runtime_error& error) {
        result.addError(error.what());
        return result.fail("Failed to save model.");
    }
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
