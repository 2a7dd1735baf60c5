#include "Ventrix/Project/CheckPointCntrl.h"

#include "Foundation/FileSystem/DeleteFileOnDestruction.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/WriteFailure.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Zip/ZipArchive.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"

#include <cerrno>

namespace Ventrix {
namespace {

using namespace FileSystem;
using ProjectData::ProjectStore;

/// Runs a step that holds no collective call. When it fails on any rank it throws on all, so that none waits on.
template <class Step>
void together(Step step)
{
    std::string failure;
    try {
        step();
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    for (const std::string& text : Mpi::allGatherStrings(failure))
        if (!text.empty())
            throw std::runtime_error(text);
}

template <class Step>
void onFirstRank(Step step)
{
    together([&] {
        if (Mpi::isRoot())
            step();
    });
}

/// Lets a project write into another store for a scope.
class StoreSwitch {
public:
    StoreSwitch(Project& project, const ProjectStore& store) : project_(project), own_(project.GetStore())
    {
        project.SetStore(store);
    }
    ~StoreSwitch() { project_.SetStore(own_); }
    StoreSwitch(const StoreSwitch&) = delete;
    StoreSwitch& operator=(const StoreSwitch&) = delete;

private:
    Project& project_;
    const ProjectStore own_;
};

ProjectData::CheckPointStore checkPointStoreOf(const Project& project)
{
    const ProjectStore model = Mpi::isParallel() ? project.GetStore().parentStore() : project.GetStore();
    const RunState& state = project.runState();
    return {model, state.checkPointDirectory.empty() ? model.getStoreDirectoryName() : state.checkPointDirectory,
            state.checkPointStoreName};
}

void inform(const Project& project, const std::string& text)
{
    if (project.progress())
        project.progress()->informational(text);
}

} // namespace

CheckPointCntrl::CheckPointCntrl(Project& project)
    : project_(project), settings_(project.features().checkPoints), store_(checkPointStoreOf(project)),
      list_(store_, settings_.numberOfCheckPoints)
{
}

/// A restart keeps the archives of the solve before it, each a whole store, until its own have taken their places in
/// the list, newest first. The saved steps of a transient solve are of the store that the restart writes anew.
void CheckPointCntrl::prepareSolve()
{
    lastCheckPointTime_ = Clock::now();
    ownCheckPoints_ = 0;
    if (project_.GetRestartStatus())
        onFirstRank([&] {
            try {
                if (!project_.isTransient() && list_.holdsSteadyArchivesOnly())
                    return;
            } catch (const std::runtime_error&) {
                list_.forget(); // a list that cannot be read starts anew, as the restart's own
            }
            File::remove(store_.getInfoTempFileName());
            File::remove(store_.getInfoBeforeDropFileName());
            File::remove(store_.getInfoFileName());
        });
}

/// A restart that diverged gives its place in the list back to the solve before it, whose checkpoints it has not all
/// replaced: to go on from its own would diverge again. A continued solve keeps its own.
void CheckPointCntrl::afterDivergence()
{
    if (!settings_.enabled() || !project_.GetRestartStatus() || ownCheckPoints_ == 0)
        return;
    onFirstRank([&] {
        if (list_.size() > ownCheckPoints_)
            list_.dropNewest(ownCheckPoints_);
    });
    ownCheckPoints_ = 0;
}

bool CheckPointCntrl::isDue() const
{
    // An early one shows at once whether checkpoints can be stored at all.
    constexpr int firstCheckPointIteration = 2;
    const int done = project_.GetIterationCntrl().currentIteration - 1;
    if (done == firstCheckPointIteration)
        return true;
    if (const auto seconds = settings_.elapsedTimeInterval) {
        // Due once more than the interval has passed, in whole seconds: not at the very second it ends.
        bool due = std::chrono::floor<std::chrono::seconds>(Clock::now() - lastCheckPointTime_).count() > *seconds;
        Mpi::broadcast(due); // the ranks' clocks differ
        if (due)
            return true;
    }
    const int interval = settings_.iterationInterval.value_or(0);
    return interval > 0 && done > 0 && done % interval == 0;
}

void CheckPointCntrl::storeCheckPointIfDue()
{
    if (settings_.enabled() && !project_.isTransient() && isDue())
        storeCheckPoint();
}

/// A restart deletes none of the checkpoints of the solve before it, which the user may still go on from, for one of
/// its own that has solved no further than the one it would replace: until it has, its checkpoints are not stored.
bool CheckPointCntrl::isWorthKeeping()
{
    if (!project_.GetRestartStatus() || project_.isTransient())
        return true;
    bool worth = true;
    onFirstRank([&] { worth = list_.dropsNoneWorthMore(createCheckPointInfo(Info::Type::Archive)); });
    Mpi::broadcast(worth);
    return worth;
}

void CheckPointCntrl::storeCheckPoint()
{
    if (!settings_.enabled())
        return;
    if (!isWorthKeeping()) {
        lastCheckPointTime_ = Clock::now();
        inform(project_, "Checkpoint not stored: the checkpoints kept of the solve before have solved further");
        return;
    }
    const ProjectStore temporary = store_.temporaryStore();
    DeleteFileOnDestruction cleanUp(temporary.getStoreDirectoryName());
    cleanUp.setDeleteOnDestruction(Mpi::isRoot());
    inform(project_, "Storing Temp Checkpoint");

    onFirstRank([&] { gatherModelFiles(temporary); });
    const ProjectStore own = Mpi::isParallel() ? temporary.domainStore(Mpi::rank()) : temporary;
    if (Mpi::isParallel())
        together([&] { copyStoreFiles(project_.GetStore(), own); });
    project_.UpdateRunStatistics();
    together([&] { writeCheckPointData(own); });
    onFirstRank([&] {
        const Info entry = createCheckPointInfo(Info::Type::Archive);
        // Those of a run that went on from an earlier point, and further than this one has yet, are replaced.
        list_.addArchive(
            entry, [&](const std::string& path) { writeArchive(path, entry); }, !project_.GetRestartStatus());
    });
    ++ownCheckPoints_;
    lastCheckPointTime_ = Clock::now();
    inform(project_, "Checkpoint Stored");
}

CheckPointCntrl::Info CheckPointCntrl::savedTimeStep() const
{
    return createCheckPointInfo(Info::Type::SavedTimeStep);
}

void CheckPointCntrl::storeResultsCheckPoint(const Info& entry)
{
    if (settings_.enabled())
        onFirstRank([&] { list_.addSavedTimeStep(entry); });
}

CheckPointCntrl::Info CheckPointCntrl::createCheckPointInfo(Info::Type type) const
{
    Info entry{.type = type, .iteration = std::max(project_.GetIterationCntrl().currentIteration - 1, 0)};
    if (const TransientCntrl& transient = project_.GetTransientCntrl(); transient.IsTransient())
        entry.transient = {static_cast<float>(transient.GetTime()), transient.GetStep()};
    return entry;
}

void CheckPointCntrl::gatherModelFiles(const ProjectStore& temporary) const
{
    const std::string& directory = temporary.getStoreDirectoryName();
    if (Directory::exists(directory) && !Directory::remove(directory, true))
        throw std::runtime_error("Unable to remove checkpoint project store : " + directory);
    copyStoreFiles(store_.getStore(), temporary);
}

void CheckPointCntrl::copyStoreFiles(const ProjectStore& source, const ProjectStore& target) const
{
    // The logs of the processes and of the coupling with the flow networks are of the run that writes them. A request
    // to cancel would stop the run that is restored, and a file written aside is not yet a file.
    const auto isLeftOut = [&](const std::string& path) {
        return store_.owns(path) || path == source.getParallelLogFileName() || path == source.get1d3dLogFileName() ||
               path == source.getFileName("cancel") || path == source.getLastSaveFileName() ||
               Path::getExtension(path) == ".checkpointinfo" || Path::getExtension(path) == ".partial";
    };
    if (!source.copyResults(target, true, isLeftOut)) {
        const std::string reason = FileSystem::writeFailureReason(errno);
        throw std::runtime_error("Failed to store checkpoint in " + store_.temporaryStore().getStoreDirectoryName() +
                                 (reason.empty() ? "" : ". " + reason));
    }
}

void CheckPointCntrl::writeCheckPointData(const ProjectStore& target) const
{
    const StoreSwitch switched(project_, target);
    project_.WriteProject(target.getProjectFileName());
    project_.GetMovingGeometryCntrl()->writeMovingGeometry(steadyStep);
    if (project_.isTransient())
        project_.GetTransientCntrl().WriteTimeStepsFile(target.getFileName("timesteps"));
    project_.WriteMonitorData(target.getMonitorDataFileName());
    project_.WriteObjectResults(target.getResultsFileName());
    project_.flowNetworks().writeTo(target);
    project_.GetSolverExchange().saveProgress();
    if (JouleHeating* jouleHeating = project_.GetJouleHeating())
        jouleHeating->writePotentials();
    if (project_.GetProfiler().saveProfilingInfo)
        project_.GetProfiler().writeReport(target.getFileName("profiling"));
    project_.WriteResults(true);
    if (project_.IsWritingProcess())
        project_.WriteConvergenceFooter(true);
}

void CheckPointCntrl::writeArchive(const std::string& path, const Info& entry) const
{
    const DeleteFileOnDestruction entryFile(store_.getTempCheckPointInfoFileName());
    ProjectData::CheckPointInfoFileReaderWriter::writeCheckPoint(entryFile.getPath(), entry);
    ZipArchive archive(path, ZipArchive::OpenMode::Create);
    if (!archive)
        throw std::runtime_error("Failed to open zip file");
    if (!settings_.compress)
        archive.setCompressionLevel(0);

    const auto add = [&](const std::string& source, const std::string& name) {
        if (!archive.addToZipAs(source, name))
            throw std::runtime_error("Failed to add '" + source + "' to checkpoint");
    };
    const std::string model = store_.getCheckPointModelVersionFileName();
    const std::string base = Path::stripExtension(Path::getLastToken(model));
    add(model, Path::getLastToken(model));
    if (const std::string settings = store_.getCheckPointModelSettingsFileName(); File::exists(settings))
        add(settings, Path::getLastToken(settings));
    if (File::exists(entryFile.getPath()))
        add(entryFile.getPath(), base + ".checkpoint.info");
    add(store_.temporaryStore().getStoreDirectoryName(), base);
    if (!archive.close())
        throw std::runtime_error("Failed to write checkpoint " + path + ": " + archive.error());
}

} // namespace Ventrix
