#pragma once

#include "Ventrix/FlowNetwork/FlowNetworkData.h"
#include "Ventrix/FlowNetwork/FlowNetworkMonitorStore.h"

#include <deque>

namespace CFDProgress {
class AdditionalCFDProgress;
}

namespace Ventrix {

/// What a network reports of one of its iterations.
struct NetworkIteration {
    NetworkStep step;
    std::string name;
    IterationValues values;
    const FlowNetworkMonitorStore::Values& readings;
};

/// The networks of a project, the settings that couple them to the flow field, and the histories of their solves.
class FlowNetworkCntrl {
public:
    using ProjectStore = ProjectData::ProjectStore;

    struct NetworkWithIdType {
        std::string id; ///< one word
        FlowNetworkData networkData;
    };
    using Networks = std::deque<NetworkWithIdType>;

    Networks networks; ///< attributes name them by position
    std::map<std::string, std::string> childToParent;
    // The weights of the previous values, when a network's flow and its slope are handed to the flow field.
    double relaxation = 0.5;
    double dmDpRelaxation = 0.5;
    double blockageLimit = 0; ///< the fraction of a boundary that may be blocked
    bool exceptionState = false;
    bool skipAdvance = false;       ///< the next time step finds the linked networks already advanced
    bool plotResidualsFlag = false; ///< the progress shows residuals in place of changes
    FlowNetworkMonitorStore monitors;

    // ---- The networks (FlowNetworkCntrl.cpp)

    FlowNetworkData& addNetwork(const std::string& id, std::string displayName);
    /// Null when the index names none.
    FlowNetworkData* find(std::size_t index)
    {
        return index < networks.size() ? &networks[index].networkData : nullptr;
    }
    std::string displayName(const std::string& id) const;
    std::vector<std::string> networkDisplayNames(bool excludeLinked) const;
    std::optional<std::string> parentId(const std::string& id) const;
    bool hasLinkedNetwork() const;
    /// Where the last solves failed: a line for each node or edge, under the name of its network.
    std::string GetRegionErrorMsg() const;
    /// The last time step that any network has solved, or -1.
    int getLastTimeStep() const;

    /// Moves the linked networks on to the next time step, and saves them.
    void startTimeStep();
    /// Lets the saved networks take over what the curves and controllers of the working ones have learnt.
    void updateSavedNetworks();
    /// Takes the working networks back to the start of the time step.
    void resetNetworks();
    /// Puts the networks at the time steps of the stored ones, or at `startStep` if that is earlier.
    void synchroniseTimeSteps(const ProjectStore& store, std::optional<int> startStep);

    // ---- The files (FlowNetworkFile.cpp)

    /// Also reads the histories. False without a file; a damaged network is left out with those after it, and
    /// `readWarning` says so.
    bool read(const ProjectStore& store);
    const std::string& readWarning() const { return readWarning_; }
    [[nodiscard]] bool write(const ProjectStore& store) const { return write(store, networks); }
    /// The same with an earlier state of the networks.
    [[nodiscard]] bool write(const ProjectStore& store, const Networks& state) const;
    bool writeConvergence(const ProjectStore& store) const;
    bool readConvergence(const ProjectStore& store);
    /// Both that and the monitors' file.
    bool writeHistories(const ProjectStore& store) const;

    // ---- The progress of the solves (FlowNetworkProgress.cpp). A receiver may be null.

    const std::vector<StepRecord>& history() const { return history_.entries(); }
    void clearHistories();
    /// Adds the iteration to the history, and reports it.
    void registerIteration(const NetworkIteration& iteration, Tools::ToolProgress* receiver, int progressStep);
    /// Keeps it until the next step, or until `commitStep` adds that step to the history and reports it.
    void noteIteration(const NetworkIteration& iteration);
    void commitStep(Tools::ToolProgress* receiver);
    /// Empty when the history has no value for it.
    CFDProgress::AdditionalCFDProgress makeProgressRecord(std::size_t historyIndex, std::int64_t iteration) const;

private:
    static void describeSettings(auto& self, auto& record, std::size_t version);
    void readNetworks(std::istream& stream, std::size_t version, std::size_t count, std::size_t childCount);
    StepRecord newRecord(const NetworkStep& step) const;
    void addMonitorsTo(CFDProgress::AdditionalCFDProgress& record, const NetworkStep& step,
                       std::int64_t iteration) const;

    std::map<std::string, std::string> displayNames_;
    std::optional<StepRecord> currentStep_;
    NetworkConvergenceHistory history_;
    std::string readWarning_;
};

} // namespace Ventrix
