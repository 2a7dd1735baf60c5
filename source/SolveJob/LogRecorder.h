#pragma once

#include "Foundation/Progress/ToolProgressBase.h"

namespace CFDProgress {

/// Passes all reports on to another receiver, and keeps the texts that a user is shown.
class CFDProgressLogRecorder final : public Tools::ToolProgressBase {
public:
    /// The receiver stays the caller's, and may be null.
    void attachProgress(Tools::ToolProgress* progress) { attached_ = progress; }
    void startRecording() { log_.clear(); }
    /// A line for each text since then; the lines after the first of an error or a warning are indented by two
    /// blanks.
    const std::string& getLog() const { return log_; }

    bool isCancelled() const override { return attached_ && attached_->isCancelled(); }
    std::string cancelReason() const override { return attached_ ? attached_->cancelReason() : std::string(); }
    bool isStopAsked() const override { return attached_ && attached_->isStopAsked(); }
    void solverEnded() override
    {
        if (attached_)
            attached_->solverEnded();
    }
    /// Into the log alone: the receiver was told already.
    void note(const std::string& text) { log_ += text + '\n'; }
    bool hadFatalError() const override { return hadFatalError_; }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override;

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override;

    Tools::ToolProgress* attached_ = nullptr;
    std::string log_;
    bool hadFatalError_ = false;
};

/// Hands a record to any receiver, which may be null, as the report that made it.
void deliver(const Tools::Progress::ProgressInfo& record, Tools::ToolProgress* progress);

/// Brackets a phase of a solve in the progress stream.
class ProgressLogSection {
public:
    static constexpr std::string_view startMarker = "CFFDPROGRESSSECTIONSTART ";
    static constexpr std::string_view endMarker = "CFFDPROGRESSSECTIONEND ";

    ProgressLogSection(Tools::ToolProgress& progress, std::string name) : progress_(progress), name_(std::move(name))
    {
        progress_.custom(std::string(startMarker) + name_);
    }
    ~ProgressLogSection() { progress_.custom(std::string(endMarker) + name_); }
    ProgressLogSection(const ProgressLogSection&) = delete;
    ProgressLogSection& operator=(const ProgressLogSection&) = delete;

private:
    Tools::ToolProgress& progress_;
    std::string name_;
};

} // namespace CFDProgress
