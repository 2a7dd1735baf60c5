#include "Ventrix/Store/CheckPointStore.h"

#include <fmt/core.h>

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

ProjectStore CheckPointStore::temporaryStore() const
{
    return store_.inDirectory(fmt::format("{}/{}.checkpoint.tempdir", directory_, store_.getVersionFolderName()));
}

} // namespace ProjectData
