#include "Ventrix/LinearSolvers/PackedMatrix.h"

#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/LinearSolvers/Pivot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Ventrix {
namespace {

constexpr int placesPerRow = 4;
constexpr int columnsPerRow = 3;
constexpr int adjacentPlace = 3;

// Three places ahead of the triangles. The first two stay zero, and the second marks the faces that are left out; the
// third takes the values that have no place of their own, and is never read.
constexpr int discardSlot = 1;
constexpr int sinkSlot = 2;
constexpr int reservedSlots = 3;

/// Whether any row is fixed, by a test that the compiler vectorises.
template <class T>
bool anyFixed(std::span<const T> ap)
{
    int fixedRows = 0;
#pragma omp simd reduction(| : fixedRows)
    for (std::size_t row = 0; row < ap.size(); ++row)
        fixedRows |= isFixedCoefficient(ap[row]);
    return fixedRows != 0;
}

/// A zero of the sign of `value`. The place of a row's third entry holds one where the row has only two, with the
/// column of the second: a product then repeats the sign of the one before it, and adding it changes no bit of a sum,
/// not even the sign of a zero. Only an operand of inf, which makes the sum of the row inf or NaN already, gives NaN
/// where the sum would have been inf.
template <class T>
T zeroOfSign(T value)
{
    return std::copysign(T(0), value);
}

/// `value` on a free row, and +0 on a fixed one: by a mask, so that the loop that forms `value` anyway needs no branch.
template <class T>
T unlessFixed(T diagonal, T value)
{
    using Bits = std::conditional_t<sizeof(T) == sizeof(std::uint32_t), std::uint32_t, std::uint64_t>;
    const Bits keep = Bits(0) - Bits(!isFixedCoefficient(diagonal));
    return std::bit_cast<T>(std::bit_cast<Bits>(value) & keep);
}

/// sum + coefficient * scale * last. In the order of the cells of the grid only every other row is coupled to the one
/// before it, so the branch lets a row without that coupling go ahead without waiting for the last one to be finished.
template <class T>
T withAdjacent(T sum, T coefficient, T scale, T last)
{
    return coefficient != 0 ? sum + coefficient * scale * last : sum;
}

} // namespace

// The loops over the rows (target_clones) are built twice, and the one for the processor is taken as the program loads:
// with the three operands of AVX a row needs fewer copies of registers. Both give the same results, as neither fuses a
// multiplication with an addition.

/// Walks the rows of one triangle, in ascending (step 1) or descending (step -1) order. Without extra entries
/// (`withExtras` false) the walk does not look for them, which frees registers in the inner loops.
template <class T>
template <int step, bool withExtras>
class PackedMatrix<T>::TriangleReader {
public:
    TriangleReader(const PackedMatrix& matrix, const Triangle& triangle)
        : values_(matrix.values_.data() + triangle.firstValue), columns_(triangle.columns.data())
    {
        const std::ptrdiff_t first = step > 0 ? 0 : std::ssize(triangle.extras) - 3;
        extra_ = triangle.extras.data() + 1 + first;
        nextRow_ = extra_->row;
    }

    T adjacent(std::ptrdiff_t row) const { return values_[placesPerRow * row + adjacentPlace]; }

    /// The sum of entry x v[column] over all but the adjacent entry. Call it once for every row, in turn. A
    /// descending walk takes the entries after the first two from the last one back, and so the third after the
    /// extra ones.
    T indexedSum(std::ptrdiff_t row, const T* v)
    {
        constexpr bool thirdLast = step < 0 && withExtras;
        const T* value = values_ + placesPerRow * row;
        const int* column = columns_ + columnsPerRow * row;
        T sum = value[0] * v[column[0]] + value[1] * v[column[1]];
        if constexpr (!thirdLast)
            sum += value[2] * v[column[2]];
        // The row of the next extra entry is held, so that a row without one needs no load to find that out; a
        // test ahead of a do-while loop keeps the compiler from copying the pointer at every entry.
        if constexpr (withExtras)
            if (nextRow_ == row) {
                do {
                    sum += extra_->value * v[extra_->column];
                    extra_ += step;
                } while (extra_->row == row);
                nextRow_ = extra_->row;
            }
        if constexpr (thirdLast)
            sum += value[2] * v[column[2]];
        return sum;
    }

