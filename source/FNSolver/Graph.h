#pragma once

#include "FNSolver/Fixture.h"

#include <string>

namespace FNSolver {

struct Node {
    std::string id;   ///< of what it stands for in the model
    std::string name; ///< for messages
    std::size_t fluid = 0;
    /// A node with a fixed pressure and one edge is an open end. With more edges it is the datum of a closed circuit:
    /// no fluid may enter or leave there.
    NetworkValue pressure;
    NetworkValue temperature;
    Fixture fixture;
};

struct Edge {
    std::string id;
    std::string name;
    std::size_t first = noIndex;
    std::size_t second = noIndex;
    GenericEdgeAttribute attribute;
    HydraulicGeometry geometry; ///< matters for the leg of a fixture
    NetworkValue flow;          ///< from the first node to the second
    double heat = 0;            ///< given to the fluid

    std::size_t otherEnd(std::size_t node) const { return node == first ? second : first; }
    double flowInto(std::size_t node) const { return node == second ? flow.value : -flow.value; }
};

/// The nodes, edges and fluids of a network. A node or an edge that does not exist throws std::out_of_range.
class Graph {
public:
    std::size_t addFluid(const FluidProperties& fluid);
    std::size_t addNode(Node node = {});
    /// Throws std::invalid_argument for an edge from a node to itself, or between two fluids.
    std::size_t addEdge(Edge edge);
    std::size_t addEdge(std::size_t first, std::size_t second, GenericEdgeAttribute attribute = {});

    std::span<const FluidProperties> fluids() const { return fluids_; }
    std::span<Node> nodes() { return nodes_; }
    std::span<const Node> nodes() const { return nodes_; }
    /// The ends of an edge must not be changed.
    std::span<Edge> edges() { return edges_; }
    std::span<const Edge> edges() const { return edges_; }

    Node& getNode(std::size_t node);
    const Node& getNode(std::size_t node) const;
    Edge& getEdge(EdgePosition at);
    const Edge& getEdge(EdgePosition at) const;
    const FluidProperties& fluidAt(std::size_t node) const { return fluids_[getNode(node).fluid]; }

    /// The numbers of a node's edges, in the order they were added. None for a node that does not exist.
    std::span<const std::size_t> incidentEdges(std::size_t node) const;
    std::vector<std::size_t> edgesBetween(std::size_t from, std::size_t to) const;
    /// The flows of those edges, positive from `from` to `to`.
    std::vector<NetworkValue> edgeFlowRecords(std::size_t from, std::size_t to) const;
    /// The first of them, or no value.
    NetworkValue edgeFlow(std::size_t from, std::size_t to) const;
    /// Where an edge stands among those of its first node.
    EdgePosition positionOf(std::size_t edge) const;

private:
    std::vector<FluidProperties> fluids_;
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<std::vector<std::size_t>> incident_;
};

} // namespace FNSolver
