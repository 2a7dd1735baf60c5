#include "Ventrix/Store/ProjectStore.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace ProjectData {

using namespace FileSystem;

namespace {

constexpr std::string_view distributedFolder = "/Distributed/";

void copyOrThrow(const std::string& source, const std::string& target)
{
    if (!FileSystem::File::copyFile(source, target))
        throw std::runtime_error("Failed to copy " + source + " to " + target + "!\n");
}
constexpr std::size_t longestSuffix = 23;

} // namespace

ProjectStore::ProjectStore(Location location)
    : name_(std::move(location.modelName)), directory_(Path::stripTrailingSlash(location.directory)),
      topLevelDirectory_(std::move(location.topLevelDirectory)), versionFolder_(std::move(location.versionFolder))
{
    if (name_.empty())
        findName();
    checkPathLength();
}

ProjectStore::ProjectStore(const std::string& directory) : ProjectStore(Location{.directory = directory}) {}

ProjectStore::ProjectStore(const std::string& modelPath, const std::string& versionFolder, const std::string& modelName)
{
    // Without a model there is no folder to put the store in. No default root is set anywhere, so a store made from
    // an empty path would lie at the top of the file system, named "Solutions": it is refused instead.
    if (modelPath.empty())
        throw std::runtime_error("A project store needs the path of a model.");
    const std::string base = Path::hasExtension(modelPath) ? Path::stripEndSpaces(Path::stripExtension(modelPath))
                                                           : Path::stripTrailingSlash(modelPath) + '_';
    if (!versionFolder.empty()) {
        // An existing folder keeps its name, but no name may lead out of the model's own folder.
        const bool isPlainName =
            Path::getLastToken(versionFolder) == versionFolder && !Path::isDotOrDotDot(versionFolder);
        const bool keep = isPlainName && File::exists(base + '/' + versionFolder);
        versionFolder_ = keep ? versionFolder : Path::makeGoodFileName(versionFolder);
    }
    name_ = modelName.empty() ? Path::getLastToken(base) : modelName;
    directory_ = modelName.empty() && !versionFolder.empty() ? base + '/' + versionFolder_ : base;
    topLevelDirectory_ = modelName.empty() ? base : Path::stripLastToken(base);
    checkPathLength();
}

void ProjectStore::findName()
{
    const std::string ownName = Path::getLastToken(directory_);
    for (const std::string& candidate : {ownName, Path::getLastToken(Path::stripLastToken(directory_))}) {
        name_ = candidate;
        if (File::exists(getProjectFileName()))
            return;
    }
    name_ = ownName;
}

void ProjectStore::checkPathLength() const
{
    const std::string longest = toNativePath(getFileName(std::string(longestSuffix, 'A')));
    const auto isTooLong = [](const std::string& part) { return part.size() > NAME_MAX; };
    if (longest.size() >= PATH_MAX || std::ranges::any_of(Path::getTokens(longest), isTooLong))
        throw std::runtime_error(
            "File system cannot support file paths of this length, save project to a shorter path.");
}

ProjectStore ProjectStore::inDirectory(std::string directory) const
{
    ProjectStore store = *this;
    store.directory_ = std::move(directory);
    store.checkPathLength();
    return store;
}

ProjectStore ProjectStore::domainStore(int rank) const
{
    ProjectStore store = *this;
    store.name_ = fmt::format("{}_{}", name_, rank);
    return store.inDirectory(fmt::format("{}{}{}", directory_, distributedFolder, store.name_));
}

ProjectStore ProjectStore::parentStore() const
{
    const std::size_t rankStart = name_.rfind('_');
    const std::size_t folderStart = directory_.rfind(distributedFolder);
    if (rankStart == std::string::npos || rankStart == 0 || folderStart == std::string::npos)
        return *this;
    ProjectStore store = *this;
    store.name_.erase(rankStart);
    return store.inDirectory(directory_.substr(0, folderStart));
}

ProjectStore ProjectStore::subStore(const std::string& folder) const
{
    ProjectStore store = inDirectory(directory_ + '/' + folder);
    store.versionFolder_ = folder;
    return store;
}

