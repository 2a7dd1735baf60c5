// The kernels of the seven-point matrix. Its multigrid levels are in StructuredLevels.cpp.
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"

#include "Ventrix/LinearSolvers/Pivot.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"
#include "Ventrix/LinearSolvers/VectorTypes.h"
#include "Ventrix/Parallel/MemoryTraffic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Ventrix {
namespace {

enum Side { low, high };

using MemoryTraffic::Pass;

using Line = StructuredLine;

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
        line.neighbour[axis][which] = first + line.offset[axis][which];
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

/// Lines of a group, whose recurrences along x run side by side in the lanes of a vector.
constexpr int groupLines = 8;

/// The lines of one wavefront, j + k = `front`, in groups of up to `width` as even as they can be: a small group would
/// leave lanes idle. Calls visit(firstK, lines, groups).
template <int width, class Visit>
[[gnu::always_inline]] inline void frontGroups(const std::array<int, 3>& dimensions, int front, Visit visit)
{
    const int ny = dimensions[1], nz = dimensions[2];
    const int firstK = std::max(0, front - (ny - 1)), lines = std::min(nz - 1, front) - firstK + 1;
    visit(firstK, lines, (lines + width - 1) / width);
}

/// Calls visit(lines) for groups of up to `width` lines that do not depend on one another, such that every line comes
/// after the lines below and behind it. The lines of one wavefront, j + k = constant, depend only on earlier
/// wavefronts, so a sweep over the groups in this order computes the same values, bit for bit, as one line after
/// another; so does one in the reverse order for the substitution that runs from the top, since the groups of one
/// front do not depend on one another in either order.
template <int width, class Visit>
void forEachLineGroup(const StructuredMatrixData& matrix, std::span<const float> zeros, Visit visit)
{
    // The kernels read all `groupLines` members of a group, those past its lines copies of its last.
    static_assert(width == groupLines, "a group holds as many lines as the kernels read");
    const auto [nx, ny, nz] = matrix.dimensions;
    const int fronts = nx > 0 && ny > 0 && nz > 0 ? ny + nz - 1 : 0;
    std::array<Line, width> group{};
    for (int front = 0; front < fronts; ++front)
        frontGroups<width>(matrix.dimensions, front, [&](int firstK, int lines, int groups) {
            for (int g = 0, k = firstK; g < groups; ++g) {
                const int count = lines * (g + 1) / groups - lines * g / groups;
                for (int member = 0; member < count; ++member, ++k)
                    setLine(group[member], matrix, zeros, front - k, k);
                std::fill(group.begin() + count, group.end(), group[count - 1]);
                visit(std::span<const Line>(group.data(), count));
            }
        });
}

/// Calls visit(lines, group, next) for the groups of a table that forEachLineGroup() filled, in its order (step 1) or
/// in the reverse one (step -1); `group` is the group's place in the table and `next` the lines of the group visited
/// after it, none after the last.
template <int step, class Visit>
void forEachGroup(std::span<const Line> table, std::span<const int> sizes, Visit visit)
{
    const std::ptrdiff_t groups = std::ssize(sizes);
    const auto at = [&](std::ptrdiff_t group) {
        return group >= 0 && group < groups ? std::span<const Line>(table.data() + group * groupLines, sizes[group])
                                            : std::span<const Line>();
    };
    for (std::ptrdiff_t group = step > 0 ? 0 : groups - 1; group >= 0 && group < groups; group += step)
        visit(at(group), group, at(group + step));
}

using vectors::Eight;
constexpr std::ptrdiff_t eight = 8;

/// Asks for the cache lines of a row of `length` entries from v, ahead of their use: a line's row spans only a few
/// cache lines, too short a run for the processor to follow on its own, and a group reads some fifty of them.
[[gnu::always_inline]] inline void fetchRow(const float* v, std::ptrdiff_t length)
{
    constexpr std::ptrdiff_t cacheLine = 64 / sizeof(float);
    // Stepped by index: a pointer stepped past the row's end would leave the array at its last row.
    for (std::ptrdiff_t i = 0; i < length; i += cacheLine)
        __builtin_prefetch(v + i, 0, 3);
    __builtin_prefetch(v + length - 1, 0, 3);
}

/// For the span at `span`, counted in the order the spans run, of a group whose lines are `length` cells long,
/// fetch(line) for that span's share of the lines of the group that runs next, so that all their rows are asked for
/// while this group runs, a few at a time. `fetch` is to be inlined: a call to a function that only prefetches may be
/// dropped as having no effect.
template <class Fetch>
[[gnu::always_inline]] inline void fetchShare(std::span<const Line> next, std::ptrdiff_t span, std::ptrdiff_t length,
                                              Fetch fetch)
{
    const std::ptrdiff_t count = std::ssize(next), spans = (length + eight - 1) / eight;
    for (std::ptrdiff_t m = span * count / spans; m < (span + 1) * count / spans; ++m)
        fetch(next[m]);
}

// The vectors are taken and given by reference, which the base processor's calling convention passes alike for either
// width.
[[gnu::always_inline]] inline const Eight& load(const float* v, Eight& into)
{
    std::memcpy(&into, v, sizeof into);
    return into;
}

/// The arrays of a run of rows, each at the run's first row, and the neighbours' entries of x at their offsets.
struct RowArrays {
    const float *x, *ap, *b;
    float* out;
    const float *aWest, *aEast, *aSouth, *aNorth, *aBack, *aFront;
    const float *south, *north, *back, *front;
};

/// The L1 norm of a vector as its rows are formed, summed as l1Norm() sums it: lane l of `low` and `high` takes the
/// rows l, l + 8, l + 16, ... below `whole` in ascending order, `rest` those from `whole` on, in double precision.
struct NormLanes {
    vectors::FourDoubles low{}, high{};
    double rest = 0;
    std::size_t whole = 0;

    /// Adds eight rows from a multiple of eight below `whole`.
    [[gnu::always_inline]] void addEight(const Eight& values)
    {
        Eight magnitudes = values;
        vectors::clearSign(magnitudes);
        const vectors::EightDoubles wide = __builtin_convertvector(magnitudes, vectors::EightDoubles);
        low += __builtin_shufflevector(wide, wide, 0, 1, 2, 3);
        high += __builtin_shufflevector(wide, wide, 4, 5, 6, 7);
    }

    /// Adds the rows from `first`, which follow the rows added before.
    void addRows(std::size_t first, const float* values, std::size_t count)
    {
        for (std::size_t row = first; row < first + count; ++row) {
            const double magnitude = std::abs(static_cast<double>(values[row - first]));
            if (row >= whole)
                rest += magnitude;
            else if (const std::size_t lane = row % 8; lane < 4)
                low[lane] += magnitude;
            else
                high[lane - 4] += magnitude;
        }
    }

