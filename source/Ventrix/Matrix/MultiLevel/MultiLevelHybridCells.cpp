// The walls inside hybrid cells.

#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cmath>
#include <optional>

namespace Ventrix {

bool MultiLevelSolutionMatrix::rubsInHybridCells(const FaceRegion& wall) const
{
    const HybridCellCntrl* control = project.GetHybridCellCntrl();
    return wall.handledByHybridCells && wall.wallFriction.empty() && control && control->buildsOwnRegions();
}

void MultiLevelSolutionMatrix::AddHybridCellWallFriction()
{
    const HybridCellCntrl* control = project.GetHybridCellCntrl();
    const int axis = currentVariable->direction;
    if (!control || !control->buildsOwnRegions() || axis > 2)
        return;

    // A surface rubs where its object's walls have friction, and moves with them: each holds its wall's motion, or
    // null for a still one, and nothing when it does not rub.
    std::vector<std::optional<const RigidMotion*>> walls(control->objectSurfaceIds.size());
    for (const FaceRegion* wall : project.GetRegionCntrl().frictionFaceRegions)
        for (std::size_t surface = 0; surface < walls.size(); ++surface)
            if (rubsInHybridCells(*wall) && control->objectSurfaceIds[surface] == wall->regionId && !walls[surface])
                walls[surface] = motionOfWall(project, *wall);

    const bool inCells = project.settings().useSSMethod;
    const EquationRef cellEquation = inCells ? CurrentEquation() : EquationRef();
    const double leastShare = control->settings.minWallDistanceFraction;
    for (const HybridCell& record : control->hybridCells) {
        if (record.surface < 0 || !walls[record.surface] || !grid.isHybridCell(record.cell))
            continue;
        // A hosted cell's air is solved in its other part, whose centre lies further from the wall.
        const bool isOwnAir = grid.isFlowCell(record.cell);
        const int air = isOwnAir ? record.cell : record.otherPartCell;
        if (air < 0 || !grid.isFlowCell(air))
            continue;
        const Point centre = grid.cellCentre(air);
        const double height =
            isOwnAir ? record.effectiveWallDistance : std::abs(dot(centre - record.wallPoint, record.wallNormal));
        const double distance = std::max(height, leastShare * grid.minCellWidth(air));    // m
        const auto drag = static_cast<float>(cellWork[air] * record.wallArea / distance); // kg/s
        const RigidMotion* motion = *walls[record.surface];
        const float wallVelocity = motion ? static_cast<float>(motion->velocityAt(centre)[axis]) : 0;
        if (inCells)
            cellEquation.addFixedValue(air, drag, wallVelocity);
        else
            pullCellFaceVelocities(air, axis, drag, wallVelocity);
    }
}

void MultiLevelSolutionMatrix::ApplyRegionsToMatrix(bool skipInternalParts)
{
    HybridCellCntrl* control = project.GetHybridCellCntrl();
    Variable* temperature = project.GetVariableCntrl().temperature();
    // Every process exchanges its halo, whether it hosts cells or not.
    if (!control || !temperature || !temperature->hasField())
        return SolutionMatrix::ApplyRegionsToMatrix(skipInternalParts);
    temperature->visitValues([&](auto values) {
        control->gatherHybridCellValues(std::span<const typename decltype(values)::value_type>(values));
        control->copyLinkedCellValues(values);
        ExchangeHaloValues(values);
    });
    const auto giveBack = [&] {
        temperature->visitValues([&](auto values) { control->scatterHybridCellValues(values); });
    };
    try {
        SolutionMatrix::ApplyRegionsToMatrix(skipInternalParts);
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
}

} // namespace Ventrix
