#pragma once

#include "Ventrix/Matrix/TransportRules.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

/// Diffusion problems that are solved on the flow's grid beside the transport equations.
///
/// `Grid` is a concrete grid, `areas` is indexed by slot, and `facesOf(axis)` gives the open faces of an axis.
namespace Ventrix {

/// Couples the cells of every open face by `coefficientOf(face)` A / distance, and fixes all but the flow cells.
///
/// The face coefficient is that conductance once, in a linear solver's store as in the arrays. The equation is one
/// of a correction, whose sources hold the flux of the present field with that conductance: a coefficient of twice
/// it (the conductance set and then added again) would make each solve take about half the step that the sources ask
/// for, so that a slab's conduction, solved at once with the single one, would need repeated solves to close in.
template <class Grid, class FacesOf, class CoefficientOf, class T>
void assembleLaplacian(const Grid& grid, std::span<const float> areas, const FacesOf& facesOf,
                       const CoefficientOf& coefficientOf, Equations<T> equations)
{
    for (int axis = 0; axis < 3; ++axis) {
        const auto widths = grid.cellWidths(axis);
        facesOf(axis).forEach([&](InnerFace face) {
            const float conductance =
                2 * coefficientOf(face) * areas[face.slot] / (widths[face.low] + widths[face.high]);
            equations.addDiffusion(face.slot, face.low, face.high, conductance);
        });
    }
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (!grid.isFlowCell(cell))
            equations.fixRow(cell);
}

/// Calls `visit(cell, axis, side, area)` for each face that is a wall of a flow cell; `side` is the cell's.
template <class Grid, class Visit>
void forEachWallOfFlowCell(const Grid& grid, Visit&& visit)
{
    for (int face = 0; face < grid.faceCount(); ++face) {
        if (grid.isFaceOpen(face))
            continue;
        for (const int side : {lowSide, highSide})
            if (const int cell = grid.faceCell(face, 1 - side);
                cell >= 0 && grid.isFlowCell(cell) && grid.isWallFace(face, cell))
                visit(cell, grid.faceDirection(face), side, grid.faceArea(face));
    }
}

/// The Laplacian of phi is -1, and phi is 0 on the walls. Each of `outside` couples its cell to the value beyond its
/// side as an open face couples two cells. `Outside` is a range of `OutsideValue`.
template <class Grid, class FacesOf, class T, class Outside>
void assembleWallPotential(const Grid& grid, std::span<const float> areas, const FacesOf& facesOf,
                           Equations<T> equations, const Outside& outside)
{
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        equations.addSu(cell, grid.cellVolumes()[cell]);
    forEachWallOfFlowCell(grid, [&](int cell, int axis, int, float area) {
        equations.addFixedValue(cell, 2 * area / grid.cellWidths(axis)[cell], 0);
    });
    for (const auto& beyond : outside)
        equations.addFixedValue(beyond.cell,
                                beyond.area / (0.5f * grid.cellWidths(beyond.axis)[beyond.cell] + beyond.distance),
                                beyond.value);
    assembleLaplacian(
        grid, areas, facesOf, [](InnerFace) { return 1.0f; }, equations);
}

/// The square of the gradient of that potential in each cell, which takes the values `outside` beyond their sides as
/// it takes its neighbours' beyond its open faces.
template <class Grid, class FacesOf, class Outside>
std::vector<double> squaredWallPotentialGradients(const Grid& grid, std::span<const float> areas,
                                                  const FacesOf& facesOf, std::span<const float> phi,
                                                  const Outside& outside)
{
    struct Side {
        double area = 0;
        double excess = 0; ///< of the side's value over the cell's, times area

        void add(double faceArea, double faceExcess) { area += faceArea, excess += faceArea * faceExcess; }
        double mean() const { return area > 0 ? excess / area : 0; }
    };
    // A side that is neither open nor a wall has no slope on the structured grid, and is left out on the other.
    const bool mirrorsAtBareSides = grid.kind() == GridKind::Structured;
    std::vector<double> squares(grid.cellCount());
    std::vector<std::array<Side, 2>> sides;
    for (int axis = 0; axis < 3; ++axis) {
        const auto widths = grid.cellWidths(axis);
        sides.assign(grid.cellCount(), {});
        facesOf(axis).forEach([&](InnerFace face) {
            const double slope = (double(phi[face.high]) - phi[face.low]) / (widths[face.low] + widths[face.high]);
            sides[face.low][highSide].add(areas[face.slot], slope * widths[face.low]);
            sides[face.high][lowSide].add(areas[face.slot], -slope * widths[face.high]);
        });
        forEachWallOfFlowCell(grid, [&](int cell, int normal, int side, float area) {
            if (normal == axis)
                sides[cell][side].add(area, -phi[cell]);
        });
        for (const auto& beyond : outside)
            if (beyond.axis == axis) {
                const double width = 0.5 * widths[beyond.cell];
                sides[beyond.cell][beyond.side].add(beyond.area, (double(beyond.value) - phi[beyond.cell]) * width /
                                                                     (width + beyond.distance));
            }
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            const auto& [low, high] = sides[cell];
            const double span =
                mirrorsAtBareSides || (low.area > 0 && high.area > 0) ? widths[cell] : 0.5 * widths[cell];
            squares[cell] += std::pow((high.mean() - low.mean()) / span, 2);
        }
    }
    return squares;
}

