#include "Ventrix/Radiation/RectangleTree.h"

#include <limits>
#include <numeric>

namespace Ventrix {

using namespace CFDGeometry;

namespace {

/// The slab test, on the generous side.
bool mayHit(const Ray& ray, const Box& box)
{
    constexpr double slack = 1 + 1e-12;
    double enters = 0, leaves = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        if (ray.direction[axis] == 0) {
            if (!box.containsAlong(axis, ray.origin))
                return false;
            continue;
        }
        const double low = (box.min[axis] - ray.origin[axis]) / ray.direction[axis];
        const double high = (box.max[axis] - ray.origin[axis]) / ray.direction[axis];
        enters = std::max(enters, std::min(low, high));
        leaves = std::min(leaves, std::max(low, high));
    }
    return enters <= leaves * slack;
}

} // namespace

RectangleTree::RectangleTree(std::vector<AxisRectangle> rectangles)
    : rectangles_(std::move(rectangles)), bounds_(rectangles_.size(), Box::inverted())
{
    arrange(0, rectangles_.size());
}

void RectangleTree::arrange(std::size_t first, std::size_t last)
{
    if (first == last)
        return;
    const std::size_t middle = std::midpoint(first, last);
    const std::span range = std::span(rectangles_).subspan(first, last - first);
    for (const AxisRectangle& rectangle : range) {
        bounds_[middle].expand(rectangle.min);
        bounds_[middle].expand(rectangle.max);
    }
    const int axis = largestComponentAxis(bounds_[middle].size());
    std::ranges::nth_element(range, range.begin() + (middle - first), {},
                             [=](const AxisRectangle& rectangle) { return rectangle.min[axis] + rectangle.max[axis]; });
    arrange(first, middle);
    arrange(middle + 1, last);
}

bool RectangleTree::isHit(const Ray& ray, std::size_t first, std::size_t last) const
{
    const std::size_t middle = std::midpoint(first, last);
    return first != last && mayHit(ray, bounds_[middle]) &&
           (rayHitsAxisRectangle(ray, rectangles_[middle]) || isHit(ray, first, middle) ||
            isHit(ray, middle + 1, last));
}

} // namespace Ventrix
