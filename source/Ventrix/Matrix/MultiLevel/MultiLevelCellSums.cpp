// The sums over a cell's faces that the operations shared by all grids ask for.

#include "Ventrix/Matrix/LatentHeat.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Variables/VelocityComponent.h"

namespace Ventrix {

void MultiLevelSolutionMatrix::transportCondensate(const CondensedWater& condensed, BitSet& reachedCells)
{
    VisitEquation([&](auto equations) {
        for (int axis = 0; axis < 3; ++axis)
            addCondensateTransport(openFaces(axis), faceMassFluxes, faceConductances, condensed, reachedCells,
                                   equations);
    });
}

void MultiLevelSolutionMatrix::addInnerDynamicPressures(std::span<float> totalPressure) const
{
    const std::span<const float> density = densities();
    for (int axis = 0; axis < 3; ++axis) {
        const VelocityComponent& component = velocityComponent(axis);
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            const float low = openSides.isOpen(cell, axis, lowSide) ? std::max(component.otherValues[cell], 0.0f) : 0;
            const float high = openSides.isOpen(cell, axis, highSide) ? std::min(component.values[cell], 0.0f) : 0;
            totalPressure[cell] += 0.5f * density[cell] * (low * low + high * high);
        }
    }
}

float MultiLevelSolutionMatrix::areaTowardsFlowCells(int cell) const
{
    float area = 0;
    for (const int side : {lowSide, highSide})
        for (const int face : grid.facesOnSide(cell, side))
            if (grid.isFlowCell(grid.faceCell(face, side)))
                area += grid.faceAreaSeenFrom(face, cell);
    return area;
}

} // namespace Ventrix
