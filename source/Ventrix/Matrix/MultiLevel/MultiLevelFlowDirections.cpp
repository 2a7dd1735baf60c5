// Regions that dictate where the air goes: grilles that turn it, and fixed flows with a pattern.

#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Matrix/MomentumSources.h"
#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Variables/VelocityComponent.h"

namespace Ventrix {

namespace {

std::vector<const FaceRegion*> patternRegionsOf(const RegionCntrl& regions)
{
    std::vector<const FaceRegion*> found;
    for (const FaceRegion* region : regions.fixedFlowFaceRegions)
        if (const auto* fixFlow = region->attribute<FixFlow>(FixFlow::listType); fixFlow && fixFlow->flowPattern)
            found.push_back(region);
    return found;
}

/// Calls `visit(face, axis, cell)` for the open faces of the region's cells, once for each such cell. Only open faces:
/// a wall or the domain's edge carries no air, so the pattern's value there is no flow that leaves the region.
template <class Visit>
void forEachFaceAround(const FaceRegion& region, const OpenSides& sides, Visit visit)
{
    std::vector<int> cells = region.cells;
    std::ranges::sort(cells);
    cells.erase(std::ranges::unique(cells).begin(), cells.end());
    for (const int cell : cells)
        for (int axis = 0; axis < 3; ++axis)
            sides.forEachFace(cell, axis, [&](int face) { visit(face, axis, cell); });
}

} // namespace

void MultiLevelSolutionMatrix::AddFaceResistanceConvection(const FaceMomentum& momentum)
{
    const auto forEachOpenFace = [&](int cell, const auto& visit) {
        openSides.forEachFace(cell, currentVariable->direction, visit);
    };
    forEachDeflectedFace(*this, {}, forEachOpenFace, [&](InnerFace face, int across, int side, float slope) {
        const VelocityComponent& through = velocityComponent(across);
        momentum.deflectSideInflow(face, across, side, slope, side == lowSide ? through.otherValues : through.values);
    });
}

void MultiLevelSolutionMatrix::ScaleFlowPatterns()
{
    const std::vector<const FaceRegion*> regions = patternRegionsOf(project.GetRegionCntrl());
    for (const FaceRegion* region : regions)
        grid.markCells(region->cells);
    for (const FaceRegion* region : regions) {
        FixFlow& fixFlow = *region->attribute<FixFlow>();
        FieldPattern& pattern = *fixFlow.flowPattern;
        pattern.scaleFactor = 1;
        if (pattern.patternType == FieldPattern::Type::Uniform)
            continue;
        const auto velocityAt = [&](int face, int axis) {
            return pattern.componentValue(0, axis, grid.faceCentre(face));
        };

        const std::span<const float> density = densities();
        double leaving = 0;
        forEachFaceAround(*region, openSides, [&](int face, int axis, int cell) {
            const int outside = grid.neighbourAcrossFace(face, cell);
            if (grid.isCellMarked(outside) || grid.isHaloCell(outside))
                return;
            const double outwards = grid.faceSign(face, outside) * velocityAt(face, axis);
            leaving += grid.openFaceArea(face) * outwards * density[outwards > 0 ? cell : outside];
        });
        leaving = Mpi::sum(leaving);
        // Where the pattern takes no air out of the region there is nothing to scale by: it keeps its own size.
        if (leaving != 0)
            pattern.scaleFactor = fixFlow.massFlow / leaving;
        forEachFaceAround(*region, openSides, [&](int face, int axis, int) {
            faceVelocity[face] = static_cast<float>(velocityAt(face, axis));
        });
    }
    for (const FaceRegion* region : regions)
        grid.unmarkCells(region->cells);
}

void MultiLevelSolutionMatrix::AverageFlowPatternRegionValues()
{
    Variable& variable = *currentVariable;
    for (const FaceRegion* region : patternRegionsOf(project.GetRegionCntrl())) {
        grid.markCells(region->cells);
        for (const int cell : region->cells) {
            // The neighbours across open faces only, as in the scaling: one behind a wall or a closed face shares no
            // air with the region, where every adjacent cell might be expected.
            WeightedMean around;
            for (int axis = 0; axis < 3; ++axis)
                openSides.forEachFace(cell, axis, [&](int face) {
                    if (const int other = grid.neighbourAcrossFace(face, cell); !grid.isCellMarked(other))
                        around.add(variable.value(other), grid.cellVolume(other));
                });
            if (around.weight > 0)
                variable.setValue(cell, around.mean());
        }
        grid.unmarkCells(region->cells);
    }
}

} // namespace Ventrix
