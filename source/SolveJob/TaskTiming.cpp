#include "SolveJob/TaskTiming.h"

#include "Foundation/CFDProgress/ProgressText.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Store/Timings.h"

#include <QDateTime>

namespace CFDSolveJob {

using Tools::Progress::TimePoint;
using Ventrix::Timings;

namespace {

constexpr const char* isoSuffix = "ISO8601";

void addTime(Timings& timings, const std::string& name, TimePoint time)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.time_since_epoch().count());
    timings.AddMessage(name, local.toString("dddd dd MMMM yyyy [hh:mm:ss]").toStdString());
    timings.AddMessage(name + isoSuffix, '[' + CFDProgress::timeStampText(time) + ']');
}

} // namespace

std::string timingsFileName(const ProjectData::ProjectStore& store)
{
    return store.getFileName("timings");
}

std::string testTimingsFileName(const ProjectData::ProjectStore& store)
{
    return store.getFileName("testtimings");
}

Timings readTimings(const std::string& path)
{
    Timings timings;
    FileSystem::Kvifstream file(path);
    timings.Read(file);
    return timings;
}

std::optional<std::string> writeTimings(const std::string& path, const Timings& timings)
{
    FileSystem::Directory::create(FileSystem::Path::stripLastToken(path));
    FileSystem::OutputFile file(path);
    timings.Write(file);
    if (file.tryCommit())
        return std::nullopt;
    return file.failureReason();
}

CFDTaskTimingDurationRecorder::CFDTaskTimingDurationRecorder(std::string stage, std::vector<std::string> files,
                                                             TimingsWarning warn)
    : stage_(std::move(stage)), files_(std::move(files)), warn_(std::move(warn))
{
}

void CFDTaskTimingDurationRecorder::update(const std::function<void(Timings&)>& change) const noexcept
{
    for (const std::string& path : files_) {
        try {
            // A folder that has left its path takes nothing more, and the run has said that it stops: its timings are
            // not lost to a failure of their own, which would say that the run goes on.
            if (FileSystem::FolderGuard::isGonePath(path))
                continue;
            Timings timings = readTimings(path);
            change(timings);
            if (const std::optional<std::string> reason = writeTimings(path, timings); reason && warn_)
                warn_(path, *reason);
        } catch (const std::exception&) {
            // It runs in destructors, also while the stage's own failure is on its way.
        }
    }
}

void CFDTaskTimingDurationRecorder::record() noexcept
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    update([&](Timings& timings) {
        timings.AddTiming(stage_, seconds);
        timings.IncreaseTiming("Cumulative" + stage_, seconds);
    });
    files_.clear();
}

CFDTaskTimingStartEndTimeRecorder::CFDTaskTimingStartEndTimeRecorder(std::string stage, std::vector<std::string> files,
                                                                     TimePoint start, TimingsWarning warn)
    : CFDTaskTimingDurationRecorder(std::move(stage), std::move(files), std::move(warn))
{
    update([&](Timings& timings) {
        addTime(timings, stage_ + "StartTime", start);
        timings.removeMessage(stage_ + "EndTime");
        timings.removeMessage(stage_ + "EndTime" + isoSuffix);
    });
}

CFDTaskTimingStartEndTimeRecorder::~CFDTaskTimingStartEndTimeRecorder()
{
    const TimePoint end = Tools::Progress::currentTime();
    update([&](Timings& timings) { addTime(timings, stage_ + "EndTime", end); });
}

} // namespace CFDSolveJob
