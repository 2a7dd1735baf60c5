#pragma once

#include "FNSolver/Graph.h"

#include <functional>

namespace FNSolver {

/// What a walk calls, with the number of a node or of an edge. Any may be empty.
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
