#pragma once

#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Matrix/TransportRules.h"

#include <algorithm>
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

/// Listed inner faces, given as runs of consecutive numbers, in the order of the runs.
class FaceRunList {
public:
    FaceRunList(const MultiLevelGrid& grid, std::span<const FaceRun> runs)
        : runs_(runs), lowCells_(grid.faceLowCells().data()), highCells_(grid.faceHighCells().data())
    {
    }

    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const FaceRun run : runs_)
            for (int face = run.first; face < run.end; ++face)
                visit(InnerFace{face, lowCells_[face], highCells_[face]});
    }

private:
    std::span<const FaceRun> runs_;
    const int* lowCells_;
    const int* highCells_;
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

/// The halves of the control volumes of one axis's faces in the cells that are not regular, each with the side faces
/// that bound it, in the order in which FaceMomentum::addUpwindTerms() takes them. They follow from the open sides and
/// the split faces' parents alone, and are listed on first use.
struct MomentumHalves {
    struct Half {
        int owner;    ///< the cell whose turn in the walk over the cells takes it
        int face;
        int cell;     ///< that holds the half
        int sidesEnd; ///< one past its last side face in `sides`
        int half;     ///< lowSide or highSide of the face
        bool endOpen; ///< momentum enters through the cell's centre from the face beyond it
    };
    struct Side {
        int face;
        int neighbour;
        float direction; ///< inwards() of the side
        float weight;    ///< FaceMomentum::sideWeight()
    };
    std::vector<Half> halves;
    std::vector<Side> sides;
    std::vector<int> splitParents; ///< those they were listed for
    bool listed = false;
};

/// The open faces on each of the six sides of every cell: the grid's face lists, filtered and sorted once.
class OpenSides {
public:
    /// One bit for each side of a cell.
    using Mask = std::uint8_t;
    static constexpr Mask bit(int axis, int side) { return static_cast<Mask>(1 << sideIndex(axis, side)); }

    OpenSides() = default;
    explicit OpenSides(const MultiLevelGrid& grid);

    /// As the whole grid has it: a halo cell may be open on a side whose faces another process holds.
    Mask mask(int cell) const { return masks_[cell] & allSides; }
    /// By cell; the bits other than those of `bit` are not sides.
    std::span<const Mask> masks() const { return masks_; }
    bool isOpen(int cell, int axis, int side) const { return (masks_[cell] & bit(axis, side)) != 0; }

    std::span<const int> faces(int cell, int axis, int side) const
    {
        const int& entry = entries_[cell][sideIndex(axis, side)];
        if (entry >= 0)
            return {&entry, 1};
        return {lists_.data() + ~entry + 1, static_cast<std::size_t>(lists_[~entry])};
    }

    /// Calls `visit(face)` for those of the low side, then for those of the high side.
    template <class Visit>
    void forEachFace(int cell, int axis, Visit&& visit) const
    {
        for (const int side : {lowSide, highSide})
            for (const int face : faces(cell, axis, side))
                visit(face);
    }

    /// Most cells lie in free air among their like: each side is one open face to a cell of the same level, which is
    /// itself open on all its sides along that face. Loops take a short cut through them.
    bool isRegular(int cell) const { return (masks_[cell] & regularBit) != 0; }
    /// Of a regular cell, by `sideIndex`.
    const std::array<int, 6>& regularFaces(int cell) const { return entries_[cell]; }

    /// The cells first, first + 1, ..., end - 1.
    struct CellRun {
        int first;
        int end;
    };
    /// The regular cells as runs of consecutive numbers, ascending.
    std::span<const CellRun> regularRuns() const { return regularRuns_; }
    /// Calls `irregular(cell)` or `regular(cell)` for each cell below `cellCount`, in ascending order, each kind in a
    /// loop of its own.
    template <class Irregular, class Regular>
    void forEachCell(int cellCount, Irregular&& irregular, Regular&& regular) const
    {
        int cell = 0;
        for (std::size_t run = 0;; ++run) {
            const bool last = run == regularRuns_.size() || regularRuns_[run].first >= cellCount;
            for (const int end = last ? cellCount : regularRuns_[run].first; cell < end; ++cell)
                irregular(cell);
            if (last)
                return;
            for (const int end = std::min(regularRuns_[run].end, cellCount); cell < end; ++cell)
                regular(cell);
        }
    }

    /// A cell whose sides each hold one open face or none, none of them split from another, to cells of its own level.
    /// Its sides' entries are those faces, or a negative number for none.
    bool isPlain(int cell) const { return (masks_[cell] & plainBit) != 0; }
    const std::array<int, 6>& plainFaces(int cell) const { return entries_[cell]; }

private:
    static constexpr Mask allSides = 0x3f;
    static constexpr Mask regularBit = 0x40;
    static constexpr Mask plainBit = 0x80;

    bool liesAmongItsLike(const MultiLevelGrid& grid, int cell) const;
    bool isPlain(const MultiLevelGrid& grid, int cell) const;

    std::vector<Mask> masks_;
    std::vector<CellRun> regularRuns_;
    /// A side's only face, or else the complement of the place in `lists_` of its number of faces, which follow it.
    std::vector<std::array<int, 6>> entries_;
    std::vector<int> lists_{0};
};

} // namespace Ventrix
