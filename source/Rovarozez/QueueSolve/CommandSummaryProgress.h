#pragma once

#include "Foundation/Progress/ToolProgressBase.h"
#include "Rovarozez/CommandResult.h"

namespace CommandProcessor {

/// What a queue job reports, condensed for the summary of the command that runs it: errors and warnings become the
/// command's errors, messages and informational texts its messages, and the rest is dropped. It passes the run's
/// cancel request on to the job.
class CommandSummaryProgress final : public Tools::ToolProgressBase {
public:
    /// While a command runs; none before and after, when everything is dropped.
    void link(CommandResult* result) { result_ = result; }
    void unlink() { result_ = nullptr; }

    bool isCancelled() const override;
    bool hadFatalError() const override { return false; }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override {}

protected:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override;

private:
    CommandResult* result_ = nullptr;
};

} // namespace CommandProcessor
