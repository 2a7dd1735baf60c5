#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

// Loops over the vectors of an iteration. They run over `cells`: an AllCells, or a list without repeats. Sums
// accumulate in double, and are this rank's own.

namespace Ventrix {

/// The cells 0 to count - 1, in the guise of a list.
struct AllCells {
    std::size_t count;

    std::size_t size() const { return count; }
    std::size_t operator[](std::size_t position) const { return position; }
};

// Over all cells of single-precision vectors, the sums below take these, whose order does not follow the width of the
// processor's vectors (VectorKernels.cpp).
double dotProduct(const AllCells& cells, const float* x, const float* y);
void dotProducts(const AllCells& cells, const float* x, const float* y, const float* z, double& xz, double& yz);
double l1Norm(const AllCells& cells, const float* x);

/// Calls update(cell) for cells that do not depend on each other.
template <class Cells, class Update>
void forEachCell(const Cells& cells, Update update)
{
    const std::size_t count = cells.size();
#pragma omp simd
    for (std::size_t position = 0; position < count; ++position)
        update(cells[position]);
}

template <class Cells, class Term>
double sumOverCells(const Cells& cells, Term term)
{
    const std::size_t count = cells.size();
    double sum = 0;
#pragma omp simd reduction(+ : sum)
    for (std::size_t position = 0; position < count; ++position)
        sum += term(cells[position]);
    return sum;
}

template <class Cells, class T>
double dotProduct(const Cells& cells, const T* x, const T* y)
{
    return sumOverCells(cells, [=](std::size_t cell) { return static_cast<double>(x[cell]) * y[cell]; });
}

/// The dot products of x and of y with z, in one pass; each is summed as dotProduct() sums it.
template <class Cells, class T>
void dotProducts(const Cells& cells, const T* x, const T* y, const T* z, double& xz, double& yz)
{
    const std::size_t count = cells.size();
    double first = 0, second = 0;
#pragma omp simd reduction(+ : first, second)
    for (std::size_t position = 0; position < count; ++position) {
        const std::size_t cell = cells[position];
        first += static_cast<double>(x[cell]) * z[cell];
        second += static_cast<double>(y[cell]) * z[cell];
    }
    xz = first;
    yz = second;
}

template <class Cells, class T>
double l1Norm(const Cells& cells, const T* x)
{
    return sumOverCells(cells, [=](std::size_t cell) { return std::abs(x[cell]); });
}

/// x += y.
template <class Cells, class T>
void addInPlace(const Cells& cells, T* x, const T* y)
{
    forEachCell(cells, [=](std::size_t cell) { x[cell] += y[cell]; });
}

/// Entry i becomes the old entry permutation[i].
template <class T>
void permuteGather(std::vector<T>& values, std::span<const int> permutation)
{
    const std::vector<T> old = values;
    for (std::size_t i = 0; i < old.size(); ++i)
        values[i] = old[permutation[i]];
}

/// The old entry i moves to permutation[i].
template <class T>
void permuteScatter(std::vector<T>& values, std::span<const int> permutation)
{
    const std::vector<T> old = values;
    for (std::size_t i = 0; i < old.size(); ++i)
        values[permutation[i]] = old[i];
}

} // namespace Ventrix
