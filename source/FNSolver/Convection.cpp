#include "FNSolver/Convection.h"

#include "FNSolver/Errors.h"
#include "FNSolver/LinearSystem.h"
#include "FNSolver/ResistanceNetwork.h"
#include "FNSolver/Traversal.h"

#include <cmath>

namespace FNSolver {

namespace {

/// What a converged solve leaves in a closed branch is well below this, in kg/s.
constexpr double stillFlow = 1e-7;

/// The nodes with a fixed temperature, and all that lie downstream of one.
std::vector<bool> reachedNodes(const Graph& graph)
{
    std::vector<bool> reached(graph.nodes().size());
    std::vector<std::size_t> open;
    for (std::size_t node = 0; node < reached.size(); ++node)
        if (graph.nodes()[node].temperature.fixesNode())
            open.push_back(node);
    while (!open.empty()) {
        const std::size_t node = open.back();
        open.pop_back();
        if (reached[node])
            continue;
        reached[node] = true;
        for (const std::size_t index : graph.incidentEdges(node))
            if (const Edge& edge = graph.edges()[index]; edge.flowInto(node) < -stillFlow)
                open.push_back(edge.otherEnd(node));
    }
    return reached;
}

void requireConvection(ResistanceNetwork& network, const std::vector<bool>& reached)
{
    const Graph& graph = network.graph;
    const auto part = connectedParts(graph, [](std::size_t) { return true; });
    std::vector<bool> isThermal(part.size());
    for (std::size_t node = 0; node < part.size(); ++node)
        if (reached[node])
            isThermal[part[node]] = true;

    for (std::size_t index = 0; index < graph.edges().size(); ++index) {
        const Edge& edge = graph.edges()[index];
        const double flow = std::abs(edge.flow.value);
        const std::size_t upstream = edge.flow.value >= 0 ? edge.first : edge.second;
        if (edge.heat != 0 && flow <= stillFlow)
            network.markFault(NetworkFault::Place::Flow, index, VariableStatus::NoConvection);
        else if (!reached[upstream] && (edge.heat != 0 || (isThermal[part[upstream]] && flow > 10 * stillFlow)))
            network.markFault(NetworkFault::Place::Temperature, upstream, VariableStatus::NoConvection);
    }
    if (!network.faults().empty())
        throw NoConvectionError("Flow Network Solver - the flow does not determine the temperatures!\n" +
                                network.faultReport());
}

/// T = Σ (m T_upstream + Q / cp) / Σ m, over the edges that flow into the node.
HydraulicEquation mixingEquation(const Graph& graph, std::size_t node, const std::vector<bool>& reached)
{
    HydraulicEquation equation{node, {}, 0};
    double total = 0;
    for (const std::size_t index : graph.incidentEdges(node)) {
        const Edge& edge = graph.edges()[index];
        const double flow = edge.flowInto(node);
        if (flow <= stillFlow || !reached[edge.otherEnd(node)])
            continue;
        total += flow;
        equation.terms.push_back({edge.otherEnd(node), -flow});
        equation.rightHandSide += edge.heat / graph.fluidAt(node).specificHeat;
    }
    equation.terms.push_back({node, total});
    return equation;
}

} // namespace

void solveConvection(ResistanceNetwork& network)
{
    Graph& graph = network.graph;
    if (graph.nodes().empty())
        return;
    const auto reached = reachedNodes(graph);
    requireConvection(network, reached);

    std::vector<HydraulicEquation> equations;
    for (std::size_t node = 0; node < reached.size(); ++node) {
        const NetworkValue& temperature = graph.nodes()[node].temperature;
        if (reached[node] && !temperature.fixesNode())
            equations.push_back(mixingEquation(graph, node, reached));
        else
            equations.push_back({node, {{node, 1}}, reached[node] ? temperature.value : 0});
    }
    const auto solution = solveSparse(equations);
    for (std::size_t node = 0; node < reached.size(); ++node) {
        if (!std::isfinite(solution[node]))
            throw DivergenceError();
        if (NetworkValue& temperature = graph.nodes()[node].temperature; !temperature.fixesNode())
            temperature = reached[node] ? NetworkValue{VariableStatus::Solved, solution[node]} : NetworkValue();
    }
}

} // namespace FNSolver
