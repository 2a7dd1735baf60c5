#pragma once

#include "Ventrix/Grid/MultiLevelGrid.h"

#include <cmath>
#include <cstdint>
#include <vector>

/// Gradients on a grid where a side of a cell may have several neighbours. They need the grid's geometry arrays.
///
/// A `field` is anything that gives a cell's value as `field[cell]`, in float or double; differences are taken in that
/// type before they are rounded. A `difference(a, b)` gives the value of cell a minus that of cell b.
///
/// No solve calls forwardSideGradient, backwardSideGradient, hasNeighbourWhere, cellGradientFromFaces or
/// levelJumpFaceDifference: the matrix assembles with the side gradients and with the remembered side-value gradients
/// of its own level-jump correction, which skips resisting faces as well. These stay as the grid's operations on a
/// whole field, each held by the tests in GradientTest.cpp.
namespace Ventrix {

/// The `difference` of a field, which must outlive it.
template <class Field>
auto differenceOf(const Field& field)
{
    return [&field](int a, int b) { return field[a] - field[b]; };
}

/// The gradient from the neighbours on one side *towards* the cell, and their distance: means by area over open faces.
template <class Difference>
SideGradient sideDifferenceGradient(const MultiLevelGrid& grid, Difference&& difference, int cell, int dir, int side)
{
    const auto widths = grid.cellWidths(dir);
    const auto areas = grid.faceAreas();
    float area = 0;
    SideGradient sum;
    grid.forEachOpenFaceOnSide(cell, dir, side, [&](int face, int other) {
        const float distance = 0.5f * (widths[cell] + widths[other]);
        area += areas[face];
        sum.gradient += areas[face] * static_cast<float>(difference(cell, other)) / distance;
        sum.distance += areas[face] * distance;
    });
    return area > 0 ? SideGradient{sum.gradient / area, sum.distance / area} : SideGradient{};
}

template <class Field>
SideGradient sideGradient(const MultiLevelGrid& grid, const Field& field, int cell, int dir, int side)
{
    return sideDifferenceGradient(grid, differenceOf(field), cell, dir, side);
}

/// For a quantity held on each cell's low and high side: its gradient across a neighbour on one side, *towards* the
/// cell, and that neighbour's width. Of several open neighbours, the one with the gradient of least magnitude.
template <class Field>
SideGradient steepestSideGradient(const MultiLevelGrid& grid, const Field& lowSideValues, const Field& highSideValues,
                                  int cell, int dir, int side)
{
    // The same side of the cell and of its neighbour lie one neighbour's width apart.
    const Field& values = side == lowSide ? lowSideValues : highSideValues;
    const auto widths = grid.cellWidths(dir);
    float least = 1e20f;
    SideGradient result;
    grid.forEachOpenFaceOnSide(cell, dir, side, [&](int, int other) {
        const float gradient = static_cast<float>(values[cell] - values[other]) / widths[other];
        if (std::abs(gradient) < least) {
            least = std::abs(gradient);
            result = {gradient, widths[other]};
        }
    });
    return result;
}

/// The mean gradient along +`dir` between the cell and those neighbours on one side that `accept(neighbour)` takes and
/// whose face has a positive value; 0 without any.
template <class Difference, class Accept>
float oneSidedGradient(const MultiLevelGrid& grid, int cell, int dir, int side, Difference&& difference,
                       std::span<const float> faceValues, Accept&& accept)
{
    const auto widths = grid.cellWidths(dir);
    float sum = 0;
    int count = 0;
    grid.forEachFaceOnSide(cell, dir, side, [&](int face, int other) {
        if (!(faceValues[face] > 0) || !accept(other))
            return;
        const auto rise = side == highSide ? difference(other, cell) : difference(cell, other);
        sum += static_cast<float>(rise) * 2 / (widths[other] + widths[cell]);
        ++count;
    });
    return count > 0 ? sum / static_cast<float>(count) : 0;
}

template <class Field, class Accept>
float forwardSideGradient(const MultiLevelGrid& grid, int cell, int dir, const Field& field,
                          std::span<const float> faceValues, Accept&& accept)
{
    return oneSidedGradient(grid, cell, dir, highSide, differenceOf(field), faceValues, accept);
}

template <class Field, class Accept>
float backwardSideGradient(const MultiLevelGrid& grid, int cell, int dir, const Field& field,
                           std::span<const float> faceValues, Accept&& accept)
{
    return oneSidedGradient(grid, cell, dir, lowSide, differenceOf(field), faceValues, accept);
}

/// True when `accept` takes a neighbour on that side, across an open face or not.
template <class Accept>
bool hasNeighbourWhere(const MultiLevelGrid& grid, int cell, int dir, int side, Accept&& accept)
{
    for (int face : grid.facesOnSide(cell, side))
        if (grid.faceDirection(face) == dir && accept(grid.faceCell(face, side)))
            return true;
    return false;
}

/// (value on the high side - value on the low side) / width, each interpolated to the open faces and averaged by area.
/// A side without open faces has the value 0, as a velocity has at a wall.
template <class Field>
float cellGradientFromFaces(const MultiLevelGrid& grid, int cell, int dir, const Field& field)
{
    const auto widths = grid.cellWidths(dir);
    const auto areas = grid.faceAreas();
    using Value = decltype(field[cell] * 1.0f);
    const auto valueOnSide = [&](int side) {
        float area = 0;
        Value sum = 0;
        grid.forEachOpenFaceOnSide(cell, dir, side, [&](int face, int other) {
            area += areas[face];
            sum += (widths[cell] * field[other] + widths[other] * field[cell]) * areas[face] /
                   (widths[other] + widths[cell]);
        });
        return area != 0 ? sum / area : Value{0};
    };
    return static_cast<float>(valueOnSide(highSide) - valueOnSide(lowSide)) / widths[cell];
}

/// The gradient inside a cell, from the values that its sides take when the flux through them is continuous; one-sided
/// where it has faces on one side only. `conductivityOf(cell)` weights the cells, and `forEachFace(cell, dir, side,
/// visit)` calls `visit(face, neighbour)` for the faces that count. Exact for a linear field, beside coarser cells too:
/// `gradientOf(neighbour, across)` gives a coarser neighbour's own gradient, which moves its value onto the cell's axis.
template <class Field, class Conductivity, class Faces, class Gradient>
float gradientFromSideValuesWith(const MultiLevelGrid& grid, int cell, int dir, const Field& field,
                                 const Conductivity& conductivityOf, const Faces& forEachFace,
                                 const Gradient& gradientOf)
{
    const auto excessOf = [&](int other) {
        auto excess = static_cast<float>(field[other] - field[cell]);
        if (grid.cellLevel(other) <= grid.cellLevel(cell))
            return excess;
        // A coarser neighbour's centre lies off the cell's axis: its value is moved back onto it.
        const Vector offset = grid.cellBounds(other).centre() - grid.cellBounds(cell).centre();
        for (int across : {CFDGeometry::firstTangent(dir), CFDGeometry::secondTangent(dir)})
            if (offset[across] != 0)
                excess -= static_cast<float>(offset[across]) * gradientOf(other, across);
        return excess;
    };

    const auto widths = grid.cellWidths(dir);
    const auto areas = grid.faceAreas();
    const float own = conductivityOf(cell) / widths[cell];
    float rise = 0;
    int sides = 0;
    for (int side : {lowSide, highSide}) {
        float area = 0;
        float excess = 0; // of the side's value over the cell's, times area
        forEachFace(cell, dir, side, [&](int face, int other) {
            const float theirs = conductivityOf(other) / widths[other];
            if (!(own + theirs > 0))
                return;
            area += areas[face];
            excess += areas[face] * theirs / (own + theirs) * excessOf(other);
        });
        if (area > 0) {
            rise += (side == highSide ? excess : -excess) / area;
            ++sides;
        }
    }
    return sides > 0 ? 2 * rise / (static_cast<float>(sides) * widths[cell]) : 0;
}

/// That gradient, with each coarser neighbour's gradient worked out afresh.
template <class Field, class Conductivity, class Faces>
float gradientFromSideValues(const MultiLevelGrid& grid, int cell, int dir, const Field& field,
                             const Conductivity& conductivityOf, const Faces& forEachFace)
{
    return gradientFromSideValuesWith(grid, cell, dir, field, conductivityOf, forEachFace, [&](int other, int across) {
        return gradientFromSideValues(grid, other, across, field, conductivityOf, forEachFace);
    });
}

/// The gradients of one field by cell and axis, each worked out once while the field and the weights stand still.
/// Several faces of fine cells meet one coarse cell, whose gradients each of them needs.
class GradientMemo {
public:
    /// Forgets every gradient: the field or the weights have changed.
    void restart(int cellCount)
    {
        const std::size_t size = 3 * static_cast<std::size_t>(cellCount);
        if (entries_.size() != size || stamp_ == UINT32_MAX) {
            entries_.assign(size, {});
            stamp_ = 0;
        }
        ++stamp_;
    }

