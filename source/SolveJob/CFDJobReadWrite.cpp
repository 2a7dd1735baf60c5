#include "SolveJob/CFDJobReadWrite.h"

#include "EntityModel/EntityEditor.h"
#include "EntityModel/ExternalDataManager.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>

namespace CFDSolveJob {

using namespace EntityModel;
using namespace FileSystem;

namespace {

constexpr std::string_view jobName = "Solver";

std::optional<bool> environmentSwitch(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional(std::string_view(value) != "0") : std::nullopt;
}

void waitFor(bool (*check)(const std::string&), const std::string& path, std::string_view failure,
             const std::string& shownPath)
{
    const bool passed = retry(10, std::chrono::milliseconds(200), [&] {
        const bool result = check(path);
        errno = 0; // on a share, waiting mends even a missing file
        return result;
    });
    if (!passed)
        throw std::runtime_error(fmt::format(
            "{} could not {}. Please ensure the folder containing your model has full sharing permissions on your "
            "network, and that the machine storing the model has not reached its maximum number of connections. See "
            "your network administrator for further assistance.{}",
            jobName, failure, shownPath));
}

DataFactory& dataFactory()
{
    DataFactory* factory = EntityEditor::getDataFactory();
    if (!factory)
        throw std::runtime_error("CFDJobReadWrite: datafactory not initialised");
    return *factory;
}

/// Makes a version, unless it is null, the current one for a scope. A change manager here always has a current version,
/// so null means none to switch to: the file opens on whichever version is current when it is saved.
class RevertModelVersion {
public:
    RevertModelVersion(ChangeManager& changes, ModelVersion* version) : changes_(changes)
    {
        if (!version || version == &changes.getCurrentVersion())
            return;
        previous_ = &changes.getCurrentVersion();
        changes.setCurrentVersion(*version);
    }
    ~RevertModelVersion()
    {
        if (previous_)
            changes_.setCurrentVersion(*previous_);
    }
    RevertModelVersion(const RevertModelVersion&) = delete;
    RevertModelVersion& operator=(const RevertModelVersion&) = delete;

private:
    ChangeManager& changes_;
    ModelVersion* previous_ = nullptr;
};

} // namespace

CFDJobReadWrite::CFDJobReadWrite(std::string modelPath, std::string versionLabel, std::string defaultResultsFolder)
    : modelPath_(std::move(modelPath)), versionLabel_(std::move(versionLabel)),
      defaultResultsFolder_(std::move(defaultResultsFolder)),
      compress_(environmentSwitch("KV_ORVIX_CFDJOB_COMPRESSXML").value_or(true)),
      archiveOverride_(environmentSwitch("KV_ORVIX_CFDJOB_ARCHIVEXML"))
{
}

CFDJobReadWrite::~CFDJobReadWrite()
{
    unloadModel();
}

void CFDJobReadWrite::waitForAccess() const
{
    waitFor(File::exists, modelPath_, "see the model file", modelPath_);
    waitFor(File::canRead, modelPath_, "read the model file", modelPath_);
    // A model that cannot be written is read all the same: many jobs only read it, and one that saves says why not.
}

void CFDJobReadWrite::requireWritable(const std::string& path) const
{
    if (File::exists(path) && !File::canWrite(path))
        throw std::runtime_error("The model file " + path +
                                 " is read-only, and was not saved: make it writable, or "
                                 "save the model under another name.");
    const std::string folder = Path::stripLastToken(toNativePath(path));
    if (Directory::exists(folder) && !Directory::canWrite(folder))
        throw std::runtime_error(fmt::format("{} could not write to the folder where this model is saved: {} is "
                                             "read-only, and the model was not saved.",
                                             jobName, folder));
}

void CFDJobReadWrite::loadModel(const ModelLoadOptions& options)
{
    unloadModel();
    sendStatus("Loading model file...");
    waitForAccess();

    const DataFactory& factory = dataFactory();
    ModelFile file = EntityLoader(factory).loadModel(modelPath_, {options.decryptionKey, options.map});
    // A file written by hand need not give a version.
    if (!options.allowModelUpdate && file.dataVersion > 0 && file.dataVersion < factory.getVersion())
        throw std::runtime_error(
            fmt::format("File is from an older version of the software than {0}. Will not run job as this would cause "
                        "the model to get updated. File Version: {1:g} {0} Version: {2:g}",
                        jobName, file.dataVersion, factory.getVersion()));
    loadedForm_ = {file.zipped, file.zipped ? options.decryptionKey : ""};

    if (file.versions.empty() && !defaultResultsFolder_.empty())
        file.versions.push_back(
            std::make_unique<ModelVersion>(std::string(ModelVersion::firstLabel), defaultResultsFolder_));
    const bool hasSeveralVersions = file.versions.size() > 1;
    // No older-format flag (a file version below 7.151) is worked out: this change manager takes none, having no
    // handling of its own for the files of older versions.
    changes_ = std::make_unique<ChangeManager>(factory, *file.root, modelPath_, std::move(file.versions));
    adoptModelRoot(std::move(file.root));
    if (hasSeveralVersions)
        selectVersion();
}

void CFDJobReadWrite::selectVersion()
{
    if (versionLabel_ == currentVersion()->getLabel())
        return;
    versionAtLoad_ = currentVersion();
    if (!versionLabel_.empty())
        changes_->setCurrentVersion(versionLabel_);
}

void CFDJobReadWrite::unloadModel()
{
    if (EntityEditor::getRootEntity() == root_)
        EntityEditor::setRootEntity(nullptr);
    versionAtLoad_ = nullptr;
    // The change manager goes with its model: kept, it would point at the tree that is deleted here.
    changes_.reset();
    root_ = nullptr;
    ownedRoot_.reset();
}

void CFDJobReadWrite::setModelRoot(Entity& root)
{
    // A tree given to a job that loaded none gets a change manager of its own, with one version, so that it can be
    // saved as a loaded one is.
    if (changes_)
        changes_->setModelRoot(root);
    else
        changes_ = std::make_unique<ChangeManager>(dataFactory(), root, modelPath_);
    root_ = &root;
    EntityEditor::setRootEntity(root_);
    if (ownedRoot_.get() != root_)
        ownedRoot_.reset();
}

void CFDJobReadWrite::adoptModelRoot(EntityPtr root)
{
    setModelRoot(*root);
    ownedRoot_ = std::move(root);
}

SaveOptions CFDJobReadWrite::saveOptions() const
{
    // A model file is plain XML or a zip of it, so compressing is zipping: the compression switch's "0" saves a plain
    // file whatever the archive form, and otherwise the archive form decides.
    SaveOptions options = loadedForm_;
    if (archiveOverride_)
        options.zipped = *archiveOverride_;
    if (!compress_)
        options.zipped = false;
    return options;
}

void CFDJobReadWrite::copyResultsTo(const std::string& path) const
{
    for (const ModelVersion* version : changes_->getOrderedFutures()) {
        const ProjectData::ProjectStore source(modelPath_, version->getFolder(), modelName_);
        const ProjectData::ProjectStore target(path, version->getFolder(), modelName_);
        // "Hall.xml" and "Hall.room" have the same store.
        if (!Path::compare(source.getStoreDirectoryName(), target.getStoreDirectoryName()) &&
            !source.copyResults(target))
            throw std::runtime_error("Failed to copy the results to " + target.getStoreDirectoryName());
    }
}

void CFDJobReadWrite::saveModelAs(const std::string& path, std::optional<bool> zipped)
{
    if (!changes_)
        throw std::runtime_error("There is no model to save as " + path);
    saveWarnings_.clear();
    requireWritable(path);
    {
        const RevertModelVersion revert(*changes_, versionAtLoad_);
        copyResultsTo(path);
        SaveOptions options = saveOptions();
        if (zipped)
            options.zipped = zipped;
        changes_->saveModel(path, options);
    }
    saveResultsFile(path);
}

void CFDJobReadWrite::saveModelFileAs(const std::string& path)
{
    if (!changes_)
        throw std::runtime_error("There is no model to save as " + path);
    requireWritable(path);
    // Made first, so that a file that another program makes at that path meanwhile is never written over.
    if (!File::create(path, true))
        throw std::runtime_error("A file " + path + " is there already, or cannot be made.");
    try {
        const RevertModelVersion revert(*changes_, versionAtLoad_);
        changes_->saveModel(path, saveOptions());
    } catch (...) {
        File::remove(path);
        throw;
    }
}

void CFDJobReadWrite::saveResultsFile(const std::string& path)
{
    const ProjectData::ProjectStore store(path, resultsFolder(), modelName_);
    // Only beside a solution: a store that was removed, or never made, stays so.
    if (!root_ || !Directory::exists(store.getStoreDirectoryName()))
        return;
    // The model, which is what is read back, holds the results already: a store that cannot take their copy does not
    // make the save fail.
    try {
        ExternalDataManager::instance().saveExternalData(*root_,
                                                         Path::stripExtension(store.getSimulationResultsFileName()));
    } catch (const std::runtime_error& error) {
        saveWarnings_.push_back(std::string(error.what()) + ". The model is saved with its results.");
        sendWarning(saveWarnings_.back());
    }
}

} // namespace CFDSolveJob
