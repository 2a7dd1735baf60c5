#pragma once

#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/Matrix/TransportRules.h"

#include <algorithm>
#include <span>

// Values on the faces of a structured grid are kept at each face's low cell. An array of one axis has that cell as the
// face's slot; an array of all faces holds the three axes one after the other.
namespace Ventrix {

/// A face whose open area fraction is no larger than this lets no air through: the rows of cut cells take nothing
/// there.
inline constexpr float leastOpenFraction = 1e-6f;

inline int firstSlotOfAxis(const StructuredGrid& grid, int axis)
{
    return axis * grid.cellCount();
}

/// An inner face's place in an array of all faces.
inline int faceSlot(const StructuredGrid& grid, int face)
{
    return firstSlotOfAxis(grid, grid.faceDirection(face)) + grid.faceCell(face, lowSide);
}

/// Calls `visit(begin, end)` for the runs [begin, end) of set flags.
template <class Visit>
void forEachRunIn(const BitSet& flags, Visit visit)
{
    flags.forEachRun(0, flags.size(), [&](std::size_t first, std::size_t end, bool set) {
        if (set)
            visit(static_cast<int>(first), static_cast<int>(end));
    });
}

/// As forEachRunIn(), zeroing `values` at the clear flags, as far as there are values, as the runs pass: one walk over
/// an array that a pass writes at the set flags and that is 0 elsewhere.
template <class Visit>
void forEachRunZeroingOthers(const BitSet& flags, std::span<float> values, Visit visit)
{
    flags.forEachRun(0, flags.size(), [&](std::size_t first, std::size_t end, bool set) {
        if (set)
            return visit(static_cast<int>(first), static_cast<int>(end));
        for (std::size_t index = first; index < std::min(end, values.size()); ++index)
            values[index] = 0.0f;
    });
}

/// Zeroes the values at the indices whose flags are clear, as far as there are values.
inline void zeroWhereClear(const BitSet& flags, std::span<float> values)
{
    // Most clear flags stand alone (the last cell of a line), so they are taken one by one, not as runs.
    flags.forEachClear(values.size(), [values](std::size_t index) { values[index] = 0.0f; });
}

/// Calls `toHigh(face)` and `toLow(face)` once for each of the faces whose low cells run from `begin` to `end`, where
/// the one gives the face's term to its high cell and the other to its low cell. It walks the cells, not the faces: a
/// cell takes the term of the face below it (as that face's high cell) and then that of its own (as its low cell), in
/// the order of a walk face by face, so the sums round the same. Each cell's terms are written by its own step alone,
/// so the walk runs in vector registers, and it reads and writes each array once.
///
/// The cells of the run's first layer take only their own faces' terms (the faces below them lie outside the run, and
/// an earlier run gave theirs before), and the layer past the run only those of the faces below it.
template <class ToHigh, class ToLow>
void addInTwoPasses(int begin, int end, int stride, ToHigh toHigh, ToLow toLow, int firstSlot = 0)
{
    const auto face = [=](int low) { return InnerFace{firstSlot + low, low, low + stride}; };
    const int pairsFrom = std::min(end, begin + stride);
#pragma omp simd
    for (int cell = begin; cell < pairsFrom; ++cell)
        toLow(face(cell));
#pragma omp simd
    for (int cell = pairsFrom; cell < end; ++cell) {
        toHigh(face(cell - stride));
        toLow(face(cell));
    }
#pragma omp simd
    for (int cell = std::max(end, begin + stride); cell < end + stride; ++cell)
        toHigh(face(cell - stride));
}

/// The walk of addInTwoPasses() for terms that a cell sums in registers: `row(cell, below, own)` for each cell of the
/// faces whose low cells run from `begin` to `end` or of the layer past them, `below` and `own` std::true_type where the
/// cell takes the term of the face below it (as its high cell) and of its own (as its low cell), which it adds in that
/// order. Where one function gives a face's term to its high cell and another to its low cell, each writing its sums,
/// the compiler stores a cell's sums after the first and loads them again for the second.
template <class Row>
void walkRows(int begin, int end, int stride, Row row)
{
    const int pairsFrom = std::min(end, begin + stride);
#pragma omp simd
    for (int cell = begin; cell < pairsFrom; ++cell)
        row(cell, std::false_type{}, std::true_type{});
#pragma omp simd
    for (int cell = pairsFrom; cell < end; ++cell)
        row(cell, std::true_type{}, std::true_type{});
#pragma omp simd
    for (int cell = std::max(end, begin + stride); cell < end + stride; ++cell)
        row(cell, std::true_type{}, std::false_type{});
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
        forEachBlock([&](int begin, int end) {
            for (int low = begin; low < end; ++low)
                visit(InnerFace{low, low, low + stride_});
        });
    }

    /// As `forEach` for terms that go to both cells, in the order of `forEach`: see `addInTwoPasses`.
    template <class ToHigh, class ToLow>
    void forEachInTwoPasses(ToHigh toHigh, ToLow toLow) const
    {
        forEachBlock([&](int begin, int end) { addInTwoPasses(begin, end, stride_, toHigh, toLow); });
    }

    /// As `forEach` for a visit that writes only to the face's slot, which then runs in vector registers.
    template <class Visit>
    void forEachOnItsOwn(Visit visit) const
    {
        forEachBlock([&, stride = stride_](int begin, int end) {
#pragma omp simd
            for (int low = begin; low < end; ++low)
                visit(InnerFace{low, low, low + stride});
        });
    }

private:
    /// Calls `visit(begin, end)` for the runs of low cells [begin, end) of the faces, one a layer of the axes above.
    template <class Visit>
    void forEachBlock(Visit visit) const
    {
        for (int first = 0; first < cellCount_ && period_ > stride_; first += period_)
            visit(first, first + period_ - stride_);
    }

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

    /// As `forEach` for terms that go to both cells, in the order of `forEach`: see `addInTwoPasses`.
    template <class ToHigh, class ToLow>
    void forEachInTwoPasses(ToHigh toHigh, ToLow toLow) const
    {
        forEachRunIn(open_,
                     [&](int begin, int end) { addInTwoPasses(begin, end, stride_, toHigh, toLow, firstSlot_); });
    }

    /// As `forEach` for a visit that writes only to the face's slot, which then runs in vector registers.
    template <class Visit>
    void forEachOnItsOwn(Visit visit) const
    {
        forEachRunIn(open_, [&, stride = stride_, firstSlot = firstSlot_](int begin, int end) {
#pragma omp simd
            for (int low = begin; low < end; ++low)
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
