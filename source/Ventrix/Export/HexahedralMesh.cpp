#include "Ventrix/Export/HexahedralMesh.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Grid/PointNumbering.h"

namespace Ventrix {
namespace {

std::vector<int> activeCells(const ComputationalGrid& grid)
{
    std::vector<int> cells;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (!grid.isDummyCell(cell))
            cells.push_back(cell);
    return cells;
}

} // namespace

HexahedralMesh::HexahedralMesh(const ComputationalGrid& grid) : HexahedralMesh(grid, activeCells(grid)) {}

HexahedralMesh::HexahedralMesh(const ComputationalGrid& grid, std::vector<int> gridCells) : cells(std::move(gridCells))
{
    PointNumbering numbering(points, cells.size());
    const auto numberOf = [&](double x, double y, double z) { return numbering.numberOf({x, y, z}); };
    for (const int cell : cells) {
        const auto [a, b] = grid.cellBounds(cell);
        corners.push_back({numberOf(a.x, a.y, a.z), numberOf(b.x, a.y, a.z), numberOf(b.x, b.y, a.z),
                           numberOf(a.x, b.y, a.z), numberOf(a.x, a.y, b.z), numberOf(b.x, a.y, b.z),
                           numberOf(b.x, b.y, b.z), numberOf(a.x, b.y, b.z)});
    }
}

} // namespace Ventrix
