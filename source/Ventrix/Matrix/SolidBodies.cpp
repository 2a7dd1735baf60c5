// A solid body moved as a whole after each solve of the temperature.
//
// The cells of a metal are coupled to each other far more strongly than the body is to what lies around it, so the
// residual of each of them is mostly the rounding of its temperature, and the correction that the body as a whole
// needs is far smaller than the norm of those residuals. The linear solve meets its reduction by them, and the body
// keeps the heat that it has not passed on: a copper block of 10 W on a pad to a wall kept 0.0033 % of its heat at 1 mm
// cells and 0.028 % at 0.5 mm on the structured grid, at its stop and at its floor alike, where floats round the
// corrections away, and on the multi-level grid, whose block settled so slowly that its stop came first, 0.037 % at
// 1 mm. After each solve each body is therefore moved as a whole by what closes its own balance, given the corrections
// of the cells around it, as the junction of a two-resistor model is.

#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>
#include <unordered_set>

namespace Ventrix {

namespace {

/// The position of `cell` among the cells of `body` where the body acts there, or -1.
int positionIn(const VolumeRegion& body, int cell)
{
    const auto found = std::ranges::lower_bound(body.cells, cell);
    if (found == body.cells.end() || *found != cell)
        return -1;
    const int position = static_cast<int>(found - body.cells.begin());
    return body.cellFlags.empty() || body.cellFlags[position] ? position : -1;
}

} // namespace

std::vector<VolumeRegion*> SolutionMatrix::BalancedSolidBodies() const
{
    const RegionCntrl& regions = project.GetRegionCntrl();
    // A junction has a balance of its own, which also spreads its residual over its cells.
    std::unordered_set<const Region*> junctions;
    for (const CompositeRegion* object : regions.twoResistorRegions)
        for (const auto& member : object->GetMembers())
            junctions.insert(member.get());
    // The same on every process, whether or not it holds any of a body's cells: the balance sums over them all.
    std::vector<VolumeRegion*> bodies;
    for (VolumeRegion* solid : regions.type1MaterialRegions)
        if (const Material* material = solid->attribute<Material>();
            material && material->isSolid() && !junctions.contains(solid))
            bodies.push_back(solid);
    return bodies;
}

std::vector<double> SolutionMatrix::SumSolidBodySources(std::span<VolumeRegion* const> bodies)
{
    std::vector<double> sums(bodies.size());
    VisitEquation([&](const auto& equation) {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const VolumeRegion& body = *bodies[i];
            for (int k = 0; k < body.size(); ++k)
                if (const int cell = body.cells[k]; (body.cellFlags.empty() || body.cellFlags[k]) &&
                                                    !IsHaloCell(cell) && equation.isFreeRow(cell))
                    sums[i] += equation.su[cell];
        }
    });
    return sums;
}

std::vector<int> SolutionMatrix::SolidBodyOfCells(std::span<VolumeRegion* const> bodies)
{
    // A body's halo cells are not flagged as its own, the process that owns them acting there: each process marks the
    // body of its own cells, and the marks of the halo cells come from their owners. Otherwise the faces that the
    // partition cuts through a body would count as faces to what lies around it, so that a copper block cut in two
    // took the conductance of its copper across the cut as its coupling, some 400 times that of its pad, and barely
    // moved: on the structured grid it kept 0.09 % of its heat at 0.5 mm on two and four processes.
    std::vector<int> owner(computationalGrid.cellCount(), -1);
    VisitEquation([&](const auto& equation) {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const VolumeRegion& body = *bodies[i];
            for (int k = 0; k < body.size(); ++k)
                if (const int cell = body.cells[k]; (body.cellFlags.empty() || body.cellFlags[k]) &&
                                                    !IsHaloCell(cell) && equation.isFreeRow(cell))
                    owner[cell] = static_cast<int>(i);
        }
    });
    project.GetParallelCntrl().exchangeCellField(std::span<int>(owner));
    return owner;
}

