#include "CFDGeometry/MGraph.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace CFDGeometry {

namespace {

int largestOf(std::span<const int> values, int least)
{
    for (int value : values)
        least = std::max(least, value);
    return least;
}

/// A counting sort into compressed rows: item i goes to row `rowOf(i)`, or nowhere when that is negative.
template <class RowOf>
void groupIntoRows(int rowCount, int itemCount, RowOf rowOf, std::vector<int>& start, std::vector<int>& items)
{
    start.assign(rowCount + 1, 0);
    for (int item = 0; item < itemCount; ++item)
        if (const int row = rowOf(item); row >= 0)
            ++start[row];
    std::partial_sum(start.begin(), start.end(), start.begin());

    // Filling each row from its end leaves its offset at its beginning.
    items.resize(start.back());
    for (int item = itemCount - 1; item >= 0; --item)
        if (const int row = rowOf(item); row >= 0)
            items[--start[row]] = item;
}

template <class NeighbourOf>
void sortRows(const std::vector<int>& start, std::vector<int>& faces, NeighbourOf neighbourOf)
{
    const auto precedes = [&](int a, int b) { return std::pair(neighbourOf(a), a) < std::pair(neighbourOf(b), b); };
    for (std::size_t row = 0; row + 1 < start.size(); ++row)
        std::sort(faces.begin() + start[row], faces.begin() + start[row + 1], precedes);
}

/// Keeps the first item of each run with one neighbour, unless that neighbour is the row itself.
template <class NeighbourOf>
void dropRepeats(std::vector<int>& start, std::vector<int>& items, NeighbourOf neighbourOf)
{
    int kept = 0;
    int entry = 0;
    for (int row = 0; row + 1 < std::ssize(start); ++row) {
        for (int previous = row; entry < start[row + 1]; ++entry) {
            const int neighbour = neighbourOf(items[entry]);
            if (neighbour != previous && neighbour != row)
                items[kept++] = items[entry];
            previous = neighbour;
        }
        start[row + 1] = kept;
    }
    items.resize(kept);
}

/// Renumbers the non-negative entries from 0 in order of first appearance; returns how many numbers there are.
int renumberByFirstAppearance(std::span<int> values)
{
    std::vector<int> newNumber(largestOf(values, 0) + 1, -1);
    int count = 0;
    for (int& value : values) {
        if (value < 0)
            continue;
        if (newNumber[value] < 0)
            newNumber[value] = count++;
        value = newNumber[value];
    }
    return count;
}

} // namespace

int MGraph::cellsNamedByFaces() const
{
    // Readers check their faces by this count, so it must not overflow.
    return std::min(largestOf(faceHighCell, largestOf(faceLowCell, -1)), std::numeric_limits<int>::max() - 1) + 1;
}

void MGraph::cellFaces(int cell, std::vector<int>& faces) const
{
    forEachNeighbour(cell, [&](int face, int) { faces.push_back(face); });
}

void MGraph::cellNeighbours(int cell, std::vector<int>& cells) const
{
    forEachNeighbour(cell, [&](int, int neighbour) {
        if (neighbour >= 0)
            cells.push_back(neighbour);
    });
}

bool MGraph::isEqual(const MGraph& other) const
{
    return lowerFaces == other.lowerFaces && lowerFaceStart == other.lowerFaceStart && upperFaces == other.upperFaces &&
           upperFaceStart == other.upperFaceStart && faceLowCell == other.faceLowCell &&
           faceHighCell == other.faceHighCell;
}

void MGraph::buildConnectivity(int cellCount)
{
    if (cellCount <= 0)
        cellCount = cellsNamedByFaces();
    if (cellCount == 0)
        return;

    const auto smaller = [&](int face) { return std::min(faceLowCell[face], faceHighCell[face]); };
    const auto larger = [&](int face) {
        return isInnerFace(face) ? std::max(faceLowCell[face], faceHighCell[face]) : -1;
    };
    groupIntoRows(cellCount, numberOfFaces(), larger, lowerFaceStart, lowerFaces);
    sortRows(lowerFaceStart, lowerFaces, smaller);
    dropRepeats(lowerFaceStart, lowerFaces, smaller);
    groupIntoRows(cellCount, numberOfFaces(), smaller, upperFaceStart, upperFaces);
    sortRows(upperFaceStart, upperFaces, larger);
    dropRepeats(upperFaceStart, upperFaces, larger);
}

