#include "Ventrix/Radiation/ClosestPointFinder.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace Ventrix {

// ---- The tree

namespace {

/// The position of the node in a run of `count` records sorted along its axis: the middle one, but the first of two,
/// whose second is then its child above it. The facing rule weighs a point only against the candidate met before it,
/// so the shape of the tree and the order of the walk decide which of a near point that faces badly and a farther one
/// that faces well is kept, and the matches of the surfaces with them: the walk meets the child of a node of two
/// before the node.
std::size_t nodeOf(std::size_t count)
{
    return count == 2 ? 0 : count / 2;
}

} // namespace

struct ClosestPointFinderKdTree::Search {
    Point point;
    Vector normal;
    const Item* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();

    double facing(const Item& item) const { return dot(item.normal, normal); }

    void consider(Node node)
    {
        constexpr double facesWell = 0.70710677; // cos 45°
        const double away = distance(node.front().point, point);
        if (!(away < bestDistance))
            return;
        const Item& item = *std::ranges::max_element(node, {}, [&](const Item& entry) { return facing(entry); });
        if (best && facing(item) < facesWell && facing(*best) >= facesWell)
            return;
        best = &item;
        bestDistance = away;
    }

    void descend(std::span<const Node> nodes, int axis)
    {
        if (nodes.empty())
            return;
        const std::size_t middle = nodeOf(nodes.size());
        const double beyond = point[axis] - nodes[middle].front().point[axis];
        const auto lower = nodes.first(middle), upper = nodes.subspan(middle + 1);
        // A node of two has its one child above it, and that child is searched first wherever the query lies.
        const bool lowerFirst = beyond < 0 && !lower.empty();
        descend(lowerFirst ? lower : upper, (axis + 1) % 3);
        consider(nodes[middle]);
        if (bestDistance > std::abs(beyond))
            descend(lowerFirst ? upper : lower, (axis + 1) % 3);
    }
};

void ClosestPointFinderKdTree::addPoint(const Point& point, const Vector& normal, int index)
{
    nodes_.clear();
    items_.push_back({point, normalized(normal), index});
}

void ClosestPointFinderKdTree::build()
{
    // The items of one point follow each other by index, not by their normals: of two that face the query equally the
    // one added first is taken, whichever way each points; and an item added twice is kept twice, which changes no
    // answer.
    std::ranges::sort(items_, {},
                      [](const Item& item) { return std::tie(item.point.z, item.point.y, item.point.x, item.index); });
    nodes_.clear();
    for (auto first = items_.begin(); first != items_.end();) {
        const auto last =
            std::find_if(first, items_.end(), [&](const Item& item) { return item.point != first->point; });
        nodes_.emplace_back(first, last);
        first = last;
    }
    arrange(nodes_, 0);
}

void ClosestPointFinderKdTree::arrange(std::span<Node> nodes, int axis)
{
    if (nodes.size() < 2)
        return;
    const std::size_t middle = nodeOf(nodes.size());
    std::ranges::nth_element(nodes, nodes.begin() + middle, {}, [=](Node node) { return node.front().point[axis]; });
    arrange(nodes.first(middle), (axis + 1) % 3);
    arrange(nodes.subspan(middle + 1), (axis + 1) % 3);
}

int ClosestPointFinderKdTree::findClosest(const Point& point, const Vector& normal, const Acceptance&) const
{
    constexpr double widestAngle = 80;
    Search search{point, normal};
    search.descend(nodes_, 0);
    return search.best && angleBetweenVectorsDegrees(search.best->normal, normal) <= widestAngle ? search.best->index
                                                                                                 : -1;
}

// ---- The sorted list

void ClosestPointFinder::addPoint(const Point& point, const Vector&, int index)
{
    items_.push_back({dot(point - origin_, direction_), point, index});
}

void ClosestPointFinder::build()
{
    std::ranges::stable_sort(items_, {}, &Item::key);
}

int ClosestPointFinder::findClosest(const Point& point, const Vector&, const Acceptance& accepts) const
{
    const double key = dot(point - origin_, direction_);
    double bestDistance = std::numeric_limits<double>::infinity();
    int best = -1;
    // No point is nearer than its distance along the direction. The keys are the projections themselves: the
    // differences of their squares bound no distance, and a scan stopped by them could pass over the nearest point.
    const auto scan = [&](auto item, auto end) {
        for (; item != end && std::abs(item->key - key) <= bestDistance; ++item)
            if (const double away = distance(item->point, point); away < bestDistance && accepts(item->index)) {
                bestDistance = away;
                best = item->index;
            }
    };
    const auto start = std::ranges::lower_bound(items_, key, {}, &Item::key);
    scan(start, items_.end());
    scan(std::make_reverse_iterator(start), items_.rend());
    return best;
}

} // namespace Ventrix
