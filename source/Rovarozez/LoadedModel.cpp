#include "Rovarozez/LoadedModel.h"

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/ToolEnvironment.h"
#include "SolveJob/CheckersTask.h"

namespace CommandProcessor {

using namespace EntityModel;
using CFDSolveJob::roomGeometryBuilder;

bool LoadedModel::fileExists() const
{
    return FileSystem::File::exists(filename());
}

std::string LoadedModel::description(bool testing) const
{
    const std::string file = testing ? FileSystem::Path::getLastToken(filename()) : filename();
    return version_.empty() ? file : file + ", " + version_;
}

bool LoadedModel::load()
{
    toolEnvironment().libraryCatalogue();
    try {
        if (!rootEntity()) {
            lockFile();
            read_.emplace(filename()); // before the read: a write while it reads is one too
            readerWriter_.loadModel();
        }
        EntityEditor::setRootEntity(rootEntity());
        // A command run has no editor whose kind would name the preferences: the program that edits this kind of model
        // does. Preferences that cannot be read fail the load.
        if (const ProjectFlags type = ApplicationType::getProjectType(rootEntity()); type != ProjectFlags::None)
            useUserPreferencesOf(ApplicationType::getApplicationTypeString(type));
        if (selectVersion(version_))
            return true;
        errorText_ = "Model does not contain requested version '" + version_ + "'.";
    } catch (const std::exception& error) {
        errorText_ = error.what();
    }
    return false;
}

bool LoadedModel::selectVersion(const std::string& version)
{
    version_ = version;
    ChangeManager* changes = changeManager();
    if (version_.empty() || !changes)
        return true;
    ModelVersion* found = changes->findVersion(version_);
    if (found && found != &changes->getCurrentVersion()) {
        removeGeometry();
        changes->setCurrentVersion(*found);
    }
    return found != nullptr;
}

void LoadedModel::lockFile()
{
    lockObstacle_.clear();
    if (lock_.emplace(filename()).tryLock()) {
        FileSystem::AsideFile::removeLeftoversOf(filename()); // of a save that was killed
        return;
    }
    lockObstacle_ = lock_->obstacle();
    lock_.reset();
}

void LoadedModel::save()
{
    if (!holdsLock() && lockObstacle_.empty())
        lockFile();
    if (!lockObstacle_.empty())
        throw std::runtime_error(lockObstacle_);
    requireUnchangedFile();
    readerWriter_.saveModel();
    read_.emplace(filename());
}

void LoadedModel::saveAs(const std::string& path, bool plain)
{
    const bool ownFile = FileSystem::Path::compare(path, filename());
    if (ownFile)
        requireUnchangedFile();
    readerWriter_.saveModelAs(path, !plain);
    if (ownFile)
        read_.emplace(filename());
}

void LoadedModel::requireUnchangedFile() const
{
    if (const std::string change = fileChange(); !change.empty())
        throw std::runtime_error("The model file " + filename() + " was " + change +
                                 " by another program since this run read it, and is left as it is: this run did not "
                                 "save into it.");
}

void LoadedModel::unload()
{
    removeGeometry();
    readerWriter_.unloadModel();
    lock_.reset();
    lockObstacle_.clear();
    read_.reset();
}

void LoadedModel::replaceRoot(EntityPtr root)
{
    // What the file held goes with its versions, so that the new root starts a history of its own. The lock stays:
    // the file is the same.
    removeGeometry();
    readerWriter_.unloadModel();
    root->setModelFolder(FileSystem::Path::stripLastToken(filename()));
    readerWriter_.adoptModelRoot(std::move(root));
}

ModelVersion& LoadedModel::startVersion(const std::string& label, bool alternate)
{
    ChangeManager& changes = *changeManager();
    ModelVersion& version =
        alternate ? changes.startNewAlternate(changes.getCurrentVersion(), label) : changes.startNewVersion(label);
    removeGeometry();
    changes.setCurrentVersion(version);
    readerWriter_.openOnCurrentVersion();
    version_.clear(); // the current one, which the commands that name no version of their own now find
    return version;
}

Geometry::Part& LoadedModel::buildGeometry() const
{
    Geometry::Part* part = roomGeometryBuilder().lookupPart(*rootEntity());
    return part ? *part : roomGeometryBuilder().buildPart(*rootEntity());
}

void LoadedModel::removeGeometry() const
{
    if (rootEntity() && roomGeometryBuilder().lookupPart(*rootEntity()))
        roomGeometryBuilder().deletePart(*rootEntity());
}

void LoadedModel::runCalculators() const
{
    CFDSolveJob::CalculatorsTask(*rootEntity()).buildParts();
}

std::vector<EntityError> LoadedModel::runCheckers() const
{
    CFDSolveJob::CheckersTask task(*rootEntity());
    task.collisionDetectionEnabled = true;
    task.buildParts();
    return task.runCheckers();
}

} // namespace CommandProcessor
