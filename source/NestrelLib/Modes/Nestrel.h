#pragma once

#include "NestrelLib/Models/NestrelModel.h"
#include "NestrelLib/Modes/NestrelAbstract.h"
#include "SolveJob/JobEnvironment.h"

#include <functional>

namespace NestrelNS {

/// The solve driver: prepares a model, reads it, runs the CFD task, saves the model and packs the results. What was
/// read is saved and what was prepared is packed, however the steps between end; the first failure gives the exit code.
class Nestrel final : public NestrelAbstract {
public:
    /// Throws when the data definitions or the grid rules are missing.
    explicit Nestrel(std::unique_ptr<NestrelModel> model);

    void logJobSettings() const override;
    ExitCode process() noexcept override;
    bool hasUnsettledResults() const override { return unsettled_; }

private:
    /// Reports and notes a failure of the step, which gives false.
    bool attempt(const std::function<void()>& step);
    void solve();
    void runCFDTask(CFDSolveJob::CFDJobReadWrite& job);
    [[noreturn]] void keepEditedModel(CFDSolveJob::CFDJobReadWrite& job, const std::string& change) const;

    CFDSolveJob::CFDJob2InitializeGuard environment_;
    std::unique_ptr<NestrelModel> model_;
    std::optional<ExitCode> firstFailure_;
    /// The folder of the model's file went during a solve that failed for it, and the solve has said so.
    bool modelFolderGone_ = false;
    /// The task kept results of a solution that has not converged.
    bool unsettled_ = false;
};

} // namespace NestrelNS
