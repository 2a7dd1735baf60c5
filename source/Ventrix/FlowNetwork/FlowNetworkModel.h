#pragma once

#include "FNSolver/NetworkValue.h"
#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Regions/ConnectedModels.h"

namespace Ventrix {

class FlowNetworkCntrl;
struct FlowNetworkData;

/// An attribute that ties a region to a node of one of the project's networks.
class FlowNetworkModelBase : public RegionAttribute, public NetworkConnection {
public:
    using NetworkValue = FNSolver::NetworkValue;

    std::size_t flowNetworkIndex = FNSolver::noIndex;
    /// At the node, as `updateFluidProperties` found them; 0 without a network.
    FNSolver::FluidProperties fluid{0, 0, 0};

    /// The control outlives the attribute. It is the control that is kept, and the network is looked up by its
    /// index at each use, in place of a pointer to the network's data taken once: reading the networks again (a
    /// continued run, a reset of the project) replaces them, and such a pointer would then lead to freed memory.
    void link(FlowNetworkCntrl& control) { control_ = &control; }
    /// Null until it is linked, and when the index names no network.
    FlowNetworkData* networkData() const;

    bool equals(const RegionAttribute& other) const override;
    std::uint64_t networkIndex() const final { return flowNetworkIndex; }
    double blockageLimit() const final;

    void updateFluidProperties();
    /// Takes over the results of a network solve, and logs them.
    virtual void updateCachedValues(std::ostream& log) = 0;

protected:
    using RegionAttribute::RegionAttribute;

    void describeName(Record r);
    void describeNetworkIndex(Record r);

    // Each has no value without a network. A node that does not exist throws std::out_of_range.
    NetworkValue edgeFlow(std::size_t from, std::size_t to) const;
    NetworkValue nodeTemperature(std::size_t node) const;
    NetworkValue nodePressure(std::size_t node) const;

    void logUpdate(std::ostream& log) const;
    static void logValue(std::ostream& log, std::string_view label, const NetworkValue& result);

private:
    FlowNetworkCntrl* control_ = nullptr;
};

/// Makes a boundary of the flow field an open end of a network: the boundary node, which one edge joins to the
/// connected node.
class FlowNetworkModel final : public FlowNetworkModelBase {
public:
    static constexpr auto listType = RegionAttributeType::FlowNetwork;

    /// The values are stored in files.
    enum class PressureOption { MeanOfLinkedBoundaries = 0, Own = 1 };

    std::size_t boundaryNode = FNSolver::noIndex;
    std::size_t connectedNode = FNSolver::noIndex;
    std::array<double, 3> normal{};
    std::array<double, 3> flowDirection{};
    NetworkBoundary::Connection connectionType = NetworkBoundary::Connection::Domain;
    double openArea = 0; ///< m²
    PressureOption boundaryPressureOption = PressureOption::MeanOfLinkedBoundaries;

    // After the last network solve
    NetworkValue volumeFlowRate; ///< m³/s out of the network
    NetworkValue temperature;    ///< of the connected node
    NetworkValue pressure;       ///< of the connected node
    NetworkValue dMdP;

    FlowNetworkModel() : FlowNetworkModelBase(listType, "FlowNetwork") {}

    int settingsVersion() const override { return 6; }
    bool equals(const RegionAttribute& other) const override;
    void updateCachedValues(std::ostream& log) override;

    std::size_t networkNode() const override { return boundaryNode; }
    NetworkBoundary networkBoundary() const override;
    std::optional<double> estimateBoundaryFlow() const override;
    std::vector<std::vector<std::size_t>> pressureLinkedNodes(std::span<const std::size_t> nodes) const override;
    bool feelsAnotherPressure() const override;

    /// Whether the flow field gives the network a flow here, and not a pressure.
    bool isFlowFixed() const;
    void setBoundaryPressure(double value);
    /// kg/s into the network.
    void setBoundaryFlow(double massFlow);

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
