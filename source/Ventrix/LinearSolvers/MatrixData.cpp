#include "Ventrix/LinearSolvers/MatrixData.h"

#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Ventrix {
namespace {

template <class T>
T entryOf(const T* values, std::size_t cell)
{
    return values[cell];
}

template <class T>
T entryOf(T value, std::size_t)
{
    return value;
}

} // namespace

template <class T>
double TMatrixData<T>::residual(std::span<T> r, std::span<const T> b, std::span<const T> x) const
{
    constexpr bool single = std::is_same_v<T, float>;
    const AllCells cells{ap.size()};
    // `product` is the product's array or one value for all rows.
    const auto takeRows = [&](auto product) {
        if constexpr (single)
            return freeRowsDifference(cells, ap.data(), b.data(), product, r.data());
        else {
            forEachCell(cells, [=, diagonal = ap.data()](std::size_t cell) {
                const T difference = b[cell] - entryOf(product, cell);
                r[cell] = isFixedCoefficient(diagonal[cell]) ? T(0) : difference;
            });
            return l1Norm(cells, r.data());
        }
    };
    // Most solves start from x = 0, whose product is 0 and is neither formed nor stored. The 0 is read from x, which
    // keeps b - 0 a subtraction, so that a denormal b is flushed as it would be with the product read from r.
    using Bits = std::conditional_t<sizeof(T) == sizeof(std::uint32_t), std::uint32_t, std::uint64_t>;
    static_assert(sizeof(Bits) == sizeof(T));
    Bits anyBits = 0;
    const T* const values = x.data();
    if constexpr (single)
        anyBits = orOfBits(cells, values);
    else {
#pragma omp simd reduction(| : anyBits)
        for (std::size_t cell = 0; cell < cells.size(); ++cell)
            anyBits |= std::bit_cast<Bits>(values[cell]);
    }
    // Without the sign, zero exactly where every entry is 0 or -0.
    const Bits magnitudeBits = anyBits & (~Bits(0) >> 1);
    if (magnitudeBits == 0)
        return takeRows(cells.size() > 0 ? std::abs(values[0]) : T(0));
    // Denormals alone: whether they count as 0 is for the arithmetic to say, which flushes them within a solve and not
    // outside one. The norm asks it.
    constexpr Bits exponentBits = std::bit_cast<Bits>(std::numeric_limits<T>::infinity());
    if ((anyBits & exponentBits) == 0) {
        const double normOfX = l1Norm(cells, values);
        if (normOfX == 0)
            return takeRows(static_cast<T>(normOfX));
    }
    if (residualNeedsNoFactors())
        return residualFactorized(r, b, x);
    multiply(r, x);
    return takeRows(static_cast<const T*>(r.data()));
}

// Single precision takes the kernel of VectorKernels.cpp. Otherwise a block of rows is first asked whether it holds a
// fixed one, by a test that the compiler vectorises, and passed over if it holds none.
template <class T>
void TMatrixData<T>::solveFixedCells(std::span<T> x, std::span<T> b) const
{
    if constexpr (std::is_same_v<T, float>) {
        solveFixedRows(AllCells{ap.size()}, ap.data(), x.data(), b.data());
        return;
    }
    constexpr std::size_t block = 256;
    const T* const diagonal = ap.data();
    for (std::size_t start = 0; start < ap.size(); start += block) {
        const std::size_t end = std::min(start + block, ap.size());
        int fixedRows = 0;
#pragma omp simd reduction(| : fixedRows)
        for (std::size_t cell = start; cell < end; ++cell)
            fixedRows |= isFixedCoefficient(diagonal[cell]);
        if (fixedRows)
            for (std::size_t cell = start; cell < end; ++cell)
                if (isFixedCoefficient(diagonal[cell])) {
                    x[cell] = b[cell] / diagonal[cell];
                    b[cell] = 0;
                }
    }
}

template <class T>
void TMatrixData<T>::solveDiagonal(std::span<T> x, std::span<T> b) const
{
    for (std::size_t cell = 0; cell < ap.size(); ++cell) {
        x[cell] = b[cell] / ap[cell];
        if (isFixedCoefficient(ap[cell]))
            b[cell] = 0;
    }
}

template <class T>
void TMatrixData<T>::solveFactorizedAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const
{
    solveFactorized(z, r);
    addInPlace(AllCells{ap.size()}, x.data(), z.data());
}

template <class T>
double TMatrixData<T>::multiplyAndDot(std::span<T> y, std::span<const T> x, std::span<const T> s) const
{
    multiplyFactorized(y, x);
    return dotProduct(AllCells{ap.size()}, y.data(), s.data());
}

template <class T>
void TMatrixData<T>::solveFactorizedDirection(std::span<T> z, std::span<T> q, std::span<const T> d, T beta) const
{
    conjugateDirection(AllCells{ap.size()}, beta, d.data(), q.data());
    solveFactorized(z, q);
}

template <class T>
void TMatrixData<T>::backwardFactorizedAndAdd(std::span<T> z, std::span<T> x) const
{
    addInPlace(AllCells{ap.size()}, x.data(), z.data());
}

template <class T>
double TMatrixData<T>::residualAndForwardFactorized(std::span<T> r, std::span<T> z, std::span<const T> b,
                                                    std::span<const T> x) const
{
    const double norm = residualFactorized(r, b, x);
    forwardFactorized(z, r);
    return norm;
}

template <class T>
void TMatrixData<T>::interpolate(std::span<T> fine, std::span<const int> coarseIndex, std::span<const T> coarse) const
{
    for (std::size_t cell = 0; cell < coarseIndex.size(); ++cell)
        fine[cell] = coarseIndex[cell] < 0 ? T(0) : coarse[coarseIndex[cell]];
}

template class TMatrixData<float>;
template class TMatrixData<double>;

} // namespace Ventrix