    double sum() const
    {
        return ((low[0] + low[1]) + (low[2] + low[3])) + ((high[0] + high[1]) + (high[2] + high[3])) + rest;
    }
};

/// Eight rows from i of applyRows(), `first` and `last` where they begin or end a line: those take 0 for the value
/// before or after it. With `norm`, the rows, which start at a multiple of eight, are added to it.
template <bool withB>
[[gnu::always_inline]] inline void rowBlock(const RowArrays& rows, std::ptrdiff_t i, bool first, bool last,
                                            NormLanes* norm = nullptr)
{
    const float* const x = rows.x;
    Eight before, after, t, u, v, w, own, diagonal;
    if (first)
        before = __builtin_shufflevector(load(x + i, t), Eight{}, 8, 0, 1, 2, 3, 4, 5, 6);
    else
        load(x + i - 1, before);
    if (last)
        after = __builtin_shufflevector(load(x + i, t), Eight{}, 1, 2, 3, 4, 5, 6, 7, 8);
    else
        load(x + i + 1, after);
    const Eight alongX = load(rows.aWest + i, t) * before + load(rows.aEast + i, u) * after;
    const Eight lowSide =
        load(rows.aSouth + i, t) * load(rows.south + i, u) + load(rows.aBack + i, v) * load(rows.back + i, w);
    const Eight neighbours = alongX + lowSide +
                             (load(rows.aNorth + i, t) * load(rows.north + i, u) +
                              load(rows.aFront + i, v) * load(rows.front + i, w));
    load(rows.ap + i, diagonal);
    Eight value = diagonal * load(x + i, own) - neighbours;
    if constexpr (withB)
        value = load(rows.b + i, t) - value;
    const Eight kept = diagonal >= fixedCoefficient ? Eight{} : value;
    std::memcpy(rows.out + i, &kept, sizeof kept);
    if (norm)
        norm->addEight(kept);
}

/// The walk of the box that the products and residuals share. Where the lines are a whole number of blocks long, the
/// inner lines of each inner plane run as one, `applyRun(line, length)` taking the plane's second line and the length
/// of the run; the other lines, and every line where they are not, go to `applyLine(line)` one by one.
template <class ApplyLine, class ApplyRun>
void forEachRun(const StructuredMatrixData& matrix, std::span<const float> zeros, ApplyLine applyLine, ApplyRun applyRun)
{
    const auto [nx, ny, nz] = matrix.dimensions;
    if (nx <= 0 || nx % eight != 0 || ny < 3 || nz < 3) {
        forEachLine<1>(matrix, zeros, applyLine);
        return;
    }
    Line line{};
    for (int k = 0; k < nz; ++k) {
        const bool inner = k > 0 && k < nz - 1;
        for (int j = 0; j < ny; ++j) {
            setLine(line, matrix, zeros, j, k);
            if (!inner || j == 0 || j == ny - 1) {
                applyLine(line);
                continue;
            }
            applyRun(line, std::ptrdiff_t{nx} * (ny - 2));
            j = ny - 2;
        }
    }
}

/// The blocks of a run of lines of `nx` rows each, in order: `block(start, i, begins, ends)` for the block at row i of
/// the run, `start` the first row of its line, `begins` and `ends` whether it is its line's first and last.
template <class Block>
[[gnu::always_inline]] inline void forEachBlockOfRun(std::ptrdiff_t nx, std::ptrdiff_t length, Block block)
{
    for (std::ptrdiff_t start = 0; start < length; start += nx) {
        const std::ptrdiff_t last = start + nx - eight;
        if (last == start) {
            block(start, start, true, true);
            continue;
        }
        block(start, start, true, false);
        for (std::ptrdiff_t i = start + eight; i < last; i += eight)
            block(start, i, false, false);
        block(start, last, false, true);
    }
}

/// out = (A x) on the free rows, and 0 on the fixed ones; with `b`, out = b - A x. Every value is formed by the same
/// operations in the same order as in a loop over the cells one by one. A line runs in blocks of eight rows, the first
/// taking 0 for the value before the line and the last 0 for the one after it, and then row by row what is left.
/// Where the lines are a whole number of blocks long, the lines of a plane that have all four neighbouring lines run
/// as one: their rows lie one after another, and every array has the same offset to its neighbours throughout. The
/// rows are formed in ascending order, so that `norm`, when given, takes the L1 norm of out as they are: block by block
/// where the lines are a whole number of blocks long, and otherwise line by line from the line just written.
template <bool withB>
void applyRows(const StructuredMatrixData& matrix, std::span<const float> zeros, std::span<float> result,
               std::span<const float> vector, const float* bAll = nullptr, NormLanes* norm = nullptr)
{
    const bool blocksAligned = matrix.dimensions[0] % eight == 0;
    NormLanes* const blockNorm = blocksAligned ? norm : nullptr;
    const auto arraysAt = [&](const Line& line) {
        const float* const x = vector.data() + line.first;
        return RowArrays{x,
                         matrix.ap.data() + line.first,
                         withB ? bAll + line.first : nullptr,
                         result.data() + line.first,
                         line.a[0][low],
                         line.a[0][high],
                         line.a[1][low],
                         line.a[1][high],
                         line.a[2][low],
                         line.a[2][high],
                         x + line.offset[1][low],
                         x + line.offset[1][high],
                         x + line.offset[2][low],
                         x + line.offset[2][high]};
    };
    const auto applyLine = [&](const Line& line) {
        const RowArrays rows = arraysAt(line);
        const float* const x = rows.x;
        const std::ptrdiff_t length = line.length;
        std::ptrdiff_t i = 0;
        for (; i + eight <= length; i += eight)
            rowBlock<withB>(rows, i, i == 0, i + eight == length, blockNorm);
        for (; i < length; ++i) {
            const float before = i > 0 ? x[i - 1] : 0, after = i + 1 < length ? x[i + 1] : 0;
            const float neighbours =
                rows.aWest[i] * before + rows.aEast[i] * after + line.across(low, x, i) + line.across(high, x, i);
            float value = rows.ap[i] * x[i] - neighbours;
            if constexpr (withB)
                value = rows.b[i] - value;
            rows.out[i] = isFixedCoefficient(rows.ap[i]) ? 0.0f : value;
        }
        if (norm && !blocksAligned)
            norm->addRows(static_cast<std::size_t>(line.first), rows.out, static_cast<std::size_t>(length));
    };

    forEachRun(matrix, zeros, applyLine, [&](const Line& line, std::ptrdiff_t length) {
        const RowArrays rows = arraysAt(line);
        forEachBlockOfRun(matrix.dimensions[0], length, [&](std::ptrdiff_t, std::ptrdiff_t i, bool begins, bool ends) {
            rowBlock<withB>(rows, i, begins, ends, blockNorm);
        });
    });
}

/// No more to do after a block or a row of the product.
struct NoDot {
    [[gnu::always_inline]] void operator()(std::ptrdiff_t) const {}
    [[gnu::always_inline]] void row(std::ptrdiff_t) const {}
};

/// After each block of eight rows of the product, adds their entries of y times those of s to the sums of `dot`. For
/// lines that are a whole number of blocks long, whose blocks begin at a multiple of eight.
struct BlockDot {
    const float *y, *s;
    LaneDot& dot;
    [[gnu::always_inline]] void operator()(std::ptrdiff_t i) const { dot.add(y + i, s + i); }
    [[gnu::always_inline]] void row(std::ptrdiff_t) const {}
};

/// The same for lines of any length: each row's term goes to the lane of its index, as dotProduct() takes it, and
/// the rows past the last whole eight of the box to its sum of those left over. The product meets the rows in their
/// order, so each lane takes its terms in dotProduct()'s order.
struct RowsDot {
    const float *y, *s;
    std::ptrdiff_t whole; ///< the rows in whole eights
    double lanes[8] = {};
    double rest = 0;

