#pragma once

#include <vector>

namespace CFDGenerator {

/// A position along one axis that the grid should have a line at.
struct GridEdge {
    double position = 0;  ///< m
    double tolerance = 0; ///< a line that is no further away will do
};

/// The nodes from `low` to `high` through the edges between them. Those with the least tolerance are placed first.
/// No cell is wider than `largestCell`, and cells grow gradually away from narrow ones.
std::vector<double> gridLines(double low, double high, std::vector<GridEdge> edges, double largestCell);

} // namespace CFDGenerator
