#include "Ventrix/Matrix/Structured/GridBoundaryFaces.h"

#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"

namespace Ventrix {

void createBoundaryFaceRegions(StructuredGrid& grid, CompositeRegion& object, std::span<const int> cells)
{
    object.ClearGridBoundaryFaces();
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide}) {
            auto region = std::make_unique<FaceRegion>();
            for (const int cell : cells)
                if (!grid.isHaloCell(cell) && grid.isOnDomainBoundary(axis, side, grid.cellIndices(cell)[axis])) {
                    region->faces.push_back(grid.faceOfCell(cell, axis, side));
                    region->cells.push_back(cell);
                }
            if (region->faces.empty())
                continue;
            region->grid = &grid;
            region->direction = axis;
            region->side = side == lowSide ? 1 : -1;
            region->faceOpenFlags = region->firstOwnerFlags = BitSet(region->faces.size(), true);
            object.gridBoundaryFaces.push_back(std::move(region));
        }
}

} // namespace Ventrix
