#include "Rovarozez/ToolEnvironment.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/Preferences.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Path.h"

#include <filesystem>

namespace CommandProcessor {

using namespace EntityModel;

namespace {

/// Models are kept by the file that they are, not by how a command spells its path: two spellings of one file would
/// otherwise load it twice, and the save of the one would write over what the other's commands changed.
std::string canonicalPath(const std::string& path)
{
    const std::string native = FileSystem::toNativePath(path);
    std::error_code error;
    const std::string canonical = std::filesystem::weakly_canonical(native, error);
    return error ? native : canonical;
}

std::vector<std::string> listLibraryFiles()
{
    const std::string user = ApplicationData::getApplicationFolder();
    std::vector<std::string> files;
    const auto add = [&](const std::string& file) {
        files.push_back(file);
        return true;
    };
    for (const std::string& folder :
         {RuntimeEnvironment::installPath() + "/Library", user + "/Library", user + "/WebLibrary"})
        if (FileSystem::Directory::exists(folder))
            FileSystem::fileCrawler(folder, {.onFile = add});
    return files;
}

} // namespace

void ToolEnvironment::initialiseDefinitions()
{
    if (job_)
        return;
    try {
        job_.emplace();
    } catch (...) {
        CFDSolveJob::releaseJob(); // so that the next try starts afresh
        throw;
    }
}

void ToolEnvironment::release()
{
    for (const auto& [path, model] : models_)
        model->unload();
    models_.clear();
    libraryFiles_.reset();
    job_.reset();
}

LoadedModel& ToolEnvironment::loadModel(const std::string& fileName, const std::string& version)
{
    std::unique_ptr<LoadedModel>& model = models_[canonicalPath(fileName)];
    if (!model)
        model = std::make_unique<LoadedModel>(fileName);
    model->selectVersion(version);
    return *model;
}

LoadedModel* ToolEnvironment::findModel(const std::string& fileName) const
{
    const auto found = models_.find(canonicalPath(fileName));
    return found == models_.end() ? nullptr : found->second.get();
}

const std::vector<std::string>& ToolEnvironment::libraryCatalogue()
{
    if (!libraryFiles_)
        libraryFiles_ = listLibraryFiles();
    return *libraryFiles_;
}

ToolEnvironment& toolEnvironment()
{
    static ToolEnvironment environment;
    environment.initialiseDefinitions();
    return environment;
}

void useUserPreferencesOf(const std::string& program)
{
    const std::string file = ApplicationData::getUserPreferenceFile(program);
    if (file != UserPreference::instance().getFile())
        UserPreference::initialisePreferences(dataDefinitionFilePath("DavoroDED/config/UserPreferences"), file);
}

void loadSuitePreferences()
{
    SuitePreference::instance().initialize(
        dataDefinitionFilePaths({"DavoroDED/config/SuitePreferences", "HPCServices/config/HPCServicesDataDefinition"},
                                !RuntimeEnvironment::devRoot().empty()),
        ApplicationData::getSuitePreferenceFile());
}

} // namespace CommandProcessor
