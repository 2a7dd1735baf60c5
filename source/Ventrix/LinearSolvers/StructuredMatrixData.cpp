// The kernels of the seven-point matrix. Its multigrid levels are in StructuredLevels.cpp.
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"

#include "Ventrix/LinearSolvers/Pivot.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <algorithm>

namespace Ventrix {
namespace {

enum Side { low, high };

/// One line of cells along x. A neighbouring line that lies outside the box is given as zero coefficients at offset 0,
/// so the loop along a line needs no test.
struct Line {
    std::ptrdiff_t first;
    std::ptrdiff_t length;
    const float* a[3][2];        ///< [axis][side], indexed by position in the line
    std::ptrdiff_t offset[3][2]; ///< from a cell to that neighbour

    /// The sum of a v(N) over the y and z neighbours on one side. `v` points at the line's first cell.
    float across(Side side, const float* v, std::ptrdiff_t i) const
    {
        return a[1][side][i] * v[i + offset[1][side]] + a[2][side][i] * v[i + offset[2][side]];
    }
};

/// Calls visit(line) for all lines, in ascending (step 1) or descending (step -1) order.
template <int step, class Visit>
void forEachLine(const StructuredMatrixData& matrix, std::span<const float> zeros, Visit visit)
{
    const auto [nx, ny, nz] = matrix.dimensions;
    const std::array<int, 3> strides = matrix.strides();
    const int lines = nx > 0 ? ny * nz : 0;
    for (int index = step > 0 ? 0 : lines - 1; index >= 0 && index < lines; index += step) {
        const int position[] = {0, index % ny, index / ny};
        Line line{std::ptrdiff_t{index} * nx, nx};
        for (int axis = 0; axis < 3; ++axis)
            for (const Side side : {low, high}) {
                const bool inside = axis == 0 || position[axis] != (side == low ? 0 : matrix.dimensions[axis] - 1);
                line.a[axis][side] = inside ? matrix.coefficients[axis][side].data() + line.first : zeros.data();
                line.offset[axis][side] = inside ? (side == low ? -strides[axis] : strides[axis]) : 0;
            }
        visit(line);
    }
}

/// out = combine(cell, (A x)[cell]) on the free rows, and 0 on the fixed ones.
template <class Combine>
void applyRows(const StructuredMatrixData& matrix, std::span<const float> zeros, std::span<float> result,
               std::span<const float> vector, Combine combine)
{
    forEachLine<1>(matrix, zeros, [&](const Line line) {
        const float *const x = vector.data() + line.first, *const ap = matrix.ap.data() + line.first;
        float* const out = result.data() + line.first;
        const auto row = [=](std::ptrdiff_t i, float before, float after) {
            const float neighbours = line.a[0][low][i] * before + line.a[0][high][i] * after + line.across(low, x, i) +
                                     line.across(high, x, i);
            const float value = combine(line.first + i, ap[i] * x[i] - neighbours);
            out[i] = isFixedCoefficient(ap[i]) ? 0.0f : value;
        };
        const std::ptrdiff_t last = line.length - 1;
        row(0, 0, last > 0 ? x[1] : 0);
#pragma omp simd
        for (std::ptrdiff_t i = 1; i < last; ++i)
            row(i, x[i - 1], x[i + 1]);
        if (last > 0)
            row(last, x[last - 1], 0);
    });
}

/// The sum of a v(N) over the neighbours on one side that have a coefficient.
float listedSum(const StructuredMatrixData& matrix, Side side, int cell, std::span<const float> v)
{
    const std::array<int, 3> strides = matrix.strides();
    float sum = 0;
    for (int axis = 2; axis >= 0; --axis) {
        const float a = matrix.coefficients[axis][side][cell];
        const std::size_t neighbour = side == low ? cell - strides[axis] : cell + strides[axis];
        if (a != 0 && neighbour < v.size())
            sum += a * v[neighbour];
    }
    return sum;
}

} // namespace

void StructuredMatrixData::resize(const std::array<int, 3>& box)
{
    dimensions = box;
    setCellCountAndAllocate(box[0] * box[1] * box[2]);
}

void StructuredMatrixData::allocate()
{
    ap.assign(cellCount(), 0.0f);
    for (auto& sides : coefficients)
        for (std::vector<float>& side : sides)
            side.assign(cellCount(), 0.0f);
    inversePivots_.resize(cellCount());
    zeroLine_.assign(dimensions[0], 0.0f);
}

void StructuredMatrixData::assembleCentralCoefficients(std::span<const float> sp)
{
    forEachCell(AllCells{ap.size()}, [&](std::size_t cell) {
        const auto both = [&](int axis) { return coefficients[axis][low][cell] + coefficients[axis][high][cell]; };
        ap[cell] = both(0) + both(1) + both(2) + sp[cell];
    });
}

void StructuredMatrixData::multiply(std::span<float> y, std::span<const float> x) const
{
    applyRows(*this, zeroLine_, y, x, [](std::ptrdiff_t, float product) { return product; });
}

double StructuredMatrixData::residualFactorized(std::span<float> r, std::span<const float> b,
                                                std::span<const float> x) const
{
    applyRows(*this, zeroLine_, r, x, [b = b.data()](std::ptrdiff_t cell, float product) { return b[cell] - product; });
    return l1Norm(AllCells{ap.size()}, r.data());
}

void StructuredMatrixData::factorize()
{
    std::ranges::fill(inversePivots_, 0.0f);
    forEachLine<1>(*this, zeroLine_, [&](const Line line) {
        float* const inverse = inversePivots_.data() + line.first;
        const float* const diagonal = ap.data() + line.first;
        const auto fill = [&](int axis, std::ptrdiff_t i) {
            const std::ptrdiff_t neighbour = i + line.offset[axis][low];
            return line.a[axis][low][i] * (coefficients[axis][high][line.first + neighbour] * inverse[neighbour]);
        };
        float last = 0, lastHigh = 0;
        for (std::ptrdiff_t i = 0; i < line.length; ++i) {
            const float pivot = diagonal[i] - fill(1, i) - fill(2, i) - line.a[0][low][i] * lastHigh * last;
            inverse[i] = last = inversePivot(diagonal[i], pivot);
            lastHigh = line.a[0][high][i];
        }
    });
}

// The terms from other lines are vectorised; only the recurrence along x is serial.
void StructuredMatrixData::solveFactorized(std::span<float> result, std::span<const float> residual) const
{
    forEachLine<1>(*this, zeroLine_, [&](const Line line) {
        float* const z = result.data() + line.first;
        const float *const r = residual.data() + line.first, *const inverse = inversePivots_.data() + line.first;
        std::fill_n(z, line.length, 0.0f);
        forEachCell(AllCells(line.length),
                    [=](std::ptrdiff_t i) { z[i] = (r[i] + line.across(low, z, i)) * inverse[i]; });
        float last = 0;
        for (std::ptrdiff_t i = 0; i < line.length; ++i)
            z[i] = last = z[i] + line.a[0][low][i] * inverse[i] * last;
    });
    forEachLine<-1>(*this, zeroLine_, [&](const Line line) {
        float* const z = result.data() + line.first;
        const float* const inverse = inversePivots_.data() + line.first;
        forEachCell(AllCells(line.length), [=](std::ptrdiff_t i) { z[i] += line.across(high, z, i) * inverse[i]; });
        float last = 0;
        for (std::ptrdiff_t i = line.length - 1; i >= 0; --i)
            z[i] = last = z[i] + line.a[0][high][i] * inverse[i] * last;
    });
}

void StructuredMatrixData::solveFixedCells(std::span<float> x, std::span<float> b, std::span<const int> cells) const
{
    for (const int cell : cells)
        if (isFixedCoefficient(ap[cell])) {
            x[cell] = b[cell] / ap[cell];
            b[cell] = 0;
        }
}

void StructuredMatrixData::multiply(std::span<float> y, std::span<const float> x, std::span<const int> cells) const
{
    for (const int cell : cells)
        y[cell] = isFixedCoefficient(ap[cell])
                      ? 0.0f
                      : ap[cell] * x[cell] - (listedSum(*this, low, cell, x) + listedSum(*this, high, cell, x));
}

void StructuredMatrixData::factorize(std::span<const int> cells)
{
    const std::array<int, 3> stride = strides();
    for (const int cell : cells) {
        float pivot = ap[cell];
        for (int axis = 0; axis < 3; ++axis) {
            const float a = coefficients[axis][low][cell];
            if (const int neighbour = cell - stride[axis];
                a != 0 && neighbour >= 0 && !isFixedCoefficient(ap[neighbour]))
                pivot -= a * (coefficients[axis][high][neighbour] * inversePivots_[neighbour]);
        }
        inversePivots_[cell] = inversePivot(ap[cell], pivot);
    }
}

void StructuredMatrixData::solveFactorized(std::span<float> z, std::span<const float> r,
                                           std::span<const int> cells) const
{
    for (const int cell : cells)
        z[cell] = (r[cell] + listedSum(*this, low, cell, z)) * inversePivots_[cell];
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell)
        z[*cell] += listedSum(*this, high, *cell, z) * inversePivots_[*cell];
}

} // namespace Ventrix
