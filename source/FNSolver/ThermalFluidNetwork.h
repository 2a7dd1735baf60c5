#pragma once

#include "FNSolver/ResistanceNetwork.h"

#include <iosfwd>

namespace FNSolver {

/// A face resistance of the CFD model: R = viscous / (2 A) + inertial |m| / (2 ρ A²), with A the open area.
struct HydraulicResistanceData {
    double inertial = 0;
    double viscous = 0; ///< m/s
    double area = 0;    ///< m²
    float openFraction = 1;
};

enum class NodeQuantity { Pressure, Temperature };

/// A connected part of a network, as a steady network of its own.
struct NetworkComponent {
    ResistanceNetwork network;
    std::vector<std::size_t> nodeMap; ///< from the nodes of the whole; `noIndex` outside the part
};

/// A circuit of pipes or ducts with its flows and temperatures, and what a CFD solve asks of it and tells it.
class ThermalFluidNetwork : public ResistanceNetwork {
public:
    std::vector<TemperatureController> convectiveControllers;

    /// Solves the time steps that are due, starting from the last solution. Throws the errors of Errors.h.
    void solve(bool withTemperatures);
    const ConvergenceInformation& getConvergenceInfo(NetworkFlag flag) const;
    /// Whether every time step has been solved, and has converged.
    bool converged() const;

    std::size_t getNumberOfNetworkNodes() const { return graph.nodes().size(); }
    std::size_t getNodeFluidIndex(std::size_t node) const { return graph.getNode(node).fluid; }
    const FluidProperties& getBulkProperties(std::size_t fluid) const;

    // Values from outside. Where two nodes name an edge it is the first between them; none throws std::logic_error.

    void setDatum(std::size_t node, NodeQuantity quantity, double value);
    /// Fixes the flow from one node to the other.
    void setMassFlow(std::size_t from, std::size_t to, double flow);
    void setHydraulicResistance(std::size_t node, std::size_t other, const ScalingFunctor& modulator);
    /// Replaces the edge's whole law, unless both coefficients are 0.
    void setHydraulicResistance(std::size_t node, std::size_t other, const HydraulicResistanceData& data);
    void setPhysicalSensorValue(std::size_t sensor, float value);

    // A coupled solve goes back to a saved copy of the network, which first takes over what the other has learnt.

    /// Whether a steady network gains by going back: only after a failure, as its last solution is the better start.
    bool allowReset() const { return !faults().empty(); }
    void updateCurvesFrom(const ThermalFluidNetwork& other);
    void setHydraulicControllersFrom(const ThermalFluidNetwork& other);
    void setConvectiveControllersFrom(const ThermalFluidNetwork& other);

    // How the network answers at an open end

    /// How much more flows out of the network at `node` for each pascal there, in kg/(s Pa), which is negative: with
    /// the whole network answering, or with the pressure at the other end of the node's edge held. No value before the
    /// first solve.
    NetworkValue estimateDmDp(std::size_t node, bool wholeNetwork) const;
    /// `nodes` in groups whose pressures act on each other: those joined by edges without a fixed flow.
    std::vector<std::vector<std::size_t>> gatherPressureLinkedNodes(std::span<const std::size_t> nodes) const;
    bool sensitiveToOtherPressureBoundaryConditions(std::size_t node) const;
    bool sensitiveToMassFlowRateBoundaryConditions(std::size_t node) const;
    NetworkComponent hydraulicallyConnectedComponent(std::size_t node) const;

    /// The whole state as element text, with every digit. A read that fails throws, and changes nothing.
    friend std::ostream& operator<<(std::ostream& stream, const ThermalFluidNetwork& network);
    friend std::istream& operator>>(std::istream& stream, ThermalFluidNetwork& network);

private:
    static void describe(auto& self, auto& record);
    Edge& edgeBetween(std::size_t node, std::size_t other, const std::string& caller);
    std::vector<std::size_t> pressureLinkedParts() const;
    void solveTemperatures();

    ConvergenceInformation convectiveConvergence_;
};

} // namespace FNSolver
