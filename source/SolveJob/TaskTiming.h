#pragma once

#include "Foundation/Progress/Progress.h"
#include "Ventrix/Store/ProjectStore.h"

#include <functional>
#include <optional>
#include <vector>

namespace Ventrix {
class Timings;
}

// Timings are not worth a failed solve: a file that cannot be read counts as empty, and one that cannot be written is
// left as it is, which the recorders report through their warning.

namespace CFDSolveJob {

std::string timingsFileName(const ProjectData::ProjectStore& store);
/// Where a run in testing mode times its stages.
std::string testTimingsFileName(const ProjectData::ProjectStore& store);

Ventrix::Timings readTimings(const std::string& path);
/// Makes the file's folder if need be. Nothing when written; otherwise why not, as a sentence, which may be empty.
std::optional<std::string> writeTimings(const std::string& path, const Ventrix::Timings& timings);

/// Told of a timings file that a recorder could not write: its path and the system's reason, which may be empty.
using TimingsWarning = std::function<void(const std::string& path, const std::string& reason)>;

/// Times a stage, from its own construction to `record` or its destruction, into any number of timings files: under
/// the stage's name, and added to "Cumulative" and that name. Every stage adds to its cumulative time, as every run
/// has timed its stages, so no recorder is told whether to.
class CFDTaskTimingDurationRecorder {
public:
    CFDTaskTimingDurationRecorder(std::string stage, std::vector<std::string> files, TimingsWarning warn = {});
    ~CFDTaskTimingDurationRecorder() { record(); }
    CFDTaskTimingDurationRecorder(const CFDTaskTimingDurationRecorder&) = delete;
    CFDTaskTimingDurationRecorder& operator=(const CFDTaskTimingDurationRecorder&) = delete;

    /// Only the first call writes.
    void record() noexcept;

protected:
    void update(const std::function<void(Ventrix::Timings&)>& change) const noexcept;

    const std::string stage_;

private:
    std::vector<std::string> files_;
    TimingsWarning warn_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

/// Also notes when the stage started and, at its destruction, when it ended. Meanwhile the files show no end.
class CFDTaskTimingStartEndTimeRecorder : private CFDTaskTimingDurationRecorder {
public:
    CFDTaskTimingStartEndTimeRecorder(std::string stage, std::vector<std::string> files,
                                      Tools::Progress::TimePoint start, TimingsWarning warn = {});
    ~CFDTaskTimingStartEndTimeRecorder();
};

} // namespace CFDSolveJob