    /// The gradient along `axis`, from `compute()` the first time it is asked for since the restart.
    template <class Compute>
    float operator()(int cell, int axis, const Compute& compute)
    {
        Entry& entry = entries_[3 * static_cast<std::size_t>(cell) + static_cast<std::size_t>(axis)];
        if (entry.stamp != stamp_)
            entry = {stamp_, compute()};
        return entry.value;
    }

private:
    struct Entry {
        std::uint32_t stamp = 0; ///< the restart that the value is of
        float value = 0;
    };
    std::vector<Entry> entries_;
    std::uint32_t stamp_ = 0;
};

/// gradientFromSideValues() through `memo`, for the cell and for its coarser neighbours alike.
template <class Field, class Conductivity, class Faces>
float rememberedGradientFromSideValues(GradientMemo& memo, const MultiLevelGrid& grid, int cell, int dir,
                                       const Field& field, const Conductivity& conductivityOf,
                                       const Faces& forEachFace)
{
    return memo(cell, dir, [&] {
        return gradientFromSideValuesWith(grid, cell, dir, field, conductivityOf, forEachFace,
                                          [&](int other, int across) {
                                              return rememberedGradientFromSideValues(memo, grid, other, across, field,
                                                                                      conductivityOf, forEachFace);
                                          });
    });
}

/// That gradient over all faces but those of a sheet in the air, such as a raised floor: the step across one is no
/// slope of the field on either side. `weights` is each cell's conductivity.
template <class Field>
float conductiveCellGradient(const MultiLevelGrid& grid, int cell, int dir, const Field& field,
                             std::span<const float> weights)
{
    return gradientFromSideValues(
        grid, cell, dir, field, [=](int at) { return weights[at]; },
        [&](int at, int axis, int side, const auto& visit) {
            grid.forEachFaceOnSide(at, axis, side, [&](int face, int other) {
                if (grid.isFaceOpen(face) || !grid.isFlowCell(at) || !grid.isFlowCell(other))
                    visit(face, other);
            });
        });
}

/// The high cell's value minus the low cell's; 0 on the boundary. Across a jump of level, the coarse cell's value is
/// first moved sideways, along its own gradient, to lie opposite the fine cell's centre.
template <class Field>
float levelJumpFaceDifference(const MultiLevelGrid& grid, int face, const Field& field, std::span<const float> weights)
{
    const auto [low, high] = grid.faceCells(face);
    if (low < 0 || high < 0)
        return 0;
    const auto difference = static_cast<float>(field[high] - field[low]);
    if (grid.cellLevel(low) == grid.cellLevel(high))
        return difference;

    // Moving the low cell towards the high one, or the high one back, takes the same sideways part out.
    const int coarse = grid.cellLevel(low) > grid.cellLevel(high) ? low : high;
    const Vector offset = grid.cellBounds(high).centre() - grid.cellBounds(low).centre();
    const int normal = grid.faceDirection(face);
    float sideways = 0;
    for (int dir : {CFDGeometry::firstTangent(normal), CFDGeometry::secondTangent(normal)})
        if (offset[dir] != 0)
            sideways += conductiveCellGradient(grid, coarse, dir, field, weights) * static_cast<float>(offset[dir]);
    return difference - sideways;
}

} // namespace Ventrix
