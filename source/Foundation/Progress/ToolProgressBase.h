#pragma once

#include "Foundation/Progress/Progress.h"
#include "Foundation/Progress/ToolProgress.h"

#include <mutex>

namespace Tools {

/// A receiver that also takes ready records, and texts with a record text and a time of their own.
class ToolProgressEx : public ToolProgress {
public:
    using Text = const std::string&;
    using TimePoint = Progress::TimePoint;

    bool isExtended() const override { return true; }

    virtual void handleProgress(const std::vector<Progress::ProgressInfo>& records) = 0;
    void handleProgress(const Progress::ProgressInfo& record) { handleProgress(std::vector{record}); }

    /// Delivers a copy of any message as a batch of one record.
    void addProgress(const Progress::ProgressAbstract& message, Text recordText = {},
                     TimePoint time = Progress::currentTime());

    using ToolProgress::custom;
    using ToolProgress::debug;
    using ToolProgress::fatalError;
    using ToolProgress::informational;
    using ToolProgress::message;
    using ToolProgress::reportExitCode;
    using ToolProgress::warning;
    // Not virtual: a receiver sees every report, short or long, in `do_handleProgress`, and none needs to catch one
    // form before it becomes a record.
    void message(Text text, Text recordText, TimePoint time = Progress::currentTime());
    void informational(Text text, Text recordText, TimePoint time = Progress::currentTime());
    void warning(Text text, Text recordText, TimePoint time = Progress::currentTime());
    void fatalError(Text text, Text recordText, TimePoint time = Progress::currentTime());
    void custom(Text text, Text recordText, TimePoint time = Progress::currentTime());
    /// A level outside 1 to 5 delivers a record without a message.
    void debug(Text text, Progress::DebugLevel level, Text recordText, TimePoint time = Progress::currentTime());
    void reportExitCode(int code, bool cancelled, Text recordText, TimePoint time = Progress::currentTime());
};

/// Turns every report, from any thread, into a record for `do_handleProgress`.
class ToolProgressBase : public ToolProgressEx {
public:
    using ToolProgressEx::custom;
    using ToolProgressEx::debug;
    using ToolProgressEx::fatalError;
    using ToolProgressEx::handleProgress;
    using ToolProgressEx::informational;
    using ToolProgressEx::message;
    using ToolProgressEx::reportExitCode;
    using ToolProgressEx::warning;

    void message(Text text) override;
    void informational(Text text) override;
    void warning(Text text) override;
    void fatalError(Text text) override;
    void debug(Text text, Progress::DebugLevel level) override;
    void custom(Text text) override;
    void totalProgressSteps(int count) override;
    void addToTotalProgressSteps(int count) override;
    void progressStep(int step, const Additional* additional = nullptr) override;
    void incrementProgressSteps(int count, const Additional* additional = nullptr) override;
    void disableTimeEstimates() override;
    void enableTimeEstimates() override;
    void memoryUsage(double gib) override;
    void finished(bool flag) override;
    void reportExitCode(int code, bool cancelled) override;

    void handleProgress(const std::vector<Progress::ProgressInfo>& records) final;

protected:
    /// Runs on the reporting thread, never twice at once; it may itself report.
    virtual void do_handleProgress(const std::vector<Progress::ProgressInfo>& records) = 0;
    /// Runs `change` while no thread reports: for outputs that a run adds after others have started to report.
    template <class Change>
    void whileNoneReports(Change change)
    {
        const std::lock_guard lock(mutex_);
        change();
    }

private:
    std::recursive_mutex mutex_;
};

} // namespace Tools
