#include "Ventrix/Store/CheckPointStore.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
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

std::vector<std::string> CheckPointStore::ownFiles() const
{
    const std::string unnumbered[] = {checkPointProjectFile(-1),
                                      checkPointTempProjectFile(),
                                      getTempCheckPointInfoFileName(),
                                      getInfoFileName(),
                                      getInfoTempFileName(),
                                      getCheckPointModelVersionFileName(),
                                      getCheckPointModelSettingsFileName()};
    const std::string prefix = getFileName("");
    std::vector<std::string> files;
    for (const std::string& name : FileSystem::DirectoryListing(directory_).children()) {
        const std::string path = directory_ + '/' + name;
        if (path.starts_with(prefix) &&
            (std::ranges::count(unnumbered, path) > 0 ||
             path == checkPointProjectFile(Utilities::textToInt(path.substr(prefix.size()), -1))))
            files.push_back(path);
    }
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
