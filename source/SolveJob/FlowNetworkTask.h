#pragma once

#include "CFDGenerator/GenerationOptions.h"
#include "SolveJob/ProgressBaseObject.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

namespace EntityModel {
class Entity;
}

namespace CFDSolveJob {

/// Verifies or solves the flow networks of a model that are not linked to its flow field.
class FlowNetworkTask : public ProgressBaseObject {
public:
    struct Options {
        CFDGenerator::SkipMode skipMode = CFDGenerator::SkipMode::None;
        bool continues = true;
        bool flowNetworkOnly = true; ///< no flow field is solved, so the networks are the news
    };

    /// `progress` may be null.
    FlowNetworkTask(EntityModel::Entity& root, ProjectData::ProjectStore store, Options options,
                    Tools::ToolProgress* progress);

    /// Takes one iteration of each network, and changes neither the store nor the model. False when a network is
    /// over- or under-constrained; any other failure is reported and thrown.
    bool verify() { return run(true); }
    /// Writes the results to the store and the model. False after a failure, which is reported.
    bool solve() { return run(false); }
    /// After a solve: whether there were networks to solve, and all of them have converged.
    bool converged() const
    {
        return summary_.total > 0 && summary_.processed == summary_.total && summary_.unconverged.empty();
    }
    bool diverged() const { return diverged_; }

    Tools::ToolProgress* toolProgress() const override { return progress_; }

private:
    struct Summary {
        int total = 0;
        int processed = 0;
        std::vector<std::string> unconverged;
    };

    bool run(bool verifyOnly);
    void prepare(bool verifyOnly);
    void removeStoredNetworks() const;
    void solveNetworks(bool verifyOnly);
    void solveNetwork(std::size_t index, bool verifyOnly);
    void writeNetworks() const;
    void postProcess(bool verifyOnly);
    void reportSummary(bool verifyOnly) const;
    void reportStep(int step) const;

    EntityModel::Entity& root_;
    ProjectData::ProjectStore store_;
    Options options_;
    Tools::ToolProgress* progress_;
    Ventrix::FlowNetworkCntrl control_;
    Summary summary_;
    bool diverged_ = false;
};

} // namespace CFDSolveJob