void MGraph::buildCellFaceLists(int cellCount)
{
    if (cellCount <= 0)
        cellCount = std::max(cellsNamedByFaces(), 1);
    const auto highCell = [&](int face) { return isInnerFace(face) ? faceHighCell[face] : -1; };
    const auto lowCell = [&](int face) { return isInnerFace(face) ? faceLowCell[face] : -1; };
    groupIntoRows(cellCount, numberOfFaces(), highCell, lowerFaceStart, lowerFaces);
    groupIntoRows(cellCount, numberOfFaces(), lowCell, upperFaceStart, upperFaces);
}

void MGraph::sortCellFaceLists()
{
    sortRows(lowerFaceStart, lowerFaces, [&](int face) { return faceLowCell[face]; });
    sortRows(upperFaceStart, upperFaces, [&](int face) { return faceHighCell[face]; });
}

void MGraph::dropRepeatedNeighbours()
{
    dropRepeats(lowerFaceStart, lowerFaces, [&](int face) { return faceLowCell[face]; });
    dropRepeats(upperFaceStart, upperFaces, [&](int face) { return faceHighCell[face]; });
}

void MGraph::buildFromNeighbourLists(std::vector<std::vector<int>>& neighbourLists)
{
    std::vector<int> start{0};
    std::vector<int> neighbours;
    for (std::vector<int>& list : neighbourLists) {
        neighbours.insert(neighbours.end(), list.begin(), list.end());
        start.push_back(static_cast<int>(neighbours.size()));
        list = std::vector<int>();
    }
    buildFromLowerNeighbours(std::move(start), std::move(neighbours));
}

void MGraph::buildFromLowerNeighbours(std::vector<int> neighbourStart, std::vector<int> neighbours)
{
    lowerFaceStart = std::move(neighbourStart);
    faceLowCell = std::move(neighbours);
    const int cellCount = numberOfCells();

    faceHighCell.resize(faceLowCell.size());
    for (int cell = 0; cell < cellCount; ++cell)
        std::fill(faceHighCell.begin() + lowerFaceStart[cell], faceHighCell.begin() + lowerFaceStart[cell + 1], cell);
    lowerFaces.resize(faceLowCell.size());
    std::iota(lowerFaces.begin(), lowerFaces.end(), 0);
    groupIntoRows(
        cellCount, numberOfFaces(), [&](int face) { return faceLowCell[face]; }, upperFaceStart, upperFaces);
}

void MGraph::flagUnorderedFaces()
{
    unorderedFaceCount = 0;
    unorderedCells.assign(numberOfCells());
    for (int face = 0; face < numberOfFaces(); ++face) {
        if (isInnerFace(face) && faceLowCell[face] > faceHighCell[face]) {
            unorderedCells.set(faceLowCell[face]);
            unorderedCells.set(faceHighCell[face]);
            ++unorderedFaceCount;
        }
    }
    if (unorderedFaceCount == 0)
        unorderedCells.clear();
}