bool ProjectStore::create() const
{
    return Directory::create(directory_, true);
}

bool ProjectStore::remove() const
{
    bool keptFolder = false;
    bool removedAll = true;
    for (const std::string& entry : DirectoryListing(directory_).children()) {
        const std::string path = directory_ + '/' + entry;
        if (!Directory::exists(path))
            removedAll &= entry == "GridRules.csv" || File::remove(path);
        else if (entry == "textures" || entry == "SessionHistory")
            keptFolder = true;
        else
            removedAll &= Directory::remove(path, true);
    }
    // Where a kept folder leaves the store in place, an entry that could not be removed still makes the answer false.
    return keptFolder ? removedAll : Directory::remove(directory_);
}

bool ProjectStore::copyResults(const ProjectStore& target, bool stopOnFailure,
                               const std::function<bool(const std::string&)>& isLeftOut) const
{
    if (!Directory::exists(directory_))
        return true;
    if (!Directory::create(target.directory_))
        return false;

    bool copiedAll = true;
    for (const std::string& entry : DirectoryListing(directory_).children()) {
        const std::string path = directory_ + '/' + entry;
        if (isLeftOut && isLeftOut(path))
            continue;
        if (!Directory::exists(path))
            copiedAll &= File::copyFile(path, copyDestination(entry, target));
        else if (entry != "Distributed" && entry != "CheckPoints" && entry != ".svn" &&
                 !Path::compare(path, target.directory_)) // a target inside this store would never end
            copiedAll &= subStore(entry).copyResults(target.subStore(entry), true, isLeftOut);
        if (stopOnFailure && !copiedAll)
            break;
    }
    return copiedAll;
}

std::string ProjectStore::copyDestination(const std::string& fileName, const ProjectStore& target) const
{
    const std::string extension = Path::getExtension(fileName);
    if (extension == ".simulationresults")
        return target.getSimulationResultsFileName();
    const bool namedAfterModel = !extension.empty() && fileName.starts_with(name_);
    return target.directory_ + '/' + (namedAfterModel ? target.name_ + fileName.substr(name_.size()) : fileName);
}

void ProjectStore::copyFileTo(const ProjectStore& target, std::string_view suffix, int step) const
{
    if (const std::string path = getIndexedFileName(step, suffix); File::exists(path))
        copyOrThrow(path, target.getIndexedFileName(step, suffix));
}

void ProjectStore::copyFlowNetworkStepFilesTo(const ProjectStore& target) const
{
    for (const std::string& entry : DirectoryListing(directory_).children())
        if (entry.starts_with(name_ + '_') && entry.ends_with(".flownetwork"))
            copyOrThrow(directory_ + '/' + entry, target.directory_ + '/' + target.name_ + entry.substr(name_.size()));
}

std::string ProjectStore::getFileName(std::string_view suffix) const
{
    return fmt::format("{}/{}.{}", directory_, name_, suffix);
}

std::string ProjectStore::getIndexedFileName(int step, std::string_view suffix) const
{
    return step < 0 ? getFileName(suffix) : fmt::format("{}/{}_{}.{}", directory_, name_, step, suffix);
}

std::string ProjectStore::getFlowNetworkFileName(int a, int b) const
{
    return a < 0 || b < 0 ? getFileName("flownetwork")
                          : fmt::format("{}/{}_{}_{}.flownetwork", directory_, name_, a, b);
}

std::string ProjectStore::getGeometryFileName(int index) const
{
    if (index < 0)
        throw std::runtime_error("Filesystem cannot construct cfd geometry file name!");
    return fmt::format("{}/{}.cfdgeom", directory_, index);
}

std::string ProjectStore::getSimulationResultsFileName() const
{
    return fmt::format("{}/{}.simulationresults", directory_, versionFolder_);
}

std::string parentTopLevelDirectoryName(const ProjectStore& store)
{
    return store.parentStore().getTopLevelDirectoryName();
}

bool ProjectStore::hasProjectFile() const
{
    return FileSystem::File::exists(getProjectFileName());
}

} // namespace ProjectData
