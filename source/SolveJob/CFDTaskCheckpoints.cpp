// What a solve needs to store checkpoints, and the ways back to one, or to whatever else a killed solve has left.

#include "CFDGenerator/CaseFingerprints.h"
#include "CFDGenerator/Translators/SolverExchange.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/ModelVersion.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "HPCServices/SettingsFile.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/CheckPointArchive.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Store/CheckPointList.h"
#include "Ventrix/Store/CheckPointStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace CFDSolveJob {

using namespace EntityModel;
using namespace FileSystem;
using ProjectData::CheckPointInfo;
using ProjectData::CheckPointStore;
using ProjectData::ProjectStore;
using Ventrix::Project;

namespace {

std::vector<CheckPointInfo> readList(const std::string& path)
{
    std::vector<CheckPointInfo> list;
    ProjectData::CheckPointInfoFileReaderWriter::readCheckPoints(list, path);
    return list;
}

CheckPointInfo listedCheckPoint(const std::vector<CheckPointInfo>& list, int number)
{
    if (list.empty())
        throw std::runtime_error("No checkpoints available");
    if (number < 0)
        throw std::runtime_error(fmt::format("Invalid CheckPoint ID : {}", number));
    if (number >= std::ssize(list))
        throw std::runtime_error(
            fmt::format("Unavailable CheckPoint ID : {}. Maximum ID :{}", number, list.size() - 1));
    return list[number];
}

/// The archive of an entry of the list that the user was shown. A solver that was killed while it added an archive may
/// have moved some of the archives up by one place, the highest first, or all of them and the new one into the first
/// place, and not yet have written the list anew: then the archive of an entry is in the place after its own. While
/// the new one waits aside, the gap below the moved ones tells how far the moves had come; once it is in its place,
/// the list that the solver was writing does, as the shown list begins it only once it has been written anew. A solver
/// killed while it took the newest entries out has shown the shorter list already: the archives are then as many places
/// on as the entries taken out, until they have moved down.
std::string archiveOf(const CheckPointStore& store, const std::vector<CheckPointInfo>& shown, int number)
{
    if (File::exists(store.getInfoBeforeDropFileName()))
        return store.checkPointProjectFile(
            ProjectData::CheckPointList::placeOfListed(store, static_cast<int>(shown.size()), number));
    bool hasMoved = false;
    if (File::exists(store.getInfoTempFileName())) {
        if (File::exists(store.checkPointTempProjectFile()))
            for (int position = 0; position <= number; ++position)
                hasMoved |= !File::exists(store.checkPointProjectFile(position));
        else {
            const std::vector<CheckPointInfo> added = readList(store.getInfoTempFileName());
            hasMoved = added.size() == shown.size() + 1 && !std::equal(shown.begin(), shown.end(), added.begin());
        }
    }
    return store.checkPointProjectFile(hasMoved ? number + 1 : number);
}

CheckPointInfo positionOf(const Project& project)
{
    CheckPointInfo position{.iteration = std::max(project.GetIterationCntrl().currentIteration - 1, 0)};
    if (const Ventrix::TransientCntrl& schedule = project.GetTransientCntrl(); schedule.IsTransient())
        position.transient = {static_cast<float>(schedule.GetTime()), schedule.GetStep()};
    return position;
}

/// In the history that the checkpoint brought: a file made for the note alone would stand for a history there is not.
void noteRestoration(const ProjectStore& store, const std::string& position)
{
    if (const std::string path = store.getFileName("convergence"); File::exists(path))
        Kvofstream(path, std::ios::app) << "\nCheckpoint has been restored to " << position << " !\n\n";
}

} // namespace

