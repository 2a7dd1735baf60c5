#pragma once

#include "FNSolver/ThermalFluidNetwork.h"

namespace ProjectData {
class ProjectStore;
}

namespace Ventrix {

class FlowNetworkCntrl;
class TransientCntrl;

/// One network of a project, and how it is tied to the flow field.
struct FlowNetworkData {
    // The values of both are stored in files.
    enum class Link { None = 0, Air = 1, Liquid = 2, AirAndLiquid = 3 };
    enum class DmDpOption { Stored = 0, WholeNetwork = 1, BoundaryEdge = 2 };

    FNSolver::ThermalFluidNetwork network; ///< the one that is solved
    Link link3D = Link::None;
    DmDpOption dmDpOption = DmDpOption::Stored;
    /// Of a linked network: its state at the start of the time step.
    std::optional<FNSolver::ThermalFluidNetwork> savedNetwork;
    FNSolver::NetworkValue dmDpEstimate;

    bool linkedTo3D() const { return link3D != Link::None; }
    void solve(bool withTemperatures) { network.solve(withTemperatures); }
    /// A linked network goes only as far in time as the flow field takes it.
    bool converged() const { return linkedTo3D() ? network.convergence.back().converged : network.converged(); }
    bool isUnsolved() const { return network.getConvergenceInfo(FNSolver::NetworkFlag::Hydraulic).empty(); }
    void setUseSparseMatrix(bool sparse) { network.settings.useSparseMatrix = sparse; }

    /// What the flow field tells a network must outlast a reset, so the saved one is told too.
    template <class Update>
    void applyToNetworks(Update update)
    {
        update(network);
        if (savedNetwork)
            update(*savedNetwork);
    }
    /// Makes the network transient, with the steps of that schedule.
    void setTimeSteps(const TransientCntrl& schedule);
    void setNodeTemperature(std::size_t node, double temperature);
    /// Renews the estimate for a boundary node, as the option says, and returns it.
    FNSolver::NetworkValue estimateDmDp(std::size_t node);

    /// These may be null.
    void attachProgress(Tools::ToolProgress* progress) { network.attachProgress(progress); }
    /// Has the iterations of the next solves noted by `control`: in its history with `record`, else as its current
    /// step.
    void setAdditionalProgressMaker(int projectStep, const std::string& id, FlowNetworkCntrl* control,
                                    Tools::ToolProgress* receiver, bool record);
    /// Has the network written to a file of its own after each time step.
    void setTransientStreamMaker(const ProjectData::ProjectStore& store, int networkIndex);

    void write(std::ostream& stream) const;
    void read(std::istream& stream);
};

/// The network as it was after a time step; nothing when that was not stored.
std::optional<FNSolver::ThermalFluidNetwork> readNetworkOfStep(const ProjectData::ProjectStore& store, int networkIndex,
                                                               int step);

} // namespace Ventrix