    [[gnu::always_inline]] void row(std::ptrdiff_t i)
    {
        const double term = static_cast<double>(y[i]) * s[i];
        if (i < whole)
            lanes[i % 8] += term;
        else
            rest += term;
    }
    [[gnu::always_inline]] void operator()(std::ptrdiff_t i)
    {
#pragma GCC unroll 8
        for (std::ptrdiff_t t = 0; t < 8; ++t)
            row(i + t);
    }
    double sum() const
    {
        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])) +
               rest;
    }
};

/// Eight rows from i of the product in the symmetric form: the coefficient towards the cell before along x is that of
/// the cell before towards this one, rows.aWest[i - 1] with rows.aWest the array of coefficients towards the cell
/// after, and those towards the lines below and behind come from those lines (rows.aSouth and rows.aBack point at
/// their rows). The first cell of a line takes its own coefficient, `westOfFirst`. Where the coefficients are
/// symmetric to the bit, each row reads the values that rowBlock() reads, and gives its bits.
[[gnu::always_inline]] inline void symmetricBlock(const RowArrays& rows, float westOfFirst, std::ptrdiff_t i,
                                                  bool first, bool last)
{
    const float* const x = rows.x;
    Eight before, after, t, u, v, w, own, diagonal, east, west;
    if (first)
        before = __builtin_shufflevector(load(x + i, t), Eight{}, 8, 0, 1, 2, 3, 4, 5, 6);
    else
        load(x + i - 1, before);
    if (last)
        after = __builtin_shufflevector(load(x + i, t), Eight{}, 1, 2, 3, 4, 5, 6, 7, 8);
    else
        load(x + i + 1, after);
    load(rows.aEast + i, east);
    if (first)
        west = __builtin_shufflevector(east, Eight{} + westOfFirst, 8, 0, 1, 2, 3, 4, 5, 6);
    else
        load(rows.aWest + i - 1, west);
    const Eight alongX = west * before + east * after;
    const Eight lowSide =
        load(rows.aSouth + i, t) * load(rows.south + i, u) + load(rows.aBack + i, v) * load(rows.back + i, w);
    const Eight neighbours = alongX + lowSide +
                             (load(rows.aNorth + i, t) * load(rows.north + i, u) +
                              load(rows.aFront + i, v) * load(rows.front + i, w));
    load(rows.ap + i, diagonal);
    const Eight value = diagonal * load(x + i, own) - neighbours;
    const Eight kept = diagonal >= fixedCoefficient ? Eight{} : value;
    std::memcpy(rows.out + i, &kept, sizeof kept);
}

