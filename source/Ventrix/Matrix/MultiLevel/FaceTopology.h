#pragma once

#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Matrix/TransportRules.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Ventrix {

/// On the multi-level grid a face's place in the per-face arrays is its number.
inline int faceSlot(const MultiLevelGrid&, int face)
{
    return face;
}

/// Listed inner faces, as the transport rules walk them.
class FaceList {
public:
    FaceList(const MultiLevelGrid& grid, std::span<const int> faces)
        : faces_(faces), lowCells_(grid.faceLowCells()), highCells_(grid.faceHighCells())
    {
    }

    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const int face : faces_)
            visit(InnerFace{face, lowCells_[face], highCells_[face]});
    }

private:
    std::span<const int> faces_, lowCells_, highCells_;
};

/// The faces of one axis that have two cells, open or not.
class InnerFacesOfAxis {
public:
    InnerFacesOfAxis(const MultiLevelGrid& grid, int axis)
        : range_(grid.connectivity().directionRanges[axis]), lowCells_(grid.faceLowCells()),
          highCells_(grid.faceHighCells())
    {
    }

    template <class Visit>
    void forEach(Visit visit) const
    {
        for (int face = range_.first; face <= range_.last; ++face) {
            const int low = lowCells_[face], high = highCells_[face];
            if (low >= 0 && high >= 0)
                visit(InnerFace{face, low, high});
        }
    }

private:
    CFDGeometry::Connectivity::FaceRange range_;
    std::span<const int> lowCells_, highCells_;
};

/// A face between cells of different levels, whose centres do not lie on one normal.
struct LevelJump {
    int face;
    int coarseCell;
    /// m, from the low to the high cell's centre, along the face's first and second tangent.
    std::array<float, 2> offset;

    /// The part of (high value - low value) that is due to that offset. `gradient(cell, axis)` is the field's.
    template <class Gradient>
    float sidewaysDifference(int axis, const Gradient& gradient) const
    {
        float difference = 0;
        for (int i = 0; i < 2; ++i)
            if (offset[i] != 0)
                difference += offset[i] * gradient(coarseCell, (axis + 1 + i) % 3);
        return difference;
    }
};

std::array<std::vector<LevelJump>, 3> findLevelJumps(const MultiLevelGrid& grid);

/// The open faces on each of the six sides of every cell: the grid's face lists, filtered and sorted once.
class OpenSides {
public:
    /// One bit for each side of a cell.
    using Mask = std::uint8_t;
    static constexpr Mask bit(int axis, int side) { return static_cast<Mask>(1 << sideIndex(axis, side)); }

    OpenSides() = default;
    explicit OpenSides(const MultiLevelGrid& grid);

    /// As the whole grid has it: a halo cell may be open on a side whose faces another process holds.
    Mask mask(int cell) const { return masks_[cell]; }
    bool isOpen(int cell, int axis, int side) const { return (masks_[cell] & bit(axis, side)) != 0; }

    std::span<const int> faces(int cell, int axis, int side) const { return run(cell, sideIndex(axis, side), 1); }
    /// Those of the low side, then those of the high side.
    std::span<const int> faces(int cell, int axis) const { return run(cell, sideIndex(axis, lowSide), 2); }

private:
    std::span<const int> run(int cell, int firstSide, int sides) const
    {
        const std::uint32_t* start = &start_[6 * static_cast<std::size_t>(cell) + firstSide];
        return {faces_.data() + start[0], faces_.data() + start[sides]};
    }

    std::vector<Mask> masks_;
    std::vector<std::uint32_t> start_;
    std::vector<int> faces_;
};

} // namespace Ventrix
