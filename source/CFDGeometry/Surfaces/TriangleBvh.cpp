#include "CFDGeometry/Surfaces/TriangleBvh.h"

namespace CFDGeometry {
namespace {

double squaredDistance(const Point& a, const Point& b)
{
    return dot(a - b, a - b);
}

} // namespace

TriangleBvh::TriangleBvh(std::vector<Triangle> triangles, int leafSize) : triangles_(std::move(triangles))
{
    struct Pending {
        int start;
        int end;
        int rightChildOf;
    };
    std::vector<Pending> pending;
    if (!triangles_.empty())
        pending.push_back({0, static_cast<int>(triangles_.size()), -1});
    nodes_.reserve(2 * triangles_.size());

    while (!pending.empty()) {
        const auto [start, end, rightChildOf] = pending.back();
        pending.pop_back();
        const int index = static_cast<int>(nodes_.size());
        if (rightChildOf >= 0)
            nodes_[rightChildOf].rightOffset = index - rightChildOf;

        Box box = Box::inverted();
        for (int i = start; i < end; ++i)
            for (const Point& corner : triangles_[i].corners())
                box.expand(corner);
        nodes_.push_back({box, start, end - start, 0});

        if (end - start > std::max(leafSize, 1)) {
            const int middle = splitAtMiddle(start, end);
            pending.push_back({middle, end, index});
            pending.push_back({start, middle, -1});
        }
    }
}

/// Divides the triangles at the middle of their centroids' widest extent, and returns where the upper ones begin.
int TriangleBvh::splitAtMiddle(int start, int end)
{
    Box centroids = Box::inverted();
    for (int i = start; i < end; ++i)
        centroids.expand(triangles_[i].centroid());
    const int axis = std::max({0, 1, 2}, [&](int a, int b) { return centroids.width(a) < centroids.width(b); });
    const double split = centroids.centre()[axis];

    const auto upper = std::partition(triangles_.begin() + start, triangles_.begin() + end,
                                      [&](const Triangle& triangle) { return triangle.centroid()[axis] < split; });
    const int middle = static_cast<int>(upper - triangles_.begin());
    return middle == start || middle == end ? start + (end - start) / 2 : middle;
}

std::optional<TriangleBvh::Nearest> TriangleBvh::closestPoint(const Point& point, double searchRadiusSquared) const
{
    // A node is skipped when its box lies no nearer than the best found so far (the radius at first), not when its
    // box's centre lies beyond the radius: a large triangle's box may have its centre far from a point that lies on
    // the triangle, and skipping it would give a point that is not the nearest. So the nearest point is exact, and
    // none is given beyond the radius; the remesher asks without a radius, so every triangle can be reached.
    const auto distanceTo = [&](int node) { return squaredDistance(point, nodes_[node].box.clamp(point)); };
    std::optional<Nearest> nearest;
    double best = searchRadiusSquared;
    std::vector<int> pending(nodes_.empty() ? 0 : 1, 0);

    while (!pending.empty()) {
        const int index = pending.back();
        pending.pop_back();
        if (distanceTo(index) >= best)
            continue;
        const BvhNode& node = nodes_[index];
        if (node.rightOffset != 0) {
            int nearer = index + 1, farther = index + node.rightOffset;
            if (distanceTo(farther) < distanceTo(nearer))
                std::swap(nearer, farther);
            pending.push_back(farther);
            pending.push_back(nearer);
            continue;
        }
        for (int i = node.start; i < node.start + node.count; ++i) {
            const Point candidate = closestPointOnTriangle(triangles_[i], point);
            if (const double d = squaredDistance(point, candidate); d < best)
                nearest = {candidate, best = d};
        }
    }
    return nearest;
}

} // namespace CFDGeometry
