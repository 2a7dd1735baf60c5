#include "CFDGenerator/FlowNetworks/NetworkResults.h"

#include "CFDGenerator/ResultWriter.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"

#include <algorithm>
#include <cmath>

namespace CFDGenerator {

using namespace FNSolver;
using ProjectData::ProjectStore;
using Ventrix::FlowNetworkCntrl;

namespace {

/// Not a number without a value, which then leaves every result that depends on it undefined.
double valueOf(const NetworkValue& result)
{
    return result.isValid() ? result.value : NAN;
}

/// W taken out of the streams that arrive at a node.
double heatRemovedAt(const Graph& graph, std::size_t node)
{
    double heat = 0;
    for (const std::size_t index : graph.incidentEdges(node)) {
        const Edge& edge = graph.edges()[index];
        const NetworkValue& upstream = graph.getNode(edge.otherEnd(node)).temperature;
        if (const double flow = edge.flowInto(node); flow > 0 && upstream.isValid())
            heat += edge.heat + flow * graph.fluidAt(node).specificHeat *
                                    (upstream.value - valueOf(graph.getNode(node).temperature));
    }
    return heat;
}

void extract(const Entity& network, const ThermalFluidNetwork& solved, const std::optional<ResultTime>& time)
{
    const Graph& graph = solved.graph;
    const bool failed = !solved.faults().empty();
    const auto set = [&](const Entity& entity, const char* name, double value) {
        setResult(entity, TypeRef(name), failed ? NAN : value, time);
    };
    const auto entityOf = [&](const std::string& id) { return id.empty() ? nullptr : network.findEntity(id); };

    std::map<const Entity*, const Node*> nodes;
    for (std::size_t index = 0; index < graph.nodes().size(); ++index) {
        const Node& node = graph.nodes()[index];
        const Entity* entity = entityOf(node.id);
        if (!entity)
            continue;
        nodes[entity] = &node;
        set(*entity, "Node Pressure", valueOf(node.pressure));
        set(*entity, "Node Temperature", valueOf(node.temperature));
        set(*entity, "Heat Removed", node.temperature.fixesNode() ? heatRemovedAt(graph, index) : NAN);
    }
    for (const Edge& edge : graph.edges()) {
        const Entity* element = entityOf(edge.id);
        const Node* from = element ? nodes[element->link("From").getEntity()] : nullptr;
        const Node* to = element ? nodes[element->link("To").getEntity()] : nullptr;
        if (!from || !to)
            continue;
        const FluidProperties& fluid = graph.fluidAt(edge.first);
        const double flow = valueOf(edge.flow);
        set(*element, "Volume Flow", flow / fluid.density);
        set(*element, "Pressure Drop", valueOf(from->pressure) - valueOf(to->pressure));
        if (const double rise = valueOf(graph.getNode(edge.first).temperature) - valueOf(from->temperature);
            element->is(TypeRef("Coil")))
            set(*element, "Heat Removed", flow == 0 ? 0 : flow * fluid.specificHeat * rise);
    }
}

std::optional<int> indexOf(const Entity& network, const FlowNetworkCntrl& control)
{
    const auto found = std::ranges::find(control.networks, network.getID(), &FlowNetworkCntrl::NetworkWithIdType::id);
    return found == control.networks.end() ? std::nullopt
                                           : std::optional(static_cast<int>(found - control.networks.begin()));
}

} // namespace

void extractFlowNetworkData(const Entity& network, const FlowNetworkCntrl& control, const ProjectStore& store,
                            const std::optional<ResultTime>& time)
{
    const auto index = indexOf(network, control);
    if (!index)
        return;
    const ThermalFluidNetwork& last = control.networks[*index].networkData.network;
    if (!time)
        return extract(network, last, time);
    if (const auto ofStep = Ventrix::readNetworkOfStep(store, *index, time->step))
        extract(network, *ofStep, time);
    else if (std::cmp_equal(last.currentTimeStep(), time->step) && last.converged()) // a run that ended early
        extract(network, last, time);
}

void extractUnlinkedFlowNetworkMonitorData(const Entity& root, const FlowNetworkCntrl& control,
                                           const ProjectStore& store)
{
    for (const auto& [id, data] : control.networks) {
        Entity* network = root.findEntity(id);
        if (!network || data.linkedTo3D())
            continue;
        clearResults(*network);
        if (data.network.steadyState())
            extractFlowNetworkData(*network, control, store, {});
        const std::vector<double>& times = data.network.times();
        for (int step = 0; step <= control.getLastTimeStep() && step < std::ssize(times); ++step)
            extractFlowNetworkData(*network, control, store, ResultTime{step, times[step]});
    }
}

std::string getFlowNetworkErrorMessage(const FlowNetworkCntrl& control)
{
    std::string message = control.GetRegionErrorMsg();
    for (const auto& [id, data] : control.networks)
        if (data.network.faults().empty() && !data.isUnsolved() && !data.converged())
            message += "\nFlow Network " + control.displayName(id) + " has not converged.";
    return message.empty() ? message : message.substr(1);
}

} // namespace CFDGenerator
