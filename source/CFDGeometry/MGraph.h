#pragma once

#include "Foundation/BitSet.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace CFDGeometry {

/// Map k sends each cell of level k to its cell on level k + 1, or to -1.
using LevelMaps = std::vector<std::vector<int>>;

/// Cells joined by faces: what every linear system, multigrid level and decomposition is laid on.
///
/// A face has a low and a high cell (-1 for none). A cell's *lower* faces are those whose high cell it is, its *upper*
/// faces those whose low cell it is; faces that lack a cell are in neither list. The graph is *ordered* when every
/// face's low cell has the smaller index, so that lower and upper faces are the two triangles of a matrix.
struct MGraph {
    /// Compressed rows: cell c owns the entries from `lowerFaceStart[c]` up to `lowerFaceStart[c + 1]`.
    std::vector<int> lowerFaces;
    std::vector<int> lowerFaceStart;
    std::vector<int> upperFaces;
    std::vector<int> upperFaceStart;
    std::vector<int> faceLowCell;
    std::vector<int> faceHighCell;

    /// Set by `flagUnorderedFaces`. The flags are empty when the count is 0.
    int unorderedFaceCount = 0;
    BitSet unorderedCells;

    /// For partitioning: empty, or one for each cell or face.
    std::vector<int> cellWeights;
    std::vector<int> faceWeights;
    std::uint32_t contiguousRegionCount = 1;
    /// Empty, or the sub-system that owns each cell.
    std::vector<int> cellPartition;

    /// The number of rows of the face lists or, without lists, the largest cell of any face plus 1.
    int numberOfCells() const
    {
        return lowerFaceStart.empty() ? cellsNamedByFaces() : static_cast<int>(lowerFaceStart.size()) - 1;
    }
    int numberOfFaces() const { return static_cast<int>(faceLowCell.size()); }
    int cellsNamedByFaces() const;

    std::span<const int> lowerFacesOf(int cell) const
    {
        return {lowerFaces.data() + lowerFaceStart[cell], lowerFaces.data() + lowerFaceStart[cell + 1]};
    }
    std::span<const int> upperFacesOf(int cell) const
    {
        return {upperFaces.data() + upperFaceStart[cell], upperFaces.data() + upperFaceStart[cell + 1]};
    }
    /// True when the face has a cell on both sides.
    bool isInnerFace(int face) const { return faceLowCell[face] >= 0 && faceHighCell[face] >= 0; }

    /// Calls `visit(face, neighbour)` for the cell's lower faces, then for its upper faces.
    template <class Visit>
    void forEachNeighbour(int cell, Visit&& visit) const
    {
        for (int face : lowerFacesOf(cell))
            visit(face, faceLowCell[face]);
        for (int face : upperFacesOf(cell))
            visit(face, faceHighCell[face]);
    }

    /// Both append, lower faces first.
    void cellFaces(int cell, std::vector<int>& faces) const;
    void cellNeighbours(int cell, std::vector<int>& cells) const;

    /// Compares faces and face lists only.
    bool isEqual(const MGraph& other) const;

    // Building the per-cell lists from the faces. A `cellCount` of 0 or less is derived from the faces.

    /// Lists faces by the index of the neighbour, whichever side it lies on: sorted, one face for each neighbour.
    void buildConnectivity(int cellCount = 0);
    /// Lists faces by side, in face order. There is at least one cell.
    void buildCellFaceLists(int cellCount = 0);
    /// Sorts each cell's lists by (neighbour, face).
    void sortCellFaceLists();
    /// Of the faces in a sorted list that lead to one neighbour, keeps the first. Drops faces from a cell to itself.
    void dropRepeatedNeighbours();
    /// Replaces faces and lists. List j holds the neighbours of cell j below j, sorted; the lists are left empty.
    void buildFromNeighbourLists(std::vector<std::vector<int>>& neighbourLists);
    /// The same from compressed rows.
    void buildFromLowerNeighbours(std::vector<int> neighbourStart, std::vector<int> neighbours);
    void flagUnorderedFaces();

    /// Makes `coarse` the ordered graph of the groups, summing weights. Cells of group -1 are left out.
    void coarsen(std::span<const int> groupOfCell, MGraph& coarse) const;

    void setCellWeights(int value) { cellWeights.assign(numberOfCells(), value); }
    void setFaceWeights(int value) { faceWeights.assign(faceLowCell.size(), value); }

    /// Renumbers partitions from 0 in order of first appearance. Negative entries stay.
    void normalizePartitionMap(std::span<int> partitionOfCell) const;
    /// Renumbers the graph: the inner cells domain by domain, then the cells that touch another domain. The domain map
    /// is normalised but stays in the old cell order.
    void orderCellsByDomain(std::span<int> domainOfCell, std::vector<int>& newIndexOfCell);
    /// Applies a new numbering and turns faces round where needed, so that the graph is ordered.
    void renumberCells(std::span<const int> newIndexOfCell);

    /// Binary: the face count, the low cells, the high cells. Reading leaves the per-cell lists to the caller, and
    /// throws on a cut or corrupt block.
    void readFaces(std::istream& stream);
    void writeFaces(std::ostream& stream) const;
    void readText(std::istream& stream);
    void writeText(std::ostream& stream) const;
    /// Writes the graph in the METIS graph file format.
    void writeGraphFile(const std::string& path) const;
};

} // namespace CFDGeometry
