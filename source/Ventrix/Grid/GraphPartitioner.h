#pragma once

#include <vector>

namespace CFDGeometry {
struct MGraph;
}

namespace Ventrix {

/// Divides the cells into parts of equal weight that share few faces, by METIS with a fixed seed. It uses the graph's
/// cell and face weights where there are any. Every part gets a cell, and parts are numbered in order of first
/// appearance. Throws when there are fewer cells than parts.
std::vector<int> partitionGraph(const CFDGeometry::MGraph& graph, int partCount);

} // namespace Ventrix
