#include "HPCServices/ModelVersionImporterExporter.h"

#include "EntityModel/ChangeManager.h"
#include "Foundation/FileSystem/DeleteFileOnDestruction.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/WriteFailure.h"
#include "Foundation/Zip/ZipArchive.h"
#include "HPCServices/SolveArchive.h"
#include "Ventrix/Store/ProjectStore.h"

#include <cerrno>
#include <cstdlib>

namespace HPCServices {

using namespace EntityModel;
using namespace FileSystem;
using ProjectData::ProjectStore;

namespace {

/// A new one, so that removing it takes nothing of the user's.
DeleteFileOnDestruction makeFolderBeside(const std::string& archivePath)
{
    std::string folder = toNativePath(archivePath) + ".XXXXXX";
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error("Cannot make a folder beside " + archivePath);
    return DeleteFileOnDestruction(folder);
}

ProjectStore currentStore(const ChangeManager& changes)
{
    return {changes.getCurrentModelFilePath(), changes.getCurrentVersionFolder()};
}

} // namespace

void CurrentModelVersionImporterExporter::exportCurrentVersion(const std::string& archivePath,
                                                               const ExportOptions& options) const
{
    const ModelVersion& version = changes_.getCurrentVersion();
    const ProjectStore store = currentStore(changes_);
    const DeleteFileOnDestruction folder = makeFolderBeside(archivePath);
    const std::string base = Path::join(folder.getPath(), store.getVersionFolderName());
    const std::string modelFile = base + std::string(modelVersionExtension);

    changes_.exportVersion(version, modelFile, {.zipped = false});
    const SettingsFile settings{.modelName = store.getName(),
                                .versionLabel = version.getLabel(),
                                .versionFolder = version.getFolder(),
                                .initFromDirectory = options.initFromDirectory,
                                .applicationType = ApplicationType::getProjectType(&changes_.getLoadedEntity()),
                                .solutionType = options.solutionType,
                                .skipMode = options.skipMode,
                                .continueFromTimeStep = options.continueFromTimeStep};
    settings.write(base + std::string(SettingsFile::extension));
    if (options.withResults && !store.copyResults({modelFile, settings.versionFolder, settings.modelName}, true)) {
        const std::string reason = writeFailureReason(errno);
        throw std::runtime_error("Failed to copy the results in " + store.getStoreDirectoryName() +
                                 (reason.empty() ? "" : ". " + reason));
    }
    ExportedNestrelZipFile(archivePath).packModel(folder.getPath());
}

bool CurrentModelVersionImporterExporter::holdsCurrentVersion(const std::string& archivePath) const
{
    ZipArchive archive;
    if (!archive.open(archivePath, ZipArchive::OpenMode::Read))
        return false;
    const ProjectStore store = currentStore(changes_);
    const std::string name = store.getVersionFolderName() + std::string(SettingsFile::extension);
    const std::optional<ZipArchive::FileInfo> entry = archive.findEntry(name);
    const std::optional<std::string> text = entry ? archive.readEntry(*entry) : std::nullopt;
    try {
        const SettingsFile settings = SettingsFile::parse(text.value_or(""), archivePath + ": " + name);
        return settings.modelName == store.getName() &&
               settings.versionFolder == changes_.getCurrentVersion().getFolder();
    } catch (const std::runtime_error&) {
        return false;
    }
}

void CurrentModelVersionImporterExporter::importInCurrentVersion(const std::string& archivePath) const
{
    importFrom(archivePath, true);
}

void CurrentModelVersionImporterExporter::importResultsInCurrentVersion(const std::string& archivePath) const
{
    importFrom(archivePath, false);
}

void CurrentModelVersionImporterExporter::importFrom(const std::string& archivePath, bool withModel) const
{
    const DeleteFileOnDestruction folder = makeFolderBeside(archivePath);
    const ExportedModelVersionFile files = ExportedNestrelZipFile(archivePath).unpackModel(folder.getPath());
    if (files.settingsFile.empty())
        throw std::runtime_error("Missing settings file from zip archive.");
    const SettingsFile settings = SettingsFile::read(files.settingsFile);
    if (settings.versionLabel != changes_.getCurrentVersion().getLabel())
        throw std::runtime_error(archivePath + " holds the version \"" + settings.versionLabel +
                                 "\", not the current one.");
    if (withModel)
        changes_.importVersion(files.modelVersionFile);

    const ProjectStore store = currentStore(changes_);
    const ProjectStore solved(files.modelVersionFile, settings.versionFolder, settings.modelName);
    const bool cleared = !Directory::exists(store.getStoreDirectoryName()) || store.remove() ||
                         !FileSystem::File::exists(store.getProjectFileName());
    if (!cleared || !solved.copyResults(store, true)) {
        const std::string reason = writeFailureReason(errno);
        throw std::runtime_error("Failed to put the results of " + archivePath + " into " +
                                 store.getStoreDirectoryName() + (reason.empty() ? "" : ". " + reason));
    }
    if (Entity* control = EntityFetcher::getSolutionControl(&changes_.getLoadedEntity()))
        control->setValue(Solution_Directory_t, store.getStoreDirectoryName());
}

KeptStore::KeptStore(const ChangeManager& changes)
    : store_(currentStore(changes).getStoreDirectoryName()), kept_(store_ + "~kept")
{
    if (!Directory::exists(store_))
        return;
    Directory::remove(kept_, true); // of a run that was killed after its import
    held_ = File::rename(store_, kept_);
}

KeptStore::~KeptStore()
{
    if (!held_)
        return;
    Directory::remove(store_, true);
    File::rename(kept_, store_);
}

void KeptStore::release()
{
    if (held_)
        Directory::remove(kept_, true);
    held_ = false;
}

} // namespace HPCServices