    /// indexedSum() of two vectors at once, in an ascending walk.
    std::pair<T, T> indexedSums(std::ptrdiff_t row, const T* v, const T* w)
    {
        static_assert(step > 0);
        const T* value = values_ + placesPerRow * row;
        const int* column = columns_ + columnsPerRow * row;
        T first = value[0] * v[column[0]] + value[1] * v[column[1]] + value[2] * v[column[2]];
        T second = value[0] * w[column[0]] + value[1] * w[column[1]] + value[2] * w[column[2]];
        if constexpr (withExtras)
            if (nextRow_ == row) {
                do {
                    first += extra_->value * v[extra_->column];
                    second += extra_->value * w[extra_->column];
                    extra_ += step;
                } while (extra_->row == row);
                nextRow_ = extra_->row;
            }
        return {first, second};
    }

private:
    const T* values_;
    const int* columns_;
    const ExtraEntry* extra_;
    std::ptrdiff_t nextRow_;
};

/// Appends a triangle to values_, its slots from `firstSlot` on, and returns the slot of each face's entry in it. A row
/// of -1 leaves the face out. `signedZeros` receives the places in values_ that take a zero of the sign of the place
/// before them, as zeroOfSign() describes: the third places of the rows with two indexed entries.
template <class T>
std::vector<int> PackedMatrix<T>::layOut(Triangle& triangle, int firstSlot, std::span<const int> rowOfFace,
                                         std::span<const int> columnOfFace, int adjacentOffset, int idleColumn,
                                         std::vector<int>& signedZeros)
{
    triangle.firstValue = static_cast<int>(values_.size());
    triangle.firstSlot = firstSlot;
    triangle.columns.assign(std::size_t{columnsPerRow} * rows_, idleColumn);

    std::vector<int> slots(rowOfFace.size(), discardSlot);
    std::vector<unsigned char> usedColumns(rows_), hasAdjacent(rows_);
    std::vector<int> extraFaces;
    for (int face = 0; face < std::ssize(rowOfFace); ++face) {
        const int row = rowOfFace[face], column = columnOfFace[face];
        if (row < 0)
            continue;
        const int rowStart = firstSlot + placesPerRow * row;
        if (column == row + adjacentOffset && !hasAdjacent[row]) {
            hasAdjacent[row] = true;
            slots[face] = rowStart + adjacentPlace;
        } else if (usedColumns[row] < columnsPerRow) {
            const int place = usedColumns[row]++;
            triangle.columns[columnsPerRow * row + place] = column;
            slots[face] = rowStart + place;
        } else {
            extraFaces.push_back(face);
        }
    }
    // A row with fewer indexed entries repeats the column of its last one, or of its idle places.
    signedZeros.clear();
    for (int row = 0; row < rows_; ++row) {
        int* const columns = triangle.columns.data() + std::ptrdiff_t{columnsPerRow} * row;
        if (usedColumns[row] < columnsPerRow)
            columns[columnsPerRow - 1] = columns[columnsPerRow - 2];
        if (usedColumns[row] == columnsPerRow - 1)
            signedZeros.push_back(triangle.firstValue + placesPerRow * row + columnsPerRow - 1);
    }

    // By row, and within a row in the order of the faces, as a stable sort would place them.
    std::vector<int> nextOfRow(rows_ + 1, 0);
    for (const int face : extraFaces)
        ++nextOfRow[rowOfFace[face] + 1];
    std::partial_sum(nextOfRow.begin(), nextOfRow.end(), nextOfRow.begin());
    std::vector<int> byRow(extraFaces.size());
    for (const int face : extraFaces)
        byRow[nextOfRow[rowOfFace[face]]++] = face;

    int slot = firstSlot + placesPerRow * rows_;
    triangle.extras.clear();
    triangle.extras.reserve(byRow.size() + 2);
    triangle.extras.push_back({-1, 0, T(0)});
    for (const int face : byRow) {
        triangle.extras.push_back({rowOfFace[face], columnOfFace[face], T(0)});
        slots[face] = slot++;
    }
    triangle.extras.push_back({-1, 0, T(0)});
    values_.resize(values_.size() + std::size_t{placesPerRow} * rows_, T(0));
    return slots;
}

