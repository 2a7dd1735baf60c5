#pragma once

#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"

#include <memory>
#include <stdexcept>

namespace Ventrix {

class ModelContext;

/// A network that the flow field depends on could not be solved.
class LinkedWaterNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Owns a project's networks, and solves them in step with its flow field. Every rank holds all of them and takes the
/// same steps; the writing one keeps their files, and logs what is exchanged in "1d3dlog".
class FlowNetworkCoupling {
public:
    explicit FlowNetworkCoupling(ModelContext& project);
    ~FlowNetworkCoupling();

    FlowNetworkCntrl control;

    /// Discards what it is given while no log is open.
    std::ostream& log() { return *log_; }
    /// The receiver may be null. The networks' iterations leave it standing at `position`.
    void attachProgress(Tools::ToolProgress* progress, int position)
    {
        progress_ = progress;
        progressPosition_ = position;
    }

    bool ReadFlowNetworks();
    /// Lets the project's attributes find their networks.
    void linkModels();
    /// The networks with their histories, if there are any. Throws when the networks cannot be written.
    void writeTo(const ProjectData::ProjectStore& store) const;
    /// For a transient run that goes on, with the project's new schedule, from a step of the one in the store.
    void continueFrom(int step);

    // ---- Initialisation

    /// Brings the networks to a first solved state.
    void InitialiseFlowNetworks();
    /// Solves them again for the initial state of a transient run, once its boundary flows are known.
    void solveInitialState();

    // ---- The solve loop

    void startTimeStep();
    /// Each outer iteration but the first of a run or a time step, which starts from the solution before it.
    bool IsFlowNetworkSolveDue() const;
    /// Solves every network, and hands the results to the regions.
    void SolveFlowNetworks(bool writeNetworkState);
    /// From the flow field to the networks. Collective.
    void UpdateFlowNetworks(bool initialising);
    /// Leaves the networks ready for the run that repeats this time step.
    void stopWithinTimeStep();
    /// Stores the networks as they were last solved, and ends the histories with that solve.
    void finishStep(bool diverged);

private:
    void CheckFlowNetworkConnections();
    void SolveFlowNetwork(std::size_t index, bool forceResultStream);
    void AttachFlowNetworkProgress(std::size_t index, int iteration, bool historyIteration);
    void UpdateFromFlowNetworks();
    bool writesFiles() const;
    void writeState() const;
    void writeNetworks(const ProjectData::ProjectStore& store, const FlowNetworkCntrl::Networks& state) const;
    void writeHistories(const ProjectData::ProjectStore& store) const;

    ModelContext& project_;
    Tools::ToolProgress* progress_ = nullptr;
    int progressPosition_ = 0;
    std::unique_ptr<std::ostream> log_;
    /// The working networks go back to the start of the step after each solve; this keeps the results.
    FlowNetworkCntrl::Networks lastSolved_;
};

} // namespace Ventrix
