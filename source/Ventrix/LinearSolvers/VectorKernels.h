#pragma once

#include "Ventrix/LinearSolvers/VectorTypes.h"
#include "Ventrix/Parallel/MemoryTraffic.h"

#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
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
void conjugateDirections(const AllCells& cells, float beta, const float* z, const float* d, float* p, float* q);
double conjugateStep(const AllCells& cells, float omega, float* x, const float* p, float* z, const float* s, float* r,
                     const float* q);
void conjugateDirection(const AllCells& cells, float beta, const float* d, float* q);
double conjugateStepWithDirection(const AllCells& cells, float beta, float omega, float* x, float* p, float* z,
                                  const float* s, float* r, const float* q);
double correctionStep(const AllCells& cells, float* x, const float* z, float* r, const float* d);

// The passes with which a solve begins, over all cells of single-precision vectors. A row is fixed where its diagonal
// ap is fixedCoefficient or more (Equations.h).

/// x = b / ap and b = 0 on the fixed rows.
void solveFixedRows(const AllCells& cells, const float* ap, float* x, float* b);
/// The bits of all entries, or'ed together.
std::uint32_t orOfBits(const AllCells& cells, const float* x);
/// r = b - y on the free rows and 0 on the fixed ones (y may be r); gives the L1 norm of r, summed as l1Norm() sums it.
double freeRowsDifference(const AllCells& cells, const float* ap, const float* b, const float* y, float* r);
/// As above, with every entry of y the same.
double freeRowsDifference(const AllCells& cells, const float* ap, const float* b, float y, float* r);

/// A dot product of single-precision vectors over all cells, summed as dotProduct() sums it, for a kernel that meets
/// the cells eight at a time from cell 0 on, in order, with a count of cells that is a whole number of eights.
struct LaneDot {
    vectors::FourDoubles low{}, high{};

    /// The next eight cells: the products of their entries of x and y.
    [[gnu::always_inline]] void add(const float* x, const float* y)
    {
        vectors::Eight a, b;
        std::memcpy(&a, x, sizeof a);
        std::memcpy(&b, y, sizeof b);
        const vectors::EightDoubles product =
            __builtin_convertvector(a, vectors::EightDoubles) * __builtin_convertvector(b, vectors::EightDoubles);
        low += __builtin_shufflevector(product, product, 0, 1, 2, 3);
        high += __builtin_shufflevector(product, product, 4, 5, 6, 7);
    }

    /// The lanes in the fixed tree of dotProduct(), and its sum of the cells left over, which here are none.
    double sum() const
    {
        const double rest = 0;
        return ((low[0] + low[1]) + (low[2] + low[3])) + ((high[0] + high[1]) + (high[2] + high[3])) + rest;
    }
};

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
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 2, sizeof(T));
    return sumOverCells(cells, [=](std::size_t cell) { return static_cast<double>(x[cell]) * y[cell]; });
}

/// The dot products of x and of y with z, in one pass; each is summed as dotProduct() sums it.
template <class Cells, class T>
void dotProducts(const Cells& cells, const T* x, const T* y, const T* z, double& xz, double& yz)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 3, sizeof(T));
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
    MemoryTraffic::count(MemoryTraffic::Pass::residual, cells.size(), 1, sizeof(T));
    return sumOverCells(cells, [=](std::size_t cell) { return std::abs(x[cell]); });
}

/// x += y.
template <class Cells, class T>
void addInPlace(const Cells& cells, T* x, const T* y)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 3, sizeof(T));
    forEachCell(cells, [=](std::size_t cell) { x[cell] += y[cell]; });
}

// The steps of the conjugate residual method (Iterations.h), each in one pass.

/// p = z - beta p and q = d - beta q.
template <class Cells, class T>
void conjugateDirections(const Cells& cells, T beta, const T* z, const T* d, T* p, T* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 6, sizeof(T));
    forEachCell(cells, [=](std::size_t i) {
        p[i] = z[i] - beta * p[i];
        q[i] = d[i] - beta * q[i];
    });
}

/// q = d - beta q.
template <class Cells, class T>
void conjugateDirection(const Cells& cells, T beta, const T* d, T* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 3, sizeof(T));
    forEachCell(cells, [=](std::size_t i) { q[i] = d[i] - beta * q[i]; });
}

/// x += omega p, z -= omega s and r -= omega q; gives the L1 norm of the new r, summed as l1Norm() sums it.
template <class Cells, class T>
double conjugateStep(const Cells& cells, T omega, T* x, const T* p, T* z, const T* s, T* r, const T* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 9, sizeof(T));
    return sumOverCells(cells, [=](std::size_t i) {
        x[i] += omega * p[i];
        z[i] -= omega * s[i];
        r[i] -= omega * q[i];
        return std::abs(r[i]);
    });
}

/// p = z - beta p, and then conjugateStep(): the direction p is read nowhere else, so it is updated in the pass that
/// adds it to x, with the z that it is made of before z takes its own update.
template <class Cells, class T>
double conjugateStepWithDirection(const Cells& cells, T beta, T omega, T* x, T* p, T* z, const T* s, T* r, const T* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 10, sizeof(T));
    return sumOverCells(cells, [=](std::size_t i) {
        p[i] = z[i] - beta * p[i];
        x[i] += omega * p[i];
        z[i] -= omega * s[i];
        r[i] -= omega * q[i];
        return std::abs(r[i]);
    });
}

/// x += z and r -= d; gives the L1 norm of the new r, summed as l1Norm() sums it.
template <class Cells, class T>
double correctionStep(const Cells& cells, T* x, const T* z, T* r, const T* d)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 6, sizeof(T));
    return sumOverCells(cells, [=](std::size_t i) {
        x[i] += z[i];
        r[i] -= d[i];
        return std::abs(r[i]);
    });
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