template <class T>
void PackedMatrix<T>::setPattern(int rows, std::span<const int> lowCell, std::span<const int> highCell)
{
    const std::size_t faces = lowCell.size();
    if (2 * (std::size_t{placesPerRow} * rows + faces) + reservedSlots > std::numeric_limits<int>::max())
        throw std::runtime_error("The linear system is too large for one process!\n");

    std::vector<int> earlier(faces, -1), later(faces, -1);
    for (std::size_t face = 0; face < faces; ++face) {
        const auto [first, second] = std::minmax(lowCell[face], highCell[face]);
        if (second >= rows)
            throw std::runtime_error("Inconsistent multi level matrix data!");
        if (first >= 0 && first != second) {
            earlier[face] = first;
            later[face] = second;
        }
    }

    // An unused place reads the entry that a substitution finishes first, so it never meets a stale value.
    rows_ = rows;
    values_.assign(reservedSlots, T(0));
    // The lower triangle's zeros of a sign are made as its rows are factorised.
    std::vector<int> lowerSignedZeros;
    const std::vector<int> lowerSlots = layOut(lower_, reservedSlots, later, earlier, -1, 0, lowerSignedZeros);
    const int upperSlot = reservedSlots + placesPerRow * rows + static_cast<int>(std::ssize(lower_.extras) - 2);
    const std::vector<int> upperSlots = layOut(upper_, upperSlot, earlier, later, 1, rows - 1, upperSignedZeros_);
    upperSignedZeros_.shrink_to_fit();
    values_.shrink_to_fit();

    // Where every low cell comes first, as on the grids that build their own faces, the side of a place follows from
    // its triangle, and the place needs only the face.
    lowCellsFirst_ = true;
    for (std::size_t face = 0; face < faces; ++face)
        if (earlier[face] >= 0 && earlier[face] != lowCell[face])
            lowCellsFirst_ = false;
    // The mirrors fill the places of the upper triangle, whose sources are then not kept.
    const int upperPlacesEnd = upperSlot + placesPerRow * rows;
    const int upperPlacesLeftOut = lowCellsFirst_ ? placesPerRow * rows : 0;
    slotSources_.assign(upperPlacesEnd - upperPlacesLeftOut + std::ssize(upper_.extras) - 2, -1);
    mirrorPlaces_.clear();
    if (lowCellsFirst_)
        mirrorPlaces_.assign(upperSlot - lower_.firstSlot, sinkSlot);
    for (std::size_t face = 0; face < faces; ++face) {
        const int lower = lowerSlots[face], upper = upperSlots[face];
        if (lower == discardSlot)
            continue;
        const int source = 2 * static_cast<int>(face);
        const bool lowIsEarlier = lowCell[face] < highCell[face];
        if (lowCellsFirst_) {
            slotSources_[lower] = static_cast<int>(face);
            if (upper < upperPlacesEnd)
                mirrorPlaces_[lower - lower_.firstSlot] = upper - upperSlot + upper_.firstValue;
            else
                slotSources_[upper - upperPlacesLeftOut] = static_cast<int>(face);
        } else {
            slotSources_[upper] = lowIsEarlier ? source : source + 1;
            slotSources_[lower] = lowIsEarlier ? source + 1 : source;
        }
    }
    inversePivots_.assign(rows, T(0));
}