void MGraph::coarsen(std::span<const int> groupOfCell, MGraph& coarse) const
{
    const int groupCount = largestOf(groupOfCell, -1) + 1;
    const auto smallerGroup = [&](int face) {
        return std::min(groupOfCell[faceLowCell[face]], groupOfCell[faceHighCell[face]]);
    };
    // -1 for a face that does not join two groups.
    const auto largerGroup = [&](int face) {
        if (!isInnerFace(face))
            return -1;
        const int low = groupOfCell[faceLowCell[face]];
        const int high = groupOfCell[faceHighCell[face]];
        return low < 0 || high < 0 || low == high ? -1 : std::max(low, high);
    };

    std::vector<int> start;
    std::vector<int> neighbours;
    groupIntoRows(groupCount, numberOfFaces(), largerGroup, start, neighbours);
    std::ranges::transform(neighbours, neighbours.begin(), smallerGroup);
    sortRows(start, neighbours, std::identity());
    dropRepeats(start, neighbours, std::identity());
    neighbours.shrink_to_fit();
    coarse.buildFromLowerNeighbours(std::move(start), std::move(neighbours));

    if (!cellWeights.empty()) {
        coarse.setCellWeights(0);
        for (std::size_t cell = 0; cell < groupOfCell.size(); ++cell)
            if (groupOfCell[cell] >= 0)
                coarse.cellWeights[groupOfCell[cell]] += cellWeights[cell];
    }
    if (!faceWeights.empty()) {
        coarse.setFaceWeights(0);
        const auto lowCellOf = [&](int coarseFace) { return coarse.faceLowCell[coarseFace]; };
        for (int face = 0; face < numberOfFaces(); ++face)
            if (const int group = largerGroup(face); group >= 0)
                coarse.faceWeights[*std::ranges::find(coarse.lowerFacesOf(group), smallerGroup(face), lowCellOf)] +=
                    faceWeights[face];
    }
}

// The checks of the maps, like the graph file's writer, throw a runtime error carrying their text, where a bare text
// would pass every handler of the solver that catches its standard exceptions, and reach its user as "Unknown
// Exception".
void MGraph::normalizePartitionMap(std::span<int> partitionOfCell) const
{
    if (std::ssize(partitionOfCell) != numberOfCells())
        throw std::runtime_error("Inconsistent partition map!");
    renumberByFirstAppearance(partitionOfCell);
}

void MGraph::orderCellsByDomain(std::span<int> domainOfCell, std::vector<int>& newIndexOfCell)
{
    const int cellCount = numberOfCells();
    if (std::ssize(domainOfCell) != cellCount)
        throw std::runtime_error("Inconsistent domain map!");
    newIndexOfCell.resize(cellCount);
    if (largestOf(domainOfCell, 0) == 0) {
        std::iota(newIndexOfCell.begin(), newIndexOfCell.end(), 0);
        return;
    }
    // A negative domain names no block and is refused; the numbers are then taken anew by first appearance, so that a
    // map that skips a domain number gives no empty block, whose start would be that of the next one.
    if (std::ranges::min(domainOfCell) < 0)
        throw std::runtime_error("Inconsistent domain map!");

    BitSet onInterface(cellCount);
    for (int face = 0; face < numberOfFaces(); ++face) {
        if (isInnerFace(face) && domainOfCell[faceLowCell[face]] != domainOfCell[faceHighCell[face]]) {
            onInterface.set(faceLowCell[face]);
            onInterface.set(faceHighCell[face]);
        }
    }

    const int domainCount = renumberByFirstAppearance(domainOfCell);
    const auto block = [&](int cell) { return domainOfCell[cell] + (onInterface[cell] ? domainCount : 0); };
    std::vector<int> start;
    std::vector<int> oldCells;
    groupIntoRows(2 * domainCount, cellCount, block, start, oldCells);
    for (int index = 0; index < cellCount; ++index)
        newIndexOfCell[oldCells[index]] = index;
    renumberCells(newIndexOfCell);
}

void MGraph::renumberCells(std::span<const int> newIndexOfCell)
{
    for (int face = 0; face < numberOfFaces(); ++face) {
        int& low = faceLowCell[face];
        int& high = faceHighCell[face];
        low = low < 0 ? low : newIndexOfCell[low];
        high = high < 0 ? high : newIndexOfCell[high];
        if (high >= 0 && high < low)
            std::swap(low, high);
    }
    buildConnectivity(numberOfCells());
    // The faces are ordered now: flags of unordered faces would name cells of the old numbering.
    unorderedFaceCount = 0;
    unorderedCells.clear();

    const std::vector<int> oldWeights = cellWeights;
    for (std::size_t cell = 0; cell < oldWeights.size(); ++cell)
        cellWeights[newIndexOfCell[cell]] = oldWeights[cell];
}

} // namespace CFDGeometry
