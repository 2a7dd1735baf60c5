#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

namespace Progress {
class AdditionalProgressAbstract;
enum class DebugLevel : std::uint8_t;
} // namespace Progress

/// What every long operation reports to. It is passed as a pointer; null means that nobody listens.
class ToolProgress {
public:
    using Additional = Progress::AdditionalProgressAbstract;

    virtual ~ToolProgress() = default;
    /// Whether this is a `ToolProgressEx`.
    virtual bool isExtended() const { return false; }

    // Texts
    virtual void report(const std::string& text) { message(text); }
    virtual void message(const std::string& text) = 0;
    virtual void informational(const std::string& /*text*/) {}
    virtual void warning(const std::string& /*text*/) {}
    virtual void fatalError(const std::string& text) = 0;
    virtual void debug(const std::string& /*text*/, Progress::DebugLevel /*level*/) {}
    virtual void custom(const std::string& /*text*/) {}

    // Steps. The receiver copies the additional data.
    virtual void totalProgressSteps(int count) = 0;
    virtual void addToTotalProgressSteps(int count) = 0;
    virtual void progressStep(int step, const Additional* additional = nullptr) = 0;
    virtual void incrementProgressSteps(int count, const Additional* additional = nullptr) = 0;
    virtual void disableTimeEstimates() {}
    virtual void enableTimeEstimates() {}
    virtual void memoryUsage(double /*gib*/) {}

    // The end of the operation
    virtual void finished(bool flag) = 0;
    virtual void reportExitCode(int /*code*/, bool /*cancelled*/) {}

    // The receiver's state
    virtual bool isCancelled() const = 0;
    /// The solver has ended of itself and saves what it solved: a stop from here on would change nothing of the
    /// results, only cut off their save. A receiver that takes stops may leave them unheeded from then on.
    virtual void solverEnded() {}
    /// Whether a stop was asked, heeded as a cancel or, once the solver has ended, not: an analysis of the solved
    /// fields, which a stop may cut short without cutting off their save, stops at either.
    virtual bool isStopAsked() const { return isCancelled(); }
    /// What asked for the cancel, when the receiver knows; empty otherwise.
    virtual std::string cancelReason() const { return {}; }
    virtual bool hadFatalError() const = 0;
    virtual std::string getFatalErrorMessage() const { return {}; }
    virtual void setModelChanged() = 0;
    virtual void closeProgress() = 0;
    virtual void reset() = 0;
    virtual void setCanCancel(bool /*canCancel*/) {}
    virtual bool isVisible() { return false; }
    virtual void setDelayedStart(bool /*delayed*/) {}
    virtual void aborted(bool flag) { aborted_ = flag; }
    virtual bool aborted() const { return aborted_; }

    // Nested sections map a sub-task's steps into the range that its caller gave it. They are not locked: they
    // belong to the thread that drives the operation.

    /// Opens a section over positions `start` to `end` of the enclosing scale, and returns its index.
    int pushSection(int start, int end);
    /// Closes the innermost section when `index` is its index or -1; any other index closes them all.
    void popSection(int index);
    int getSectionIndex() const { return static_cast<int>(sections_.size()) - 1; }
    /// Divides the innermost section, or with none the whole operation, into `count` steps.
    void setSectionSteps(int count);
    /// Reports a step of the innermost section as a position on the outermost scale.
    void reportScaledProgressStep(int step, const Additional* additional = nullptr);

protected:
    void clearSections() { sections_.clear(); }

private:
    struct ProgressSection {
        int start;
        int end;
        int count;
    };

    std::vector<ProgressSection> sections_;
    bool aborted_ = false;
};

/// Keeps a section of a receiver, which may be null, open for a scope.
class ProgressSectionGuard {
public:
    ProgressSectionGuard(ToolProgress* progress, int start, int end)
        : progress_(progress), index_(progress ? progress->pushSection(start, end) : -1)
    {
    }
    ~ProgressSectionGuard()
    {
        if (progress_)
            progress_->popSection(index_);
    }
    ProgressSectionGuard(const ProgressSectionGuard&) = delete;
    ProgressSectionGuard& operator=(const ProgressSectionGuard&) = delete;

private:
    ToolProgress* progress_;
    int index_;
};

} // namespace Tools
