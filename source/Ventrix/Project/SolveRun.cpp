#include "Ventrix/Project/SolveRun.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/Machine/MemoryShortage.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/Project.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <string>

namespace Ventrix {
namespace {

using ProjectData::ProjectStore;

void requireWritable(const ProjectStore& store)
{
    if (!FileSystem::File::canWrite(store.getProjectFileName()))
        throw std::runtime_error("Solution files cannot be written to! - " + store.getProjectFileName());
    if (!FileSystem::Directory::canWrite(store.getStoreDirectoryName()))
        throw std::runtime_error("Solution directory cannot be written to! - " + store.getStoreDirectoryName());
}

/// The solver's own words, then what ran out: how much was asked, and what the limit or the computer allows.
std::string insufficientMemoryText()
{
    std::string text =
        "Insufficient memory to solve CFD project data. Consider reducing the complexity of the model or "
        "increasing the available memory. Contact support for further advice. ";
    try {
        text += FileSystem::memoryShortageText();
    } catch (const std::bad_alloc&) {
        // What is left does not hold the figures; the words alone must do.
    }
    return text;
}

/// Lets the tests of the runners make one rank fail, or with -1 all of them. Other negative values fail none.
void failIfRequested()
{
    // Set with no value, or with one that is no number, it asks for rank 0.
    if (!FileSystem::hasEnvironmentVariable("KV_ORVIX_FAILSOLVER"))
        return;
    int rank = 0;
    Utilities::scanLine(FileSystem::getEnvironmentVariable("KV_ORVIX_FAILSOLVER", ""), rank);
    rank = std::clamp(rank, -Mpi::size(), Mpi::size() - 1);
    if (rank == -1 || rank == Mpi::rank())
        throw std::runtime_error("Failed Request : Solver - " + std::to_string(rank));
}

void run(Project& project)
{
    // It would pass this run off as failed.
    FileSystem::File::remove(project.GetStore().getErrorFileName());
    // The ranks' launcher has done so for their stores.
    if (!Mpi::isParallel())
        FileSystem::SavedTogether::finish(project.GetStore().getLastSaveFileName());

    failIfRequested();
    project.Read();
    project.Init();
    if (project.initState() == Project::InitState::Initialised)
        project.Solve();
    project.UpdateRunStatistics();
    if (project.IsWritingProcess())
        project.WriteConvergenceFooter(false);
    project.WriteProjectErrors();
}

/// `details`: the error-field file that a failed write has left from an earlier run, for the merge to pass over.
void reportSolveFailure(const std::string& message, Project& project, const std::string& details = {})
{
    if (project.progress())
        project.progress()->fatalError(message);
    std::cerr << message << std::endl;
    try {
        project.AddProjectError({.kind = ProjectError::runTimeFailure, .message = message, .details = details});
        project.WriteProjectErrors();
    } catch (const std::exception&) {
        // The failure has been told twice already.
    }
}

} // namespace

bool solve(const ProjectStore& store, const std::string& checkPointDirectoryName,
           const std::string& checkPointStoreName, Tools::ToolProgress* progress, bool allFilesForEachProcess)
{
    Project project(store);
    project.attachProgressInterface(progress);
    RunState& state = project.runState();
    state.allFilesForEachProcess = allFilesForEachProcess;
    state.checkPointDirectory =
        checkPointDirectoryName.empty() ? parentTopLevelDirectoryName(store) : checkPointDirectoryName;
    state.checkPointStoreName = checkPointStoreName;
    requireWritable(store);
    project.SetMode(RunMode::SolverRun);

    try {
        run(project);
        return true;
    } catch (const StoreLeftItsPath&) {
        // Its end, its errors included, would be written where nothing may be any more.
    } catch (const std::bad_alloc&) {
        reportSolveFailure(insufficientMemoryText(), project);
    } catch (const StaleErrorFields& error) {
        reportSolveFailure(error.what(), project, error.path());
    } catch (const std::exception& error) {
        reportSolveFailure(error.what(), project);
    } catch (...) {
        reportSolveFailure("Unknown Exception", project);
    }
    return false;
}

} // namespace Ventrix
