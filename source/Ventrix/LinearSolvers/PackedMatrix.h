#pragma once

#include <span>
#include <vector>

namespace Ventrix {

/// The off-diagonal entries of a face-based matrix, rearranged for the inner loops of the solvers, with its ILU(0).
///
/// Each triangle keeps four entries a row: the one next to the diagonal, which needs no column index and whose
/// operand stays in a register during a substitution, and three with indices. That holds all of a seven-point stencil,
/// whose rows have three entries in a triangle where the cell before is not a neighbour and two beside that one.
/// Further entries (at refinement jumps, on coarse levels) go to a list sorted by row. Unused places hold zero.
template <class T>
class PackedMatrix {
public:
    bool hasPattern() const { return rows_ >= 0; }
    /// Lays the places out. Faces that do not join two different cells are left out.
    void setPattern(int rows, std::span<const int> lowCell, std::span<const int> highCell);
    /// Takes the coefficients and factorises.
    void factorize(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh);
    /// As factorize(), and then forward(z, r), in one pass.
    void factorizeAndForward(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh,
                             std::span<const T> r, std::span<T> z);

    void solve(std::span<T> z, std::span<const T> r) const;
    /// As solve(), and adds z to x.
    void solveAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const;
    /// The two halves of solveAndAdd(): z = L^-1 r, then z = U^-1 z and x += z.
    void forward(std::span<T> z, std::span<const T> r) const;
    void backwardAndAdd(std::span<T> z, std::span<T> x) const;
    /// z = U^-1 z: the backward half of solve().
    void backward(std::span<T> z) const;
    /// As residual(), and then forward(z, r) of the new r, in one pass.
    double residualAndForward(std::span<T> r, std::span<T> z, std::span<const T> ap, std::span<const T> b,
                              std::span<const T> x) const;
    /// y = A x, and r = b - A x with its L1 norm, for the diagonal `ap` that was factorised last.
    void multiply(std::span<T> y, std::span<const T> ap, std::span<const T> x) const;
    double residual(std::span<T> r, std::span<const T> ap, std::span<const T> b, std::span<const T> x) const;

    /// 1 / pivot of every row; 0 on fixed rows.
    std::span<const T> inversePivots() const { return inversePivots_; }

private:
    /// With its value, so that a walk needs one pointer for its extra entries.
    struct ExtraEntry {
        int row;
        int column;
        T value;
    };

    struct Triangle {
        int firstValue = 0;             ///< in values_: four for each row
        int firstSlot = 0;              ///< in slotSources_: four for each row, then one for each extra entry
        std::vector<int> columns;       ///< three for each row
        std::vector<ExtraEntry> extras; ///< between two entries of row -1, which end every walk
    };

    template <int step, bool withExtras>
    class TriangleReader;

    bool hasExtras() const;
    template <bool withForward>
    void factorizeWith(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh, const T* r, T* z);
    /// Without extra entries in the lower triangle (`withExtras` false), the rows do not look for them.
    template <bool withForward, bool lowCellsFirst, bool withExtras>
    void factorizeRows(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh, const T* r, T* z);
    template <bool withExtras>
    void forwardHalf(T* z, const T* r) const;
    template <bool withExtras, bool sum>
    void backwardHalf(T* z, T* x) const;
    template <bool withExtras, bool sum>
    void substitute(T* z, const T* r, T* x) const;
    template <bool withExtras, bool withFixed>
    double residualAndForwardRows(T* r, T* z, const T* ap, const T* b, const T* x) const;

    std::vector<int> layOut(Triangle& triangle, int firstSlot, std::span<const int> rowOfFace,
                            std::span<const int> columnOfFace, int adjacentOffset, int idleColumn,
                            std::vector<int>& signedZeros);

    template <class RowResult>
    void forEachRowProduct(std::span<const T> ap, std::span<const T> x, RowResult&& take) const;
    template <bool withExtras, class RowResult>
    void forEachRowProduct(const T* ap, const T* x, RowResult&& take) const;

    int rows_ = -1;
    Triangle lower_;
    Triangle upper_;
    /// For each place of values_ and each extra entry, triangle by triangle, the coefficient that fills it: 2 face + 0
    /// for aLow, + 1 for aHigh; -1 for none. Read in the order of the places, so that the values are written in one
    /// pass and not scattered face by face. With lowCellsFirst_, the face alone, and no source for the places of the
    /// upper triangle, which mirrorPlaces_ fills.
    std::vector<int> slotSources_;
    bool lowCellsFirst_ = false; ///< every face that takes part has the lower number in its low cell
    /// With lowCellsFirst_: for each place of the lower triangle and each of its extra entries, the place in values_
    /// of the same face's entry in the upper triangle, so that one pass fills both. Where that entry is an extra one,
    /// or where there is none, a place that is never read.
    std::vector<int> mirrorPlaces_;
    std::vector<T> values_;
    /// The places of the upper triangle that take a zero of the sign of the place before them, once that is filled.
    std::vector<int> upperSignedZeros_;
    std::vector<T> inversePivots_;
    /// Whether the last factorisation met a fixed row. Without one, the kernels that read the diagonal, which is the
    /// one factorised, need not test their rows.
    bool hasFixedRows_ = true;
};

extern template class PackedMatrix<float>;
extern template class PackedMatrix<double>;

} // namespace Ventrix