void CFDTask::createCheckpointStore()
{
    const CheckPointStore checkPoints = checkPointStore();
    if (!Directory::create(checkPoints.getDirectoryName()))
        throw std::runtime_error("Failed to create checkpoint store");
    filesToDelete_.clear();
    const std::string modelFile =
        filesToDelete_.emplace_back(checkPoints.getCheckPointModelVersionFileName()).getPath();
    try {
        saveModelCopy(modelFile);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("Failed to store model changes in checkpoint store: ") + error.what());
    }

    const HPCServices::SettingsFile file{.modelName = store_.getName(),
                                         .versionLabel = version_ ? version_->getLabel() : "",
                                         .versionFolder = version_ ? version_->getFolder() : "",
                                         .gridRulesFile = settings_.gridRulesFile,
                                         .applicationType = ApplicationType::getProjectType(&rootEntity()),
                                         .solutionType = settings_.solutionType,
                                         .skipMode = settings_.skipMode,
                                         .continueFromTimeStep = startFromTimeStep_,
                                         .hasFlowNetworks =
                                             !rootEntity().getOwnedChildEntitiesOfType(Flow_Network_t).empty(),
                                         .isSolverExchange = CFDGenerator::hasSolverExchange(rootEntity())};
    file.write(filesToDelete_.emplace_back(checkPoints.getCheckPointModelSettingsFileName()).getPath());
}

void CFDTask::saveModelCopy(const std::string& path) const
{
    EntitySaver(*EntityEditor::getDataFactory()).saveEntity(rootEntity(), path, {.password = modelPassword_});
}

// ---- Restoring

void CFDTask::restoreCheckpoint()
{
    const StageTimer timer = timeGroup("CheckPointRestoration");
    const CheckPointStore checkPoints = checkPointStore();
    if (const auto* name = std::get_if<std::string>(&*settings_.continueFromCheckPoint))
        return restoreCheckpointFile(checkPoints.resolve(*name));

    const int number = std::get<int>(*settings_.continueFromCheckPoint);
    const std::vector<CheckPointInfo> list = readList(checkPoints.getInfoFileName());
    const CheckPointInfo entry = listedCheckPoint(list, number);
    if (entry.type == CheckPointInfo::Type::Archive)
        restoreCheckpointFile(archiveOf(checkPoints, list, number));
    // A saved step without its step and time names no step to go on from: it is refused as a type that cannot be.
    else if (entry.type == CheckPointInfo::Type::SavedTimeStep && entry.transient)
        restoreDeltaCheckpoint(requireSavedStep(entry, number));
    else
        throw std::logic_error("Unsupported checkpoint type");
}

void CFDTask::restoreCheckpointFile(const std::string& path)
{
    sendStatus("Restoring Checkpoint " + path);
    CheckPointArchive archive(path, checkPointStore());
    EntityPtr model = loadCheckpointModel(archive.modelFile());
    const ProjectStore& unpacked = archive.unpackedStore();
    Project solver(Project::HasDistributedData(unpacked) ? unpacked.domainStore(0) : unpacked);
    solver.ReadProject();
    // Before the store is replaced: the stores of another count of processes could not be solved on, and would be lost.
    requireDomainCount(Project::HasDistributedData(unpacked) ? solver.GetNumberOfDomains() : 1);

    // Results belong to the model that they were solved for, so later edits cannot stay. They are not lost either.
    if (CFDGenerator::modelFingerprint(*model, {}) != CFDGenerator::modelFingerprint(rootEntity(), {})) {
        const std::string copy = checkPointStore().getFileName("replaced.modelversion");
        saveModelCopy(copy);
        sendWarning("The model differs from that of the checkpoint, which replaces it. A copy is kept in " + copy);
    }
    archive.replaceStore();
    {
        const UndoStackOpener step(rootEntity(), "Checkpoint restore");
        rootEntity().exchangeModel(std::move(model));
    }
    sendStatus("Checkpoint Restored");

    constexpr SolveStageFlags remaining = solveStageFlags(SolveTask::ResumeSolve);
    skippedStages_ |= stages_ & ~remaining;
    stages_ &= remaining;
    // Read from the restored store, also for a checkpoint chosen from the list: the note and the run then count from
    // the iteration that the restored fields hold, whatever an edited or interrupted list said of them.
    restartPoint_ = positionOf(solver);
    const auto& transient = restartPoint_->transient;
    noteRestoration(solverStore(),
                    (transient ? fmt::format("time step {} ( {:g} s )  ", transient->timeStep, transient->time) : "") +
                        fmt::format("iteration {}", restartPoint_->iteration + 1));
}

