// Which faces of the structured grid are open, walls or narrowed.

#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/NarrowedFaces.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/ModelContext.h"

namespace Ventrix {

/// The grid has closed the edge of the domain itself.
void StructuredSolutionMatrix::SetFaceAndCellProperties()
{
    const Profiling::ProfileScope scope("SetFaceAndCellProperties");
    classifyCells();
    // The project's switches, the same on every process, choose this step, and it exchanges nothing: a process whose
    // part holds no cut cells walks an empty list, so no process needs to ask the others whether any holds some.
    if (HybridCellCntrl* hybrid = project.GetHybridCellCntrl(); hybrid && !hybrid->buildsOwnRegions()) {
        const Profiling::ProfileScope hybridScope("SetHybridOpenAreaFractions");
        hybrid->applyToStructuredGrid();
    }
    closeBlockingFaces([&](int face, int cell) {
        grid.wallSides[sideIndex(grid.faceDirection(face), grid.faceSide(face, cell))].set(cell);
    });
    closeFacesOfBlockedCells();
    initRegionActiveFlags();
    maskBuoyancyAtOpenings();
}

void StructuredSolutionMatrix::closeFacesOfBlockedCells()
{
    for (int axis = 0; axis < 3; ++axis)
        InnerLayers(grid, axis).forEach([&](InnerFace face) {
            if (grid.isFlowCell(face.low) && grid.isFlowCell(face.high))
                return;
            grid.openSides[sideIndex(axis, highSide)].reset(face.low);
            grid.openSides[sideIndex(axis, lowSide)].reset(face.high);
        });
    grid.flowSides = grid.openSides;
}

/// An opening has one pressure over its whole height, so the cells beside it must not feel buoyancy along it.
void StructuredSolutionMatrix::maskBuoyancyAtOpenings()
{
    if (const Gravity& gravity = project.GetGravity(); !gravity.active || !gravity.boundaryModification)
        return;
    buoyancyCellMasks.fill(BitSet(grid.cellCount(), true));
    for (const FaceRegion* region : project.GetRegionCntrl().fixedFlowFaceRegions)
        for (int i = 0; i < region->size() && region->has(RegionAttributeType::FixPressure); ++i)
            for (int axis = 0; axis < 3; ++axis)
                if (axis != grid.faceDirection(region->faces[i]))
                    buoyancyCellMasks[axis].reset(region->cells[i]);
}

auto StructuredSolutionMatrix::narrowableFaces()
{
    return [this](int face) -> std::optional<FaceOpening> {
        if (grid.isBoundaryFace(face))
            return std::nullopt;
        const int axis = grid.faceDirection(face);
        return FaceOpening{grid.openAreaFractions[axis], grid.adjustableSides[axis], grid.faceCell(face, lowSide)};
    };
}

void StructuredSolutionMatrix::SetAdjustableFaceOpenAreas()
{
    if (isViewOnly())
        return;
    const Profiling::ProfileScope scope("SetAdjustableFaceOpenAreas");
    grid.adjustableSides.fill(BitSet(grid.cellCount()));
    narrowFaces(project.GetRegionCntrl(), grid.faceCount(), narrowableFaces());
}

void StructuredSolutionMatrix::ApplyControlledFaceOpenAreas()
{
    if (isViewOnly())
        return;
    grid.resetAdjustableFaceFractions();
    narrowControlledFaces(project.GetRegionCntrl(), narrowableFaces());
}

void StructuredSolutionMatrix::AdjustBoundaries()
{
    const Profiling::ProfileScope scope("AdjustBoundaries");
    SolutionMatrix::AdjustBoundaries();
    resolveOverlappingRegions();

    // The domain ends at the dummy cells, among which the sealed air spaces are by now.
    const bool solvesHostedCells = UsesHybridCells() && !project.runState().skipModelSetUp;
    if (solvesHostedCells)
        grid.openSides = grid.flowSides;
    else
        closeFacesOfBlockedCells();
    const auto isOutside = [&](int cell) {
        return grid.isDummyCell(cell) && !(solvesHostedCells && grid.isHybridCell(cell));
    };
    for (int axis = 0; axis < 3; ++axis)
        InnerLayers(grid, axis).forEach([&](InnerFace face) {
            if (isOutside(face.high))
                grid.boundarySides[sideIndex(axis, highSide)].set(face.low);
            if (isOutside(face.low))
                grid.boundarySides[sideIndex(axis, lowSide)].set(face.high);
        });
}

} // namespace Ventrix
