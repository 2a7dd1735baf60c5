#include "NestrelLib/Models/CloudModel.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "HPCServices/SettingsFile.h"
#include "HPCServices/SolveArchive.h"
#include "NestrelLib/Models/TessalineModel.h"
#include "Ventrix/Store/CheckPointStore.h"

namespace NestrelNS {

using namespace FileSystem;

namespace {

/// Puts `context` before the text of any failure of the step.
template <class Step>
void inContext(const char* context, Step step)
{
    try {
        step();
    } catch (const std::exception& error) {
        throw std::runtime_error(context + std::string(error.what()));
    }
}

} // namespace

void CloudModel::applySettings(const NestrelSettings& settings)
{
    NestrelModel::applySettings(settings);
    settingsFile_ = toNativePath(settings.settingsFile);
    template_ = settings.templateName;
}

bool CloudModel::isArchive() const
{
    return HPCServices::isNestrelZipFile(modelPath());
}

void CloudModel::prepareModelFile()
{
    // Such a model holds all it needs, and no template is read; but one that names no file is a mistake all the same.
    if (!template_.empty() && templateProjectFile(template_).empty())
        throw std::runtime_error("Specified Template: " + template_ + ", was not found.");
    if (!File::exists(modelPath()))
        throw std::runtime_error("Model file does not exist.");
    lockModelFile();

    if (isArchive()) {
        // Checkpoints must outlive the working folder.
        jobSettings_.checkPointDirectory = Path::stripLastToken(workingFolder().path());
        jobSettings_.checkPointStoreName = Path::getLastToken(workingFolder().path());
        // The copies of the model that a killed run packed its checkpoints with; a run with checkpoints makes them
        // anew.
        const ProjectData::CheckPointStore checkPoints(ProjectData::ProjectStore(workingFolder().path()),
                                                       jobSettings_.checkPointDirectory,
                                                       jobSettings_.checkPointStoreName);
        File::remove(checkPoints.getCheckPointModelVersionFileName());
        File::remove(checkPoints.getCheckPointModelSettingsFileName());
        unpack();
    } else {
        inContext("ModelVersion File Failure : ", [&] { findModelVersion(); });
        // An exported version leaves the name and folder of its store to its settings file; any other model file holds
        // its settings itself, and a settings file only changes them.
        if (settingsFile_.empty() && isModelVersion())
            throw std::runtime_error("Missing settings file.");
        if (!settingsFile_.empty())
            inContext("Settings File Failure : ", [&] { readSettingsFile(); });
    }
}

void CloudModel::findModelVersion()
{
    settingsFile_ = HPCServices::ExportedModelVersionFile::find(modelFile_, settingsFile_).settingsFile;
}

void CloudModel::unpack()
{
    const HPCServices::ExportedNestrelZipFile archive(modelPath(), settingsFile_);
    // Before anything is removed for its sake.
    inContext("Zip File Failure : ", [&] { archive.check(); });
    unpackedArchive_.emplace(modelPath());
    std::optional<HPCServices::ExportedModelVersionFile> files = unpackedResults(archive);
    const bool goesOn = files.has_value();
    if (!goesOn)
        File::remove(workingFolder().unpackedRecord());
    // Where the killed run had not said so yet: its solver ended, and the next solve of this one begins by undoing the
    // store's record of that.
    else if (!workingFolder().recordPacking())
        sendWarning("The record " + workingFolder().unpackedRecord() +
                    " could not be written: a run that ends before "
                    "this one has solved will unpack the archive afresh.");

    const auto removeLeftOver = [&](const std::string& folder, const char* status) {
        if (!Directory::exists(folder))
            return;
        sendStatus(status);
        Directory::remove(folder, true);
    };
    removeLeftOver(workingFolder().pathWhileRemoved(), "Removing existing files in working folder todelete");
    if (!goesOn)
        removeLeftOver(workingFolder().path(), "Removing existing files in working folder");

    try {
        if (!goesOn)
            inContext("Zip File Failure : ", [&] { files = archive.unpackModel(workingFolder().path()); });
        modelFile_ = files->modelVersionFile;
        settingsFile_ = files->settingsFile;
        // A model file that the store handed out holds its settings itself, as it does outside an archive.
        if (settingsFile_.empty() && isModelVersion())
            throw std::runtime_error("Missing settings file from zip archive.");
        if (!settingsFile_.empty())
            inContext("Settings File Failure : ", [&] { readSettingsFile(); });
        if (!goesOn) {
            // What the archive's store says of a run that made it is no word of this one's solver.
            FileSystem::SavedTogether::forgetAllIn(workingFolder().path(),
                                                   '.' + std::string(ProjectData::ProjectStore::lastSaveSuffix));
            recordUnpacked();
        }
    } catch (...) {
        // Results that an earlier run left stay for the next.
        if (!goesOn && Directory::exists(workingFolder().path()))
            workingFolder().remove();
        throw;
    }
}

std::optional<HPCServices::ExportedModelVersionFile>
CloudModel::unpackedResults(const HPCServices::ExportedNestrelZipFile& archive) const
{
    if (!workingFolder().holdsUnpackedResultsOf(modelPath()))
        return std::nullopt;
    try {
        HPCServices::ExportedModelVersionFile files = archive.unpackedModel(workingFolder().path());
        sendStatus("The working folder " + workingFolder().path() + " holds the results of an earlier run of " +
                   modelPath() + ", which were not packed into it: this run goes on from them");
        return files;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void CloudModel::recordUnpacked() const
{
    if (!packsResults())
        return;
    // Without the record a later run unpacks the archive again, as it would have done.
    try {
        workingFolder().recordUnpacked(*unpackedArchive_);
    } catch (const std::exception& error) {
        sendWarning("No record of the unpacked archive could be written beside the working folder: " +
                    std::string(error.what()));
    }
}

bool CloudModel::isModelVersion() const
{
    return modelFile_.ends_with(HPCServices::modelVersionExtension);
}

void CloudModel::readSettingsFile()
{
    const auto file = HPCServices::SettingsFile::read(settingsFile_);
    if (isModelVersion())
        modelName_ = file.modelName;
    versionLabel_ = file.versionLabel;
    versionFolder_ = file.versionFolder;
    applicationType_ = file.applicationType;
    jobSettings_.solutionType = file.solutionType;
    jobSettings_.skipMode = file.skipMode;
    jobSettings_.continueFromTimeStep = file.continueFromTimeStep;

    // Whether the model has flow networks or a solver exchange is read from the model itself, which the file's flags
    // cannot contradict. Relative paths are of the model version's folder, which for an archive is its working folder:
    // the archive holds its model version at its top.
    const auto fillIn = [folder = Path::stripLastToken(modelFile_)](std::string& setting, const std::string& path) {
        if (setting.empty() && !path.empty())
            setting = Path::isAbsolutePath(path) ? path : Path::join(folder, path);
    };
    fillIn(jobSettings_.gridRulesFile, file.gridRulesFile);
    fillIn(jobSettings_.initFromDirectory, file.initFromDirectory);
}

} // namespace NestrelNS
