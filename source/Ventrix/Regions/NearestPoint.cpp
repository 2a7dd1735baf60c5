#include "Ventrix/Regions/NearestPoint.h"

#include <algorithm>

namespace Ventrix {

using CFDGeometry::Point;
using CFDGeometry::Vector;

NearestPoint::NearestPoint(std::span<const Point> points)
{
    nodes_.reserve(points.size());
    for (const Point& point : points)
        nodes_.push_back({point, static_cast<int>(nodes_.size())});
    build(nodes_);
}

void NearestPoint::build(std::span<Node> nodes)
{
    if (nodes.size() < 2)
        return;
    Vector extent;
    for (int axis = 0; axis < 3; ++axis) {
        const auto [low, high] = std::ranges::minmax(nodes, {}, [&](const Node& node) { return node.point[axis]; });
        extent[axis] = high.point[axis] - low.point[axis];
    }
    const int axis = largestComponentAxis(extent);
    const std::size_t middle = nodes.size() / 2;
    std::ranges::nth_element(nodes, nodes.begin() + middle, {}, [&](const Node& node) { return node.point[axis]; });
    nodes[middle].axis = axis;
    build(nodes.first(middle));
    build(nodes.subspan(middle + 1));
}

int NearestPoint::find(const Point& target) const
{
    Best best;
    search(nodes_, target, best);
    return best.position;
}

void NearestPoint::search(std::span<const Node> nodes, const Point& target, Best& best)
{
    if (nodes.empty())
        return;
    const std::size_t middle = nodes.size() / 2;
    const Node& node = nodes[middle];
    const Vector offset = target - node.point;
    const double distanceSquared = dot(offset, offset);
    if (distanceSquared < best.distanceSquared ||
        (distanceSquared == best.distanceSquared && node.position < best.position))
        best = {node.position, distanceSquared};

    const double across = offset[node.axis];
    const auto below = nodes.first(middle), above = nodes.subspan(middle + 1);
    search(across < 0 ? below : above, target, best);
    if (across * across <= best.distanceSquared)
        search(across < 0 ? above : below, target, best);
}

} // namespace Ventrix
