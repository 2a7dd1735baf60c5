// Sources that every kind of grid takes from the regions in the same way: held surfaces, porous volumes and the
// boundaries of flow networks.

#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/HalfCells.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

// ---- Surfaces

bool isHeldSurface(const FaceRegion& wall, int position)
{
    if (wall.has(RegionAttributeType::Environment) || (wall.parent && wall.parent->IsThinSolid()))
        return false;
    const ComputationalGrid& grid = *wall.grid;
    const int face = wall.faces[position], cell = wall.cells[position];
    const int other = grid.isBoundaryFaceOfCell(face, cell) ? -1 : grid.neighbourAcrossFace(face, cell);
    return other < 0 || !grid.isSolidCell(other) || grid.isDummyCell(other);
}

void SolutionMatrix::AddSurfaceTemperatureSources()
{
    if (!project.settings().surfaceTemperatureFromInitialCellValue)
        return;
    const ComputationalGrid& grid = computationalGrid;
    const HalfCells halves(*this);
    VisitEquation([&](const auto& equation) {
        for (const FaceRegion* wall : project.GetRegionCntrl().blockedFaceRegions) {
            for (int i = 0; i < std::ssize(wall->faceTemperatures); ++i) {
                const int face = wall->faces[i], cell = wall->cells[i];
                if (!isHeldSurface(*wall, i))
                    continue;
                const double perArea = wall->wallHeatCoefficients.empty()
                                           ? halves.conductance(cell, grid.faceDirection(face), equation.x[cell])
                                           : wall->wallHeatCoefficients[i] * wall->wallTangentialSpeeds[i];
                equation.addFixedValue(cell, perArea * grid.faceAreaSeenFrom(face, cell), wall->faceTemperatures[i]);
            }
        }
    });
}

CellSources SolutionMatrix::SumSurfaceExchange(int cell, float coefficient, float temperature,
                                               float surfaceTemperature) const
{
    const float conductance = coefficient * areaTowardsFlowCells(cell);
    return {conductance, conductance * (surfaceTemperature - temperature)};
}

void SolutionMatrix::AddSurfaceExchangeToSystem(int cell, float coefficient, float temperature,
                                                float surfaceTemperature)
{
    const double conductance = double{coefficient} * areaTowardsFlowCells(cell);
    CurrentEquation().addSources(cell, conductance, conductance * (double{surfaceTemperature} - temperature));
}

// ---- Porous volumes

void SolutionMatrix::UpdateVolumeResistanceCoefficients()
{
    const auto& regions = project.GetRegionCntrl().resistanceVolumeRegions;
    if (regions.empty() || !solvesFlow())
        return;
    const std::span<const float> density = flowDensities();
    const std::array velocity{GetVariableControlVectorValues(0), GetVariableControlVectorValues(1),
                              GetVariableControlVectorValues(2)};
    for (VolumeRegion* region : regions) {
        const VolumeResistance& resistance = *region->attribute<VolumeResistance>();
        region->InitDirectionArrays();
        // Until the cell velocities have first been formed from the faces, the region resists nothing.
        for (int i = 0; i < region->size() && !velocity[0].empty(); ++i) {
            const int cell = region->cells[i];
            const VolumeResistance::MomentumSource terms =
                resistance.momentumSource(laminarViscosityAt(cell, cell), density[cell],
                                          {velocity[0][cell], velocity[1][cell], velocity[2][cell]});
            for (int axis = 0; axis < 3; ++axis) {
                region->directionArraysA[axis][i] = terms.source[axis];
                region->directionArraysB[axis][i] = terms.coefficient[axis];
            }
        }
    }
}

// ---- Flow networks

void SolutionMatrix::AddFlowNetworkInflowHeatSources()
{
    const double specificHeat = ReferenceSpecificHeat();
    for (const FaceRegion* region : project.GetRegionCntrl().flowNetworkFaceRegions) {
        const NetworkBoundary network = *networkBoundaryOf(*region);
        if (!region->has(RegionAttributeType::FixFlow) || !(network.flow.value_or(0) > 0) || !network.temperature)
            continue;
        VisitEquation([&](const auto& equation) {
            for (std::size_t i = 0; i < region->faceFlows.size(); ++i)
                if (const int cell = region->cells[i]; region->faceFlows[i] > 0)
                    equation.addFixedValue(cell,
                                           region->faceFlows[i] *
                                               cellMaterials[cell]->specificHeatAt(equation.x[cell]) / specificHeat,
                                           *network.temperature);
        });
    }
}

float SolutionMatrix::FixedFlowFaceVelocity(const FaceRegion& region, BndrySource& source) const
{
    const auto network = networkBoundaryOf(region);
    const FixFlow* fixFlow = network ? region.attribute<FixFlow>() : nullptr;
    if (!fixFlow)
        return source.currentValue();

    double area = region.totalArea;
    if (const auto* resistance = region.attribute<FaceResistance>())
        area *= resistance->useOpenArea ? resistance->openArea : 1;
    else if (const auto* device = region.attribute<FlowDevice>())
        area = device->flowArea();
    const double projectedArea = area * dot(network->flowDirection, network->referenceDirection);
    if (projectedArea == 0)
        return source.currentValue();
    const Variable& variable = *source.variable;
    const double share = variable.isVelocityComponent() ? network->flowDirection[variable.direction] : 0;
    return source.value = static_cast<float>(fixFlow->flow / projectedArea * share);
}

} // namespace Ventrix
