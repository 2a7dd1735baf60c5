#include "FNSolver/Traversal.h"

#include <queue>

namespace FNSolver {

void traverse(const Graph& graph, const TraversalCallbacks& callbacks)
{
    const auto call = [](const TraversalCallbacks::Callback& callback, std::size_t index) {
        if (callback)
            callback(index);
    };
    const std::size_t count = graph.nodes().size();
    std::vector<bool> discovered(count);
    std::vector<bool> processed(count);
    std::queue<std::size_t> queue;
    const auto discover = [&](std::size_t node) {
        if (!discovered[node])
            queue.push(node);
        discovered[node] = true;
    };

    for (std::size_t start = 0; start < count; ++start) {
        for (discover(start); !queue.empty(); queue.pop()) {
            const std::size_t node = queue.front();
            call(callbacks.nodeStart, node);
            for (const std::size_t edge : graph.incidentEdges(node)) {
                const std::size_t other = graph.edges()[edge].otherEnd(node);
                discover(other);
                call(processed[other] ? callbacks.edgeAgain : callbacks.edgeFirst, edge);
            }
            call(callbacks.nodeDone, node);
            processed[node] = true;
        }
    }
}

std::vector<std::size_t> connectedParts(const Graph& graph, const std::function<bool(std::size_t edge)>& joins)
{
    std::vector<std::size_t> part(graph.nodes().size(), noIndex);
    std::vector<std::size_t> open;
    for (std::size_t start = 0; start < part.size(); ++start) {
        for (open = {start}; !open.empty();) {
            const std::size_t node = open.back();
            open.pop_back();
            if (part[node] != noIndex)
                continue;
            part[node] = start;
            for (const std::size_t edge : graph.incidentEdges(node))
                if (joins(edge))
                    open.push_back(graph.edges()[edge].otherEnd(node));
        }
    }
    return part;
}

} // namespace FNSolver
