#pragma once

#include "Foundation/Progress/ToolProgress.h"

#include <string>

namespace Support {

/// Writes down what an operation reports, a line each.
class RecordedProgress final : public Tools::ToolProgress {
public:
    void message(const std::string& text) override { lines += "message " + text + "\n"; }
    void fatalError(const std::string& text) override { lines += "error " + text + "\n"; }
    void totalProgressSteps(int count) override { lines += "steps " + std::to_string(count) + "\n"; }
    void addToTotalProgressSteps(int count) override { lines += "more " + std::to_string(count) + "\n"; }
    void progressStep(int step, const Additional*) override { lines += "at " + std::to_string(step) + "\n"; }
    void incrementProgressSteps(int count, const Additional*) override
    {
        lines += "+" + std::to_string(count) + "\n";
        steps += count;
    }
    void finished(bool flag) override { lines += std::string("finished ") + (flag ? "1" : "0") + "\n"; }
    bool isCancelled() const override { return cancelAt > 0 && steps >= cancelAt; }
    bool hadFatalError() const override { return false; }
    void setModelChanged() override {}
    void closeProgress() override { lines += "closed\n"; }
    void reset() override { lines += "reset\n"; }

    std::string lines;
    int steps = 0;
    int cancelAt = 0; ///< the user cancels at that step
};

} // namespace Support
