#pragma once

#include "Foundation/CFDProgress/ToolCFDJobProgress.h"

namespace Ventrix {

/// The progress receiver of one rank of the solver.
class VentrixProgress : public CFDProgress::ToolCFDJobProgress {
public:
    using ToolCFDJobProgress::ToolCFDJobProgress;

    /// Collective until it has once answered true: the master looks for the cancel file, and tells the others.
    bool isCancelled() const override;

    std::string cancelFile;
    /// Leaves out the steps and what else only a progress display needs.
    bool reducedOutput = true;
    /// The other ranks write only their log lines and their exit code.
    bool isMaster = false;

protected:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override;
};

/// A receiver that also writes to standard output if asked, there with times when KV_ORVIX_USE_VENTRIXPROGRESS is set.
std::unique_ptr<VentrixProgress> createSolverProgress(bool useStandardOutput);

/// Collective: whether the file existed on the rank that looks, which then removes it.
bool takeCancelFile(const std::string& path, bool looks);

} // namespace Ventrix
