#pragma once

#include "CFDGeometry/LevelGridCntrl.h"

#include <functional>

namespace CFDGeometry {

/// The nodes of `cells` intervals from `first` to `last`, each `growth` times as wide as the one before.
std::vector<double> gradedNodes(double first, double last, int cells, double growth = 1);

/// Halves every interval `times` times. Level `times` of a hierarchy on the result has the given nodes.
NodeCoordinates bisectNodes(NodeCoordinates nodes, int times);

/// Decides whether a cell of a level above 0 is split into the cells of the next finer level.
using RefinementPredicate = std::function<bool(const Box& cell, int level)>;

/// A connected grid of one level: cell (i, j, k) has the index (k ny + j) nx + i.
LevelGridCntrl buildSingleLevelGrid(NodeCoordinates nodes);

/// A connected grid whose level 0 has the nodes `finestNodes`, with coarser levels down to a single cell.
///
/// Cells above `coarsestLeafLevel` are always split. The others are split when `refine` asks for it (it is asked about
/// a cell only when it split the parent), and wherever the two cells of a face would be more than one level apart.
/// Time and memory follow the number of cells made, not the size of level 0.
LevelGridCntrl buildRefinedGrid(NodeCoordinates finestNodes, int coarsestLeafLevel, const RefinementPredicate& refine);

} // namespace CFDGeometry
