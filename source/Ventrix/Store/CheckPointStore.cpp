#include "Ventrix/Store/CheckPointStore.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Numbers.h"

#include <fmt/core.h>

#include <algorithm>

namespace ProjectData {

CheckPointStore::CheckPointStore(ProjectStore store, std::string directory, std::string name)
    : store_(std::move(store)), directory_(std::move(directory)), name_(std::move(name))
{
}

std::string CheckPointStore::getFileName(std::string_view suffix) const
{
    return fmt::format("{}/{}.{}", directory_, getStoreName(), suffix);
}

std::string CheckPointStore::checkPointProjectFile(int number) const
{
    return getFileName(number < 0 ? "checkpoint" : fmt::format("{}.checkpoint", number));
}

std::string CheckPointStore::resolve(const std::string& fileName) const
{
    return FileSystem::Path::isAbsolutePath(fileName) ? fileName : directory_ + '/' + fileName;
}

bool CheckPointStore::owns(const std::string& path) const
{
    const std::string name = FileSystem::Path::getLastToken(path), own = resolve(name);
    const std::string known[] = {
        checkPointProjectFile(-1),
        checkPointProjectFile(Utilities::textToInt(name.substr(std::min(name.size(), getStoreName().size() + 1)), -1)),
        checkPointTempProjectFile(),
        getTempCheckPointInfoFileName(),
        getInfoFileName(),
        getInfoTempFileName(),
        getInfoBeforeDropFileName(),
        getCheckPointModelVersionFileName(),
        getCheckPointModelSettingsFileName(),
        temporaryStore().getStoreDirectoryName()};
    return std::ranges::count(known, own) > 0 && FileSystem::toNativePath(own) == FileSystem::toNativePath(path);
}

std::vector<std::string> CheckPointStore::ownFiles() const
{
    std::vector<std::string> files;
    for (const std::string& name : FileSystem::DirectoryListing(directory_).children())
        if (const std::string path = directory_ + '/' + name; owns(path) && !FileSystem::Directory::exists(path))
            files.push_back(path);
    return files;
}

bool CheckPointStore::remove() const
{
    bool removedAll = true;
    for (const std::string& path : ownFiles())
        removedAll &= FileSystem::File::remove(path);
    return removedAll;
}

ProjectStore CheckPointStore::temporaryStore() const
{
    return store_.inDirectory(fmt::format("{}/{}.checkpoint.tempdir", directory_, store_.getVersionFolderName()));
}

} // namespace ProjectData
