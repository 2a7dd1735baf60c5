#pragma once

#include "Ventrix/LinearSolvers/Equations.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Ventrix {

/// How the coefficients of one multigrid level are summed into the next.
template <class T>
struct Agglomeration {
    std::span<const int> coarseIndex;       ///< per fine cell; -1 for none
    std::span<const std::uint8_t> isHalo;   ///< per fine cell: its row is another rank's
    std::span<const std::uint8_t> excluded; ///< empty, or per fine cell: it is fixed, and left out of its aggregate
    bool sumOverRanks = false; ///< the fine level is distributed and every rank holds all of the coarse one
    std::span<T> coarseSp;     ///< takes the couplings from owned to excluded cells
};

/// The coefficients of a linear system ap x(P) - sum a x(N) = b, and the kernels that the iterative solvers need.
/// Neighbour coefficients are stored positive. A row with ap >= 1e10 is fixed: it gives 0 in every product, residual
/// and preconditioning. Nothing here communicates unless it says so.
template <class T>
class TMatrixData {
public:
    virtual ~TMatrixData() = default;

    std::vector<T> ap; ///< the full diagonal

    int cellCount() const { return cellCount_; }
    void setCellCount(int count) { cellCount_ = count; }

    void setCellCountAndAllocate(int count)
    {
        setCellCount(count);
        allocate();
    }

    /// Sizes the coefficients to the cell count, all zero.
    virtual void allocate() = 0;
    void zeroCoefficients() { allocate(); }
    virtual bool isMultiLevel() const { return false; }
    virtual int faceCount() const { return 0; }

    /// ap = sp + the sum of the row's neighbour coefficients.
    virtual void assembleCentralCoefficients(std::span<const T> sp) = 0;
    /// y = A x, from the coefficients as they stand.
    virtual void multiply(std::span<T> y, std::span<const T> x) const = 0;
    /// r = b - A x, for three different vectors. Returns the L1 norm of r.
    double residual(std::span<T> r, std::span<const T> b, std::span<const T> x) const;
    /// On the fixed rows x = b / ap and b = 0.
    void solveFixedCells(std::span<T> x, std::span<T> b) const;
    /// x = b / ap on every row, and b = 0 on the fixed ones.
    void solveDiagonal(std::span<T> x, std::span<T> b) const;

    /// ILU(0). The three kernels below it work from what it stored, until it is called again.
    virtual void factorize() = 0;
    /// z = (LU)^-1 r, for two different vectors.
    virtual void solveFactorized(std::span<T> z, std::span<const T> r) const = 0;
    /// As solveFactorized(), and then x += z. Here in two passes.
    virtual void solveFactorizedAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const;
    /// As multiply(), faster.
    virtual void multiplyFactorized(std::span<T> y, std::span<const T> x) const = 0;
    /// Learns whether the coefficients allow multiplyAndDot() a form that reads fewer of them, which it takes until
    /// the next call. Here nothing.
    virtual void checkSymmetry() const {}
    /// multiplyFactorized(y, x), and gives the dot product of y with s as dotProduct() sums it over all rows. Here in
    /// two passes.
    virtual double multiplyAndDot(std::span<T> y, std::span<const T> x, std::span<const T> s) const;
    /// q = d - beta q, and then solveFactorized(z, q). Here in two passes.
    virtual void solveFactorizedDirection(std::span<T> z, std::span<T> q, std::span<const T> d, T beta) const;
    /// As residual(), faster.
    virtual double residualFactorized(std::span<T> r, std::span<const T> b, std::span<const T> x) const = 0;
    /// Whether residualFactorized() works from the coefficients alone, before any factorisation, so that residual()
    /// may take it.
    virtual bool residualNeedsNoFactors() const { return false; }

    /// Whether the matrix splits solveFactorizedAndAdd() into the halves below, so that a sweep of defect correction
    /// takes two passes over the rows in place of three: the forward substitution runs with the residual before it.
    virtual bool splitsSubstitution() const { return false; }
    /// factorize(), and then forwardFactorized(z, r).
    virtual void factorizeAndForward(std::span<T> z, std::span<const T> r)
    {
        factorize();
        forwardFactorized(z, r);
    }
    /// z = L^-1 r.
    virtual void forwardFactorized(std::span<T> z, std::span<const T> r) const { solveFactorized(z, r); }
    /// z = U^-1 z, and x += z.
    virtual void backwardFactorizedAndAdd(std::span<T> z, std::span<T> x) const;
    /// z = U^-1 z, so that after forwardFactorized(z, r) z holds solveFactorized(r). Here nothing: forwardFactorized()
    /// solves whole.
    virtual void backwardFactorized(std::span<T> /*z*/) const {}
    /// residualFactorized(), and then forwardFactorized(z, r) of the new r.
    virtual double residualAndForwardFactorized(std::span<T> r, std::span<T> z, std::span<const T> b,
                                                std::span<const T> x) const;

    /// Sets the neighbour coefficients of `coarse`, a matrix of the same kind. Collective with `sumOverRanks`.
    virtual void agglomerate(TMatrixData& coarse, const Agglomeration<T>& agglomeration) const = 0;
    /// Gives every cell a value from the coarser level. Here: that of its own coarse cell.
    virtual void interpolate(std::span<T> fine, std::span<const int> coarseIndex, std::span<const T> coarse) const;

protected:
    TMatrixData() = default;
    TMatrixData(const TMatrixData&) = default;
    TMatrixData(TMatrixData&&) = default;
    TMatrixData& operator=(const TMatrixData&) = default;
    TMatrixData& operator=(TMatrixData&&) = default;

private:
    int cellCount_ = 0;
};

extern template class TMatrixData<float>;
extern template class TMatrixData<double>;

/// The matrix of the main equations.
using MatrixData = TMatrixData<float>;

} // namespace Ventrix
