#pragma once

#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/Matrix/TransportRules.h"

// Values on the faces of a structured grid are kept at each face's low cell. An array of one axis has that cell as the
// face's slot; an array of all faces holds the three axes one after the other.
namespace Ventrix {

inline int firstSlotOfAxis(const StructuredGrid& grid, int axis)
{
    return axis * grid.cellCount();
}

/// An inner face's place in an array of all faces.
inline int faceSlot(const StructuredGrid& grid, int face)
{
    return firstSlotOfAxis(grid, grid.faceDirection(face)) + grid.faceCell(face, lowSide);
}

/// The faces of one axis that have two cells, open or not.
class InnerLayers {
public:
    InnerLayers(const StructuredGrid& grid, int axis)
        : cellCount_(grid.cellCount()), stride_(grid.cellStride(axis)), period_(stride_ * grid.dimensions()[axis])
    {
    }

    template <class Visit>
    void forEach(Visit visit) const
    {
        const int stride = stride_;
        for (int first = 0; first < cellCount_ && period_ > stride; first += period_)
            for (int low = first, end = first + period_ - stride; low < end; ++low)
                visit(InnerFace{low, low, low + stride});
    }

private:
    int cellCount_, stride_, period_;
};

/// The open faces of one axis.
class OpenFaces {
public:
    OpenFaces(const StructuredGrid& grid, int axis, int firstSlot = 0)
        : open_(grid.openSides[sideIndex(axis, highSide)]), stride_(grid.cellStride(axis)), firstSlot_(firstSlot)
    {
    }

    template <class Visit>
    void forEach(Visit visit) const
    {
        // Runs of open faces are long, and a plain loop over each costs less than finding the faces flag by flag.
        open_.forEachRun(
            0, open_.size(),
            [&visit, stride = stride_, firstSlot = firstSlot_](std::size_t first, std::size_t end, bool set) {
                if (set)
                    for (int low = static_cast<int>(first); low < static_cast<int>(end); ++low)
                        visit(InnerFace{firstSlot + low, low, low + stride});
            });
    }

private:
    const BitSet& open_;
    int stride_, firstSlot_;
};

/// The open high faces of listed cells.
struct OpenFacesAbove {
    const StructuredGrid& grid;
    int axis;
    std::span<const int> cells;

    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const int low : cells)
            if (grid.isOpenSide(low, axis, highSide))
                visit(InnerFace{low, low, low + grid.cellStride(axis)});
    }
};

/// Calls `visit(position)` for the places of the values on the cell's open sides along an axis.
template <class Visit>
void forEachOpenPosition(const StructuredGrid& grid, int cell, int axis, Visit&& visit)
{
    for (const int side : {lowSide, highSide})
        if (grid.isOpenSide(cell, axis, side))
            visit(grid.facePosition(cell, axis, side));
}

} // namespace Ventrix
