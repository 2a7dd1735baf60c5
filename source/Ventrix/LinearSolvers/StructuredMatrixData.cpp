// The kernels of the seven-point matrix. Its multigrid levels are in StructuredLevels.cpp.
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"

#include "Ventrix/LinearSolvers/Pivot.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <algorithm>
#include <cstring>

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

/// Makes `line` the line of cells along x at (j, k). Inlined and unrolled: a line is short, and this runs for each in
/// every sweep.
[[gnu::always_inline]] inline void setLine(Line& line, const StructuredMatrixData& matrix, std::span<const float> zeros,
                                           int j, int k)
{
    const auto [nx, ny, nz] = matrix.dimensions;
    const std::ptrdiff_t first = (std::ptrdiff_t{k} * ny + j) * nx, plane = std::ptrdiff_t{nx} * ny;
    line.first = first;
    line.length = nx;
    const auto side = [&](int axis, Side which, bool inside, std::ptrdiff_t offset) {
        line.a[axis][which] = inside ? matrix.coefficients[axis][which].data() + first : zeros.data();
        line.offset[axis][which] = inside ? offset : 0;
    };
    side(0, low, true, -1);
    side(0, high, true, 1);
    side(1, low, j != 0, -nx);
    side(1, high, j != ny - 1, nx);
    side(2, low, k != 0, -plane);
    side(2, high, k != nz - 1, plane);
}

/// Calls visit(line) for all lines, in ascending (step 1) or descending (step -1) order.
template <int step, class Visit>
void forEachLine(const StructuredMatrixData& matrix, std::span<const float> zeros, Visit visit)
{
    const auto [nx, ny, nz] = matrix.dimensions;
    if (nx <= 0)
        return;
    Line line{};
    for (int k = step > 0 ? 0 : nz - 1; k >= 0 && k < nz; k += step)
        for (int j = step > 0 ? 0 : ny - 1; j >= 0 && j < ny; j += step) {
            setLine(line, matrix, zeros, j, k);
            visit(line);
        }
}

/// Lines whose recurrences along x are interleaved at most, so that the latency of one step is hidden by the others.
constexpr int interleavedLines = 8;

/// Lines of a substitution's group, whose recurrence is short.
constexpr int sweptLines = 4;

/// Calls visit(lines) for groups of up to `width` lines that do not depend on one another, such that
/// every line comes after the lines below and behind it (step 1), or after those above and before it (step -1). The
/// lines of one wavefront, j + k = constant, depend only on earlier wavefronts. A sweep in this order computes the
/// same values, bit for bit, as one line after another.
template <int step, int width, class Visit>
void forEachLineGroup(const StructuredMatrixData& matrix, std::span<const float> zeros, Visit visit)
{
    const auto [nx, ny, nz] = matrix.dimensions;
    const int fronts = nx > 0 && ny > 0 && nz > 0 ? ny + nz - 1 : 0;
    static_assert(width <= interleavedLines);
    std::array<Line, width> group{};
    for (int front = step > 0 ? 0 : fronts - 1; front >= 0 && front < fronts; front += step) {
        // The front's lines, in groups as even as they can be: a small group would leave its recurrences' latency bare.
        const int firstK = std::max(0, front - (ny - 1)), lines = std::min(nz - 1, front) - firstK + 1;
        const int groups = (lines + width - 1) / width;
        for (int g = 0, k = firstK; g < groups; ++g) {
            const int count = lines * (g + 1) / groups - lines * g / groups;
            for (int member = 0; member < count; ++member, ++k)
                setLine(group[member], matrix, zeros, front - k, k);
            visit(std::span<const Line>(group.data(), count));
        }
    }
}

/// Runs `next(line, i, state)` along `count` lines in step, from the low end (step 1) or the high end (step -1).
/// `state` starts as `State{}` on each line.
template <int step, class State, int count, class Next>
void recurInterleaved(const Line* lines, Next& next)
{
    const std::ptrdiff_t length = lines[0].length;
    std::array<State, count> states{};
    // One test a step: the bound that the direction meets.
    if constexpr (step > 0) {
        for (std::ptrdiff_t i = 0; i < length; ++i)
#pragma GCC unroll 8
            for (int g = 0; g < count; ++g)
                next(lines[g], i, states[g]);
    } else {
        for (std::ptrdiff_t i = length - 1; i >= 0; --i)
#pragma GCC unroll 8
            for (int g = 0; g < count; ++g)
                next(lines[g], i, states[g]);
    }
}

