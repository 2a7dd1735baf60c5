// The walls inside hybrid cells, and the air of those whose centre lies in an object.

#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

bool StructuredSolutionMatrix::UsesHybridCells() const
{
    const HybridCellCntrl* control = project.GetHybridCellCntrl();
    return control && control->buildsOwnRegions();
}

bool StructuredSolutionMatrix::HasMergedCells() const
{
    return UsesHybridCells() && !project.GetHybridCellCntrl()->hostedCells.empty();
}

void StructuredSolutionMatrix::copyLinkedCellValues(std::span<float> values) const
{
    project.GetHybridCellCntrl()->copyLinkedCellValues(values);
    ExchangeHaloValues(values);
}

std::span<const float> StructuredSolutionMatrix::withLinkedCells(std::span<const float> values,
                                                                 std::vector<float>& copy) const
{
    if (!UsesHybridCells())
        return values;
    copy.assign(values.begin(), values.end());
    copyLinkedCellValues(copy);
    return copy;
}

/// The air in the skin of a hollow body has no film between itself and the rest.
void StructuredSolutionMatrix::conductThroughHostedCells()
{
    const std::span<const float> gamma = withLinkedCells(cellWork, linkedWork);
    const HybridCellCntrl& control = *project.GetHybridCellCntrl();
    for (const int position : control.hostedCells)
        for (int axis = 0, cell = control.hybridCells[position].cell; axis < 3; ++axis)
            forEachOpenPosition(grid, cell, axis, [&](int low) {
                const int high = low + grid.cellStride(axis);
                if (!grid.isSolidCell(low) && !grid.isSolidCell(high))
                    GetAxisConductances(axis)[low] =
                        2 * openAreas(axis)[low] /
                        (grid.cellWidth(axis, low) / gamma[low] + grid.cellWidth(axis, high) / gamma[high]);
            });
}

/// No shear passes between two faces of a hybrid cell whose openings differ widely.
void StructuredSolutionMatrix::uncoupleUnlikeHybridFaces()
{
    const int axis = currentVariable->direction;
    for (const HybridCell& record : project.GetHybridCellCntrl()->hybridCells) {
        if (!grid.isOpenSide(record.cell, axis, lowSide))
            continue;
        const int below = grid.neighbourOf(record.cell, axis, lowSide);
        const float ratio = grid.openAreaFractions[axis][record.cell] / grid.openAreaFractions[axis][below];
        if (ratio < 0.5f || ratio > 2)
            GetAxisConductances(axis)[below] = 0;
    }
}

void StructuredSolutionMatrix::AddHybridCellWallFriction()
{
    if (UsesHybridCells())
        for (const auto& wall : project.GetHybridCellCntrl()->ownCellRegions)
            AddHybridWallMomentumSources(*wall);
}

void StructuredSolutionMatrix::AddHybridWallMomentumSources(const HybridCellRegion& wall)
{
    const Equations<float> equations = cellEquations();
    for (std::size_t i = 0; i < wall.cells.size(); ++i) {
        const HybridCell& record = wall.GetHybridCell(i);
        const auto distance = static_cast<float>(record.effectiveWallDistance);
        // The air of a hosted cell has the viscosity of its other part.
        const int air = grid.isFlowCell(record.cell) ? record.cell : record.otherPartCell;
        if (!(distance > 0) || !grid.isHybridCell(wall.cells[i]) || air < 0)
            continue;
        const float perArea = wall.wallFriction.empty() ? cellWork[air] / distance
                                                        : wall.wallFriction[i] * wall.wallTangentialSpeeds[i];
        // A row whose face keeps no open area carries no air to rub, though a controller may leave its side open. The
        // rows of closed sides are fixed, so the open sides give the same rows as the fractions would.
        const int axis = currentVariable->direction;
        forEachOpenPosition(grid, wall.cells[i], axis, [&](int row) {
            if (grid.openAreaFractions[axis][row] > leastOpenFraction)
                equations.addFixedValue(row, 0.5f * perArea * wall.wallArea(i), 0);
        });
    }
}

/// The air comes in along the wall's normal: straight at the face ahead of it, and from the side at both.
void StructuredSolutionMatrix::AddHybridInflowMomentumSources(float velocity, const HybridCellRegion& region)
{
    const int axis = currentVariable->direction;
    const Equations<float> equations = cellEquations();
    const bool isOpening = region.has(RegionAttributeType::FixPressure);
    for (std::size_t i = 0; i < region.itemFlows.size(); ++i) {
        if (!(region.itemFlows[i] > 0))
            continue;
        const int cell = region.cells[i];
        const Vector& normal = region.GetHybridCell(i).wallNormal;
        if (const int ahead = normal[axis] > 0 ? highSide : lowSide; grid.isOpenSide(cell, axis, ahead)) {
            const int row = grid.facePosition(cell, axis, ahead);
            const float speed =
                isOpening ? 0.5f * (velocity + equations.x[row]) * grid.openAreaFractions[axis][row] : velocity;
            // The coefficient is the mass that enters through the face's share along the axis, speed x n_axis x area
            // x density, and so positive whichever way the normal points: the speed times |n_axis| would give air that
            // comes in towards the low side a negative central coefficient, and its row an equation whose diagonal no
            // longer outweighs its neighbours. Air that leaves adds nothing. An opening's estimate is narrowed by
            // the open fraction of the row that the air enters, the face ahead of the wall, where that of the cell's
            // high face would narrow the air that comes in at its low face by the opening on the other side.
            const double inflow = speed * normal[axis] * region.wallArea(i) * flowDensities()[cell];
            equations.addFixedValue(row, static_cast<float>(std::max(inflow, 0.0)), velocity);
        }
        const double sideways =
            std::abs(normal[CFDGeometry::firstTangent(axis)]) + std::abs(normal[CFDGeometry::secondTangent(axis)]);
        forEachOpenPosition(grid, cell, axis, [&](int row) {
            equations.addFixedValue(row, static_cast<float>(0.5 * sideways * region.itemFlows[i]), velocity);
        });
    }
}

} // namespace Ventrix
