#include "CFDGenerator/GridLayout.h"

#include "CFDGeometry/LevelGridBuilder.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Grid/StructuredGrid.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace CFDGenerator {

namespace {

/// Of a cell's width: a zone that reaches no further into a cell only touches it.
constexpr double touching = 1e-6;

/// Finds the zones near a cell through the coarse cell that it lies in.
class ZoneIndex {
public:
    explicit ZoneIndex(const GridLayout& layout) : coarse_(layout.nodes)
    {
        for (const RefinedZone& zone : layout.zones)
            coarse_.cellRangeOfBox(zone.box, touching).forEach([&](const CFDGeometry::CellIndices& at) {
                entries_.push_back({coarse_.cellNumber(at), &zone});
            });
        std::ranges::sort(entries_, {}, &Entry::coarseCell);
    }

    /// Whether a zone wants the cell, which has been halved `depth` times, halved again.
    bool refines(const Box& cell, int depth) const
    {
        const Point centre = cell.centre();
        const CFDGeometry::CellNumber coarseCell = coarse_.cellNumber(
            {coarse_.intervalOf(0, centre.x), coarse_.intervalOf(1, centre.y), coarse_.intervalOf(2, centre.z)});
        const Box inner{cell.min + touching * cell.size(), cell.max - touching * cell.size()};
        return std::ranges::any_of(
            std::ranges::equal_range(entries_, coarseCell, {}, &Entry::coarseCell),
            [&](const Entry& entry) { return entry.zone->levels > depth && inner.overlaps(entry.zone->box); });
    }

    /// Each coarse cell near a zone once.
    template <class Visit>
    void forEachNearCell(Visit visit) const
    {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (i == 0 || entries_[i].coarseCell != entries_[i - 1].coarseCell)
                visit(coarse_.cellBox(entries_[i].coarseCell));
    }

private:
    struct Entry {
        CFDGeometry::CellNumber coarseCell;
        const RefinedZone* zone;
    };

    CFDGeometry::LevelGrid coarse_;
    std::vector<Entry> entries_;
};

/// The nodes of one axis, with each cell halved as often as a zone asks, and at most once less than its neighbours.
std::vector<double> refinedNodes(const GridLayout& layout, int axis)
{
    const std::vector<double>& coarse = layout.nodes[axis];
    std::vector<int> levels(coarse.size() - 1);
    for (const RefinedZone& zone : layout.zones)
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (const double margin = touching * (coarse[i + 1] - coarse[i]);
                zone.box.min[axis] <= coarse[i + 1] - margin && zone.box.max[axis] >= coarse[i] + margin)
                levels[i] = std::max(levels[i], zone.levels);
    for (std::size_t i = 1; i < levels.size(); ++i)
        levels[i] = std::max(levels[i], levels[i - 1] - 1);
    for (std::size_t i = levels.size() - 1; i > 0; --i)
        levels[i - 1] = std::max(levels[i - 1], levels[i] - 1);

    std::vector<double> nodes{coarse.front()};
    for (std::size_t i = 0; i < levels.size(); ++i)
        for (int part = 1, parts = 1 << levels[i]; part <= parts; ++part)
            nodes.push_back(std::lerp(coarse[i], coarse[i + 1], static_cast<double>(part) / parts));
    return nodes;
}

int deepestLevel(const GridLayout& layout)
{
    int levels = 0;
    for (const RefinedZone& zone : layout.zones)
        levels = std::max(levels, zone.levels);
    return levels;
}

/// The leaves that the cell becomes, as `buildRefinedGrid` splits it; `budget` is lowered by each.
void countLeaves(const ZoneIndex& zones, const Box& cell, int depth, int levels, std::int64_t& budget)
{
    if (budget < 0)
        return;
    if (depth >= levels || !zones.refines(cell, depth)) {
        --budget;
        return;
    }
    const Point middle = cell.centre();
    for (int child = 0; child < 8; ++child) {
        Box part = cell;
        for (int axis = 0; axis < 3; ++axis)
            ((child >> axis) & 1 ? part.min : part.max)[axis] = middle[axis];
        countLeaves(zones, part, depth + 1, levels, budget);
    }
}

} // namespace