// Without fill-in only the diagonal changes: pivot(i) = ap(i) - sum over j < i of a(i, j) a(j, i) / pivot(j). The
// places are filled in their own order, so that the values are written in one pass; those of the lower triangle as the
// row is reached, where each pair of a face's coefficients is read together. With `withForward` the row's forward
// substitution follows at once, as forward() would make it. With `lowCellsFirst` a place holds its face alone: the
// lower triangle takes aHigh, the upper one aLow; and the places of the upper triangle take their value from the row
// of the lower one that reads it anyway, by a store that costs the loop less than a pass of its own.
template <class T>
template <bool withForward, bool lowCellsFirst, bool withExtras>
[[gnu::target_clones("avx", "default")]] void
PackedMatrix<T>::factorizeRows(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh,
                               const T* const r, T* const z)
{
    T* const values = values_.data();
    const T* const sides[] = {aLow.data(), aHigh.data()};
    const int* const sources = slotSources_.data();
    const auto coefficient = [&](int source) { return source >= 0 ? sides[source & 1][source >> 1] : T(0); };
    hasFixedRows_ = anyFixed(ap);
    T* const inverse = inversePivots_.data();
    // Fills an entry of the lower triangle from its source, and returns it with its mirror in the upper one, of the
    // same face. The loop below works on the values returned, which the stores of the mirrors cannot have changed.
    const auto take = [&](int source, T& value) {
        std::pair<T, T> entry;
        if constexpr (lowCellsFirst)
            entry = source >= 0 ? std::pair(aHigh[source], aLow[source]) : std::pair(T(0), T(0));
        else
            entry = {coefficient(source), source >= 0 ? coefficient(source ^ 1) : T(0)};
        value = entry.first;
        return entry;
    };

    // Otherwise the upper triangle, which the pivots do not read, in a pass of its own: the loop over the rows below
    // waits for each pivot, and is quicker the fewer instructions stand between two of them. Its extra entries always.
    const auto upperCoefficient = [&](int source) {
        if constexpr (lowCellsFirst)
            return source >= 0 ? aLow[source] : T(0);
        else
            return coefficient(source);
    };
    const std::ptrdiff_t places = std::ptrdiff_t{placesPerRow} * rows_;
    const int* const upperSources = sources + upper_.firstSlot;
    T* const upperValues = values + upper_.firstValue;
    if constexpr (!lowCellsFirst)
        for (std::ptrdiff_t place = 0; place < places; ++place)
            upperValues[place] = upperCoefficient(upperSources[place]);
    const int* const upperExtraSources = upperSources + (lowCellsFirst ? 0 : places);
    for (std::size_t extra = 1; extra + 1 < upper_.extras.size(); ++extra)
        upper_.extras[extra].value = upperCoefficient(upperExtraSources[extra - 1]);

    const int* const lowerColumns = lower_.columns.data();
    const int* const lowerPlaceSources = sources + lower_.firstSlot;
    const int* lowerExtraSources = lowerPlaceSources + places;
    // With lowCellsFirst, each entry of the lower triangle puts its mirror in its place of the upper one as well.
    const int* const lowerMirrorPlaces = mirrorPlaces_.data();
    const int* extraMirrorPlaces = lowerMirrorPlaces + places;
    const auto putMirror = [&](const int* mirror, T coefficient) {
        if constexpr (lowCellsFirst)
            values[*mirror] = coefficient;
    };
    T* const lowerValues = values + lower_.firstValue;
    ExtraEntry* lowerExtra = lower_.extras.data() + 1;
    T previous = inverse[0] = 0, last = 0;
    if constexpr (withForward)
        z[0] = 0;
    // The places of a row are found from the row, so that one index serves every array.
    for (std::ptrdiff_t row = 0; row < rows_; ++row) {
        T* const value = lowerValues + placesPerRow * row;
        const int* const lowerSources = lowerPlaceSources + placesPerRow * row;
        const int* const columns = lowerColumns + columnsPerRow * row;
        const int* const mirrorPlaces = lowerMirrorPlaces + (lowCellsFirst ? placesPerRow * row : 0);
        const auto [entry0, mirror0] = take(lowerSources[0], value[0]);
        const auto [entry1, mirror1] = take(lowerSources[1], value[1]);
        const auto [adjacent, mirrorAdjacent] = take(lowerSources[adjacentPlace], value[adjacentPlace]);
        putMirror(mirrorPlaces, mirror0);
        putMirror(mirrorPlaces + 1, mirror1);
        putMirror(mirrorPlaces + adjacentPlace, mirrorAdjacent);
        T pivot = ap[row] - entry0 * (mirror0 * inverse[columns[0]]) - entry1 * (mirror1 * inverse[columns[1]]);
        T sum = 0;
        if constexpr (withForward)
            sum = entry0 * z[columns[0]] + entry1 * z[columns[1]];
        // Mostly every other row has a third entry. A row without one takes no term for it here, and its place takes
        // the zero of zeroOfSign() for the substitutions.
        if (const int source = lowerSources[2]; source >= 0) {
            const auto [entry2, mirror2] = take(source, value[2]);
            putMirror(mirrorPlaces + 2, mirror2);
            pivot -= entry2 * (mirror2 * inverse[columns[2]]);
            if constexpr (withForward)
                sum += entry2 * z[columns[2]];
        } else {
            value[2] = zeroOfSign(entry1);
        }
        if constexpr (withExtras)
            for (; lowerExtra->row == row; ++lowerExtra, ++lowerExtraSources, extraMirrorPlaces += lowCellsFirst) {
                const auto [entry, mirror] = take(*lowerExtraSources, lowerExtra->value);
                putMirror(extraMirrorPlaces, mirror);
                pivot -= entry * (mirror * inverse[lowerExtra->column]);
                if constexpr (withForward)
                    sum += entry * z[lowerExtra->column];
            }
        pivot -= adjacent * mirrorAdjacent * previous;
        inverse[row] = previous = inversePivot(ap[row], pivot);
        if constexpr (withForward) {
            const T scale = previous;
            z[row] = last = (r[row] + sum) * scale + adjacent * scale * last;
        }
    }
    for (const int place : upperSignedZeros_)
        values[place] = zeroOfSign(values[place - 1]);
}

