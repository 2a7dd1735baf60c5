#pragma once

#include "CFDGeometry/LevelGrid.h"
#include "Ventrix/Grid/GridTypes.h"

#include <memory>
#include <string>

namespace Ventrix {
class ComputationalGrid;
}

namespace CFDGenerator {

using CFDGeometry::Box;
using CFDGeometry::Point;
using CFDGeometry::Vector;

/// The cells that overlap `box` are halved `levels` times along every axis.
struct RefinedZone {
    Box box;
    int levels = 1;
};

/// A grid: the nodes of its coarsest cells, in m, and where it is finer. The two cells of a face are never more than
/// one level apart.
struct GridLayout {
    CFDGeometry::NodeCoordinates nodes;
    std::vector<RefinedZone> zones = {};
};

/// Along each axis every cell is `growth` times as wide as the one before.
GridLayout boxLayout(const Box& domain, std::array<int, 3> cells, Vector growth = {1, 1, 1});

/// Nodes from the lowest to the highest of `edges` and through the others, at most `maxWidth` apart. An edge within
/// `mergeDistance` of the last one kept, or of the end, is left out, so that no sliver arises.
std::vector<double> nodesThrough(std::vector<double> edges, double maxWidth, double mergeDistance);

/// The kind of grid on which a model that neither names one nor has an object that needs one settles soonest, and
/// why, as a clause for the log.
struct GridKindChoice {
    Ventrix::GridKind kind;
    std::string reason;
};
GridKindChoice chooseGridKind(const GridLayout& layout);

/// The cells that `buildGrid` would make, found without making them: a count that reaches `limit` may stop there.
/// The cells that keep neighbours within one level of each other are left out, so it is a little low.
std::int64_t estimateCellCount(const GridLayout& layout, Ventrix::GridKind kind, std::int64_t limit);

/// Time and memory follow the cells made and the coarse cells that the zones cover. On a structured grid the
/// finer lines of a zone run through the whole domain.
std::unique_ptr<Ventrix::ComputationalGrid> buildGrid(const GridLayout& layout,
                                                      Ventrix::GridKind kind = Ventrix::GridKind::MultiLevel);

} // namespace CFDGenerator
