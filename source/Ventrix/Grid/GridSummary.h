#pragma once

#include "Ventrix/Grid/GridTypes.h"

#include <cstdint>

/// The parts of the grid summary that both kinds of grid share.
namespace Ventrix {

class ComputationalGrid;

/// From 100 000 on, the digits are grouped in threes.
std::string formatCount(std::uint64_t count);

/// A figure that belongs to a face: "2 (X) @ 0.5, 0.25, 0.25 m".
std::string formatFaceFigure(const ComputationalGrid& grid, int face, double figure);

/// Adds the largest and smallest width along each axis and the largest aspect ratio, each with the first cell that has
/// it.
void summariseCellSizes(const ComputationalGrid& grid, GridSummary& summary);

/// Adds the largest ratio between the widths of a face's two cells.
void summariseExpansion(const ComputationalGrid& grid, GridSummary& summary);

} // namespace Ventrix
