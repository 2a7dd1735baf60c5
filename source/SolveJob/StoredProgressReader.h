#pragma once

#include "Ventrix/Store/ProjectStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace CFDProgress {
class AdditionalCFDProgress;
}
namespace Tools {
class ToolProgress;
}
namespace Ventrix {
class Project;
struct IterationStamp;
} // namespace Ventrix

// The progress of a solve, taken from its store instead of from the solver.
namespace CFDSolveJob {

using StoredIterationVisitor = std::function<void(const Ventrix::IterationStamp&, CFDProgress::AdditionalCFDProgress&)>;

/// The iterations in the convergence file of a project whose settings and variables have been read.
void forEachStoredIteration(const Ventrix::Project& project, const StoredIterationVisitor& visit);

/// The same with the values that its monitor file holds for each of them, as the solver reported them: the project's
/// regions and attributes are read for it. Without a monitor file that fits, the iterations come with residuals alone.
void forEachStoredIterationWithMonitors(Ventrix::Project& project, const StoredIterationVisitor& visit);

/// Follows the iterations and the additional analyses of a solver that writes no steps to its output.
class LiveAdditionalCFDProgressReader {
public:
    /// `store` is that of the first rank. What it holds by now is of an earlier run, and is passed over.
    LiveAdditionalCFDProgressReader(ProjectData::ProjectStore store, Tools::ToolProgress& progress);
    ~LiveAdditionalCFDProgressReader();

    /// While the solver runs, the newest iteration is held back: it may be half written.
    bool live = true;

    /// Reports what is new. False when the store could not be read.
    bool readNoExcept();
    bool isProgressDataGenerated() const { return progressDataGenerated_; }

private:
    int countIterations() const;
    void readIterations();
    void reportIteration(const CFDProgress::AdditionalCFDProgress& record);
    void readAdditionalAnalysisProgress();

    Tools::ToolProgress& progress_;
    std::unique_ptr<Ventrix::Project> project_;
    int iterationsRead_ = 0;
    bool progressDataGenerated_ = false;
    std::optional<int> lastTotalSteps_;
    std::string analysisName_;
    int analysisTotalSteps_ = 0;
    int analysisStep_ = 0;
};

} // namespace CFDSolveJob
