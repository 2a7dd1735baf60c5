#pragma once

#include "Ventrix/Grid/StructuredGrid.h"

// Values and slopes of fields on the structured grid. A `Field` is anything that can be indexed by cell.

namespace Ventrix {

/// The slope, along the axis, between the centres of a cell and its neighbour on one side.
template <class Field>
float slopeAcross(const StructuredGrid& grid, const Field& field, int cell, int dir, int side)
{
    const int low = grid.facePosition(cell, dir, side), high = low + grid.cellStride(dir);
    return static_cast<float>(field[high] - field[low]) * 2 / (grid.cellWidth(dir, low) + grid.cellWidth(dir, high));
}

/// The slope outwards across one side; 0 when it is closed.
template <class Field>
float faceGradient(const StructuredGrid& grid, const Field& field, int cell, int dir, int side)
{
    return grid.isOpenSide(cell, dir, side) ? (2 * side - 1) * slopeAcross(grid, field, cell, dir, side) : 0;
}

/// The mean of the slopes across the sides that `usable(side)` accepts; 0 without any.
template <class Field, class Usable>
float meanSlope(const StructuredGrid& grid, const Field& field, int cell, int dir, Usable usable)
{
    const bool low = usable(lowSide), high = usable(highSide);
    const float sum = (low ? slopeAcross(grid, field, cell, dir, lowSide) : 0) +
                      (high ? slopeAcross(grid, field, cell, dir, highSide) : 0);
    return low && high ? sum / 2 : sum;
}

/// Half the sum of the slopes across the sides with open area; `open` holds that of each cell's high face.
template <class Field>
float cellGradient(const StructuredGrid& grid, const Field& field, std::span<const float> open, int cell, int dir)
{
    float sum = 0;
    for (const int side : {lowSide, highSide})
        if (!grid.isBoundaryFaceOfCellSide(cell, dir, side) && open[grid.facePosition(cell, dir, side)] > 0)
            sum += slopeAcross(grid, field, cell, dir, side);
    return sum / 2;
}

/// The mean slope towards the neighbours that lie behind open area and that `accept(neighbour)` takes.
template <class Field, class Accept>
float cellGradientIf(const StructuredGrid& grid, const Field& field, std::span<const float> open, int cell, int dir,
                     Accept accept)
{
    return meanSlope(grid, field, cell, dir, [&](int side) {
        return !grid.isBoundaryFaceOfCellSide(cell, dir, side) && open[grid.facePosition(cell, dir, side)] > 0 &&
               accept(grid.neighbourOf(cell, dir, side));
    });
}

/// The value at a point of a cell, linear towards the neighbours. `component` is the axis of a staggered velocity,
/// whose values lie on the cells' high faces, else -1.
template <class Field>
float reconstructAt(const StructuredGrid& grid, const Field& field, int cell, const Point& point, int component)
{
    const Box bounds = grid.cellBounds(cell);
    double value = field[cell];
    for (int dir = 0; dir < 3; ++dir) {
        if (dir != component) {
            const double offset = point[dir] - bounds.centre()[dir];
            value += std::abs(offset) * faceGradient(grid, field, cell, dir, offset > 0 ? highSide : lowSide);
        } else if (grid.isOpenSide(cell, dir, lowSide)) {
            // Behind a closed high face the low face's value holds throughout.
            const double towardsLow =
                grid.isOpenSide(cell, dir, highSide) ? (bounds.max[dir] - point[dir]) / bounds.width(dir) : 1;
            value += towardsLow * (field[cell - grid.cellStride(dir)] - field[cell]);
        }
    }
    return static_cast<float>(value);
}

/// The value on a face between two conducting cells, with an extra resistance on the side of `cellA`; 0 at the edge of
/// the domain.
template <class Field>
float interfaceValue(const StructuredGrid& grid, const Field& field, std::span<const float> conductivity,
                     float resistance, int face, int cellA, int cellB)
{
    if (cellA < 0 || cellB < 0)
        return 0;
    const int dir = grid.faceDirection(face);
    const float weightA = 1 / (grid.cellWidth(dir, cellA) / conductivity[cellA] + resistance);
    const float weightB = conductivity[cellB] / grid.cellWidth(dir, cellB);
    return static_cast<float>((weightA * field[cellA] + weightB * field[cellB]) / (weightA + weightB));
}

} // namespace Ventrix