/// With s = sqrt(|grad phi|² + 2 phi), the distance is s - |grad phi| and the gap 2 s. Both are exact between two
/// parallel walls. `distance` may be empty.
template <class Grid, class FacesOf, class Outside>
void computeWallDistances(const Grid& grid, std::span<const float> areas, const FacesOf& facesOf,
                          std::span<const float> phi, std::span<float> distance, std::span<float> gap,
                          const Outside& outside)
{
    const std::vector<double> squares = squaredWallPotentialGradients(grid, areas, facesOf, phi, outside);
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        const double square = grid.isFlowCell(cell) ? squares[cell] : 0;
        const double halfGap = grid.isFlowCell(cell) ? std::sqrt(square + 2 * std::max(phi[cell], 0.0f)) : 0;
        gap[cell] = static_cast<float>(2 * halfGap);
        if (!distance.empty())
            distance[cell] = static_cast<float>(halfGap - std::sqrt(square));
    }
}

/// Gives 1 to the cells from which open faces lead to a wall or to a cell of `outside`, and 0 to the others.
/// Collective: `exchange(values)` fills the halo, and `anyRank(flag)` tells whether a flag is set on any rank.
template <class Grid, class FacesOf, class Exchange, class AnyRank, class Outside>
std::vector<float> markCellsThatReachWalls(const Grid& grid, const FacesOf& facesOf, const Exchange& exchange,
                                           const AnyRank& anyRank, const Outside& outside)
{
    std::vector<int> sizes, componentOf;
    grid.labelFlowComponents(sizes, componentOf);
    std::vector<bool> reaches(sizes.size());
    bool grew = false;
    const auto reach = [&](int cell) {
        if (const int component = componentOf[cell]; component >= 0 && !reaches[component])
            grew = reaches[component] = true;
    };
    forEachWallOfFlowCell(grid, [&](int cell, int, int, float) { reach(cell); });
    for (const auto& beyond : outside)
        reach(beyond.cell);

    std::vector<float> marks(grid.cellCount());
    while (anyRank(std::exchange(grew, false))) {
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            marks[cell] = componentOf[cell] >= 0 && reaches[componentOf[cell]];
        exchange(std::span(marks));
        for (int axis = 0; axis < 3; ++axis)
            facesOf(axis).forEach([&](InnerFace face) {
                if (marks[face.low] != marks[face.high])
                    reach(marks[face.low] > 0 ? face.high : face.low);
            });
    }
    return marks;
}

/// The velocity on each face of one axis is the fall of the potential (kg/(m s)) over distance and density.
template <class Faces, class T>
void computePotentialFlow(const Faces& faces, std::span<const T> potential, std::span<const float> widths,
                          std::span<const float> density, std::span<float> velocity)
{
    faces.forEach([=](InnerFace face) {
        velocity[face.slot] = static_cast<float>(potential[face.low] - potential[face.high]) /
                              (0.5f * (widths[face.low] + widths[face.high]) * density[face.low]);
    });
}

} // namespace Ventrix
