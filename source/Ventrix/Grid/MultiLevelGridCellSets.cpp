// Connected sets of cells, and their graphs.

#include "CFDGeometry/TolerantPointMap.h"
#include "Ventrix/Grid/FloodFill.h"
#include "Ventrix/Grid/GraphBuilders.h"
#include "Ventrix/Grid/MultiLevelGrid.h"

namespace Ventrix {

void MultiLevelGrid::labelFlowComponents(std::vector<int>& sizes, std::vector<int>& label) const
{
    labelComponents(*this, sizes, label);
}

void MultiLevelGrid::findIsolatedCells(int seedCell, std::vector<float>& reached)
{
    isolatedCells_ = unreachedCells(*this, seedCell, reached);
}

QuadSurface MultiLevelGrid::extractCellSetSurface(std::span<const int> cells) const
{
    const ListPositions inSet(cells);
    CFDGeometry::TolerantPointMap numbers(1e-14);
    QuadSurface surface;
    for (int face = 0; face < faceCount(); ++face) {
        const auto [low, high] = faceCells(face);
        const bool setIsBelow = inSet[low] >= 0;
        if (setIsBelow == (inSet[high] >= 0))
            continue;
        const int cell = setIsBelow ? low : high;
        const int dir = faceDirection(face);
        const CFDGeometry::LevelGrid& level = levels_.levelOfCell(cell);
        const auto corners = level.facePolygon(cellBounds(cell).face(dir, setIsBelow ? highSide : lowSide).min[dir],
                                               dir, level.cellIndices(cellTable().cellNumber[cell]));
        auto& quad = surface.quads.emplace_back();
        for (int i = 0; i < 4; ++i)
            quad[i] = numbers.numberOf(corners[i]);
        if (!setIsBelow)
            std::swap(quad[0], quad[2]);
    }
    surface.vertices = numbers.numberedPoints();
    return surface;
}

MGraph MultiLevelGrid::buildCellSetGraph(std::span<const int> cells) const
{
    return buildGraphOfCells(cells, [&](int cell, auto visit) {
        graph().forEachNeighbour(cell, [&](int, int neighbour) { visit(neighbour); });
    });
}

MGraph MultiLevelGrid::buildCellGraph(std::span<const int> cells, std::vector<int>& faceIds) const
{
    const ListPositions positions(cells);
    std::vector<int> lowCells;
    std::vector<int> offsets{0};
    faceIds.clear();
    for (int cell : cells) {
        for (int face : facesOnSide(cell, lowSide)) {
            if (const int low = positions[faceCell(face, lowSide)]; low >= 0) {
                lowCells.push_back(low);
                faceIds.push_back(face);
            }
        }
        offsets.push_back(static_cast<int>(lowCells.size()));
    }

    MGraph cellGraph;
    cellGraph.buildFromLowerNeighbours(std::move(offsets), std::move(lowCells));
    cellGraph.flagUnorderedFaces();
    return cellGraph;
}

} // namespace Ventrix