/// Runs `next(line, i, state)` along the lines of a group of up to `width`, all of them in step.
template <int step, class State, int width, class Next>
void recurAlongLines(std::span<const Line> lines, Next next)
{
    if constexpr (width > 1)
        if (lines.size() < width)
            return recurAlongLines<step, State, width - 1>(lines, next);
    recurInterleaved<step, State, width>(lines.data(), next);
}

using Eight = float __attribute__((vector_size(32)));
constexpr std::ptrdiff_t eight = 8;

// The vectors are taken and given by reference, which the base processor's calling convention passes alike for either
// width.
[[gnu::always_inline]] inline const Eight& load(const float* v, Eight& into)
{
    std::memcpy(&into, v, sizeof into);
    return into;
}

/// out = (A x) on the free rows, and 0 on the fixed ones; with `b`, out = b - A x. Every value is formed by the same
/// operations in the same order as in a loop over the cells one by one. A line runs in blocks of eight rows, the first
/// taking 0 for the value before the line and the last 0 for the one after it, and then row by row what is left.
template <bool withB>
void applyRows(const StructuredMatrixData& matrix, std::span<const float> zeros, std::span<float> result,
               std::span<const float> vector, const float* bAll = nullptr)
{
    forEachLine<1>(matrix, zeros, [&](const Line line) {
        const float *const x = vector.data() + line.first, *const ap = matrix.ap.data() + line.first;
        const float* const b = withB ? bAll + line.first : nullptr;
        float* const out = result.data() + line.first;
        const float *const aWest = line.a[0][low], *const aEast = line.a[0][high];
        const float *const aSouth = line.a[1][low], *const aNorth = line.a[1][high];
        const float *const aBack = line.a[2][low], *const aFront = line.a[2][high];
        const float *const south = x + line.offset[1][low], *const north = x + line.offset[1][high];
        const float *const back = x + line.offset[2][low], *const front = x + line.offset[2][high];
        const std::ptrdiff_t length = line.length;
        std::ptrdiff_t i = 0;
        for (; i + eight <= length; i += eight) {
            Eight before, after, t, u, v, w, own, diagonal;
            if (i == 0)
                before = __builtin_shufflevector(load(x, t), Eight{}, 8, 0, 1, 2, 3, 4, 5, 6);
            else
                load(x + i - 1, before);
            if (i + eight == length)
                after = __builtin_shufflevector(load(x + i, t), Eight{}, 1, 2, 3, 4, 5, 6, 7, 8);
            else
                load(x + i + 1, after);
            const Eight alongX = load(aWest + i, t) * before + load(aEast + i, u) * after;
            const Eight lowSide = load(aSouth + i, t) * load(south + i, u) + load(aBack + i, v) * load(back + i, w);
            const Eight neighbours = alongX + lowSide +
                                     (load(aNorth + i, t) * load(north + i, u) + load(aFront + i, v) * load(front + i, w));
            load(ap + i, diagonal);
            Eight value = diagonal * load(x + i, own) - neighbours;
            if constexpr (withB)
                value = load(b + i, t) - value;
            const Eight kept = diagonal >= fixedCoefficient ? Eight{} : value;
            std::memcpy(out + i, &kept, sizeof kept);
        }
        for (; i < length; ++i) {
            const float before = i > 0 ? x[i - 1] : 0, after = i + 1 < length ? x[i + 1] : 0;
            const float neighbours =
                aWest[i] * before + aEast[i] * after + line.across(low, x, i) + line.across(high, x, i);
            float value = ap[i] * x[i] - neighbours;
            if constexpr (withB)
                value = b[i] - value;
            out[i] = isFixedCoefficient(ap[i]) ? 0.0f : value;
        }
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
    lineFactors_.assign(std::size_t{interleavedLines} * dimensions[0], 0.0f);
}

void StructuredMatrixData::assembleCentralCoefficients(std::span<const float> sp)
{
    forEachCell(AllCells{ap.size()}, [&](std::size_t cell) {
        const auto both = [&](int axis) { return coefficients[axis][low][cell] + coefficients[axis][high][cell]; };
        ap[cell] = both(0) + both(1) + both(2) + sp[cell];
    });
}

// The kernels along the lines are built for AVX as well as for the base processor (target_clones), and the one for the
// processor is taken as the program loads: AVX takes eight cells an instruction. Both give the same results, as neither
// fuses a multiplication with an addition and neither sums over cells, whose order would follow the width of the
// vectors: the residual's norm is summed outside. A virtual function cannot be cloned, so each calls its kernel.

void StructuredMatrixData::multiply(std::span<float> y, std::span<const float> x) const
{
    multiplyLines(y, x);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::multiplyLines(std::span<float> y, std::span<const float> x) const
{
    applyRows<false>(*this, zeroLine_, y, x);
}

double StructuredMatrixData::residualFactorized(std::span<float> r, std::span<const float> b,
                                                std::span<const float> x) const
{
    residualLines(r, b, x);
    return l1Norm(AllCells{ap.size()}, r.data());
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::residualLines(std::span<float> r, std::span<const float> b, std::span<const float> x) const
{
    applyRows<true>(*this, zeroLine_, r, x, b.data());
}

// Each line first takes the terms from the lines below and behind it, which are done and need no order along x, in a
// vectorised pass; only the recurrence along x is serial, and it is interleaved over the lines of a group. Every value
// is formed by the same operations in the same order as in a loop over the cells one by one.
namespace {

/// Whether a line lies on the low side of the box in y or z. The terms from outside it then read the line's own
/// entries with zero coefficients, so those must be numbers.
bool bordersLow(const Line& line)
{
    return line.offset[1][low] == 0 || line.offset[2][low] == 0;
}

/// Starts the factorisation of a line: its inverse pivots hold the diagonal less the fill from the other lines, and
/// `factor` the coefficient towards the cell before times that cell's one towards this (0 at the first cell).
void beginPivots(const StructuredMatrixData& matrix, const Line& line, float* inverse, float* factor)
{
    const float *const aLow = line.a[0][low], *const aHigh = line.a[0][high];
    factor[0] = aLow[0] * 0.0f;
    forEachCell(AllCells(line.length - 1), [=](std::ptrdiff_t i) { factor[i + 1] = aLow[i + 1] * aHigh[i]; });
    if (bordersLow(line))
        std::fill_n(inverse, line.length, 0.0f);
    const float* const diagonal = matrix.ap.data() + line.first;
    const auto fill = [&](int axis) {
        const float* const aHigh = matrix.coefficients[axis][high].data() + line.first;
        const std::ptrdiff_t offset = line.offset[axis][low];
        const float* const aLow = line.a[axis][low];
        return [=](std::ptrdiff_t i) { return aLow[i] * (aHigh[i + offset] * inverse[i + offset]); };
    };
    const auto fillY = fill(1), fillZ = fill(2);
    forEachCell(AllCells(line.length), [=](std::ptrdiff_t i) { inverse[i] = diagonal[i] - fillY(i) - fillZ(i); });
}

/// Starts the forward substitution of a line: z = r plus the terms from the lines below and behind it, times the
/// inverse pivots when they are given.
void beginForward(const Line& line, float* z, const float* r, const float* inverse = nullptr)
{
    if (bordersLow(line))
        std::fill_n(z, line.length, 0.0f);
    if (inverse)
        forEachCell(AllCells(line.length),
                    [=](std::ptrdiff_t i) { z[i] = (r[i] + line.across(low, z, i)) * inverse[i]; });
    else
        forEachCell(AllCells(line.length), [=](std::ptrdiff_t i) { z[i] = r[i] + line.across(low, z, i); });
}

} // namespace

void StructuredMatrixData::factorize()
{
    factorizeLines();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredMatrixData::factorizeLines()
{
    const std::ptrdiff_t nx = dimensions[0];
    forEachLineGroup<1, interleavedLines>(*this, zeroLine_, [&](std::span<const Line> lines) {
        for (const Line& line : lines)
            beginPivots(*this, line, inversePivots_.data() + line.first,
                        lineFactors_.data() + (&line - lines.data()) * nx);
        recurAlongLines<1, float, interleavedLines>(lines, [&](const Line& line, std::ptrdiff_t i, float& last) {
            float* const inverse = inversePivots_.data() + line.first;
            const float* const factor = lineFactors_.data() + (&line - lines.data()) * nx;
            const float pivot = inverse[i] - factor[i] * last;
            inverse[i] = last = inversePivot(ap[line.first + i], pivot);
        });
    });
}

void StructuredMatrixData::factorizeAndForward(std::span<float> z, std::span<const float> r)
{
    factorizeAndForwardLines(z, r);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::factorizeAndForwardLines(std::span<float> z, std::span<const float> r)
{
    struct State {
        float last = 0, lastZ = 0;
    };
    const std::ptrdiff_t nx = dimensions[0];
    forEachLineGroup<1, interleavedLines>(*this, zeroLine_, [&](std::span<const Line> lines) {
        for (const Line& line : lines) {
            beginPivots(*this, line, inversePivots_.data() + line.first,
                        lineFactors_.data() + (&line - lines.data()) * nx);
            beginForward(line, z.data() + line.first, r.data() + line.first);
        }
        recurAlongLines<1, State, interleavedLines>(lines, [&](const Line& line, std::ptrdiff_t i, State& state) {
            float* const inverse = inversePivots_.data() + line.first;
            float* const zLine = z.data() + line.first;
            const float* const factor = lineFactors_.data() + (&line - lines.data()) * nx;
            const float pivot = inverse[i] - factor[i] * state.last;
            const float inversePivotHere = inversePivot(ap[line.first + i], pivot);
            inverse[i] = state.last = inversePivotHere;
            const float own = zLine[i] * inversePivotHere;
            zLine[i] = state.lastZ = own + line.a[0][low][i] * inversePivotHere * state.lastZ;
        });
    });
}

void StructuredMatrixData::forwardFactorized(std::span<float> z, std::span<const float> r) const
{
    forwardLines(z, r);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::forwardLines(std::span<float> result, std::span<const float> residual) const
{
    const std::ptrdiff_t nx = dimensions[0];
    forEachLineGroup<1, sweptLines>(*this, zeroLine_, [&](std::span<const Line> lines) {
        for (const Line& line : lines) {
            const float* const inverse = inversePivots_.data() + line.first;
            beginForward(line, result.data() + line.first, residual.data() + line.first, inverse);
            float* const factor = lineFactors_.data() + (&line - lines.data()) * nx;
            forEachCell(AllCells(line.length), [=](std::ptrdiff_t i) { factor[i] = line.a[0][low][i] * inverse[i]; });
        }
        recurAlongLines<1, float, sweptLines>(lines, [&](const Line& line, std::ptrdiff_t i, float& last) {
            float* const z = result.data() + line.first;
            const float* const factor = lineFactors_.data() + (&line - lines.data()) * nx;
            z[i] = last = z[i] + factor[i] * last;
        });
    });
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredMatrixData::backward(std::span<float> result,
                                                                                           float* const sum) const
{
    const std::ptrdiff_t nx = dimensions[0];
    forEachLineGroup<-1, sweptLines>(*this, zeroLine_, [&](std::span<const Line> lines) {
        for (const Line& line : lines) {
            float* const z = result.data() + line.first;
            const float* const inverse = inversePivots_.data() + line.first;
            float* const factor = lineFactors_.data() + (&line - lines.data()) * nx;
            forEachCell(AllCells(line.length), [=](std::ptrdiff_t i) {
                z[i] += line.across(high, z, i) * inverse[i];
                factor[i] = line.a[0][high][i] * inverse[i];
            });
        }
        recurAlongLines<-1, float, sweptLines>(lines, [&](const Line& line, std::ptrdiff_t i, float& last) {
            float* const z = result.data() + line.first;
            const float* const factor = lineFactors_.data() + (&line - lines.data()) * nx;
            z[i] = last = z[i] + factor[i] * last;
        });
        if (sum)
            for (const Line& line : lines)
                addInPlace(AllCells(line.length), sum + line.first, result.data() + line.first);
    });
}

void StructuredMatrixData::solveFactorized(std::span<float> result, std::span<const float> residual) const
{
    forwardFactorized(result, residual);
    backward(result, nullptr);
}

void StructuredMatrixData::solveFactorizedAndAdd(std::span<float> z, std::span<const float> r, std::span<float> x) const
{
    forwardFactorized(z, r);
    backward(z, x.data());
}

void StructuredMatrixData::backwardFactorizedAndAdd(std::span<float> z, std::span<float> x) const
{
    backward(z, x.data());
}

void StructuredMatrixData::backwardFactorized(std::span<float> z) const
{
    backward(z, nullptr);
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
