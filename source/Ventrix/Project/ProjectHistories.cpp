// The files of the histories. Each call opens, writes and closes its file, because other programs read them while the
// solver runs. A history that cannot be opened is skipped: it is not worth a failed solve. A full disk is, since
// whether a run has converged is read back from its last record.

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"
#include "Foundation/FileSystem/WriteFailure.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/ProjectFileHeader.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/ConvergenceHistory.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/IterationRecord.h"
#include "Ventrix/Project/IterationStamp.h"
#include "Ventrix/Project/MinMaxHistory.h"
#include "Ventrix/Project/MonitorHistory.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Settings/BuildInfo.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cerrno>
#include <filesystem>
#include <functional>

namespace Ventrix {
namespace {

using FileSystem::Kvifstream;
using FileSystem::Kvofstream;

std::string convergencePath(const ProjectData::ProjectStore& store)
{
    return store.getFileName("convergence");
}

std::string minMaxPath(const ProjectData::ProjectStore& store)
{
    return store.getFileName("minmax");
}

bool emulatesInDouble(const FeatureSettings& features)
{
    return features.emulator.on && features.emulator.doublePrecision;
}

/// False when the file cannot be opened. Throws when it cannot be written, and leaves no part of the record in it.
bool writeHistory(const std::string& path, std::ios::openmode mode, const std::function<void(std::ostream&)>& write)
{
    Kvofstream out(path, mode | std::ios::ate);
    if (!out)
        return false;
    const std::streamoff earlierSize = out.tellp();
    errno = 0;
    write(out);
    if (out.close())
        return true;
    const int reason = errno; // of the write that failed: the stream keeps only that one did
    std::error_code ignored;
    std::filesystem::resize_file(FileSystem::toNativePath(path), earlierSize, ignored);
    throw std::runtime_error("Failed to write file " + path + "!" +
                             (reason != 0 ? ' ' + FileSystem::writeFailureReason(reason) : std::string()) + '\n');
}

} // namespace

void Project::UpdateRunStatistics()
{
    resources_ = RunResources::measure();
    meshStatistics_ = MeshStatistics::of(*this);
}

// ---- Convergence

bool Project::ConvergenceFileExists() const
{
    return FileSystem::File::exists(convergencePath(store_));
}

void Project::WriteConvergenceHeader()
{
    writeHistory(convergencePath(store_), std::ios::out, [&](std::ostream& out) {
        CustomStreams::ProjectFileHeader{"Convergence", 1}.write(out);
        out << '\n' << currentDateTimeText() << "\n\n";
        out << buildInfoText(settings_);
        meshStatistics_.write(out);
        writeSolverSummary(out, *this, resources_, emulatesInDouble(*features_));
        writeComputerDetails(out);
        out << "\nStarting Solution Run...\n\n";
    });
}

void Project::WriteConvergenceFooter(bool checkpoint)
{
    writeHistory(convergencePath(store_), std::ios::app, [&](std::ostream& out) {
        out << '\n' << currentDateTimeText() << '\n';
        out << (checkpoint ? "Checkpoint has been stored!" : "Run has been finished!") << "\n\n";
        out << buildInfoText(settings_);
        meshStatistics_.write(out);
        writeCPUStatistics(out, profiler_);
        // The bytes that the kernels moved and the time that the processes waited, which the parallel benchmark reads.
        writeMemoryTraffic(out, *this, resources_);
        writeSolverSummary(out, *this, resources_, emulatesInDouble(*features_));
        writeComputerDetails(out);
    });
}

void Project::WriteConvergenceRecord(std::optional<bool> converged) const
{
    // A continued run takes its iteration count from this file, so a file server's hiccup is worth a short wait: six
    // attempts 300 ms apart, 1.5 s of waiting in all. A missing folder or a refused access ends them at once, since
    // waiting does not mend it.
    FileSystem::retry(6, std::chrono::milliseconds(300), [&] {
        return writeHistory(convergencePath(store_), std::ios::app, [&](std::ostream& out) {
            writeConvergenceRecord(out, IterationStamp::of(*this), profiler_.phaseSeconds(ProfilerPhase::Solving),
                                   variables_->variables, converged);
        });
    });
}

void Project::UpdateConvergenceData()
{
    if (!progress_)
        return;
    constexpr double bytesPerGiB = 1024.0 * 1024.0 * 1024.0;
    const CFDProgress::AdditionalCFDProgress record = makeIterationRecord(*this);
    progress_->reportScaledProgressStep(progressStepOf(*this), &record);
    progress_->memoryUsage(static_cast<double>(resources_.memoryUsage) / bytesPerGiB);
}

bool Project::IsSolutionConverged()
{
    if (!IsViewOnly())
        return meetsTerminationCriterion();
    Kvifstream in(convergencePath(store_));
    return readLastResiduals(in, *variables_);
}

bool Project::HistoryEndsUnconverged() const
{
    bool unconverged = false;
    if (Mpi::isRoot()) {
        Kvifstream in(convergencePath(store_));
        try {
            unconverged = in && readLastVerdict(in) == false;
        } catch (const std::runtime_error&) {
            // a damaged history tells nothing of how the run ended; the post-processing says what is wrong with it
        }
    }
    Mpi::broadcast(unconverged);
    return unconverged;
}

std::vector<std::string> Project::GetSolvedVariableNames() const
{
    std::vector<std::string> names;
    for (const Variable* variable : variables_->variables)
        names.push_back(variable->name);
    return names;
}

std::vector<std::string> Project::ReadConvergenceVariableNames() const
{
    Kvifstream in(convergencePath(store_));
    return readResidualNames(in);
}

// ---- Monitors

bool Project::MonitorFileExists() const
{
    return FileSystem::File::exists(store_.getMonitorFileName());
}

void Project::WriteMonitorHeader() const
{
    writeHistory(store_.getMonitorFileName(), std::ios::out, [&](std::ostream& out) { writeMonitorHeader(out); });
}

void Project::WriteMonitorRecord() const
{
    writeHistory(store_.getMonitorFileName(), std::ios::app, [&](std::ostream& out) {
        writeMonitorRecord(out, IterationStamp::of(*this), *regions_, attributes_);
    });
}

std::vector<MonitorItem> Project::GetMonitorItems() const
{
    return monitorItemsOf(*regions_, attributes_);
}

std::vector<MonitorItem> Project::ReadMonitorItems() const
{
    Kvifstream in(store_.getMonitorFileName());
    return readMonitorItems(in);
}

void Project::WriteMonitorData(const std::string& path) const
{
    // These are results, not a history: a run that cannot keep them has failed.
    FileSystem::OutputFile file(path);
    writeMonitorData(file, *regions_);
    file.commit();
}

void Project::ReadMonitorData(const std::string& path)
{
    Kvifstream in(path);
    readMonitorData(in, *regions_);
}

// ---- Extremes

bool Project::VariableMinMaxHistoryFileExists() const
{
    return FileSystem::File::exists(minMaxPath(store_));
}

void Project::WriteVariableMinMaxHistoryFileHeader() const
{
    if (!settings_.writeVariableMinMaxValues)
        return;
    writeHistory(minMaxPath(store_), std::ios::out, [&](std::ostream& out) { writeMinMaxHeader(out); });
}

void Project::WriteVariableMinMaxRecord() const
{
    if (!settings_.writeVariableMinMaxValues)
        return;
    writeHistory(minMaxPath(store_), std::ios::app,
                 [&](std::ostream& out) { writeMinMaxRecord(out, IterationStamp::of(*this), *variables_, *grid_); });
}

} // namespace Ventrix
