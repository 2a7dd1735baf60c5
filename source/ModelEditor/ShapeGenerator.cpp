#include "ModelEditor/ShapeGenerator.h"

#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <algorithm>
#include <limits>

namespace GraphicalView {

namespace {

/// Whether the ray meets the box ahead of its origin (the slab test).
bool rayMeetsBox(const CFDGeometry::Ray& ray, const Geometry::Bound& bound, double margin)
{
    double near = 0, far = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const double low = bound.getLow()[axis] - margin, high = bound.getHigh()[axis] + margin;
        const double origin = ray.origin[axis], step = ray.direction[axis];
        if (step == 0) {
            if (origin < low || origin > high)
                return false;
            continue;
        }
        double a = (low - origin) / step, b = (high - origin) / step;
        if (a > b)
            std::swap(a, b);
        near = std::max(near, a);
        far = std::min(far, b);
        if (near > far)
            return false;
    }
    return true;
}

void collect(const Geometry::Part& part, std::vector<Shape3DGenerator::Item>& items)
{
    const std::size_t at = items.size();
    if (part.getGeometry())
        items.push_back({&part.getEntity(), part.getType().getName(), part.getBound(), part.getTriangles()});
    for (const auto& child : part.getChildren())
        collect(*child, items);
    if (!part.getGeometry())
        return;
    // A shape that encloses others would hide them: a chamber, a chassis, a package with a die inside.
    const Geometry::Bound& outer = items[at].bound;
    const double tolerance = 1e-9 * (1 + CFDGeometry::vectorLength(outer.getSize()));
    items[at].holdsOthers = std::any_of(items.begin() + std::ptrdiff_t(at) + 1, items.end(),
                                        [&](const auto& inner) { return outer.contains(inner.bound, tolerance); });
}

} // namespace

CFDGeometry::Point ShapeSnapGrid::snap(const CFDGeometry::Point& point, const std::vector<CFDGeometry::Triangle>& near)
{
    for (const CFDGeometry::Triangle& triangle : near)
        for (const CFDGeometry::Point& corner : {triangle.vertex0, triangle.vertex1, triangle.vertex2})
            if (CFDGeometry::distance(corner, point) <= tolerance_)
                return corner;
    return point;
}

Shape3DGenerator::Shape3DGenerator(RoomConstructor::RoomGeometryBuilder& builder, std::string name,
                                   std::string displayName)
    : builder_(builder), name_(std::move(name)), displayName_(std::move(displayName))
{
}

void Shape3DGenerator::setEntityPickPriority(const std::string& type, int priority)
{
    priorities_[type] = priority;
}

int Shape3DGenerator::entityPickPriority(const std::string& type) const
{
    const auto found = priorities_.find(type);
    return found == priorities_.end() ? 0 : found->second;
}

void Shape3DGenerator::generate(EntityModel::Entity* root)
{
    items_.clear();
    bound_ = {};
    // Parts keep pointers to the entities that they were built of: they go before the model can change again.
    builder_.deleteParts();
    if (!root)
        return;
    collect(builder_.buildPart(*root), items_);
    builder_.deleteParts();
    for (const Item& item : items_)
        bound_.unite(item.bound);
}

std::size_t Shape3DGenerator::triangleCount() const
{
    std::size_t count = 0;
    for (const Item& item : items_)
        count += item.triangles.size();
    return count;
}

std::optional<Shape3DGenerator::Pick> Shape3DGenerator::pick(const CFDGeometry::Ray& ray) const
{
    const double margin = 1e-9 * (1 + CFDGeometry::vectorLength(bound_.getSize()));
    std::optional<Pick> best;
    int bestPriority = std::numeric_limits<int>::min();
    for (const Item& item : items_) {
        if (!rayMeetsBox(ray, item.bound, margin))
            continue;
        std::optional<double> nearest;
        for (const CFDGeometry::Triangle& triangle : item.triangles)
            if (const auto crossing = CFDGeometry::rayTriangleIntersection(ray, triangle, 1e-12))
                if (!nearest || crossing->t < *nearest)
                    nearest = crossing->t;
        if (!nearest)
            continue;
        const int priority = entityPickPriority(item.type);
        if (!best || priority > bestPriority || (priority == bestPriority && *nearest < best->distance)) {
            best = Pick{item.entity, ray.origin + *nearest * ray.direction, *nearest};
            bestPriority = priority;
        }
    }
    if (best) {
        std::vector<CFDGeometry::Triangle> near;
        for (const Item& item : items_)
            if (item.entity == best->entity)
                near = item.triangles;
        best->point = ShapeSnapGrid::snap(best->point, near);
    }
    return best;
}

} // namespace GraphicalView
