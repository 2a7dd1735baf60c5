#pragma once

#include "NestrelLib/NestrelErrorException.h"
#include "SolveJob/ProgressBaseObject.h"

namespace NestrelNS {

/// The one job of a run. It is made and destroyed on the main thread, and does its work on the solver thread.
class NestrelAbstract : public CFDSolveJob::ProgressBaseObject {
public:
    explicit NestrelAbstract(Tools::ToolProgress* progress) : progress_(progress) {}

    virtual void logJobSettings() const {}
    /// Reports its own failures.
    virtual ExitCode process() noexcept = 0;
    /// After `process`: whether the results that it kept are of a solution that has not converged.
    virtual bool hasUnsettledResults() const { return false; }

    Tools::ToolProgress* toolProgress() const override { return progress_; }

private:
    Tools::ToolProgress* progress_;
};

} // namespace NestrelNS
