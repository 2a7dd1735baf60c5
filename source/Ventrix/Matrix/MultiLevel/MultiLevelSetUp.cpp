// Which faces of the multi-level grid are open, walls or narrowed.

#include "Foundation/FileSystem/File.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/NarrowedFaces.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Store/ProjectStore.h"

namespace Ventrix {

void MultiLevelSolutionMatrix::SetFaceAndCellProperties()
{
    const Profiling::ProfileScope scope("SetFaceAndCellProperties");
    classifyCells();
    classifyFaces();
    findOpenCellSides();
    UpdateOpenFaceLists();
    initRegionActiveFlags();
    maskBuoyancyAtOpenings();
}

void MultiLevelSolutionMatrix::closeBoundaryFaces()
{
    for (int face = 0; face < grid.faceCount(); ++face) {
        const bool onBoundary = !grid.graph().isInnerFace(face);
        grid.boundaryFaceFlags().set(face, onBoundary);
        if (onBoundary)
            grid.setFaceOpen(face, false);
    }
}

void MultiLevelSolutionMatrix::classifyFaces()
{
    closeBoundaryFaces();
    innerFaceRuns = {};
    interiorFaceCounts = {};
    for (int face = 0; face < grid.faceCount(); ++face) {
        if (grid.isBoundaryFace(face))
            continue;
        ++interiorFaceCounts[grid.faceDirection(face)];
        if (const auto [low, high] = grid.faceCells(face); !grid.isFlowCell(low) || !grid.isFlowCell(high))
            grid.setFaceOpen(face, false);
    }
    closeBlockingFaces([&](int face, int cell) { grid.setWallFace(face, cell, true); });
}

void MultiLevelSolutionMatrix::findOpenCellSides()
{
    // A halo cell's outer faces are not in this process's grid, so the decomposition stores the sides of every cell.
    if (const std::string path = project.GetStore().getOcfiFileName();
        Mpi::isParallel() && FileSystem::File::exists(path))
        return grid.readOpenCellSides(path);
    grid.openFaceFlags().forEachSet([&](std::size_t index) {
        const int face = static_cast<int>(index), axis = grid.faceDirection(face);
        grid.setOpenCellSide(grid.faceCell(face, lowSide), axis, highSide, true);
        grid.setOpenCellSide(grid.faceCell(face, highSide), axis, lowSide, true);
    });
}

/// An opening has one pressure over its whole height, so the cells beside it must not feel buoyancy along it.
void MultiLevelSolutionMatrix::maskBuoyancyAtOpenings()
{
    if (const Gravity& gravity = project.GetGravity(); !gravity.active || !gravity.boundaryModification)
        return;
    if (static_cast<int>(buoyancyFaceMask.size()) != grid.faceCount())
        buoyancyFaceMask.assign(grid.faceCount(), true);
    for (const FaceRegion* region : project.GetRegionCntrl().fixedFlowFaceRegions) {
        if (!region->has(RegionAttributeType::FixPressure))
            continue;
        for (int i = 0; i < region->size(); ++i)
            grid.graph().forEachNeighbour(region->cells[i], [&](int face, int) {
                if (grid.faceDirection(face) != grid.faceDirection(region->faces[i]))
                    buoyancyFaceMask.reset(face);
            });
    }
}

auto MultiLevelSolutionMatrix::narrowableFaces()
{
    return [this](int face) {
        return std::optional(FaceOpening{grid.openAreaFractions(), grid.adjustableFaceFlags(), face});
    };
}

void MultiLevelSolutionMatrix::SetAdjustableFaceOpenAreas()
{
    if (isViewOnly())
        return;
    const Profiling::ProfileScope scope("SetFaceOpenAreas");
    grid.adjustableFaceFlags().assign(grid.faceCount());
    narrowFaces(project.GetRegionCntrl(), grid.faceCount(), narrowableFaces());
}

void MultiLevelSolutionMatrix::ApplyControlledFaceOpenAreas()
{
    // Before SetAdjustableFaceOpenAreas() no face is a controller's, and there is nothing to open again.
    if (isViewOnly() || grid.adjustableFaceFlags().empty())
        return;
    grid.resetAdjustableFaceFractions();
    narrowControlledFaces(project.GetRegionCntrl(), narrowableFaces());
}

void MultiLevelSolutionMatrix::AdjustBoundaries()
{
    const Profiling::ProfileScope scope("AdjustBoundaries");
    SolutionMatrix::AdjustBoundaries();
    resolveOverlappingRegions();
}

} // namespace Ventrix
