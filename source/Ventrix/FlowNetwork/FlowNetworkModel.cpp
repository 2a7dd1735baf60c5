#include "Ventrix/FlowNetwork/FlowNetworkModel.h"

#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"

#include <fmt/format.h>

#include <ostream>

namespace Ventrix {

using FNSolver::NetworkValue;
using FNSolver::ThermalFluidNetwork;
using FNSolver::VariableStatus;

namespace {

NetworkValue validOrNone(const NetworkValue& result)
{
    return result.isValid() ? result : NetworkValue();
}

std::optional<double> valueOf(const NetworkValue& result)
{
    return result.isValid() ? std::optional(result.value) : std::nullopt;
}

CFDGeometry::Vector toVector(const std::array<double, 3>& components)
{
    return {components[0], components[1], components[2]};
}

} // namespace

FlowNetworkData* FlowNetworkModelBase::networkData() const
{
    return control_ ? control_->find(flowNetworkIndex) : nullptr;
}

double FlowNetworkModelBase::blockageLimit() const
{
    return control_ ? control_->blockageLimit : 0;
}

bool FlowNetworkModelBase::equals(const RegionAttribute& other) const
{
    return typeCode == other.typeCode && sameMembers(*this, other, &FlowNetworkModelBase::flowNetworkIndex);
}

void FlowNetworkModelBase::updateFluidProperties()
{
    const FlowNetworkData* data = networkData();
    const bool hasNode = data && networkNode() < data->network.getNumberOfNetworkNodes();
    fluid = hasNode ? data->network.getBulkProperties(data->network.getNodeFluidIndex(networkNode()))
                    : FNSolver::FluidProperties{0, 0, 0};
}

/// A line that holds no name keeps the default one.
void FlowNetworkModelBase::describeName(Record r)
{
    constexpr std::size_t indent = 2;
    if (r.writing())
        r.title(name);
    else if (const std::string line = r.readWholeLine(); line.size() > indent)
        name = line.substr(indent);
}

void FlowNetworkModelBase::describeNetworkIndex(Record r)
{
    r.namedExactly("FlowNetworkIndex=", "Flow Network Index", flowNetworkIndex);
}

/// A first record with no valid status (none yet, or a fault of the solve) reads as (0, 0) rather than as it is: every
/// caller takes only a valid flow, and a boundary must not hand on the stale value that a record of status 0 keeps.
NetworkValue FlowNetworkModelBase::edgeFlow(std::size_t from, std::size_t to) const
{
    const FlowNetworkData* data = networkData();
    return data ? validOrNone(data->network.graph.edgeFlow(from, to)) : NetworkValue();
}

NetworkValue FlowNetworkModelBase::nodeTemperature(std::size_t node) const
{
    const FlowNetworkData* data = networkData();
    return data ? validOrNone(data->network.graph.getNode(node).temperature) : NetworkValue();
}

NetworkValue FlowNetworkModelBase::nodePressure(std::size_t node) const
{
    const FlowNetworkData* data = networkData();
    return data ? validOrNone(data->network.graph.getNode(node).pressure) : NetworkValue();
}

void FlowNetworkModelBase::logUpdate(std::ostream& log) const
{
    log << "    Network boundary: " << name << "; update cached values after network solve\n";
}

void FlowNetworkModelBase::logValue(std::ostream& log, std::string_view label, const NetworkValue& result)
{
    log << "      " << label << (result.isValid() ? fmt::format("{:f}", result.value) : "No valid value") << '\n';
}

// ---- A boundary of the flow field

void FlowNetworkModel::describeSettings(Record r)
{
    using enum NetworkBoundary::Connection;
    describeName(r);
    bool isDomain = connectionType == Domain;
    if (r.since(3).keyed("ConnectionType=", "Flow Network Boundary connection type",
                         WordFlag{isDomain, "CFDDomain", "CompactModel"}) &&
        r.reading())
        connectionType = isDomain ? Domain : CompactModel;
    describeNetworkIndex(r);
    r.keyed("BndryIndices=", "Flow Network Boundary Indices", connectedNode, boundaryNode);
    r.keyed("Normal=", "Flow Network Normal", normal);
    r.since(2).keyed("FlowDir=", "Flow Network Flow Direction", flowDirection);
    r.since(4).keyed("OpenArea=", "Flow Network Open Area", openArea);
    r.since(5).keyed("BoundaryPressureOpt=", "Flow Network Boundary Pressure Option", boundaryPressureOption);
    r.since(6).separatedBy("  ").keyed("VolumeFlowRate=", "Flow Network initial flow rate", volumeFlowRate.status,
                                       volumeFlowRate.value);
}

bool FlowNetworkModel::equals(const RegionAttribute& other) const
{
    return FlowNetworkModelBase::equals(other) &&
           sameMembers(*this, other, &FlowNetworkModel::boundaryNode, &FlowNetworkModel::connectedNode);
}

void FlowNetworkModel::updateCachedValues(std::ostream& log)
{
    updateFluidProperties();
    volumeFlowRate = edgeFlow(connectedNode, boundaryNode);
    if (volumeFlowRate.isValid())
        volumeFlowRate.value /= fluid.density;
    temperature = nodeTemperature(connectedNode);
    pressure = nodePressure(connectedNode);
    FlowNetworkData* data = networkData();
    dMdP = data ? data->estimateDmDp(boundaryNode) : NetworkValue();

    logUpdate(log);
    logValue(log, "Volume flow rate: ", volumeFlowRate);
    logValue(log, "Temperature:      ", temperature);
    logValue(log, "Pressure:         ", pressure);
}

NetworkBoundary FlowNetworkModel::networkBoundary() const
{
    return {.connection = connectionType,
            .flow = valueOf(volumeFlowRate),
            .pressure = valueOf(pressure),
            .temperature = valueOf(temperature),
            .flowDirection = toVector(flowDirection),
            .referenceDirection = toVector(normal),
            .density = fluid.density,
            .specificHeat = fluid.specificHeat,
            .area = openArea};
}

std::optional<double> FlowNetworkModel::estimateBoundaryFlow() const
{
    const FlowNetworkData* data = networkData();
    if (!data || !data->network.sensitiveToMassFlowRateBoundaryConditions(boundaryNode))
        return std::nullopt;
    auto [component, nodeMap] = data->network.hydraulicallyConnectedComponent(boundaryNode);
    component.settings = FNSolver::SolverCntrl(1);
    component.solveHydraulics();
    return valueOf(component.graph.edgeFlow(nodeMap.at(connectedNode), nodeMap[boundaryNode]));
}

std::vector<std::vector<std::size_t>> FlowNetworkModel::pressureLinkedNodes(std::span<const std::size_t> nodes) const
{
    const FlowNetworkData* data = networkData();
    return data ? data->network.gatherPressureLinkedNodes(nodes) : std::vector<std::vector<std::size_t>>();
}

bool FlowNetworkModel::feelsAnotherPressure() const
{
    const FlowNetworkData* data = networkData();
    return data && data->network.sensitiveToOtherPressureBoundaryConditions(boundaryNode);
}

bool FlowNetworkModel::isFlowFixed() const
{
    return edgeFlow(connectedNode, boundaryNode).status == VariableStatus::Fixed;
}

void FlowNetworkModel::setBoundaryPressure(double value)
{
    if (FlowNetworkData* data = networkData(); data && !isFlowFixed())
        data->applyToNetworks(
            [&](ThermalFluidNetwork& each) { each.setDatum(boundaryNode, FNSolver::NodeQuantity::Pressure, value); });
}

void FlowNetworkModel::setBoundaryFlow(double massFlow)
{
    FlowNetworkData* data = networkData();
    if (!data)
        return;
    data->applyToNetworks([&](ThermalFluidNetwork& each) { each.setMassFlow(boundaryNode, connectedNode, massFlow); });
    updateFluidProperties();
    volumeFlowRate = {VariableStatus::Fixed, -massFlow / fluid.density};
}

} // namespace Ventrix