template <class T>
template <bool withForward>
void PackedMatrix<T>::factorizeWith(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh,
                                    const T* const r, T* const z)
{
    if (rows_ <= 0)
        return;
    const bool extras = lower_.extras.size() > 2;
    if (lowCellsFirst_ && extras)
        factorizeRows<withForward, true, true>(ap, aLow, aHigh, r, z);
    else if (lowCellsFirst_)
        factorizeRows<withForward, true, false>(ap, aLow, aHigh, r, z);
    else if (extras)
        factorizeRows<withForward, false, true>(ap, aLow, aHigh, r, z);
    else
        factorizeRows<withForward, false, false>(ap, aLow, aHigh, r, z);
}

template <class T>
void PackedMatrix<T>::factorize(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh)
{
    factorizeWith<false>(ap, aLow, aHigh, nullptr, nullptr);
}

template <class T>
void PackedMatrix<T>::factorizeAndForward(std::span<const T> ap, std::span<const T> aLow, std::span<const T> aHigh,
                                          std::span<const T> r, std::span<T> z)
{
    factorizeWith<true>(ap, aLow, aHigh, r.data(), z.data());
}

template <class T>
bool PackedMatrix<T>::hasExtras() const
{
    return lower_.extras.size() > 2 || upper_.extras.size() > 2;
}

// The sums are arranged so that only one product and one addition wait for the row before.
template <class T>
template <bool withExtras>
[[gnu::target_clones("avx", "default")]] void PackedMatrix<T>::forwardHalf(T* const z, const T* const r) const
{
    const T* const inverse = inversePivots_.data();
    TriangleReader<1, withExtras> lower(*this, lower_);
    T last = z[0] = 0;
    for (std::ptrdiff_t row = 0; row < rows_; ++row) {
        const T scale = inverse[row];
        z[row] = last = withAdjacent((r[row] + lower.indexedSum(row, z)) * scale, lower.adjacent(row), scale, last);
    }
}