std::int64_t estimateCellCount(const GridLayout& layout, Ventrix::GridKind kind, std::int64_t limit)
{
    const auto cellsAlong = [](const std::vector<double>& nodes) {
        return std::max<std::int64_t>(std::ssize(nodes) - 1, 0);
    };
    if (kind == Ventrix::GridKind::Structured) {
        std::int64_t cells = 1;
        for (int axis = 0; axis < 3 && cells <= limit; ++axis)
            cells *= cellsAlong(refinedNodes(layout, axis));
        return cells;
    }
    const std::int64_t coarse = cellsAlong(layout.nodes[0]) * cellsAlong(layout.nodes[1]) * cellsAlong(layout.nodes[2]);
    const int levels = deepestLevel(layout);
    if (coarse > limit || levels == 0)
        return coarse;

    // Each coarse cell near a zone is replaced by its leaves.
    const ZoneIndex zones(layout);
    std::int64_t budget = limit - coarse;
    zones.forEachNearCell([&](const Box& cell) {
        ++budget;
        countLeaves(zones, cell, 0, levels, budget);
    });
    return limit - budget;
}

GridLayout boxLayout(const Box& domain, std::array<int, 3> cells, Vector growth)
{
    GridLayout layout;
    for (int axis = 0; axis < 3; ++axis)
        layout.nodes[axis] = CFDGeometry::gradedNodes(domain.min[axis], domain.max[axis], cells[axis], growth[axis]);
    return layout;
}

std::vector<double> nodesThrough(std::vector<double> edges, double maxWidth, double mergeDistance)
{
    std::ranges::sort(edges);
    if (edges.empty() || !(edges.front() < edges.back()) || !(maxWidth > 0))
        throw std::runtime_error("Invalid grid generated: zero cells in one or more directions");

    std::vector<double> nodes{edges.front()};
    const auto extendTo = [&](double end) {
        const double start = nodes.back();
        const int cells = std::max(1, static_cast<int>(std::ceil((end - start) / maxWidth - touching)));
        for (int i = 1; i <= cells; ++i)
            nodes.push_back(std::lerp(start, end, static_cast<double>(i) / cells));
    };
    for (const double edge : edges)
        if (edge - nodes.back() > mergeDistance && edges.back() - edge > mergeDistance)
            extendTo(edge);
    extendTo(edges.back());
    return nodes;
}

GridKindChoice chooseGridKind(const GridLayout& layout)
{
    // The structured grid settles a room in fewer products while it has at most this many times the cells of the
    // multi-level one (docs/numerics.md, "Default settings").
    constexpr double mostCellRatio = 1.2;
    constexpr auto all = std::numeric_limits<std::int64_t>::max();
    const auto structured = static_cast<double>(estimateCellCount(layout, Ventrix::GridKind::Structured, all));
    const auto multiLevel = static_cast<double>(estimateCellCount(layout, Ventrix::GridKind::MultiLevel, all));
    const bool isStructured = structured <= mostCellRatio * multiLevel;
    return {
        isStructured ? Ventrix::GridKind::Structured : Ventrix::GridKind::MultiLevel,
        fmt::format("no object needs either kind, and the structured grid would have {:.0f} cells, {} {:g} times the "
                    "{:.0f} of the multi-level one",
                    structured, isStructured ? "at most" : "more than", mostCellRatio, multiLevel)};
}

std::unique_ptr<Ventrix::ComputationalGrid> buildGrid(const GridLayout& layout, Ventrix::GridKind kind)
{
    if (std::ranges::any_of(layout.nodes, [](const auto& axis) { return axis.size() < 2; }))
        throw std::runtime_error("Invalid grid generated: zero cells in one or more directions");
    if (kind == Ventrix::GridKind::Structured)
        return std::make_unique<Ventrix::StructuredGrid>(
            CFDGeometry::NodeCoordinates{refinedNodes(layout, 0), refinedNodes(layout, 1), refinedNodes(layout, 2)});
    const int levels = deepestLevel(layout);
    // A grid without zones gets its coarser levels too: multigrid is built on them.
    const ZoneIndex zones(layout);
    return std::make_unique<Ventrix::MultiLevelGrid>(
        CFDGeometry::buildRefinedGrid(CFDGeometry::bisectNodes(layout.nodes, levels), levels,
                                      [&](const Box& cell, int level) { return zones.refines(cell, levels - level); }));
}

} // namespace CFDGenerator
