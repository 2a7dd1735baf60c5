#pragma once

#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/Progress/Progress.h"

#include <functional>
#include <span>

namespace CFDSolveJob {

/// Shows a job's messages, and how far its solve has come, in the job view of the scheduler that runs it. It has no
/// mode that takes the user's messages alone and stops at the first other record: the job progress keeps it as an
/// output of its own, and never asks for that mode.
class WriteFormatHPCProgress {
public:
    /// The program, and then its arguments.
    using Command = std::vector<std::string>;
    using Launcher = std::function<void(const Command&)>;

    static bool serves(SchedulerType type) { return type == SchedulerType::HpcPack || type == SchedulerType::Lsf; }
    /// Nothing waits for the command, and its failure is ignored.
    static void startDetached(const Command& command);

    WriteFormatHPCProgress(SchedulerType type, std::string jobId, Launcher launch = startDetached)
        : type_(type), jobId_(std::move(jobId)), launch_(std::move(launch))
    {
    }

    void write(std::span<const Tools::Progress::ProgressInfo> records);

private:
    bool isSolving() const { return !sections_.empty() && sections_.back() == "Solve"; }
    void handleSection(std::string_view text);
    void setStep(int step, const Tools::Progress::ProgressStepData& message);
    void reportPercentage();
    void postMessage(const std::string& text) const;

    SchedulerType type_;
    std::string jobId_;
    Launcher launch_;
    std::vector<std::string> sections_; ///< those that are open, innermost last
    int currentStep_ = 0;
    int totalSteps_ = 100;
    int lastPercentage_ = -1;
    int solverSteps_ = 0;            ///< the scale of the solver's own steps; 0 until it is told
    bool followsIterations_ = false; ///< the flow solution has reported on that scale
};

} // namespace CFDSolveJob