// With `sum`, z is added to x as each row is finished.
template <class T>
template <bool withExtras, bool sum>
[[gnu::target_clones("avx", "default")]] void PackedMatrix<T>::backwardHalf(T* const z, T* const x) const
{
    const T* const inverse = inversePivots_.data();
    TriangleReader<-1, withExtras> upper(*this, upper_);
    T last = 0;
    // Rows taken four (here) or two (the residual with forward substitution) a pass lose most of the loop's own count
    // and test; more rows a pass gain no more, as the registers run short.
#pragma GCC unroll 4
    for (std::ptrdiff_t row = rows_ - 1; row >= 0; --row) {
        const T scale = inverse[row];
        z[row] = last = withAdjacent(z[row] + upper.indexedSum(row, z) * scale, upper.adjacent(row), scale, last);
        if constexpr (sum)
            x[row] += last;
    }
}

template <class T>
template <bool withExtras, bool sum>
void PackedMatrix<T>::substitute(T* const z, const T* const r, T* const x) const
{
    forwardHalf<withExtras>(z, r);
    backwardHalf<withExtras, sum>(z, x);
}

template <class T>
void PackedMatrix<T>::solve(std::span<T> result, std::span<const T> residual) const
{
    if (rows_ == 0)
        return;
    if (hasExtras())
        substitute<true, false>(result.data(), residual.data(), nullptr);
    else
        substitute<false, false>(result.data(), residual.data(), nullptr);
}

template <class T>
void PackedMatrix<T>::solveAndAdd(std::span<T> result, std::span<const T> residual, std::span<T> x) const
{
    if (rows_ == 0)
        return;
    if (hasExtras())
        substitute<true, true>(result.data(), residual.data(), x.data());
    else
        substitute<false, true>(result.data(), residual.data(), x.data());
}

template <class T>
void PackedMatrix<T>::forward(std::span<T> z, std::span<const T> r) const
{
    if (rows_ == 0)
        return;
    if (hasExtras())
        forwardHalf<true>(z.data(), r.data());
    else
        forwardHalf<false>(z.data(), r.data());
}

template <class T>
void PackedMatrix<T>::backwardAndAdd(std::span<T> z, std::span<T> x) const
{
    if (rows_ == 0)
        return;
    if (hasExtras())
        backwardHalf<true, true>(z.data(), x.data());
    else
        backwardHalf<false, true>(z.data(), x.data());
}

template <class T>
void PackedMatrix<T>::backward(std::span<T> z) const
{
    if (rows_ == 0)
        return;
    if (hasExtras())
        backwardHalf<true, false>(z.data(), nullptr);
    else
        backwardHalf<false, false>(z.data(), nullptr);
}

// The residual of a row needs x of rows on both sides, but the forward substitution only z of the rows before: both
// walk the rows upwards, and read each row of the lower triangle once.
template <class T>
template <bool withExtras, bool withFixed>
[[gnu::target_clones("avx", "default")]] double
PackedMatrix<T>::residualAndForwardRows(T* const r, T* const z, const T* const ap, const T* const b,
                                        const T* const x) const
{
    const T* const inverse = inversePivots_.data();
    TriangleReader<1, withExtras> lower(*this, lower_), upper(*this, upper_);
    double norm = 0;
    T before = 0, own = x[0], last = z[0] = 0;
    // The last row, whose x has no successor, is taken after the loop, which then needs no test for it.
    const auto step = [&](std::ptrdiff_t row, T after) __attribute__((always_inline)) {
        const T lowerAdjacent = lower.adjacent(row);
        const auto [lowerOfX, lowerOfZ] = lower.indexedSums(row, x, z);
        const T neighbours =
            (lowerOfX + lowerAdjacent * before) + (upper.indexedSum(row, x) + upper.adjacent(row) * after);
        const T free = b[row] - (ap[row] * own - neighbours);
        const T value = withFixed ? unlessFixed(ap[row], free) : free;
        r[row] = value;
        norm += std::abs(value);
        before = own;
        own = after;

        const T scale = inverse[row];
        z[row] = last = (value + lowerOfZ) * scale + lowerAdjacent * scale * last;
    };
    const std::ptrdiff_t lastRow = rows_ - 1;
#pragma GCC unroll 2
    for (std::ptrdiff_t row = 0; row < lastRow; ++row)
        step(row, x[row + 1]);
    step(lastRow, x[lastRow]);
    return norm;
}

