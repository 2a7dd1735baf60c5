#pragma once

#include "Foundation/Progress/ToolProgressBase.h"

#include <functional>

namespace Support {

/// Keeps the texts of a job, and counts the outer iterations that it reports.
class JobObserver final : public Tools::ToolProgressBase {
public:
    bool isCancelled() const override { return cancelWhen && cancelWhen(); }
    bool hadFatalError() const override { return !errors.empty(); }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override {}

    std::string texts; ///< a line each
    std::string errors;
    int iterations = 0; ///< those that a continued solve replays among them
    std::function<bool()> cancelWhen;

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override
    {
        using namespace Tools::Progress;
        for (const ProgressInfo& record : records) {
            if (isUserText(record.kind()))
                texts += getProgressText(*record.getProgress()) + '\n';
            if (const auto* error = record.as<Error>())
                errors += error->getData() + '\n';
            if (const auto* step = record.as<ProgressStep>(); step && step->hasAdditionalData())
                ++iterations;
        }
    }
};

} // namespace Support