/// y = A x on the free rows and 0 on the fixed ones, as applyRows() forms it, and after each block of eight rows
/// `afterBlock(first row)`. The blocks run in the order of the rows; where the lines are a whole number of blocks
/// long, every row is in a block. `symmetric`: in the form of symmetricBlock(), reading three arrays of coefficients
/// in place of six.
template <bool symmetric, class AfterBlock>
void productRows(const StructuredMatrixData& matrix, std::span<const float> zeros, std::span<float> result,
                 std::span<const float> vector, AfterBlock& afterBlock)
{
    // In the symmetric form a side towards a line outside the box keeps the zero line that setLine() gives it.
    const auto lower = [&](const Line& line, int axis) {
        if constexpr (symmetric)
            return line.a[axis][low] == zeros.data()
                       ? zeros.data()
                       : matrix.coefficients[axis][high].data() + line.neighbour[axis][low];
        return line.a[axis][low];
    };
    const auto arraysAt = [&](const Line& line) {
        const float* const x = vector.data() + line.first;
        return RowArrays{x,
                         matrix.ap.data() + line.first,
                         nullptr,
                         result.data() + line.first,
                         symmetric ? line.a[0][high] : line.a[0][low],
                         line.a[0][high],
                         lower(line, 1),
                         line.a[1][high],
                         lower(line, 2),
                         line.a[2][high],
                         x + line.offset[1][low],
                         x + line.offset[1][high],
                         x + line.offset[2][low],
                         x + line.offset[2][high]};
    };
    const auto block = [&](const RowArrays& rows, const Line& line, std::ptrdiff_t i, bool begins, bool ends) {
        if constexpr (symmetric)
            symmetricBlock(rows, line.a[0][low][0], i, begins, ends);
        else
            rowBlock<false>(rows, i, begins, ends);
        afterBlock(line.first + i);
    };
    const auto applyLine = [&](const Line& line) {
        const RowArrays rows = arraysAt(line);
        const float* const x = rows.x;
        const std::ptrdiff_t length = line.length;
        std::ptrdiff_t i = 0;
        for (; i + eight <= length; i += eight)
            block(rows, line, i, i == 0, i + eight == length);
        for (; i < length; ++i) {
            const float before = i > 0 ? x[i - 1] : 0, after = i + 1 < length ? x[i + 1] : 0;
            const float west = symmetric ? (i > 0 ? rows.aWest[i - 1] : line.a[0][low][0]) : rows.aWest[i];
            const float lowSide = rows.aSouth[i] * rows.south[i] + rows.aBack[i] * rows.back[i];
            const float neighbours =
                west * before + rows.aEast[i] * after + lowSide + line.across(high, x, i);
            const float value = rows.ap[i] * x[i] - neighbours;
            rows.out[i] = isFixedCoefficient(rows.ap[i]) ? 0.0f : value;
            afterBlock.row(line.first + i);
        }
    };

    // The first cells of a run's lines take their own coefficients towards the cell before.
    forEachRun(matrix, zeros, applyLine, [&](const Line& line, std::ptrdiff_t length) {
        const RowArrays rows = arraysAt(line);
        forEachBlockOfRun(matrix.dimensions[0], length,
                          [&](std::ptrdiff_t start, std::ptrdiff_t i, bool begins, bool ends) {
                              if constexpr (symmetric)
                                  symmetricBlock(rows, line.a[0][low][start], i, begins, ends);
                              else
                                  rowBlock<false>(rows, i, begins, ends);
                              afterBlock(line.first + i);
                          });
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
    // Six neighbours and sp to ap.
    MemoryTraffic::count(Pass::assembly, ap.size(), 8);
    assembleCentralCells(sp);
}

/// Built for AVX as well as for the base processor, as the kernels below: each cell's sum takes the same order in both.
[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredMatrixData::assembleCentralCells(std::span<const float> sp)
{
    forEachCell(AllCells{ap.size()}, [&](std::size_t cell) {
        const auto both = [&](int axis) { return coefficients[axis][low][cell] + coefficients[axis][high][cell]; };
        ap[cell] = both(0) + both(1) + both(2) + sp[cell];
    });
}

// The kernels along the lines are built for AVX as well as for the base processor (target_clones), and the one for the
// processor is taken as the program loads: AVX takes eight cells an instruction. Both give the same results, as neither
// fuses a multiplication with an addition and a sum over cells, such as the residual's norm, takes its terms in lanes
// and in an order of its own, not of the width of the vectors. A virtual function cannot be cloned, so each calls its
// kernel.

void StructuredMatrixData::multiply(std::span<float> y, std::span<const float> x) const
{
    // Six neighbours, ap and x to y.
    MemoryTraffic::count(Pass::product, ap.size(), 9);
    multiplyLines(y, x);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::multiplyLines(std::span<float> y, std::span<const float> x) const
{
    NoDot none;
    productRows<false>(*this, zeroLine_, y, x, none);
}

void StructuredMatrixData::checkSymmetry() const
{
    // Each face's two coefficients, the upper ones from the neighbouring rows (which the cache holds), until the first
    // that differ. Equal bits are equal bytes, so a line's run of faces is compared as memory, which the C library does
    // in wide vectors and which stops at the first difference.
    const auto [nx, ny, nz] = dimensions;
    const std::ptrdiff_t plane = std::ptrdiff_t{nx} * ny;
    std::size_t checked = 0;
    bool differ = nx <= 0;
    for (std::ptrdiff_t k = 0; k < nz && !differ; ++k)
        for (std::ptrdiff_t j = 0; j < ny && !differ; ++j) {
            const std::ptrdiff_t first = k * plane + j * nx;
            differ = std::memcmp(coefficients[0][low].data() + first + 1, coefficients[0][high].data() + first,
                                 (std::size_t(nx) - 1) * sizeof(float)) != 0;
            for (const auto& [axis, stride, inside] : {std::tuple{1, std::ptrdiff_t{nx}, j > 0},
                                                       std::tuple{2, plane, k > 0}})
                differ = differ || (inside && std::memcmp(coefficients[axis][low].data() + first,
                                                          coefficients[axis][high].data() + first - stride,
                                                          std::size_t(nx) * sizeof(float)) != 0);
            checked += nx;
        }
    symmetric_ = !differ;
    MemoryTraffic::count(Pass::product, checked, 6);
}

double StructuredMatrixData::multiplyAndDot(std::span<float> y, std::span<const float> x,
                                            std::span<const float> s) const
{
    // Three neighbours or six, ap and x to y, and s for the dot product.
    MemoryTraffic::count(Pass::product, ap.size(), symmetric_ ? 6 : 9);
    MemoryTraffic::count(Pass::vectors, ap.size(), 1);
    return multiplyAndDotLines(y, x, s);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] double
StructuredMatrixData::multiplyAndDotLines(std::span<float> y, std::span<const float> x,
                                          std::span<const float> s) const
{
    const auto product = [&](auto& afterBlock) {
        if (symmetric_)
            productRows<true>(*this, zeroLine_, y, x, afterBlock);
        else
            productRows<false>(*this, zeroLine_, y, x, afterBlock);
    };
    // Where each line is a whole number of blocks, the blocks are the sum's eights.
    if (dimensions[0] % eight == 0) {
        LaneDot dot;
        BlockDot afterBlock{y.data(), s.data(), dot};
        product(afterBlock);
        return dot.sum();
    }
    const auto rows = std::ssize(ap);
    RowsDot afterBlock{y.data(), s.data(), rows - rows % eight};
    product(afterBlock);
    return afterBlock.sum();
}

double StructuredMatrixData::residualFactorized(std::span<float> r, std::span<const float> b,
                                                std::span<const float> x) const
{
    // Six neighbours, ap, x and b to r; the norm is summed as the rows are formed.
    MemoryTraffic::count(Pass::residual, ap.size(), 10);
    return residualLines(r, b, x);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] double
StructuredMatrixData::residualLines(std::span<float> r, std::span<const float> b, std::span<const float> x) const
{
    NormLanes norm{.whole = ap.size() - ap.size() % eight};
    applyRows<true>(*this, zeroLine_, r, x, b.data(), &norm);
    return norm.sum();
}

// Each line first takes the terms from the lines below and behind it, which are done and need no order along x, in a
// vectorised pass; only the recurrence along x is serial. The eight lines of a group run it side by side: a tile of
// eight cells of each line is loaded line by line, turned so that each vector holds one cell of every line, stepped
// through in the lanes, and turned back. Every value is formed by the same operations in the same order as in a loop
// over the cells one by one.
namespace {

using Mask = vectors::EightInts;

/// Eight vectors, eight cells along each of eight lines: row g is line g, or, once turned, row t is cell t of each line.
using Tile = std::array<Eight, groupLines>;

/// Turns the tile about its diagonal.
[[gnu::always_inline]] inline void transpose(Tile& tile)
{
    Tile pairs, quads;
#pragma GCC unroll 4
    for (int row = 0; row < groupLines; row += 2) {
        pairs[row] = __builtin_shufflevector(tile[row], tile[row + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        pairs[row + 1] = __builtin_shufflevector(tile[row], tile[row + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 2
    for (int half = 0; half < groupLines; half += 4)
#pragma GCC unroll 2
        for (int row = 0; row < 2; ++row) {
            const Eight &a = pairs[half + row], &b = pairs[half + row + 2];
            quads[half + 2 * row] = __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
            quads[half + 2 * row + 1] = __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
        }
#pragma GCC unroll 4
    for (int row = 0; row < 4; ++row) {
        tile[row] = __builtin_shufflevector(quads[row], quads[row + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        tile[row + 4] = __builtin_shufflevector(quads[row], quads[row + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The cells of a tile along a line: eight from `first`, or `width` fewer at the end of a line.
struct WholeSpan {
    static constexpr std::ptrdiff_t width = eight;
    std::ptrdiff_t first;
};
struct PartSpan {
    std::ptrdiff_t first, width;
};

[[gnu::always_inline]] inline const Eight& loadSpan(const float* v, const WholeSpan& span, Eight& into)
{
    return load(v + span.first, into);
}

/// `width` entries from v, and zeros after them.
[[gnu::always_inline]] inline const Eight& loadSpan(const float* v, const PartSpan& span, Eight& into)
{
    float entries[eight] = {};
    for (std::ptrdiff_t t = 0; t < span.width; ++t)
        entries[t] = v[span.first + t];
    std::memcpy(&into, entries, sizeof into);
    return into;
}

[[gnu::always_inline]] inline void storeSpan(float* v, const WholeSpan& span, const Eight& values)
{
    std::memcpy(v + span.first, &values, sizeof values);
}

[[gnu::always_inline]] inline void storeSpan(float* v, const PartSpan& span, const Eight& values)
{
    for (std::ptrdiff_t t = 0; t < span.width; ++t)
        v[span.first + t] = values[t];
}

/// The same cells counted from the span's first.
[[gnu::always_inline]] inline WholeSpan fromFirst(const WholeSpan&)
{
    return {0};
}

[[gnu::always_inline]] inline PartSpan fromFirst(const PartSpan& span)
{
    return {0, span.width};
}

/// v + first as a base of its own, to which each line adds its index: otherwise the compiler adds the span's first to
/// each line's index in turn.
template <class T>
[[gnu::always_inline]] inline T* spanBase(T* v, std::ptrdiff_t first)
{
    T* base = v + first;
    asm("" : "+r"(base));
    return base;
}

/// Line g of a group, of all `groupLines`: a group's array holds that many, those past its lines copies of its last,
/// so that a tile's lanes past them repeat the last line's values, which are not stored.
[[gnu::always_inline]] inline const Line& member(std::span<const Line> lines, std::size_t g)
{
    return lines.data()[g];
}

/// Fills row g of the tile by row(g, vector) for each of the group's `groupLines` members, and turns it.
template <class Row>
[[gnu::always_inline]] inline void loadTile(Tile& tile, std::size_t, Row row)
{
#pragma GCC unroll 8
    for (std::size_t g = 0; g < groupLines; ++g)
        row(g, tile[g]);
    transpose(tile);
}

/// Turns the tile back and calls row(g, vector) for the group's lines.
template <class Row>
[[gnu::always_inline]] inline void storeTile(Tile& tile, std::size_t lines, Row row)
{
    transpose(tile);
#pragma GCC unroll 8
    for (std::size_t g = 0; g < groupLines; ++g)
        if (g < lines)
            row(g, std::as_const(tile[g]));
}

/// Calls step(t) for the cells of a span, ascending (step 1) or descending (step -1). A whole span's steps are
/// unrolled, so that its tiles stay in registers.
template <int direction, class Step>
[[gnu::always_inline]] inline void stepAlong(const WholeSpan&, Step step)
{
#pragma GCC unroll 8
    for (int t = 0; t < eight; ++t)
        step(direction > 0 ? t : eight - 1 - t);
}

template <int direction, class Step>
[[gnu::always_inline]] inline void stepAlong(const PartSpan& span, Step step)
{
    for (std::ptrdiff_t t = 0; t < span.width; ++t)
        step(direction > 0 ? t : span.width - 1 - t);
}

/// Calls visit(span) for the tiles of a line of `length` cells from its low end (step 1) or from its high end
/// (step -1); the tile at the far end may be narrower.
template <int direction, class Visit>
[[gnu::always_inline]] inline void forEachSpan(std::ptrdiff_t length, Visit visit)
{
    const std::ptrdiff_t part = length % eight;
    if constexpr (direction > 0) {
        for (std::ptrdiff_t first = 0; first + eight <= length; first += eight)
            visit(WholeSpan{first});
        if (part)
            visit(PartSpan{length - part, part});
    } else {
        for (std::ptrdiff_t first = length - eight; first >= 0; first -= eight)
            visit(WholeSpan{first});
        if (part)
            visit(PartSpan{0, part});
    }
}

/// inversePivot() in each lane.
[[gnu::always_inline]] inline void inversePivots(const Eight& diagonal, const Eight& pivot, Eight& result)
{
    const Eight inverse = 1.0f / (pivot + pivotGuard);
    const Eight magnitude = (Eight)((Mask)pivot & 0x7fffffff);
    const Mask dropped = (diagonal >= fixedCoefficient) | (magnitude <= std::numeric_limits<float>::epsilon() * diagonal);
    result = dropped ? Eight{} : inverse;
}

/// Whether a line lies on the low side of the box in y or z. The terms from outside it then read the line's own
/// entries with zero coefficients, so those must be numbers.
bool bordersLow(const Line& line)
{
    return line.offset[1][low] == 0 || line.offset[2][low] == 0;
}

/// Of the span's cells, the sum of a v(N) over the y and z neighbours on one side. `vAt` is v + the span's first.
template <class Span>
[[gnu::always_inline]] inline void acrossRow(const Line& line, Side side, const float* vAt, const Span& span,
                                             Eight& into)
{
    Eight a, b, c, d;
    const auto cells = fromFirst(span);
    into = loadSpan(line.a[1][side], span, a) * loadSpan(vAt + line.neighbour[1][side], cells, b) +
           loadSpan(line.a[2][side], span, c) * loadSpan(vAt + line.neighbour[2][side], cells, d);
}

/// The arrays that the fill of a span reads, each at the span's first cell.
struct FillArrays {
    const float* highY;   ///< the coefficients towards the cells above
    const float* highZ;   ///< and in front
    const float* inverse; ///< the inverse pivots
    const float* ap;
};

template <class Span>
[[gnu::always_inline]] inline FillArrays fillArrays(const StructuredMatrixData& matrix, const float* inverse,
                                                    const Span& span)
{
    return {spanBase(matrix.coefficients[1][high].data(), span.first),
            spanBase(matrix.coefficients[2][high].data(), span.first), spanBase(inverse, span.first),
            spanBase(matrix.ap.data(), span.first)};
}

/// Of the span's cells, the diagonal less the fill from the lines below and behind, whose inverse pivots are done.
template <class Span>
[[gnu::always_inline]] inline void filledDiagonal(const FillArrays& at, const Line& line, const Span& span, Eight& into)
{
    const auto cells = fromFirst(span);
    const auto fill = [&](int axis, const float* highAt, Eight& term) {
        const std::ptrdiff_t neighbour = line.neighbour[axis][low];
        Eight a, b, c;
        term = loadSpan(line.a[axis][low], span, a) *
               (loadSpan(highAt + neighbour, cells, b) * loadSpan(at.inverse + neighbour, cells, c));
    };
    Eight diagonal, fillY, fillZ;
    fill(1, at.highY, fillY);
    fill(2, at.highZ, fillZ);
    into = loadSpan(at.ap + line.first, cells, diagonal) - fillY - fillZ;
}

/// Clears the lines of a group that border the low sides, whose own entries stand in for their missing neighbours.
void clearBordering(std::span<const Line> lines, float* v)
{
    for (const Line& line : lines)
        if (bordersLow(line))
            std::fill_n(v + line.first, line.length, 0.0f);
}

} // namespace

void StructuredMatrixData::factorize()
{
    // ap and six neighbours to the inverse pivots and the two substitutions' factors along x.
    MemoryTraffic::count(Pass::factorisation, ap.size(), 10);
    factorizeLines();
}

StructuredMatrixData::LineGroupsKey StructuredMatrixData::lineGroupsKey() const
{
    LineGroupsKey key{dimensions, {zeroLine_.data()}};
    for (int axis = 0; axis < 3; ++axis)
        for (const Side side : {low, high})
            key.arrays[1 + 2 * axis + side] = coefficients[axis][side].data();
    return key;
}

void StructuredMatrixData::prepareLineGroups()
{
    if (const LineGroupsKey key = lineGroupsKey(); key != lineGroupsKey_) {
        // Counted first, so that the table takes no more room than it holds.
        std::size_t groups = 0;
        forEachLineGroup<groupLines>(*this, zeroLine_, [&](std::span<const Line>) { ++groups; });
        groupTable_.clear();
        groupTable_.reserve(groups * groupLines);
        groupSizes_.clear();
        groupSizes_.reserve(groups);
        forEachLineGroup<groupLines>(*this, zeroLine_, [&](std::span<const Line> lines) {
            groupTable_.insert(groupTable_.end(), lines.data(), lines.data() + groupLines);
            groupSizes_.push_back(static_cast<int>(lines.size()));
        });
        lineGroupsKey_ = key;
    }
    const std::size_t size = groupSizes_.size() * std::size_t(std::max(dimensions[0], 0)) * eight;
    forwardFactors_.resize(size);
    backwardFactors_.resize(size);
}

void StructuredMatrixData::checkLineGroups() const
{
    if (lineGroupsKey() != lineGroupsKey_)
        throw std::logic_error("The line substitutions need the line factorisation of the same matrix");
}

namespace {

/// Where the factors of a group's cell t of a span lie: a vector of the group's lines side by side.
template <class T, class Span>
[[gnu::always_inline]] inline T* factorsAt(T* groupFactors, const Span& span, int t)
{
    return groupFactors + (span.first + t) * eight;
}

[[gnu::always_inline]] inline void store(float* v, const Eight& values)
{
    std::memcpy(v, &values, sizeof values);
}

/// What the pivots' recurrence along a group's span reads: the diagonal less the fill, which becomes the inverse
/// pivots as it steps, the coefficients along x on either side, and the diagonal.
struct PivotTiles {
    Tile inverse, towardsBefore, towardsAfter, diagonal;
};

template <class Span>
[[gnu::always_inline]] inline void loadPivotTiles(const StructuredMatrixData& matrix, const float* inversePivots,
                                                  std::span<const Line> lines, const Span& span, PivotTiles& tiles)
{
    const FillArrays at = fillArrays(matrix, inversePivots, span);
    loadTile(tiles.inverse, lines.size(),
             [&](std::size_t g, Eight& row) { filledDiagonal(at, member(lines, g), span, row); });
    loadTile(tiles.towardsBefore, lines.size(),
             [&](std::size_t g, Eight& row) { loadSpan(member(lines, g).a[0][low], span, row); });
    loadTile(tiles.towardsAfter, lines.size(),
             [&](std::size_t g, Eight& row) { loadSpan(member(lines, g).a[0][high], span, row); });
    loadTile(tiles.diagonal, lines.size(),
             [&](std::size_t g, Eight& row) { loadSpan(at.ap + member(lines, g).first, fromFirst(span), row); });
}

/// Fetches the rows of a line that the pivots' recurrence reads and writes.
[[gnu::always_inline]] inline void fetchPivotRows(const StructuredMatrixData& matrix, const float* inversePivots,
                                                  const Line& line)
{
    const std::ptrdiff_t n = line.length;
    fetchRow(line.a[0][low], n);
    fetchRow(line.a[0][high], n);
    fetchRow(line.a[1][low], n);
    fetchRow(line.a[2][low], n);
    fetchRow(matrix.coefficients[1][high].data() + line.neighbour[1][low], n);
    fetchRow(matrix.coefficients[2][high].data() + line.neighbour[2][low], n);
    fetchRow(matrix.ap.data() + line.first, n);
    fetchRow(inversePivots + line.first, n);
}

/// Step t of the pivots' recurrence: cell t's inverse pivots, left in tiles.inverse[t] and in `last`, and the
/// substitutions' factors, stored, the forward one also in `factor`. `highBefore` carries the coefficients towards
/// this cell from the cell before.
template <class Span>
[[gnu::always_inline]] inline void pivotStep(PivotTiles& tiles, const Span& span, int t, Eight& last, Eight& highBefore,
                                             float* forward, float* backward, Eight& factor)
{
    const Eight pivot = tiles.inverse[t] - tiles.towardsBefore[t] * highBefore * last;
    highBefore = tiles.towardsAfter[t];
    inversePivots(tiles.diagonal[t], pivot, tiles.inverse[t]);
    last = tiles.inverse[t];
    factor = tiles.towardsBefore[t] * last;
    store(factorsAt(forward, span, t), factor);
    store(factorsAt(backward, span, t), tiles.towardsAfter[t] * last);
}

} // namespace

// Each tile of a group takes the terms from the other lines as it is loaded: the inverse pivots start as the diagonal
// less the fill, and the forward substitution's z as r plus the terms from below and behind (times the inverse pivots
// where they are known), the backward one's as z plus those from above and in front times them. The pivots' own
// factors, the coefficient towards the cell before times that cell's one towards this (0 at the first cell), are formed
// in the lanes as the recurrence steps, from the coefficients along x that it loads for the substitutions' factors.

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredMatrixData::factorizeLines()
{
    prepareLineGroups();
    const std::ptrdiff_t groupSize = std::ptrdiff_t{dimensions[0]} * eight;
    const auto fetch = [&](const Line& line) __attribute__((always_inline))
    {
        fetchPivotRows(*this, inversePivots_.data(), line);
    };
    forEachGroup<1>(groupTable_, groupSizes_, [&](std::span<const Line> lines, std::ptrdiff_t group, auto next) {
        clearBordering(lines, inversePivots_.data());
        float* const forward = forwardFactors_.data() + group * groupSize;
        float* const backward = backwardFactors_.data() + group * groupSize;
        Eight last{}, highBefore{};
        std::ptrdiff_t spanIndex = 0;
        forEachSpan<1>(lines[0].length, [&](const auto& span) {
            fetchShare(next, spanIndex++, lines[0].length, fetch);
            PivotTiles tiles;
            loadPivotTiles(*this, inversePivots_.data(), lines, span, tiles);
            stepAlong<1>(span, [&](int t) {
                Eight factor;
                pivotStep(tiles, span, t, last, highBefore, forward, backward, factor);
            });
            float* const inverseAt = spanBase(inversePivots_.data(), span.first);
            storeTile(tiles.inverse, lines.size(), [&](std::size_t g, const Eight& row) {
                storeSpan(inverseAt + lines[g].first, fromFirst(span), row);
            });
        });
    });
}

void StructuredMatrixData::factorizeAndForward(std::span<float> z, std::span<const float> r)
{
    // As factorize(), and r to z.
    MemoryTraffic::count(Pass::factorisation, ap.size(), 12);
    factorizeAndForwardLines(z, r);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::factorizeAndForwardLines(std::span<float> z, std::span<const float> r)
{
    prepareLineGroups();
    const std::ptrdiff_t groupSize = std::ptrdiff_t{dimensions[0]} * eight;
    const auto fetch = [&](const Line& line) __attribute__((always_inline))
    {
        fetchPivotRows(*this, inversePivots_.data(), line);
        fetchRow(r.data() + line.first, line.length);
        fetchRow(z.data() + line.first, line.length);
    };
    forEachGroup<1>(groupTable_, groupSizes_, [&](std::span<const Line> lines, std::ptrdiff_t group, auto next) {
        clearBordering(lines, inversePivots_.data());
        clearBordering(lines, z.data());
        float* const forward = forwardFactors_.data() + group * groupSize;
        float* const backward = backwardFactors_.data() + group * groupSize;
        Eight last{}, lastZ{}, highBefore{};
        std::ptrdiff_t spanIndex = 0;
        forEachSpan<1>(lines[0].length, [&](const auto& span) {
            fetchShare(next, spanIndex++, lines[0].length, fetch);
            PivotTiles tiles;
            loadPivotTiles(*this, inversePivots_.data(), lines, span, tiles);
            Tile zTile;
            float* const zAt = spanBase(z.data(), span.first);
            const float* const rAt = spanBase(r.data(), span.first);
            loadTile(zTile, lines.size(), [&](std::size_t g, Eight& row) {
                Eight own, across;
                acrossRow(member(lines, g), low, zAt, span, across);
                row = loadSpan(rAt + member(lines, g).first, fromFirst(span), own) + across;
            });
            // Both recurrences in one step: the forward half's latency hides behind the pivots' division.
            stepAlong<1>(span, [&](int t) {
                Eight factor;
                pivotStep(tiles, span, t, last, highBefore, forward, backward, factor);
                const Eight own = zTile[t] * last;
                zTile[t] = lastZ = own + factor * lastZ;
            });
            float* const inverseAt = spanBase(inversePivots_.data(), span.first);
            storeTile(tiles.inverse, lines.size(), [&](std::size_t g, const Eight& row) {
                storeSpan(inverseAt + lines[g].first, fromFirst(span), row);
            });
            storeTile(zTile, lines.size(),
                      [&](std::size_t g, const Eight& row) { storeSpan(zAt + lines[g].first, fromFirst(span), row); });
        });
    });
}

namespace {

// The right-hand sides of a forward substitution. fetch(line) asks for a line's rows; at(first) gives the same with
// its arrays at a span's first cell, whose row(line, g, lines, cells, into) gives `into` the right-hand side of the
// span's cells of line g of a group of `lines`.

/// The right-hand side as it is given.
struct GivenRows {
    const float* r;

    [[gnu::always_inline]] void fetch(const Line& line) const { fetchRow(r + line.first, line.length); }
    [[gnu::always_inline]] GivenRows at(std::ptrdiff_t first) const { return {spanBase(r, first)}; }
    template <class Cells>
    [[gnu::always_inline]] void row(const Line& line, std::size_t, std::size_t, const Cells& cells, Eight& into) const
    {
        loadSpan(r + line.first, cells, into);
    }
};

/// The conjugate residuals' new direction q = d - beta q, stored as it is formed for the lines of the group; the
/// copies past them take the same values.
struct DirectionRows {
    float* q;
    const float* d;
    float beta;

    [[gnu::always_inline]] void fetch(const Line& line) const
    {
        fetchRow(q + line.first, line.length);
        fetchRow(d + line.first, line.length);
    }
    [[gnu::always_inline]] DirectionRows at(std::ptrdiff_t first) const
    {
        return {spanBase(q, first), spanBase(d, first), beta};
    }
    template <class Cells>
    [[gnu::always_inline]] void row(const Line& line, std::size_t g, std::size_t lines, const Cells& cells,
                                    Eight& into) const
    {
        Eight own, before;
        into = loadSpan(d + line.first, cells, own) - beta * loadSpan(q + line.first, cells, before);
        if (g < lines)
            storeSpan(q + line.first, cells, into);
    }
};

/// What the forward substitution reads of a factorised matrix.
struct ForwardFactors {
    std::span<const Line> groups;
    std::span<const int> sizes;
    const float* factors; ///< along x, [group][cell along x][line of the group]
    const float* inversePivots;
    std::ptrdiff_t groupSize;
};

/// z = L^-1 of the right-hand side that `source` gives, group after group of lines.
template <class Source>
[[gnu::always_inline]] inline void forwardGroups(const ForwardFactors& matrix, float* const result,
                                                 const Source& source)
{
    const auto fetch = [&](const Line& line) __attribute__((always_inline))
    {
        const std::ptrdiff_t n = line.length;
        fetchRow(line.a[1][low], n);
        fetchRow(line.a[2][low], n);
        source.fetch(line);
        fetchRow(matrix.inversePivots + line.first, n);
        fetchRow(result + line.first, n);
    };
    forEachGroup<1>(matrix.groups, matrix.sizes, [&](std::span<const Line> lines, std::ptrdiff_t group, auto next) {
        clearBordering(lines, result);
        const float* const factors = matrix.factors + group * matrix.groupSize;
        Eight last{};
        std::ptrdiff_t spanIndex = 0;
        forEachSpan<1>(lines[0].length, [&](const auto& span) {
            fetchShare(next, spanIndex++, lines[0].length, fetch);
            Tile z;
            const auto cells = fromFirst(span);
            float* const zAt = spanBase(result, span.first);
            const float* const inverseAt = spanBase(matrix.inversePivots, span.first);
            const Source rows = source.at(span.first);
            loadTile(z, lines.size(), [&](std::size_t g, Eight& row) {
                const Line& line = member(lines, g);
                Eight own, across, inverse;
                rows.row(line, g, lines.size(), cells, own);
                acrossRow(line, low, zAt, span, across);
                row = (own + across) * loadSpan(inverseAt + line.first, cells, inverse);
            });
            stepAlong<1>(span, [&](int t) {
                Eight factor;
                z[t] = last = z[t] + load(factorsAt(factors, span, t), factor) * last;
            });
            storeTile(z, lines.size(),
                      [&](std::size_t g, const Eight& row) { storeSpan(zAt + lines[g].first, fromFirst(span), row); });
        });
    });
}

} // namespace

void StructuredMatrixData::forwardFactorized(std::span<float> z, std::span<const float> r) const
{
    // Two neighbours below and behind, the inverse pivots, the factors along x and r to z.
    MemoryTraffic::count(Pass::substitution, ap.size(), 6);
    forwardLines(z, r);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::forwardLines(std::span<float> result, std::span<const float> residual) const
{
    checkLineGroups();
    const ForwardFactors matrix{groupTable_, groupSizes_, forwardFactors_.data(), inversePivots_.data(),
                                std::ptrdiff_t{dimensions[0]} * eight};
    forwardGroups(matrix, result.data(), GivenRows{residual.data()});
}

void StructuredMatrixData::solveFactorizedDirection(std::span<float> z, std::span<float> q, std::span<const float> d,
                                                    float beta) const
{
    // As forwardFactorized(z, q), and d read and q written for its update.
    MemoryTraffic::count(Pass::substitution, ap.size(), 6);
    MemoryTraffic::count(Pass::vectors, ap.size(), 2);
    forwardDirectionLines(z, q, d, beta);
    backward(z, nullptr);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void
StructuredMatrixData::forwardDirectionLines(std::span<float> result, std::span<float> direction,
                                            std::span<const float> product, float beta) const
{
    checkLineGroups();
    const ForwardFactors matrix{groupTable_, groupSizes_, forwardFactors_.data(), inversePivots_.data(),
                                std::ptrdiff_t{dimensions[0]} * eight};
    forwardGroups(matrix, result.data(), DirectionRows{direction.data(), product.data(), beta});
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredMatrixData::backward(std::span<float> result,
                                                                                           float* const sum) const
{
    // Two neighbours above and in front, the inverse pivots, the factors along x and z to z, and z added to the sum.
    MemoryTraffic::count(Pass::substitution, ap.size(), sum ? 8 : 6);
    checkLineGroups();
    const std::ptrdiff_t groupSize = std::ptrdiff_t{dimensions[0]} * eight;
    const auto fetch = [&](const Line& line) __attribute__((always_inline))
    {
        const std::ptrdiff_t n = line.length;
        fetchRow(line.a[1][high], n);
        fetchRow(line.a[2][high], n);
        fetchRow(result.data() + line.first, n);
        fetchRow(inversePivots_.data() + line.first, n);
        if (sum)
            fetchRow(sum + line.first, n);
    };
    forEachGroup<-1>(groupTable_, groupSizes_, [&](std::span<const Line> lines, std::ptrdiff_t group, auto next) {
        const float* const factors = backwardFactors_.data() + group * groupSize;
        Eight last{};
        std::ptrdiff_t spanIndex = 0;
        forEachSpan<-1>(lines[0].length, [&](const auto& span) {
            fetchShare(next, spanIndex++, lines[0].length, fetch);
            Tile z;
            const auto cells = fromFirst(span);
            float* const zAt = spanBase(result.data(), span.first);
            float* const sumAt = sum ? spanBase(sum, span.first) : nullptr;
            const float* const inverseAt = spanBase(inversePivots_.data(), span.first);
            loadTile(z, lines.size(), [&](std::size_t g, Eight& row) {
                const Line& line = member(lines, g);
                Eight own, across, inverse;
                acrossRow(line, high, zAt, span, across);
                row =
                    loadSpan(zAt + line.first, cells, own) + across * loadSpan(inverseAt + line.first, cells, inverse);
            });
            stepAlong<-1>(span, [&](int t) {
                Eight factor;
                z[t] = last = z[t] + load(factorsAt(factors, span, t), factor) * last;
            });
            storeTile(z, lines.size(), [&](std::size_t g, const Eight& row) {
                storeSpan(zAt + lines[g].first, fromFirst(span), row);
                if (sum) {
                    float* const x = sumAt + lines[g].first;
                    Eight before;
                    storeSpan(x, fromFirst(span), loadSpan(x, fromFirst(span), before) + row);
                }
            });
        });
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
    // ap and the list.
    MemoryTraffic::count(Pass::residual, cells.size(), 2, sizeof(float) + sizeof(int));
    for (const int cell : cells)
        if (isFixedCoefficient(ap[cell])) {
            x[cell] = b[cell] / ap[cell];
            b[cell] = 0;
        }
}

void StructuredMatrixData::multiply(std::span<float> y, std::span<const float> x, std::span<const int> cells) const
{
    MemoryTraffic::count(Pass::product, cells.size(), 9);
    MemoryTraffic::count(Pass::product, cells.size(), 1, sizeof(int));
    for (const int cell : cells)
        y[cell] = isFixedCoefficient(ap[cell])
                      ? 0.0f
                      : ap[cell] * x[cell] - (listedSum(*this, low, cell, x) + listedSum(*this, high, cell, x));
}

void StructuredMatrixData::factorize(std::span<const int> cells)
{
    // ap, three neighbours below to the inverse pivots.
    MemoryTraffic::count(Pass::factorisation, cells.size(), 5);
    MemoryTraffic::count(Pass::factorisation, cells.size(), 1, sizeof(int));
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
    // Each way: three neighbours, the inverse pivots, and r or z to z, and the list.
    MemoryTraffic::count(Pass::substitution, cells.size(), 2 * 6);
    MemoryTraffic::count(Pass::substitution, cells.size(), 2, sizeof(int));
    for (const int cell : cells)
        z[cell] = (r[cell] + listedSum(*this, low, cell, z)) * inversePivots_[cell];
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell)
        z[*cell] += listedSum(*this, high, *cell, z) * inversePivots_[*cell];
}

} // namespace Ventrix
