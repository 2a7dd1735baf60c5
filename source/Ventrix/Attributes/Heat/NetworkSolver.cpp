// The node equations of a resistor network.

#include "Ventrix/Attributes/Heat/ResistorNetwork.h"

#include <cmath>
#include <utility>

namespace Ventrix::ResistorNetwork {
namespace {

/// K/W. Nodes that are joined without resistance, or next to none, must not swamp the other terms of their equations.
constexpr double leastResistance = 1e-9;

} // namespace

void NetworkSolver::prepare()
{
    if (!network)
        throw std::runtime_error("Please attach network data!\n");
    matrix.resize(static_cast<int>(network->nodes.size()));
    for (auto* vector : {&correction, &rhs, &sources})
        vector->assign(network->nodes.size(), 0);
    edgeConductances.assign(network->edges.size(), 0);
}

double NetworkSolver::storageCoefficient(const Node& node) const
{
    return timeStep > 0 ? node.capacitance / (referenceSpecificHeat * timeStep) : 0;
}

double NetworkSolver::ambientConductance(const Node& node) const
{
    return std::max(node.source.ambientCoefficient, 0.0f) / referenceSpecificHeat;
}

void NetworkSolver::assemble(const AttributeContext* context, std::span<const double> linkConductances)
{
    prepare();
    std::vector<Node>& nodes = network->nodes;
    for (Node& node : nodes)
        if (node.source.type == NodeSourceType::FixedValue)
            node.currentValue = node.source.value;

    for (std::size_t e = 0; e < network->edges.size(); ++e) {
        const Edge& edge = network->edges[e];
        const double resistance = edge.effectiveResistance(context);
        const double g =
            1 / (referenceSpecificHeat * (std::abs(resistance) < leastResistance ? leastResistance : resistance));
        edgeConductances[e] = g;
        for (const auto& [own, other] :
             {std::pair{edge.firstNode, edge.secondNode}, {edge.secondNode, edge.firstNode}}) {
            matrix.element(own, own) += g;
            matrix.element(own, other) -= g;
        }
    }

    std::vector<bool> anchored(nodes.size());
    for (int i = 0; i < matrix.size(); ++i) {
        const double outward = linkConductances[i] + ambientConductance(nodes[i]) + storageCoefficient(nodes[i]);
        const double relaxation =
            useFalseTimeRelaxation ? nodes[i].capacitance / referenceSpecificHeat / falseTimeStep : 0;
        // A steady solve takes the whole step: a diagonal made heavier by a factor would hold back nodes that are
        // joined without resistance, whose edges outweigh all else.
        matrix.element(i, i) += outward + relaxation;
        anchored[i] = outward > 0 || !nodes[i].isFree();
    }
    computeResidual(context);
    holdUndeterminedNodes(std::move(anchored));
    matrix.luDecompose();
}

/// `anchored` marks the nodes that can give heat away other than by edges.
void NetworkSolver::holdUndeterminedNodes(std::vector<bool> anchored)
{
    for (bool grew = true; std::exchange(grew, false);)
        for (const Edge& edge : network->edges)
            if (anchored[edge.firstNode] != anchored[edge.secondNode])
                grew = anchored[edge.firstNode] = anchored[edge.secondNode] = true;

    held.assign(anchored.size(), false);
    for (int i = 0; i < matrix.size(); ++i) {
        const Node& node = network->nodes[i];
        // Heat put into a node from which no path leads to a cell, the ambient or a fixed node has no steady
        // temperature at all: the run stops and names the node, where a solve would give it an arbitrary one.
        if (!anchored[i] && sources[i] != 0)
            throw std::runtime_error("The heat of node \"" + node.name +
                                     "\" of a thermal resistor network has nowhere to go!\n");
        // A fixed node, and one that nothing determines, gets the identity row and no residual (`solve`): its
        // correction is then exactly 0, where a heavy diagonal would only come near it.
        held[i] = !anchored[i] || !node.isFree();
        if (held[i])
            for (int j = 0; j < matrix.size(); ++j)
                matrix.element(i, j) = i == j;
    }
}

/// The heat that each node lacks at its present temperature, ambient exchange included: the ambient conductance lies on
/// the diagonal of the node system, so a residual without its heat would settle the nodes where the ambient takes none.
void NetworkSolver::computeResidual(const AttributeContext* context)
{
    const std::vector<Node>& nodes = network->nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        sources[i] = node.isFree() ? node.sourceStrength(context) / referenceSpecificHeat : 0;
        rhs[i] = sources[i] + ambientConductance(node) * (double(node.source.ambientValue) - node.currentValue) +
                 storageCoefficient(node) * (double(node.oldValue) - node.currentValue);
    }
    for (std::size_t e = 0; e < edgeConductances.size(); ++e) {
        const int a = network->edges[e].firstNode, b = network->edges[e].secondNode;
        const double heat = edgeConductances[e] * (double(nodes[b].currentValue) - nodes[a].currentValue);
        rhs[a] += heat;
        rhs[b] -= heat;
    }
}

void NetworkSolver::solve(std::span<const double> linkHeat)
{
    std::vector<double> residual(rhs.size());
    for (std::size_t i = 0; i < rhs.size(); ++i)
        residual[i] = held[i] ? 0 : rhs[i] + linkHeat[i];
    matrix.luSolve(correction, residual);
}

void NetworkSolver::applyCorrection()
{
    for (std::size_t i = 0; i < correction.size(); ++i)
        network->nodes[i].currentValue += static_cast<float>(std::exchange(correction[i], 0.0));
}

bool NetworkSolver::losesHeatByLinksOnly() const
{
    return std::ranges::all_of(network->nodes, [this](const Node& node) {
        return node.isFree() && ambientConductance(node) == 0 && storageCoefficient(node) == 0;
    });
}

} // namespace Ventrix::ResistorNetwork
