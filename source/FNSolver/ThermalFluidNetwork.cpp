#include "FNSolver/ThermalFluidNetwork.h"

#include "FNSolver/Convection.h"
#include "FNSolver/Errors.h"
#include "FNSolver/Traversal.h"

#include <algorithm>
#include <limits>

namespace FNSolver {

void ThermalFluidNetwork::solve(bool withTemperatures)
{
    solveSteps([&] {
        // The flows of a single iteration are no basis for temperatures, or for errors about them.
        const bool thermal = withTemperatures && settings.maximumIterations > 1;
        if (thermal)
            solveTemperatures();
        updateSensors(thermal);
        if (convergence.back().converged)
            reportIteration(progressStep(0));
    });
}

void ThermalFluidNetwork::solveTemperatures()
{
    for (auto& [node, temperature] : convectiveControllers) {
        temperature.update(getCurrentTime(), physicalSensors);
        graph.getNode(node).temperature = {VariableStatus::Controlled, temperature.output};
    }
    convectiveConvergence_.registerTimeStep();
    convectiveConvergence_.registerIteration();
    solveConvection(*this);
    convectiveConvergence_.latest.converged = true;
}

const ConvergenceInformation& ThermalFluidNetwork::getConvergenceInfo(NetworkFlag flag) const
{
    return flag == NetworkFlag::Hydraulic ? convergence : convectiveConvergence_;
}

bool ThermalFluidNetwork::converged() const
{
    return convergence.back().converged && !convergence.missedAStep && (solvesOneStep() || !activeTimeStep());
}

const FluidProperties& ThermalFluidNetwork::getBulkProperties(std::size_t fluid) const
{
    if (fluid >= graph.fluids().size())
        throw std::out_of_range("ThermalFluidNetwork::getBulkProperties - index out of range!\n");
    return graph.fluids()[fluid];
}

Edge& ThermalFluidNetwork::edgeBetween(std::size_t node, std::size_t other, const std::string& caller)
{
    const auto edges = graph.edgesBetween(node, other);
    if (edges.empty())
        throw std::logic_error("ThermalFluidNetwork::" + caller + ": edge not found!\n");
    return graph.edges()[edges.front()];
}

void ThermalFluidNetwork::setDatum(std::size_t node, NodeQuantity quantity, double value)
{
    Node& target = graph.getNode(node);
    (quantity == NodeQuantity::Pressure ? target.pressure : target.temperature) = {VariableStatus::Datum, value};
}

void ThermalFluidNetwork::setMassFlow(std::size_t from, std::size_t to, double flow)
{
    // Given from one node to the other, whichever way the edge was drawn: the flow of a boundary leaves it. The
    // edge is found by its two nodes, not by its place among the edges of the first, and the flow is stored in the
    // edge's own direction; storing it as given would reverse the flow of a boundary whose edge was drawn towards it.
    Edge& edge = edgeBetween(from, to, "setMassFlow");
    edge.flow = {VariableStatus::Fixed, edge.first == from ? flow : -flow};
}

void ThermalFluidNetwork::setHydraulicResistance(std::size_t node, std::size_t other, const ScalingFunctor& modulator)
{
    edgeBetween(node, other, "setHydraulicResistance").attribute.modulator = ResistanceModulators::make(modulator);
}

void ThermalFluidNetwork::setHydraulicResistance(std::size_t node, std::size_t other,
                                                 const HydraulicResistanceData& data)
{
    Edge& edge = edgeBetween(node, other, "setHydraulicResistance");
    if (data.inertial == 0 && data.viscous == 0)
        return;
    const double viscous = data.area != 0 ? data.viscous / (2 * data.area) : std::numeric_limits<double>::max();
    edge.attribute = InertialViscousFunctor(data.inertial, viscous, data.area, data.openFraction);
}

void ThermalFluidNetwork::setPhysicalSensorValue(std::size_t sensor, float value)
{
    physicalSensorValue(physicalSensors, sensor);
    physicalSensors[sensor] = value;
}

void ThermalFluidNetwork::updateCurvesFrom(const ThermalFluidNetwork& other)
{
    const auto edges = other.graph.edges();
    for (std::size_t edge = 0; edge < std::min(edges.size(), graph.edges().size()); ++edge)
        graph.edges()[edge].attribute.hysteresis = edges[edge].attribute.hysteresis;
}

void ThermalFluidNetwork::setHydraulicControllersFrom(const ThermalFluidNetwork& other)
{
    hydraulicControllers = other.hydraulicControllers;
}

void ThermalFluidNetwork::setConvectiveControllersFrom(const ThermalFluidNetwork& other)
{
    convectiveControllers = other.convectiveControllers;
}

std::vector<std::size_t> ThermalFluidNetwork::pressureLinkedParts() const
{
    return connectedParts(graph, [&](std::size_t edge) { return !graph.edges()[edge].flow.fixesFlow(); });
}

std::vector<std::vector<std::size_t>>
ThermalFluidNetwork::gatherPressureLinkedNodes(std::span<const std::size_t> nodes) const
{
    const auto part = pressureLinkedParts();
    std::vector<std::vector<std::size_t>> groups;
    for (const std::size_t node : nodes) {
        graph.getNode(node);
        const auto group = std::ranges::find(groups, part[node], [&](const auto& members) { return part[members[0]]; });
        if (group == groups.end())
            groups.push_back({node});
        else
            group->push_back(node);
    }
    return groups;
}

bool ThermalFluidNetwork::sensitiveToOtherPressureBoundaryConditions(std::size_t node) const
{
    graph.getNode(node);
    const auto part = pressureLinkedParts();
    for (std::size_t other = 0; other < part.size(); ++other)
        if (other != node && part[other] == part[node] && graph.nodes()[other].pressure.fixesNode())
            return true;
    return false;
}

bool ThermalFluidNetwork::sensitiveToMassFlowRateBoundaryConditions(std::size_t node) const
{
    graph.getNode(node);
    const auto part = pressureLinkedParts();
    return std::ranges::any_of(graph.edges(), [&](const Edge& edge) {
        return edge.flow.fixesFlow() && (part[edge.first] == part[node] || part[edge.second] == part[node]);
    });
}

NetworkComponent ThermalFluidNetwork::hydraulicallyConnectedComponent(std::size_t node) const
{
    graph.getNode(node);
    const auto part = connectedParts(graph, [](std::size_t) { return true; });
    NetworkComponent component;
    component.network.settings = settings;
    Graph& copy = component.network.graph;
    auto& nodeMap = component.nodeMap;
    for (const FluidProperties& fluid : graph.fluids())
        copy.addFluid(fluid);
    for (std::size_t index = 0; index < part.size(); ++index)
        nodeMap.push_back(part[index] == part[node] ? copy.addNode(graph.nodes()[index]) : noIndex);

    // The edges keep their order, and so their positions at the nodes.
    std::vector<std::size_t> edgeMap;
    for (Edge edge : graph.edges()) {
        edge.first = nodeMap[edge.first];
        edge.second = nodeMap[edge.second];
        edgeMap.push_back(edge.first == noIndex ? noIndex : copy.addEdge(std::move(edge)));
    }
    for (Node& member : copy.nodes())
        if (auto* tee = std::get_if<CombinedResistanceTeeFixture>(&member.fixture.kind))
            for (EdgePosition* branch : {&tee->firstBranch, &tee->secondBranch})
                branch->node = branch->node < nodeMap.size() ? nodeMap[branch->node] : noIndex;

    const auto copyControllers = [&](const auto& from, auto& to) {
        for (auto controller : from)
            if (controller.edge = edgeMap.at(controller.edge); controller.edge != noIndex)
                to.push_back(std::move(controller));
    };
    copyControllers(hydraulicControllers.pumps, component.network.hydraulicControllers.pumps);
    copyControllers(hydraulicControllers.valves, component.network.hydraulicControllers.valves);
    for (Pump& pump : component.network.hydraulicControllers.pumps)
        pump.speed.curve.clear();
    for (ControlValve& valve : component.network.hydraulicControllers.valves)
        valve.opening.curve.clear();
    return component;
}

NetworkValue ThermalFluidNetwork::estimateDmDp(std::size_t node, bool wholeNetwork) const
{
    graph.getNode(node);
    if (graph.incidentEdges(node).size() != 1)
        return {};
    const Edge& boundary = graph.getEdge({node, 0});
    if (!boundary.flow.isValid())
        return {};
    if (boundary.flow.fixesFlow())
        return {VariableStatus::Solved, 0};
    if (!wholeNetwork) {
        const double slope = boundary.attribute.tangentResistance(graph.fluidAt(node), boundary.flow.value);
        return slope > 0 ? NetworkValue{VariableStatus::Solved, -1 / slope} : NetworkValue();
    }

    // The linearised network, with nothing to drive it but one pascal at the node.
    auto [linear, nodeMap] = hydraulicallyConnectedComponent(node);
    linear.hydraulicControllers = {};
    linear.settings = SolverCntrl(1);
    for (Edge& edge : linear.graph.edges()) {
        const FluidProperties& fluid = linear.graph.fluidAt(edge.first);
        edge.attribute = ConstantResistance(edge.attribute.tangentResistance(fluid, edge.flow.value));
        edge.flow.value = 0;
    }
    for (Node& member : linear.graph.nodes()) {
        member.fixture = {};
        member.pressure.value = 0;
    }
    const std::size_t driven = nodeMap[node];
    linear.graph.getNode(driven).pressure = {VariableStatus::Fixed, 1};
    try {
        linear.solveHydraulics();
    } catch (const std::runtime_error&) {
        return {};
    }
    return {VariableStatus::Solved, linear.graph.getEdge({driven, 0}).flowInto(driven)};
}

} // namespace FNSolver
