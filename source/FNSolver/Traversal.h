#pragma once

#include "FNSolver/Graph.h"

#include <functional>

namespace FNSolver {

/// What a walk calls, with the number of a node or of an edge. Any may be empty.
// An edge is named by its own number, not by a node and its place among that node's edges, and the solver keeps the
// numbers of its unknowns in lists beside the network's graph, in place of a second graph that copies it: the graph
// holds each edge once with both its ends, so there is no copy that could come to name another edge than the one the
// network has at that place.
struct TraversalCallbacks {
    using Callback = std::function<void(std::size_t)>;

    Callback nodeStart = {};
    Callback nodeDone = {};
    Callback edgeFirst = {}; ///< from the end that is reached first
    Callback edgeAgain = {}; ///< from the other end
};

/// Walks every connected part breadth first, from its lowest node.
void traverse(const Graph& graph, const TraversalCallbacks& callbacks);

/// Labels each node with the lowest node that it is joined to by edges for which `joins` holds.
std::vector<std::size_t> connectedParts(const Graph& graph, const std::function<bool(std::size_t edge)>& joins);

} // namespace FNSolver
