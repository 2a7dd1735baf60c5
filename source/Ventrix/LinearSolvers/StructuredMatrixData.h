#pragma once

#include "Ventrix/LinearSolvers/MatrixData.h"

#include <array>
#include <iosfwd>

namespace Ventrix {

class ParallelCntrl;
template <class T>
struct CoarseLevel;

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
    double residualFactorized(std::span<float> r, std::span<const float> b, std::span<const float> x) const override;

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
    void agglomerate(MatrixData& coarse, const Agglomeration<float>& agglomeration) const override;

    void writeInfo(std::ostream& out, const ParallelCntrl* control, int level) const;

private:
    std::vector<int> restrictionMap(const Range& interior, const StructuredMatrixData& coarse,
                                    const Range& coarseInterior) const;
    void rebuildCommBuffers(ParallelCntrl& control) const;
    // The kernels of the functions above.
    void assembleCentralCells(std::span<const float> sp);
    void multiplyLines(std::span<float> y, std::span<const float> x) const;
    void residualLines(std::span<float> r, std::span<const float> b, std::span<const float> x) const;
    /// Sizes the factors of the substitutions for the lines' groups.
    void allocateFactors();
    void factorizeLines();
    void factorizeAndForwardLines(std::span<float> z, std::span<const float> r);
    void forwardLines(std::span<float> z, std::span<const float> r) const;
    /// z = U^-1 z, and x += z when x is given.
    void backward(std::span<float> z, float* x) const;

    std::vector<float> inversePivots_; ///< 0 on fixed rows
    /// The factors of the substitutions' recurrences along x, each coefficient along x times the inverse pivot, as the
    /// factorisation leaves them: [group][cell along x][line of the group], in the groups of the line kernels, so
    /// that a recurrence reads one vector a step. The substitutions read them; only the line factorisations write them.
    std::vector<float> forwardFactors_, backwardFactors_;
    std::vector<float> zeroLine_;      ///< the coefficients towards a line of cells outside the box
};

} // namespace Ventrix
