#pragma once

#include "Ventrix/LinearSolvers/MatrixData.h"

#include <array>
#include <cstddef>
#include <iosfwd>

namespace Ventrix {

class ParallelCntrl;
template <class T>
struct CoarseLevel;

/// One line of cells along x of the matrix below. A neighbouring line that lies outside the box is given as zero
/// coefficients at offset 0, so the loop along a line needs no test.
struct StructuredLine {
    std::ptrdiff_t first;
    std::ptrdiff_t length;
    const float* a[3][2];        ///< [axis][side], indexed by position in the line
    std::ptrdiff_t offset[3][2]; ///< from a cell to that neighbour
    std::ptrdiff_t neighbour[3][2]; ///< the first cell of that neighbour's line, first + offset

    /// The sum of a v(N) over the y and z neighbours on one side. `v` points at the line's first cell.
    float across(int side, const float* v, std::ptrdiff_t i) const
    {
        return a[1][side][i] * v[i + offset[1][side]] + a[2][side][i] * v[i + offset[2][side]];
    }
};

/// A seven-point matrix on a box of cells, numbered i + nx (j + ny k).
///
/// In a parallel run the box includes halo layers on the sides that have a neighbour: one below and two above on the
/// finest level, one on each side on the coarse levels.
class StructuredMatrixData final : public MatrixData {
public:
    /// For each axis the first and the last cell index.
    using Range = std::array<std::array<int, 2>, 3>;

    std::array<int, 3> dimensions{};
    /// [axis][side][cell]: the coefficient of the cell's neighbour on that side.
    std::array<std::array<std::vector<float>, 2>, 3> coefficients;

    /// Sets the dimensions and the cell count, and allocates.
    void resize(const std::array<int, 3>& box);
    std::array<int, 3> strides() const { return {1, dimensions[0], dimensions[0] * dimensions[1]}; }

    void allocate() override;
    void assembleCentralCoefficients(std::span<const float> sp) override;
    void multiply(std::span<float> y, std::span<const float> x) const override;
    void factorize() override;
    void solveFactorized(std::span<float> z, std::span<const float> r) const override;
    void solveFactorizedAndAdd(std::span<float> z, std::span<const float> r, std::span<float> x) const override;
    bool splitsSubstitution() const override { return true; }
    void factorizeAndForward(std::span<float> z, std::span<const float> r) override;
    void forwardFactorized(std::span<float> z, std::span<const float> r) const override;
    void backwardFactorizedAndAdd(std::span<float> z, std::span<float> x) const override;
    void backwardFactorized(std::span<float> z) const override;
    void multiplyFactorized(std::span<float> y, std::span<const float> x) const override { multiply(y, x); }
    void checkSymmetry() const override;
    /// In the symmetric form after checkSymmetry() has found the coefficients symmetric.
    double multiplyAndDot(std::span<float> y, std::span<const float> x, std::span<const float> s) const override;
    void solveFactorizedDirection(std::span<float> z, std::span<float> q, std::span<const float> d,
                                  float beta) const override;
    double residualFactorized(std::span<float> r, std::span<const float> b, std::span<const float> x) const override;
    /// The residual in one pass, the product's and the difference's, and its norm with them.
    bool residualNeedsNoFactors() const override { return true; }

    // The same on an ascending list of cells, such as a solution region. A neighbour counts when its coefficient is
    // not zero; entries of unlisted cells are read but never written.
    using MatrixData::solveFixedCells;
    void solveFixedCells(std::span<float> x, std::span<float> b, std::span<const int> cells) const;
    void multiply(std::span<float> y, std::span<const float> x, std::span<const int> cells) const;
    void factorize(std::span<const int> cells);
    void solveFactorized(std::span<float> z, std::span<const float> r, std::span<const int> cells) const;

    /// The box without its halo layers. `control` is null in a serial run.
    Range interiorRange(const ParallelCntrl* control, int level) const;
    /// How often the longest side of the domain can be halved.
    int coarseningDepth(const ParallelCntrl& control) const;
    /// The levels below this one, `levelCount` with it at most. Each halves every side that has 3 cells or more.
    std::vector<CoarseLevel<float>> buildCoarseLevels(const ParallelCntrl* control, int levelCount) const;
    /// The levels below this one, the coarsest of a distributed box, that every rank holds in full: the first has one
    /// cell for each rank, laid out as the ranks' boxes are, and those below it halve it as a serial box is halved.
    /// `level` is the number of this one. Collective.
    std::vector<CoarseLevel<float>> buildExtensionLevels(const ParallelCntrl& control, int level) const;
    void agglomerate(MatrixData& coarse, const Agglomeration<float>& agglomeration) const override;

    void writeInfo(std::ostream& out, const ParallelCntrl* control, int level) const;

private:
    std::vector<int> restrictionMap(const Range& interior, const StructuredMatrixData& coarse,
                                    const Range& coarseInterior) const;
    void rebuildCommBuffers(ParallelCntrl& control) const;
    /// agglomerate() with cells excluded.
    void agglomerateFreeCells(StructuredMatrixData& coarse, const Agglomeration<float>& agglomeration) const;
    // The kernels of the functions above.
    void assembleCentralCells(std::span<const float> sp);
    void multiplyLines(std::span<float> y, std::span<const float> x) const;
    double multiplyAndDotLines(std::span<float> y, std::span<const float> x, std::span<const float> s) const;
    double residualLines(std::span<float> r, std::span<const float> b, std::span<const float> x) const;
    /// What the lines' groups point into: the box and the arrays of the coefficients and of the zero line.
    struct LineGroupsKey {
        std::array<int, 3> dimensions{};
        std::array<const float*, 7> arrays{};
        bool operator==(const LineGroupsKey&) const = default;
    };
    LineGroupsKey lineGroupsKey() const;
    /// Builds the lines' groups if they point elsewhere, and sizes the factors of the substitutions for them.
    void prepareLineGroups();
    /// Throws unless the groups are those of this matrix, as a line factorisation leaves them.
    void checkLineGroups() const;
    void factorizeLines();
    void factorizeAndForwardLines(std::span<float> z, std::span<const float> r);
    void forwardLines(std::span<float> z, std::span<const float> r) const;
    /// q = d - beta q, and forwardLines(z, q), in one pass.
    void forwardDirectionLines(std::span<float> z, std::span<float> q, std::span<const float> d, float beta) const;
    /// z = U^-1 z, and x += z when x is given.
    void backward(std::span<float> z, float* x) const;

    /// What the last checkSymmetry() found: each face's coefficient towards the cell above is that of the cell above
    /// towards the cell below, to the bit.
    mutable bool symmetric_ = false;
    std::vector<float> inversePivots_; ///< 0 on fixed rows
    /// The factors of the substitutions' recurrences along x, each coefficient along x times the inverse pivot, as the
    /// factorisation leaves them: [group][cell along x][line of the group], in the groups of the line kernels, so
    /// that a recurrence reads one vector a step. The substitutions read them; only the line factorisations write them.
    std::vector<float> forwardFactors_, backwardFactors_;
    /// The groups of lines whose recurrences run side by side, in the order of a sweep from the bottom: eight lines a
    /// group, those past its own lines copies of its last, and each group's own count. Built as a line factorisation
    /// begins, for the arrays that the key names.
    std::vector<StructuredLine> groupTable_;
    std::vector<int> groupSizes_;
    LineGroupsKey lineGroupsKey_;
    std::vector<float> zeroLine_;      ///< the coefficients towards a line of cells outside the box
};

} // namespace Ventrix
