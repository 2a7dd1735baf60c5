#include "SolveJob/StoredProgressReader.h"

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Project/ConvergenceHistory.h"
#include "Ventrix/Project/IterationRecord.h"
#include "Ventrix/Project/IterationStamp.h"
#include "Ventrix/Project/MonitorHistory.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <map>

namespace CFDSolveJob {
namespace {

using CFDProgress::AdditionalCFDProgress;

constexpr const char* analysisProgressSuffix = "aaprogress";

/// The analysis that has begun and not yet ended; without a name there is none.
struct AdditionalAnalysisProgress {
    std::string name, message;
    int totalSteps = 0, step = 0;

    void read(std::istream& in)
    {
        for (std::string line; CustomStreams::getlineWithoutCR(in, line);) {
            if (line.starts_with("BeginAnalysis:")) {
                *this = {};
                Utilities::scanLine(line, Utilities::anyWord, name, totalSteps);
                message = CustomStreams::readLine(in);
            } else if (line.starts_with("EndAnalysis:")) {
                *this = {};
            } else if (int done = 0; Utilities::scanLine(line, done) == 1) {
                step = done;
            }
        }
    }
};

} // namespace

void forEachStoredIteration(const Ventrix::Project& project, const StoredIterationVisitor& visit)
{
    FileSystem::Kvifstream history(project.GetStore().getFileName("convergence"));
    Ventrix::forEachResidualRecord(history, [&](const Ventrix::IterationStamp& stamp, const auto& residuals) {
        AdditionalCFDProgress record;
        record.header().transient = project.isTransient();
        record.data().iteration = stamp.iteration;
        if (project.isTransient())
            record.data().transientStep = {stamp.time, stamp.startsTimeStep};
        for (const auto& [name, ratio] : residuals)
            if (const auto* variable = project.findVariable(name); variable && variable->maximumInnerIterations > 0) {
                record.header().variableNames.push_back(name);
                record.data().residuals.push_back(ratio);
            }
        visit(stamp, record);
    });
}

void forEachStoredIterationWithMonitors(Ventrix::Project& project, const StoredIterationVisitor& visit)
{
    // By time step and iteration, as the solver wrote them: not every iteration need have a record.
    std::map<std::pair<int, int>, AdditionalCFDProgress> monitored;
    try {
        project.ReadModelRegions();
        project.ReadAttributes();
        project.ReadBoundaries();
        Ventrix::RegionCntrl& regions = project.GetRegionCntrl();
        regions.numberRegions();
        regions.rebuildRegionLists();
        FileSystem::Kvifstream history(project.GetStore().getMonitorFileName());
        Ventrix::forEachMonitorRecord(history, regions, project.attributes(),
                                      [&](const Ventrix::IterationStamp& stamp) {
                                          AdditionalCFDProgress values;
                                          Ventrix::addMonitorValues(values, regions, project.attributes());
                                          monitored[{stamp.step, stamp.iteration}] = std::move(values);
                                      });
    } catch (const std::exception&) {
        monitored.clear(); // the residuals are still worth their tables
    }

    const AdditionalCFDProgress* latest = nullptr;
    forEachStoredIteration(project, [&](const Ventrix::IterationStamp& stamp, AdditionalCFDProgress& record) {
        if (const auto found = monitored.find({stamp.step, stamp.iteration}); found != monitored.end())
            latest = &found->second;
        if (latest && !latest->header().monitorInfos.empty()) {
            record.header().monitorInfos = latest->header().monitorInfos;
            record.data().monitorValues = latest->data().monitorValues;
            record.data().validMonitorData = latest->data().validMonitorData;
        }
        visit(stamp, record);
    });
}

LiveAdditionalCFDProgressReader::LiveAdditionalCFDProgressReader(ProjectData::ProjectStore store,
                                                                 Tools::ToolProgress& progress)
    : progress_(progress), project_(std::make_unique<Ventrix::Project>(std::move(store)))
{
    project_->ReadProject();
    project_->ReadVariableAttributes();
    iterationsRead_ = countIterations();
    // What an analysis of an earlier run left would be shown as this run's until the solver writes its own.
    FileSystem::File::remove(project_->GetStore().getFileName(analysisProgressSuffix));
}

LiveAdditionalCFDProgressReader::~LiveAdditionalCFDProgressReader() = default;

bool LiveAdditionalCFDProgressReader::readNoExcept()
{
    try {
        readIterations();
        readAdditionalAnalysisProgress();
        return true;
    } catch (const std::exception&) {
        return false; // the solver is in the middle of a write
    }
}

int LiveAdditionalCFDProgressReader::countIterations() const
{
    int count = 0;
    forEachStoredIteration(*project_, [&](const auto&, const auto&) { ++count; });
    return count;
}

void LiveAdditionalCFDProgressReader::readIterations()
{
    const int count = countIterations();
    if (count < iterationsRead_) // the solver has started the file anew
        iterationsRead_ = 0;
    // While the solver runs, the last record may be the one it is writing: it waits for the next read, or for the
    // end, so that none is reported half-written, where only records with monitors were held back until complete.
    const int end = live ? count - 1 : count;
    int position = 0;
    forEachStoredIteration(*project_, [&](const auto&, const AdditionalCFDProgress& record) {
        if (position >= iterationsRead_ && position < end)
            reportIteration(record);
        ++position;
    });
    iterationsRead_ = std::max(iterationsRead_, end);
}

/// A transient run counts in per cent of its time.
void LiveAdditionalCFDProgressReader::reportIteration(const AdditionalCFDProgress& record)
{
    const Ventrix::IterationCntrl& iteration = project_->GetIterationCntrl();
    const double totalTime = project_->GetTransientCntrl().GetTotalTime();
    const int percent = totalTime > 0 ? static_cast<int>(std::clamp(record.time() / totalTime * 100, 0.0, 100.0)) : 0;
    const int total = record.isTransient() ? percent : iteration.lastIteration - iteration.baseIteration + 1;
    if (std::exchange(lastTotalSteps_, total) != total)
        progress_.totalProgressSteps(total);
    progress_.progressStep(record.isTransient() ? percent : record.data().iteration, &record);
    progressDataGenerated_ = true;
}

void LiveAdditionalCFDProgressReader::readAdditionalAnalysisProgress()
{
    FileSystem::Kvifstream file(project_->GetStore().getFileName(analysisProgressSuffix));
    if (!file)
        return;
    AdditionalAnalysisProgress analysis;
    analysis.read(file);
    if (analysis.name.empty()) {
        if (!analysisName_.empty() && analysisStep_ != analysisTotalSteps_)
            progress_.progressStep(analysisStep_ = analysisTotalSteps_);
        return;
    }
    if (analysis.name != analysisName_) {
        analysisName_ = analysis.name;
        progress_.message(analysis.message);
        progress_.totalProgressSteps(analysisTotalSteps_ = analysis.totalSteps);
    }
    progress_.progressStep(analysisStep_ = analysis.step);
}

} // namespace CFDSolveJob
