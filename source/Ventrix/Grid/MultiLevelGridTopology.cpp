// The faces and neighbours of a cell.

#include "Ventrix/Grid/MultiLevelGrid.h"

namespace Ventrix {

/// A cell's lists hold its inner faces only, so no face lies between a missing cell and a cell: a missing low cell
/// gives none without a search.
int MultiLevelGrid::faceBetweenCells(int lowCell, int highCell) const
{
    if (lowCell < 0)
        return -1;
    for (int face : facesOnSide(lowCell, highSide))
        if (faceCell(face, highSide) == highCell)
            return face;
    return -1;
}

int MultiLevelGrid::faceBetweenCellsAnyOrder(int cellA, int cellB) const
{
    const int face = faceBetweenCells(cellB, cellA);
    return face >= 0 ? face : faceBetweenCells(cellA, cellB);
}

void MultiLevelGrid::addCellFace(int cell, int dir, int side, std::vector<int>& faces) const
{
    forEachFaceOnSide(cell, dir, side, [&](int face, int) { faces.push_back(face); });
}

void MultiLevelGrid::cellFacesInDirection(int cell, int dir, std::vector<int>& faces) const
{
    for (int side : {lowSide, highSide})
        addCellFace(cell, dir, side, faces);
}

void MultiLevelGrid::openFacesOfCell(int cell, int dir, std::vector<int>& faces) const
{
    for (int side : {lowSide, highSide}) {
        forEachOpenFaceOnSide(cell, dir, side, [&](int face, int) {
            if (!isFaceExcluded(face))
                faces.push_back(face);
        });
    }
}

void MultiLevelGrid::openFacesOfCellAll(int cell, std::vector<int>& faces) const
{
    graph().forEachNeighbour(cell, [&](int face, int) {
        if (isFaceOpen(face))
            faces.push_back(face);
    });
}

float MultiLevelGrid::openFacesOnSide(int cell, int dir, int side, std::vector<int>& faces) const
{
    float area = 0;
    forEachOpenFaceOnSide(cell, dir, side, [&](int face, int) {
        faces.push_back(face);
        area += openFaceArea(face);
    });
    return area;
}

void MultiLevelGrid::openNeighbours(int cell, std::vector<int>& cells) const
{
    graph().forEachNeighbour(cell, [&](int face, int neighbour) {
        if (isFaceOpen(face))
            cells.push_back(neighbour);
    });
}

void MultiLevelGrid::cellNeighboursOnSide(int cell, int dir, int side, std::vector<int>& cells) const
{
    forEachFaceOnSide(cell, dir, side, [&](int, int neighbour) { cells.push_back(neighbour); });
}

void MultiLevelGrid::cellNeighboursMarked(int cell, std::vector<int>& cells)
{
    cells.clear();
    const auto take = [&](int, int neighbour) {
        if (!isCellMarked(neighbour)) {
            cells.push_back(neighbour);
            setCellMarked(neighbour, true);
        }
    };
    for (int dir = 0; dir < 3; ++dir) {
        for (int side : {lowSide, highSide}) {
            forEachFaceOnSide(cell, dir, side, take);
            forEachFaceOnSide(cell, dir, side, [&](int, int neighbour) {
                for (int across = 0; across < 3; ++across)
                    if (across != dir)
                        for (int acrossSide : {lowSide, highSide})
                            forEachFaceOnSide(neighbour, across, acrossSide, take);
            });
        }
    }
    unmarkCells(cells);
}

int MultiLevelGrid::neighbourCountOnSide(int cell, int dir, int side) const
{
    int count = 0;
    forEachFaceOnSide(cell, dir, side, [&](int, int) { ++count; });
    return count;
}

bool MultiLevelGrid::isConformalOnSide(int cell, int dir, int side) const
{
    bool conformal = neighbourCountOnSide(cell, dir, side) <= 1;
    forEachFaceOnSide(cell, dir, side, [&](int, int neighbour) {
        conformal = conformal && neighbourCountOnSide(neighbour, dir, 1 - side) == 1;
    });
    return conformal;
}

void MultiLevelGrid::parallelFacesOnSide(int face, int dir, int side, std::vector<int>& faces) const
{
    faces.clear();
    if (!graph().isInnerFace(face))
        return;
    forEachFaceOnSide(faceCell(face, lowSide), dir, side, [&](int, int low) {
        forEachFaceOnSide(faceCell(face, highSide), dir, side, [&](int, int high) {
            if (const int parallel = faceBetweenCells(low, high); parallel >= 0)
                faces.push_back(parallel);
        });
    });
}

std::array<int, 3> MultiLevelGrid::countInteriorFaces() const
{
    const auto counts = [&](int cell) { return cell >= 0 && !isHaloCell(cell) && !isDummyCell(cell); };
    std::array<int, 3> faces{};
    for (int dir = 0; dir < 3; ++dir) {
        const auto [first, last] = connectivity().directionRanges[dir];
        for (int face = first; face <= last; ++face)
            faces[dir] += counts(faceCell(face, lowSide)) && counts(faceCell(face, highSide));
    }
    return faces;
}

void MultiLevelGrid::markRegionAcross(std::span<const int> cells, int dir, int side, bool marked)
{
    setCellsMarked(cells, marked);
    for (int cell : cells) {
        forEachFaceOnSide(cell, dir, side, [&](int face, int neighbour) {
            if (!isBoundaryFace(face))
                setCellMarked(neighbour, marked);
        });
    }
}

void MultiLevelGrid::clearTangentialExclusions(std::span<const int> cells, std::span<const int> faces)
{
    for (std::size_t entry = 0; entry < cells.size(); ++entry)
        for (int cell : {cells[entry], neighbourAcrossFace(faces[entry], cells[entry])})
            if (cell >= 0)
                graph().forEachNeighbour(cell, [&](int face, int) { setFaceExcluded(face, false); });
}

} // namespace Ventrix
