#include "CFDGenerator/GridPlan.h"

#include "CFDGenerator/GridLines.h"
#include "CFDGenerator/GridRules.h"
#include "CFDGenerator/Placement.h"

#include <fmt/format.h>

#include <cmath>

namespace CFDGenerator {

namespace {

/// Of the largest cell: the merge distance, unless the model gives one.
constexpr double mergeShare = 0.3;
/// Of an object's width: how far one of its sides may be moved.
constexpr double greatestDistortion = 0.2;
constexpr double mostCoarseCells = 2e8;

double cellSizeFor(const Box& domain, const GridRule& rule)
{
    const double size = std::cbrt(domain.volume() / std::max(rule.leastCells, 1.0));
    return rule.largestCell > 0 ? std::min(size, rule.largestCell) : size;
}

void requireFeasible(double cellCount)
{
    if (cellCount > mostCoarseCells)
        throw std::runtime_error(fmt::format("the grid would have over {:.0f} million cells: raise the Maximum Cell "
                                             "Size or the Minimum Cell Size.",
                                             mostCoarseCells / 1e6));
}

} // namespace

void GridPlan::addEdges(const Box& box)
{
    boxes_.push_back(box);
}

void GridPlan::resolve(const Box& box, TypeRef rule)
{
    addEdges(box);
    zones_.push_back({box, rule, {}});
}

void GridPlan::resolve(const Rectangle& rectangle, TypeRef rule)
{
    addEdges(rectangle.bounds);
    refineBefore(rectangle, rule);
}

void GridPlan::refineBefore(const Rectangle& rectangle, TypeRef rule)
{
    zones_.push_back({rectangle.bounds, rule, static_cast<Side>(2 * rectangle.axis + (rectangle.facing < 0))});
}

GridLayout GridPlan::layout(const Box& domain, TypeRef domainRule, const GridRules& rules) const
{
    const double cell = largestCell.value_or(cellSizeFor(domain, rules.of(domainRule)));
    const double merge = mergeDistance.value_or(mergeShare * cell);
    requireFeasible(std::ceil(domain.width(0) / cell) * std::ceil(domain.width(1) / cell) *
                    std::ceil(domain.width(2) / cell));

    GridLayout layout;
    double cellCount = 1;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<GridEdge> edges;
        for (const Box& box : boxes_) {
            // The plane of a sheet decides on which side of it other objects lie, so it hardly moves.
            const double width = box.width(axis) < positionTolerance ? merge : box.width(axis);
            const double tolerance = std::max(std::min(merge, greatestDistortion * width), positionTolerance);
            edges.insert(edges.end(), {{box.min[axis], tolerance}, {box.max[axis], tolerance}});
        }
        layout.nodes[axis] = gridLines(domain.min[axis], domain.max[axis], std::move(edges), cell);
        cellCount *= static_cast<double>(layout.nodes[axis].size() - 1);
    }
    requireFeasible(cellCount);

    for (const Zone& zone : zones_) {
        const GridRule rule = rules.of(zone.rule);
        if (rule.levels == 0 || levels == 0)
            continue;
        Box box = grown(zone.box, rule.margin * cell);
        if (const auto side = zone.closedSide)
            (isHigh(*side) ? box.max : box.min)[axisOf(*side)] = zone.box.min[axisOf(*side)];
        layout.zones.push_back({{domain.clamp(box.min), domain.clamp(box.max)}, levels.value_or(rule.levels)});
    }
    return layout;
}

} // namespace CFDGenerator
