#include "CFDGeometry/Connectivity.h"

#include <stdexcept>

namespace CFDGeometry {

void Connectivity::resizeFaces(int count)
{
    graph.faceLowCell.assign(count, 0);
    graph.faceHighCell.assign(count, 0);
    faceDirections.assign(count, 0);
}

void Connectivity::setConnectivity(int cellCount)
{
    const int named = graph.cellsNamedByFaces();
    if (cellCount <= 0)
        cellCount = named;
    // Both are thrown as std::runtime_error, which a bare text is not: it would pass every handler of std::exception
    // and end the program unexplained. A grid without cells, or one whose faces name a cell beyond its count, cannot
    // be solved, and the second would otherwise index past the cells' lists.
    if (cellCount == 0)
        throw std::runtime_error("Can't set connectivity info. Zero number of cells!");
    if (named > cellCount)
        throw std::runtime_error("A face of the connectivity names a cell that the grid does not have!\n");

    graph.buildCellFaceLists(cellCount);
    graph.sortCellFaceLists();
    graph.dropRepeatedNeighbours();
    graph.flagUnorderedFaces();
}

void Connectivity::updateDirectionRanges()
{
    directionRanges = {};
    for (int face = 0; face < faceCount() - trailingFaceCount; ++face) {
        FaceRange& range = directionRanges[faceDirection(face)];
        if (range.last < range.first)
            range.first = face;
        range.last = face;
    }
}

bool Connectivity::isEqual(const Connectivity& other) const
{
    return graph.isEqual(other.graph) && faceDirections == other.faceDirections &&
           directionRanges == other.directionRanges;
}

} // namespace CFDGeometry
