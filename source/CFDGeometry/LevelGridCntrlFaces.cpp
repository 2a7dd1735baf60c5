// The faces between the cells of all levels.

#include "CFDGeometry/CellStatus.h"
#include "CFDGeometry/GridSizeLimit.h"
#include "CFDGeometry/LevelGridCntrl.h"
#include "Foundation/Profiling/ProfileScope.h"

#include <algorithm>
#include <stdexcept>

namespace CFDGeometry {

namespace {

/// (low cell, high cell)
using CellPair = std::pair<int, int>;

/// The cell of the computational grid that covers a cell of `grid`, on that level or a coarser one; else -1.
int coveringCell(const LevelGrid* grid, CellNumber number)
{
    while (number >= 0) {
        if (const int cell = grid->findCellPosition(number); cell >= 0)
            return cell;
        grid = grid->coarser();
        number = grid ? grid->parentOf(number) : -1;
    }
    return -1;
}

/// Each face is made once: by its finer cell, or between equals by its low cell.
std::vector<CellPair> createFaces(const LevelGridCntrl& levels, int direction)
{
    const CellPositionTable& table = levels.cellTable();
    std::vector<CellPair> faces;
    faces.reserve(table.cellNumber.size() + table.cellNumber.size() / 4);
    for (int cell = 0; cell < table.cellCount(); ++cell) {
        const LevelGrid& grid = levels.levelOfCell(cell);
        for (int side = 0; side < 2; ++side) {
            const CellNumber beside = grid.neighbourCell(table.cellNumber[cell], direction, side);
            if (beside >= 0 && (grid.refinedCells->contains(beside) || (side == 0 && grid.leafCells->contains(beside))))
                continue;
            const int neighbour = coveringCell(&grid, beside);
            faces.push_back(side == 0 ? CellPair{neighbour, cell} : CellPair{cell, neighbour});
        }
    }
    return faces;
}

/// Stored regions refer to faces by number, so this order is part of the file format: by (low cell, high cell), except
/// that an x face with no low cell stands as if both its cells were the high one.
void sortFaces(std::vector<CellPair>& faces, int direction)
{
    std::ranges::sort(faces, {}, [direction](const CellPair& face) {
        const int low = direction == 0 && face.first < 0 ? face.second : face.first;
        return (std::int64_t{low} << 32) + face.second;
    });
}

} // namespace

void LevelGridCntrl::setFaceToCellConnectivity()
{
    const Profiling::ProfileScope profile("SetFaceToCellConnectivity");
    std::array<std::vector<CellPair>, 3> faces;
    {
        const Profiling::ProfileScope creating("CreateFaces");
        for (int direction = 0; direction < 3; ++direction)
            faces[direction] = createFaces(*this, direction);
    }
    {
        const Profiling::ProfileScope sorting("SortFaces");
        for (int direction = 0; direction < 3; ++direction)
            sortFaces(faces[direction], direction);
    }

    connectivity_.resizeFaces(checkedGridSize(std::ssize(faces[0]) + std::ssize(faces[1]) + std::ssize(faces[2])));
    int face = 0;
    for (int direction = 0; direction < 3; ++direction) {
        for (const auto& [low, high] : faces[direction]) {
            connectivity_.graph.faceLowCell[face] = low;
            connectivity_.graph.faceHighCell[face] = high;
            connectivity_.setFaceDirection(face++, direction);
        }
    }
}

void LevelGridCntrl::setCellToFaceConnectivity()
{
    const Profiling::ProfileScope profile("SetCellToFaceConnectivity");
    const int cellCount = checkedGridSize(cellTotal_);
    MGraph& graph = connectivity_.graph;
    // The faces may have come from a file.
    if (graph.cellsNamedByFaces() > cellCount)
        throw std::runtime_error("A face of the connectivity names a cell that the grid does not have!\n");
    if (cellCount == 0)
        return;
    graph.buildCellFaceLists(cellCount);
    graph.sortCellFaceLists();
    graph.flagUnorderedFaces();
}

} // namespace CFDGeometry
