#include "Rovarozez/Commands/SaveModelAsCommand.h"

#include "Foundation/FileSystem/Path.h"
#include "Rovarozez/Commands/Download.h"
#include "Rovarozez/ToolEnvironment.h"

namespace CommandProcessor {

namespace {

constexpr const char* newFilenameKey = "newFilename";
constexpr const char* plainKey = "saveAsASCIIXML";

} // namespace

std::string SaveModelAsCommand::name() const
{
    return registeredName() + ' ' + FileSystem::Path::getLastToken(withoutPassword(textOption(newFilenameKey)));
}

std::vector<std::string> SaveModelAsCommand::outputFiles() const
{
    if (!boolOption(plainKey))
        return {};
    return {fileOption(newFilenameKey)};
}

bool SaveModelAsCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption(newFilenameKey);
    result.addMessage(registeredName() + ' ' + displayPath(path));
    if (writesOverCommandFile(path, newFilenameKey, result))
        return false;
    if (!loadModel(model, result))
        return false;

    result.addMessage("Save model as.");
    // A save that fails, or that has no file to go to, fails the command with its reason and "Failed to save model.":
    // a run that went on would find the new file missing, or an older one of that name in its place.
    LoadedModel* replaced = toolEnvironment().findModel(path);
    const auto save = [&] {
        if (path.empty())
            throw std::runtime_error("Missing a value for newFilename.");
        // A model that this run holds is replaced by it; that of another program is left alone.
        if (replaced == &model && !model.lockObstacle().empty())
            throw std::runtime_error(model.lockObstacle());
        std::optional<HPCServices::ModelFileLock> lock;
        if (!replaced || !replaced->holdsLock())
            if (!lock.emplace(path).tryLock())
                throw std::runtime_error(lock->obstacle());
        model.saveAs(path, boolOption(plainKey));
    };
    if (!trySave(model, save, result))
        return false;

    // What an earlier command read from that file is out of date, and must not be saved over it.
    if (replaced && replaced != &model)
        replaced->unload();
    if (boolOption("unloadOriginal"))
        model.unload();
    return true;
}

} // namespace CommandProcessor