/// A checkpoint holds the whole model as it was solved, which takes the place of the loaded one, where a delta of
/// edits would be applied to it: a delta made against another state of the model would change whatever it meets.
/// The checkpoint of another model is refused, as its results would be taken for this model's.
EntityPtr CFDTask::loadCheckpointModel(const std::string& path) const
{
    EntityPtr model;
    try {
        model = EntityLoader(*EntityEditor::getDataFactory()).loadModel(path, {.password = modelPassword_}).root;
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("Failed to recover from delta: ") + error.what());
    }
    if (!model->is(rootEntity().getType()) || model->getID() != rootEntity().getID())
        throw std::runtime_error("Failed to recover from delta: the checkpoint is of another model.");
    model->setModelFolder(rootEntity().resolvePath("."));
    return model;
}

/// A listed step whose fields are gone would be gone on from at whatever step the store was left at, unsaid.
const CheckPointInfo& CFDTask::requireSavedStep(const CheckPointInfo& entry, int number) const
{
    const int step = entry.transient->timeStep;
    if (!File::exists(store_.getFieldsFileName(step)) && !File::exists(store_.domainStore(0).getFieldsFileName(step)))
        throw std::runtime_error(fmt::format("Unavailable CheckPoint ID : {}. The fields of its time step {} are not "
                                             "in {}: the run cannot go on from it.",
                                             number, step, store_.getStoreDirectoryName()));
    return entry;
}

/// Before anything of the run that goes on from the step is written (the generation's count, the removal of the later
/// steps' files), the list gives up the later steps' entries, so that a kill leaves none that no file backs.
void CFDTask::forgetLaterSavedSteps(int step) const
{
    const CheckPointStore checkPoints = checkPointStore();
    if (!File::exists(checkPoints.getInfoFileName()) && !File::exists(checkPoints.getInfoTempFileName()))
        return;
    const int capacity =
        settings_.numberOfCheckPoints > 0 ? settings_.numberOfCheckPoints : std::numeric_limits<int>::max();
    ProjectData::CheckPointList(checkPoints, capacity).dropStepsAfter(step);
}

void CFDTask::restoreDeltaCheckpoint(const CheckPointInfo& entry)
{
    restartPoint_ = entry;
    startFromTimeStep_ = entry.transient->timeStep;
    noteRestoration(solverStore(),
                    fmt::format("time step {} Time {:g} s", entry.transient->timeStep, entry.transient->time));
}

// ---- Going on

void CFDTask::continueFromRestartPoint(Project& project) const
{
    if (restartPoint_->type == CheckPointInfo::Type::SavedTimeStep && !project.isTransient())
        throw std::runtime_error("Unable to continue from time step on non transient solve");
    if (project.isTransient())
        return extendRun(project);
    // The run ends at the iteration at which it would have ended unbroken.
    project.SetRestartStatus(false);
    project.SetContinueFromOldSolutionData(true);
}

/// Those of an earlier run that went further than the step from which this one goes on.
void CFDTask::deleteLaterTimeSteps(const Project& project) const
{
    if (!project.isTransient() || project.GetRestartStatus())
        return;
    const int lastKept = project.GetTransientCntrl().GetStep() - 1;
    Project(store_).DeleteTransientResults(true, lastKept);
    for (int rank = 0; Directory::exists(store_.domainStore(rank).getStoreDirectoryName()); ++rank)
        Project(store_.domainStore(rank)).DeleteTransientResults(true, lastKept);
}

} // namespace CFDSolveJob
