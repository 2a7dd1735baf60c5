#include "FNSolver/Graph.h"

#include <algorithm>
#include <utility>

namespace FNSolver {

std::size_t Graph::addFluid(const FluidProperties& fluid)
{
    fluids_.push_back(fluid);
    return fluids_.size() - 1;
}

std::size_t Graph::addNode(Node node)
{
    if (node.fluid >= fluids_.size())
        throw std::out_of_range("Flow network node '" + node.name + "' has no fluid!\n");
    nodes_.push_back(std::move(node));
    incident_.emplace_back();
    return nodes_.size() - 1;
}

std::size_t Graph::addEdge(Edge edge)
{
    if (getNode(edge.first).fluid != getNode(edge.second).fluid)
        throw std::invalid_argument("Flow network edge '" + edge.name + "' joins two different fluids!\n");
    // An edge from a node to itself joins no two pressures: its flow would answer only its own pressure rise, and the
    // walks that number and assemble the equations would meet it twice from one end. No element of a model is one.
    if (edge.first == edge.second)
        throw std::invalid_argument("Flow network edge '" + edge.name + "' joins a node to itself!\n");
    incident_[edge.first].push_back(edges_.size());
    incident_[edge.second].push_back(edges_.size());
    edges_.push_back(std::move(edge));
    return edges_.size() - 1;
}

std::size_t Graph::addEdge(std::size_t first, std::size_t second, GenericEdgeAttribute attribute)
{
    Edge edge;
    edge.first = first;
    edge.second = second;
    edge.attribute = std::move(attribute);
    return addEdge(std::move(edge));
}

const Node& Graph::getNode(std::size_t node) const
{
    if (node >= nodes_.size())
        throw std::out_of_range("FlowNetwork::Graph::getNode - index out of range!\n");
    return nodes_[node];
}

Node& Graph::getNode(std::size_t node)
{
    return const_cast<Node&>(std::as_const(*this).getNode(node));
}

const Edge& Graph::getEdge(EdgePosition at) const
{
    const auto incident = incidentEdges(at.node);
    if (at.position >= incident.size())
        throw std::out_of_range("FlowNetwork::Graph::getEdge - index out of range!\n");
    return edges_[incident[at.position]];
}

Edge& Graph::getEdge(EdgePosition at)
{
    return const_cast<Edge&>(std::as_const(*this).getEdge(at));
}

std::span<const std::size_t> Graph::incidentEdges(std::size_t node) const
{
    return node < incident_.size() ? incident_[node] : std::span<const std::size_t>();
}

std::vector<std::size_t> Graph::edgesBetween(std::size_t from, std::size_t to) const
{
    std::vector<std::size_t> found;
    for (const std::size_t edge : incidentEdges(from))
        if (edges_[edge].otherEnd(from) == to)
            found.push_back(edge);
    return found;
}

std::vector<NetworkValue> Graph::edgeFlowRecords(std::size_t from, std::size_t to) const
{
    std::vector<NetworkValue> records;
    for (const std::size_t edge : edgesBetween(from, to)) {
        NetworkValue& record = records.emplace_back(edges_[edge].flow);
        if (record.status != VariableStatus::NoValue)
            record.value = edges_[edge].flowInto(to);
    }
    return records;
}

NetworkValue Graph::edgeFlow(std::size_t from, std::size_t to) const
{
    const auto records = edgeFlowRecords(from, to);
    return records.empty() ? NetworkValue() : records.front();
}

EdgePosition Graph::positionOf(std::size_t edge) const
{
    const std::size_t node = edges_.at(edge).first;
    return {node, static_cast<std::size_t>(std::ranges::find(incident_[node], edge) - incident_[node].begin())};
}

} // namespace FNSolver
