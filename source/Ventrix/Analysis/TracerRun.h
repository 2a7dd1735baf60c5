#pragma once

#include "Ventrix/Analysis/Tracer.h"

#include <fstream>

namespace Tools {
class ToolProgress;
}

namespace Ventrix {

/// An analysis that solves for a tracer several times. It tells its progress to the receiver, which may be null, and
/// to the store's file "aaprogress", which a runner follows. Collective.
class TracerRun {
public:
    struct Title {
        std::string_view name;
        std::string_view message;
    };

    /// Replaces that file by one that holds no analysis yet.
    static void startProgressFile(const ModelContext& project);
    /// Whether the run was cancelled, and the analyses are not to follow it even so.
    static bool isCancelled(ModelContext& project);

    TracerRun(SolutionMatrix& matrix, Tools::ToolProgress* progress, const IterationLimits& limits, Title title,
              int solveCount);
    ~TracerRun();

    Tracer tracer;

    /// Iterates until the marker has settled, for sources that may depend on it. False after a cancel.
    bool solveNext(bool reversed, const std::function<void()>& addSources);

private:
    void reportStep(int step);

    ModelContext& project_;
    Tools::ToolProgress* const progress_;
    const int iterationLimit_;
    const std::string name_;
    std::ofstream file_;
    int solvesDone_ = 0;
    bool hasWarned_ = false;
};

} // namespace Ventrix