template <class T>
double PackedMatrix<T>::residualAndForward(std::span<T> r, std::span<T> z, std::span<const T> ap, std::span<const T> b,
                                           std::span<const T> x) const
{
    if (rows_ == 0)
        return 0;
    const auto rows = [&](auto withExtras, auto withFixed) {
        return residualAndForwardRows<withExtras(), withFixed()>(r.data(), z.data(), ap.data(), b.data(), x.data());
    };
    if (hasExtras())
        return hasFixedRows_ ? rows(std::true_type{}, std::true_type{}) : rows(std::true_type{}, std::false_type{});
    return hasFixedRows_ ? rows(std::false_type{}, std::true_type{}) : rows(std::false_type{}, std::false_type{});
}

/// Calls take(row, (A x)[row]) for every row, the fixed ones too.
template <class T>
template <bool withExtras, class RowResult>
[[gnu::target_clones("avx", "default")]] void PackedMatrix<T>::forEachRowProduct(const T* const ap, const T* const x,
                                                                                 RowResult&& take) const
{
    TriangleReader<1, withExtras> lower(*this, lower_), upper(*this, upper_);
    T before = 0, own = x[0];
    const auto step = [&](std::ptrdiff_t row, T after) __attribute__((always_inline))
    {
        const T neighbours = (lower.indexedSum(row, x) + lower.adjacent(row) * before) +
                             (upper.indexedSum(row, x) + upper.adjacent(row) * after);
        take(row, ap[row] * own - neighbours);
        before = own;
        own = after;
    };
    const std::ptrdiff_t lastRow = rows_ - 1;
#pragma GCC unroll 4
    for (std::ptrdiff_t row = 0; row < lastRow; ++row)
        step(row, x[row + 1]);
    step(lastRow, x[lastRow]);
}

template <class T>
template <class RowResult>
void PackedMatrix<T>::forEachRowProduct(std::span<const T> ap, std::span<const T> x, RowResult&& take) const
{
    if (rows_ == 0)
        return;
    if (hasExtras())
        forEachRowProduct<true>(ap.data(), x.data(), take);
    else
        forEachRowProduct<false>(ap.data(), x.data(), take);
}

template <class T>
void PackedMatrix<T>::multiply(std::span<T> y, std::span<const T> ap, std::span<const T> x) const
{
    const auto rows = [&](auto testsFixed) {
        constexpr bool withFixed = decltype(testsFixed)::value;
        forEachRowProduct(ap, x, [y = y.data(), ap = ap.data()](std::ptrdiff_t row, T product) {
            y[row] = withFixed ? unlessFixed(ap[row], product) : product;
        });
    };
    if (hasFixedRows_)
        rows(std::true_type{});
    else
        rows(std::false_type{});
}

template <class T>
double PackedMatrix<T>::residual(std::span<T> r, std::span<const T> ap, std::span<const T> b,
                                 std::span<const T> x) const
{
    double norm = 0;
    const auto rows = [&](auto testsFixed) {
        constexpr bool withFixed = decltype(testsFixed)::value;
        forEachRowProduct(ap, x, [&norm, r = r.data(), b = b.data(), ap = ap.data()](std::ptrdiff_t row, T product) {
            const T free = b[row] - product;
            const T value = withFixed ? unlessFixed(ap[row], free) : free;
            r[row] = value;
            norm += std::abs(value);
        });
    };
    if (hasFixedRows_)
        rows(std::true_type{});
    else
        rows(std::false_type{});
    return norm;
}

template class PackedMatrix<float>;
template class PackedMatrix<double>;

} // namespace Ventrix
