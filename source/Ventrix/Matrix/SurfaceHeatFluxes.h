#pragma once

#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Matrix/TransportRules.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/WeightedMean.h"

#include <utility>

namespace Ventrix {

/// What a blocking face region reports about its surface.
struct SurfaceTotals {
    FaceRegion* region = nullptr;
    WeightedRange temperature; ///< by area
    /// W, conducted out of and into the region's cells: first those that are no flow cells, then the flow cells.
    std::array<double, 4> heatFlows{};

    void addHeatFlow(bool fromFlowCell, double heat)
    {
        heatFlows[(fromFlowCell ? 2 : 0) + (heat < 0 ? 1 : 0)] += std::abs(heat);
    }
};

/// Collective: sums the totals over the processes and stores them in their regions' monitors.
void storeSurfaceTotals(std::span<SurfaceTotals> totals);

/// Between two solids a region reports the surface of the other one, unless it belongs to a compact model.
bool reportsOwnSurface(const FaceRegion& region);

/// Whether a face of a blocking region keeps its first temperature, in a project that holds its surfaces.
bool isHeldSurface(const FaceRegion& wall, int position);

/// Collective: the temperature of, and the heat through, each face of the blocking regions.
/// `rise(face, cells)` is the temperature of an inner face's high cell minus that of its low cell.
template <class Grid, class Values, class Rise>
void computeSurfaceHeatFluxes(const SolutionMatrix& matrix, const Grid& grid, std::span<const float> conductances,
                              Values temperature, const Rise& rise)
{
    const RegionCntrl& regions = matrix.GetProject().GetRegionCntrl();
    const float specificHeat = matrix.ReferenceSpecificHeat();
    const auto temperatureOf = [&](int cell) { return static_cast<float>(temperature[cell]); };

    // Both in kg/(m² s), from a cell's centre to its face
    const auto effectiveHalfCell = [&](int cell, int axis) {
        return 2 * matrix.cellWork[cell] / grid.cellWidth(axis, cell);
    };
    const auto materialHalfCell = [&](int cell, int axis) {
        const Material& material = *matrix.GetCellMaterial(cell);
        if (material.isComposite())
            return effectiveHalfCell(cell, axis);
        return 2 * material.thermalConductivity().component(axis, axis, temperatureOf(cell)) /
               (specificHeat * grid.cellWidth(axis, cell));
    };

    const auto surfaceTemperature = [&](const FaceRegion& region, int i, int other, bool ownSurface) {
        const int face = region.faces[i], axis = grid.faceDirection(face);
        int near = region.cells[i], far = other;
        float nearConductance = 0;
        if (grid.isFlowCell(near)) {
            const float layer = region.wallHeatCoefficients.empty()
                                    ? effectiveHalfCell(near, axis)
                                    : region.wallHeatCoefficients[i] * region.wallTangentialSpeeds[i];
            nearConductance = std::max(materialHalfCell(near, axis), layer);
        } else {
            if (grid.isSolidCell(far) && !grid.isDummyCell(far) && !ownSurface)
                std::swap(near, far);
            nearConductance = materialHalfCell(near, axis);
        }
        // The share of the face's whole resistance that lies between the near cell and the surface
        const float share = conductances[faceSlot(grid, face)] / (grid.faceArea(face) * nearConductance);
        return share < 1 ? temperatureOf(near) + share * (temperatureOf(far) - temperatureOf(near))
                         : temperatureOf(far);
    };

    const bool holdsSurfaces = matrix.GetProject().settings().surfaceTemperatureFromInitialCellValue;
    std::vector<SurfaceTotals> allTotals;
    allTotals.reserve(regions.blockedFaceRegions.size());
    for (FaceRegion* region : regions.blockedFaceRegions) {
        if (std::exchange(region->radiationFlag, false))
            continue;
        SurfaceTotals& totals = allTotals.emplace_back();
        totals.region = region;
        const bool ownSurface = reportsOwnSurface(*region);
        for (int i = 0; i < region->size(); ++i) {
            const int face = region->faces[i], cell = region->cells[i];
            if (grid.isHaloCell(cell))
                continue;
            const int other = grid.isBoundaryFaceOfCell(face, cell) ? -1 : grid.neighbourAcrossFace(face, cell);
            if (grid.isDummyCell(cell)) {
                if (grid.kind() == GridKind::MultiLevel && other >= 0 && !grid.isDummyCell(other) &&
                    !region->faceTemperatures.empty())
                    region->faceTemperatures[i] = temperatureOf(other);
                continue;
            }
            float surface = temperatureOf(cell);
            if (region->isRadiatingFace(i)) {
                surface = region->faceTemperatures[i];
                if (!region->faceValues.empty())
                    totals.addHeatFlow(true, grid.faceSign(face, cell) * region->faceValues[i]);
            } else if (other >= 0) {
                // Kept as the heat that runs towards the face's low cell, against the axis, on both grids: the
                // environments and the networks store it so, and the heat-flux field, the transfer-coefficient output
                // and the thermal monitor read it so. (The sides of thin solids keep the heat into their own cells,
                // and their readers know it.) Positive along the axis on the structured grid alone would show its
                // users every surface's heat the wrong way round.
                const float towardsLowCell =
                    conductances[faceSlot(grid, face)] * specificHeat * rise(face, grid.faceCells(face));
                if (!region->faceValues.empty())
                    region->faceValues[i] = towardsLowCell;
                totals.addHeatFlow(grid.isFlowCell(cell), grid.faceSign(face, cell) * towardsLowCell);
                surface = surfaceTemperature(*region, i, other, ownSurface);
            } else if (!region->faceValues.empty() && region->has(RegionAttributeType::Environment) &&
                       !region->IsFlowBoundary()) { // an outer wall, whose environment has recorded its heat
                totals.addHeatFlow(grid.isFlowCell(cell), grid.faceSign(face, cell) * region->faceValues[i]);
            }
            if (!region->faceTemperatures.empty()) {
                if (holdsSurfaces && isHeldSurface(*region, i))
                    surface = region->faceTemperatures[i];
                region->faceTemperatures[i] = surface;
            }
            if (region->faceOpenFlags.empty() || region->faceOpenFlags[i])
                totals.temperature.add(surface, grid.faceAreaOfCell(face, cell));
        }
    }
    storeSurfaceTotals(allTotals);
}

} // namespace Ventrix
