// The stages that only a solve under MPI has.

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Text/Strings.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/Launch/HostSurvey.h"
#include "SolveJob/Launch/ParallelSolve.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/TempFileReaderWriter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace CFDSolveJob {
namespace {

using ProjectData::ProjectStore;
using Ventrix::Project;

ParallelSolve::SolverLaunch launchOf(const SolveSettings& settings)
{
    return {effectiveCoreCount(settings.numberOfCores), settings.machineFile, settings.solver};
}

/// A rank that was killed could not say so itself, and what it leaves must not pass for a result.
void recordFailure(const ProjectStore& store, int coreCount, const std::string& failure)
{
    const auto storeOf = [&](int rank) { return coreCount > 1 ? store.domainStore(rank) : store; };
    for (int rank = 0; rank < coreCount; ++rank)
        if (Project::HasRunTimeError(storeOf(rank)))
            return;
    Project first(storeOf(0));
    first.AddProjectError({.kind = Ventrix::ProjectError::runTimeFailure, .message = failure});
    first.WriteProjectErrors();
}

/// The processes of this computer that solve from `parallelFile`. The ranks of a runner that was killed outlive it,
/// until Open MPI ends them some seconds later, and solve on into their stores meanwhile.
std::vector<std::string> ranksSolving(const std::string& parallelFile)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (!std::ranges::all_of(pid, [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::ifstream commandLine(entry.path() / "cmdline");
        std::string program, argument;
        if (!std::getline(commandLine, program, '\0') || !std::getline(commandLine, argument, '\0') ||
            fs::path(program).filename() != "Ventrix")
            continue;
        // A path beyond ASCII reaches the ranks encoded, as the launcher passes it on.
        const std::string input = Ventrix::decodeCommandLineArgument(argument);
        const fs::path given = fs::path(input).is_relative() ? entry.path() / "cwd" / input : fs::path(input);
        if (fs::equivalent(given, parallelFile, error))
            found.push_back(pid);
    }
    return found;
}

void openForViewing(Project& project)
{
    project.SetViewOnly(true);
    project.Read();
    project.Init();
}

} // namespace

/// Ranks on other computers are looked for before the solve, so that what keeps them from it is told at once.
void CFDTask::verifyParallelLaunch()
{
    const ParallelSolve::SolverLaunch launch = launchOf(settings_);
    ParallelSolve::checkSolverDefinition(launch, store_);
    if (launch.machineFile.empty() || Utilities::ProcessHelpers::launchesThroughSiteScript())
        return;
    const std::string folder = std::filesystem::absolute(store_.getStoreDirectoryName()).lexically_normal().string();
    const std::vector<RankHost> hosts =
        surveyHosts(launch, folder, hostCheckTimeLimit(), [this] { return isCancelled(); });
    if (hosts.empty()) // stopped: the caller stops too
        return;
    hosts_ = describe(hosts);
    for (const std::string& line : FileSystem::split(Utilities::trimRight(hosts_), '\n'))
        sendMessage("Ranks on " + line);
    requireDistinctNames(hosts);
    requireSharedFolder(hosts, folder);
}

void CFDTask::requireDomainCount(int domains) const
{
    if (domains != coreCount())
        throw std::runtime_error(fmt::format(
            "Distributed Data Has {} cores, while the number of cores for solving is {}.", domains, coreCount()));
}

/// What they still write would be read half-written, or land in the stores of a new cut and in the checkpoints.
void CFDTask::awaitEarlierRanks() const
{
    using namespace std::chrono_literals;
    const std::string parallelFile = store_.getParallelSolverFileName();
    if (!FileSystem::File::exists(parallelFile))
        return;
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (std::vector<std::string> ranks; !(ranks = ranksSolving(parallelFile)).empty();) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error(fmt::format("Solver processes of an earlier run of this model still run "
                                                 "(process {}): end them, and run again.",
                                                 fmt::join(ranks, ", ")));
        std::this_thread::sleep_for(100ms);
    }
}

/// What the ranks of a killed solve have saved is in their stores only, and a new cut would replace those.
void CFDTask::recoverDistributedData()
{
    const auto own = FileSystem::File::getData(store_.getFileName("convergence"));
    const auto ranks = FileSystem::File::getData(store_.domainStore(0).getFileName("convergence"));
    if (!ranks || (own && (ranks->size <= own->size || ranks->modified < own->modified)))
        return;
    restartProgress("Reassembling distributed data from parallel solver...");
    Project project(store_);
    openForViewing(project);
    project.AssembleDistributedData();
    deleteDistributedData(project);
}

void CFDTask::createDistributedData(Project& project)
{
    const StageTimer timer = timeStage("DistributedDataCreation");
    restartProgress("Creating distributed data for parallel solver...");
    project.CreateDistributedData(coreCount());
    project.SetCreatingDistributedData(false);
    // The decompositions cut as many domains as they are asked for; should one cut others, the solve runs on those.
    if (const int domains = project.GetNumberOfDomains(); domains != coreCount()) {
        progress_.informational(fmt::format("Changing parallel cores from {} to {}", domains, coreCount()));
        settings_.numberOfCores = {{.count = std::max(domains, 1), .mode = CoreCountMode::Fixed}};
    }
    FileSystem::Directory::setReadWritePermissions(store_.getStoreDirectoryName(), true);
}

void CFDTask::deleteDistributedData(Project& project)
{
    project.DeleteDistributedData();
    project.DeleteTemporaryFiles();
}

void CFDTask::continueDistributedData(Project& firstDomain)
{
    if (!Project::HasDistributedData(store_))
        throw std::runtime_error("No distributed data");
    requireDomainCount(firstDomain.GetNumberOfDomains());
    for (int rank = 0; rank < coreCount(); ++rank)
        firstDomain.WriteProject(store_.domainStore(rank).getProjectFileName());
}

CFDTask::SolverOutcome CFDTask::runParallelSolve()
{
    malloc_trim(0); // the ranks need the memory that this process's copy of the model has had
    ParallelSolve solve(store_, settings_.checkPointDirectory, settings_.checkPointStoreName, launchOf(settings_),
                        progress_);
    if (!hosts_.empty())
        solve.logHosts(hosts_);
    if (solve.run())
        return {};
    recordFailure(store_, coreCount(), solve.failure());
    return {.succeeded = false, .producedData = solve.isProgressDataGenerated()};
}

void CFDTask::assembleDistributedData(bool removeOnly)
{
    if (coreCount() <= 1 || !Project::HasDistributedData(store_))
        return;
    const StageTimer timer = timeStage("DistributedDataAssembly");
    auto project = std::make_unique<Project>(store_);
    project->ReadProject();
    if (removeOnly) {
        project->MergeDistributedLogs(coreCount());
        project->MergeDistributedProjectErrors(coreCount());
        return deleteDistributedData(*project);
    }

    if (settings_.solveTask != SolveTask::PostProcess)
        requireDomainCount(project->GetNumberOfDomains());
    else if (project->GetNumberOfDomains() != coreCount())
        sendWarning("Distributed Data Does Not Match Number Of Cores for Solving");
    restartProgress("Reassembling distributed data from parallel solver...");
    openForViewing(*project);
    project->AssembleDistributedData();
    deleteDistributedData(*project);

    // No rank has the whole model, so the exports are made here.
    if (project->features().converters.converters().empty() || Project::HasRunTimeError(store_))
        return;
    project = std::make_unique<Project>(store_);
    project->attachProgressInterface(&progress_);
    project->SetReadForPostProcessing(true);
    openForViewing(*project);
    project->ExportResults();
}

} // namespace CFDSolveJob
