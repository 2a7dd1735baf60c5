#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <vector>

namespace Utilities {

/// The equations do not determine one of their unknowns.
struct SingularMatrixError : std::runtime_error {
    SingularMatrixError(const char* message, int unknown) : std::runtime_error(message), index(unknown) {}

    int index;
};

/// A small dense matrix that can be factorised in place. Indices are not checked.
template <class Real>
class SquareMatrix {
public:
    explicit SquareMatrix(int size = 0) { resize(size); }

    int size() const { return size_; }
    /// Every element is 0 afterwards.
    void resize(int size)
    {
        size_ = size;
        elements_.assign(static_cast<std::size_t>(size) * size, 0);
        pivotRows_.assign(size, 0);
    }
    void clear() { std::ranges::fill(elements_, Real(0)); }

    Real at(int row, int column) const { return rowAt(row)[column]; }
    Real& element(int row, int column) { return rowAt(row)[column]; }

    /// y = A x
    void multiply(std::span<const Real> x, std::span<Real> y) const
    {
        for (int row = 0; row < size_; ++row)
            y[row] = dot(row, x, 0, size_);
    }

    /// Replaces the matrix by its LU factors, with partial pivoting. Throws SingularMatrixError at a zero pivot.
    void luDecompose()
    {
        for (int column = 0; column < size_; ++column) {
            choosePivot(column);
            const Real* pivotRow = rowAt(column);
            for (int below = column + 1; below < size_; ++below) {
                Real* row = rowAt(below);
                const Real factor = row[column] /= pivotRow[column];
                if (factor != 0)
                    for (int k = column + 1; k < size_; ++k)
                        row[k] -= factor * pivotRow[k];
            }
        }
    }

    /// Solves A x = b with the factors of `luDecompose`.
    void luSolve(std::span<Real> x, std::span<const Real> b) const
    {
        for (int row = 0; row < size_; ++row)
            x[row] = b[row];
        for (int row = 0; row < size_; ++row) {
            std::swap(x[row], x[pivotRows_[row]]);
            x[row] -= dot(row, x, 0, row);
        }
        for (int row = size_ - 1; row >= 0; --row)
            x[row] = (x[row] - dot(row, x, row + 1, size_)) / at(row, row);
    }

private:
    Real* rowAt(int row) { return elements_.data() + static_cast<std::size_t>(row) * size_; }
    const Real* rowAt(int row) const { return elements_.data() + static_cast<std::size_t>(row) * size_; }

    Real dot(int row, std::span<const Real> x, int begin, int end) const
    {
        Real sum = 0;
        for (int column = begin; column < end; ++column)
            sum += at(row, column) * x[column];
        return sum;
    }

    /// Swaps the largest remaining element of the column onto the diagonal.
    void choosePivot(int column)
    {
        int best = column;
        for (int row = column + 1; row < size_; ++row)
            if (std::abs(at(row, column)) > std::abs(at(best, column)))
                best = row;
        if (at(best, column) == 0)
            throw SingularMatrixError(column + 1 < size_ ? "SquareMatrix: zero pivot value detected!\n"
                                                         : "SquareMatrix: Rank deficiency detected!\n",
                                      column);
        pivotRows_[column] = best;
        if (best != column)
            std::swap_ranges(rowAt(column), rowAt(column) + size_, rowAt(best));
    }

    int size_ = 0;
    std::vector<Real> elements_; ///< row by row
    std::vector<int> pivotRows_; ///< the row that each one was swapped with
};

} // namespace Utilities