bool SolutionMatrix::SolidBodiesBalance(std::span<VolumeRegion* const> bodies, double share)
{
    if (bodies.empty())
        return true;
    const ComputationalGrid& grid = computationalGrid;
    const std::vector<int> owner = SolidBodyOfCells(bodies);
    // Per body: the sum of its cells' residuals, in which the faces between them cancel, so that it is the heat that
    // the body as a whole does not balance, whatever the rounding of each cell leaves; and the heat that enters it
    // and that leaves it through the faces to the cells around it.
    std::vector<double> unbalanced(bodies.size()), entering(bodies.size()), leaving(bodies.size());
    VisitEquation([&](const auto& equation) {
        std::vector<int> faces;
        for (int cell = 0; cell < std::ssize(owner); ++cell) {
            const int i = owner[cell];
            if (i < 0 || IsHaloCell(cell))
                continue;
            unbalanced[i] += equation.su[cell];
            faces.clear();
            grid.cellFaces(cell, faces);
            for (const int face : faces) {
                if (grid.isBoundaryFaceOfCell(face, cell))
                    continue;
                const int other = grid.neighbourAcrossFace(face, cell);
                if (other < 0 || owner[other] == i)
                    continue;
                const int side = grid.faceCells(face).low == cell ? highSide : lowSide;
                const double flow = GetNeighbourCoefficient(cell, grid.faceDirection(face), side, face) *
                                    (double(equation.x[other]) - equation.x[cell]);
                (flow > 0 ? entering[i] : leaving[i]) += std::abs(flow);
            }
        }
    });
    Mpi::Reduction reduction;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        reduction.sum(unbalanced[i], entering[i], leaving[i]);
    reduction.run();
    // What the bodies leave unbalanced adds up along a path of them: a wall beyond a block and its pad takes the
    // heat of the block less what each of them keeps. So together they keep no more than the share of the heat that
    // passes through the one that passes the most. The faces on the edge of the grid are not counted above, so a
    // body's own heat counts too: a copper block on a wall there, its heat passing through no face to another cell,
    // passed none, and the rounding of its cells never met a share of nothing, so that its exact answer ran on to the
    // floor of its residuals and was not said to have converged. Where no body passes heat to another cell and none
    // has heat of its own, nothing sets a share, and the temperatures' standing still decides alone.
    const double specificHeat = ReferenceSpecificHeat();
    double largest = 0, kept = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        double own = 0;
        if (const Heat* heat = bodies[i]->attribute<Heat>();
            heat && (heat->dataType == HeatDataType::HeatLoad || heat->dataType == HeatDataType::ControlledHeat))
            own = std::abs(double(heat->appliedValue)) / specificHeat;
        largest = std::max({largest, entering[i], leaving[i], own});
        kept += std::abs(unbalanced[i]);
    }
    return largest == 0 || kept <= share * largest;
}

void SolutionMatrix::BalanceSolidBodies(std::span<VolumeRegion* const> bodies, std::span<const double> sources)
{
    const ComputationalGrid& grid = computationalGrid;
    VisitEquation([&](const auto& equation) {
        // Per body: what its cells still leave unbalanced after the solve, and how strongly a move of the whole body
        // changes that, through its own inertia and the faces to the cells around it. The faces between its own cells
        // cancel, as each carries one coefficient for both of them. A body that touches another solid, which may move
        // the other way, takes the faces to it twice over, so that two of them never overshoot together.
        struct Body {
            double unbalanced = 0, coupling = 0, solidNeighbours = 0;
        };
        std::vector<Body> totals(bodies.size());
        std::vector<int> faces;
        const std::vector<int> owner = SolidBodyOfCells(bodies);
        const auto inBody = [&](std::size_t i, int cell) {
            return IsHaloCell(cell) ? owner[cell] == static_cast<int>(i)
                                    : positionIn(*bodies[i], cell) >= 0 && equation.isFreeRow(cell);
        };
        Mpi::Reduction reduction;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const VolumeRegion& body = *bodies[i];
            Body& total = totals[i];
            total.unbalanced = i < sources.size() ? sources[i] : 0;
            for (int k = 0; k < body.size(); ++k) {
                const int cell = body.cells[k];
                if ((!body.cellFlags.empty() && !body.cellFlags[k]) || IsHaloCell(cell) || !equation.isFreeRow(cell))
                    continue;
                total.unbalanced -= double(equation.sp[cell]) * equation.dx[cell];
                total.coupling += equation.sp[cell];
                faces.clear();
                grid.cellFaces(cell, faces);
                for (const int face : faces) {
                    if (grid.isBoundaryFaceOfCell(face, cell))
                        continue;
                    const int other = grid.neighbourAcrossFace(face, cell);
                    if (other < 0 || inBody(i, other))
                        continue;
                    const int side = grid.faceCells(face).low == cell ? highSide : lowSide;
                    const double coefficient = GetNeighbourCoefficient(cell, grid.faceDirection(face), side, face);
                    total.unbalanced -= coefficient * (double(equation.dx[cell]) - equation.dx[other]);
                    total.coupling += coefficient;
                    if (grid.isSolidCell(other))
                        total.solidNeighbours += coefficient;
                }
            }
            reduction.sum(total.unbalanced, total.coupling, total.solidNeighbours);
        }
        reduction.run();

        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const VolumeRegion& body = *bodies[i];
            const Body& total = totals[i];
            if (!(total.coupling > 0))
                continue;
            const double shift = total.unbalanced / (total.coupling + total.solidNeighbours);
            for (int k = 0; k < body.size(); ++k)
                if (const int cell = body.cells[k];
                    (body.cellFlags.empty() || body.cellFlags[k]) && equation.isFreeRow(cell))
                    equation.dx[cell] += shift;
        }
    });
}

} // namespace Ventrix
