#pragma once

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"

namespace Ventrix {

/// Calls `visit(face, dir, side, neighbour)` for the faces of a cell that have a cell beyond them.
template <class Visit>
void forEachInnerFace(const ComputationalGrid& grid, int cell, Visit visit)
{
    std::vector<int> faces;
    grid.cellFaces(cell, faces);
    for (const int face : faces)
        if (const int neighbour = grid.neighbourAcrossFace(face, cell); neighbour >= 0)
            visit(face, grid.faceDirection(face), grid.faceSide(face, cell), neighbour);
}

/// The neighbours of hybrid cells and the open fractions around them, by the rules of the control's kind of grid. A
/// search returns a cell, or -1.
class HybridGridOperations {
public:
    explicit HybridGridOperations(HybridCellCntrl& control);

    int neighbourOfMostBlockedSide(const HybridCell& record) const;
    /// The flow cell across an open side that lies furthest along the wall's normal. The coupling only ever asks by the
    /// normal, so the choice by the largest open part of a side is not offered.
    int neighbourOfMostOpenSide(const HybridCell& record) const;
    /// The same among the hybrid cells beside it. No step of the preparation or the coupling asks it; it stays with the
    /// grid's other questions about hybrid cells.
    int hybridNeighbourOfMostOpenSide(const HybridCell& record) const;
    int blockedNeighbour(const HybridCell& record) const;
    /// Keeps the hybrid cells from joining air spaces. `labels` has the space of each cell.
    void markHybridSideBlocks(std::span<const int> labels) const;
    /// Gives the faces of the hybrid cells that are not in `skip` the fractions that their records leave open.
    void applyHybridOpenAreas(const BitSet& skip) const;
    /// Multi-level grid: closes the faces of the air that the stair steps leave open but the surfaces close: between a
    /// hybrid and a plain flow cell, and between two hybrid cells whose walls cover nearly all of the face. Returns
    /// the number of faces closed.
    int closeLeakyHybridFaces() const;

private:
    float& fractionOf(int face) const;
    template <class Accepts>
    int mostOpenSide(const HybridCell& record, Accepts accepts) const;
    /// m², of the walls that a record's triangles make in the face's box stretched across the cell, seen along the
    /// face's axis from the low side.
    double coverSeenAcross(const HybridCell& record, int face, int side) const;
    void openStructuredSides(HybridCell& record, const BitSet& skip) const;
    void openMultiLevelSides(const HybridCell& record) const;

    HybridCellCntrl& control_;
    ComputationalGrid& grid_;
    bool isStructured_;
};

} // namespace Ventrix
