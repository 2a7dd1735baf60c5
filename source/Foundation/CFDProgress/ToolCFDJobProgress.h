#pragma once

#include "Foundation/CFDProgress/WriteFormat.h"
#include "Foundation/Progress/ToolProgressBase.h"

#include <atomic>
#include <mutex>

namespace CFDProgress {

/// What is done to an output's options as it is added.
enum class OutputFormatConfiguration : std::int32_t { AsCreated = 0, UnlabelledLog = 1, Log = 2 };

/// Hands every batch to each of its outputs in turn; one that fails does not stop the others.
class CFDProgressWriter {
public:
    /// Returns the output, which may be null and is then ignored.
    WriteFormatAbstract* addOutput(std::unique_ptr<WriteFormatAbstract> output,
                                   OutputFormatConfiguration configuration = OutputFormatConfiguration::AsCreated);
    void write(std::span<const Tools::Progress::ProgressInfo> records);

private:
    std::vector<std::unique_ptr<WriteFormatAbstract>> outputs_;
};

/// The receiver of a job: it writes what it is told to a stream and to progress files. When it ends without an exit
/// code it reports 1, so that a reader never takes a broken run for a good one.
class ToolCFDJobProgress : public Tools::ToolProgressBase {
public:
    /// `stream`, which may be null, gets standard lines, or the form that KV_ORVIXCFDPROGRESSFORMAT names.
    ToolCFDJobProgress(bool timeStamps, std::ostream* stream);
    ~ToolCFDJobProgress() override;

    /// Adds a binary progress file with record times.
    void setProgressFile(const std::string& path);
    CFDProgressWriter& writer() { return writer_; }
    /// The output to the constructor's stream, or null.
    WriteFormatAbstract* streamOutput() const { return streamOutput_; }
    ProgressDataFormat streamFormat() const { return streamFormat_; }
    /// The form that KV_ORVIXCFDPROGRESSFILEFORMAT asks for, for callers that add files of their own.
    ProgressDataFormat fileFormat() const { return fileFormat_; }

    /// Cancellation is final, and its first reason stays. Safe on any thread.
    void setCancelled(const std::string& reason = {}) const
    {
        {
            const std::scoped_lock lock(reasonMutex_);
            if (reason_.empty())
                reason_ = reason;
        }
        cancelled_ = true;
    }
    bool isCancelled() const override { return cancelled_; }
    /// Safe on any thread; final, like the cancel.
    void solverEnded() override { solverEnded_ = true; }
    bool hasSolverEnded() const { return solverEnded_; }
    /// A stop that came once the solver had ended: the run is not cancelled, but what is left of its analyses stops.
    /// Safe on any thread; final.
    void askStopAfterSolve() { stopAsked_ = true; }
    bool isStopAsked() const override { return cancelled_ || stopAsked_; }
    std::string cancelReason() const override
    {
        const std::scoped_lock lock(reasonMutex_);
        return reason_;
    }
    bool hadFatalError() const override { return fatalErrorReported_; }
    bool isExitCodeReported() const { return exitCodeReported_; }

    using ToolProgressBase::fatalError;
    using ToolProgressBase::reportExitCode;
    void fatalError(Text text) override;
    void reportExitCode(int code, bool cancelled) override;
    void reset() override;
    void closeProgress() override {}
    void setModelChanged() override {}

protected:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override;

private:
    CFDProgressWriter writer_;
    mutable std::atomic<bool> cancelled_ = false;
    std::atomic<bool> solverEnded_ = false;
    std::atomic<bool> stopAsked_ = false;
    mutable std::mutex reasonMutex_;
    mutable std::string reason_;
    std::atomic<bool> fatalErrorReported_ = false;
    std::atomic<bool> exitCodeReported_ = false;
    ProgressDataFormat fileFormat_;
    ProgressDataFormat streamFormat_ = ProgressDataFormat::None;
    WriteFormatAbstract* streamOutput_ = nullptr;
};

} // namespace CFDProgress
