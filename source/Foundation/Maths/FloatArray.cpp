#include "Foundation/Maths/FloatArray.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ranges>

namespace FloatArray {
namespace {

auto everyPosition(Source d)
{
    return std::views::iota(std::size_t{0}, d.size());
}

/// Whether an element of `d` may be written before a later element of `a` is read: the two share values but do not
/// begin at the same place. One and the same array is taken element by element either way.
bool overlaps(Target d, Source a)
{
    const float *const to = d.data(), *const from = a.data();
    return to != from && to < from + d.size() && from < to + d.size();
}

template <class Range, class Rule>
void update(Target d, const Range& positions, Rule valueAt)
{
    for (const auto i : positions)
        d[i] = valueAt(i);
}

/// Over every position of `d`, several at a time where no source overlaps it, else one after the other. Each value
/// is formed as on its own, so both give the same results.
template <class Rule>
[[gnu::always_inline]] inline void updateDense(Target d, std::initializer_list<Source> sources, Rule valueAt)
{
    if (std::ranges::any_of(sources, [&](Source a) { return overlaps(d, a); }))
        return update(d, everyPosition(d), valueAt);
    float* const out = d.data();
    const std::size_t count = d.size();
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        out[i] = valueAt(i);
}

template <class Range, class Term>
double sum(const Range& positions, Term termAt)
{
    double total = 0.0;
    for (const auto i : positions)
        total += termAt(i);
    return total;
}

} // namespace

void assign(Target d, Source a)
{
    updateDense(d, {a}, [=](auto i) { return a[i]; });
}

void add(Target d, Source a)
{
    updateDense(d, {a}, [=](auto i) { return d[i] + a[i]; });
}

void subtract(Target d, Source a)
{
    updateDense(d, {a}, [=](auto i) { return d[i] - a[i]; });
}

void scale(Target d, float x)
{
    updateDense(d, {}, [=](auto i) { return x * d[i]; });
}

void assignSum(Target d, Source a, float x, Source b)
{
    updateDense(d, {a, b}, [=](auto i) { return x * b[i] + a[i]; });
}

void assignSumIndexed(Target d, Source a, float x, Source b, Positions list)
{
    update(d, list, [=](auto i) { return x * b[i] + a[i]; });
}

void assignDifference(Target d, Source a, Source b)
{
    updateDense(d, {a, b}, [=](auto i) { return a[i] - b[i]; });
}

void assignDifferenceIndexed(Target d, Source a, Source b, Positions list)
{
    update(d, list, [=](auto i) { return a[i] - b[i]; });
}

void addScaled(Target d, float x, Source a)
{
    updateDense(d, {a}, [=](auto i) { return x * a[i] + d[i]; });
}

void addScaledIndexed(Target d, float x, Source a, Positions list)
{
    update(d, list, [=](auto i) { return x * a[i] + d[i]; });
}

/// Built for AVX as well as for the base processor, as the solve's update of every field runs through it; each value
/// is formed alike in either.
[[gnu::target_clones("avx", "default"), gnu::flatten]] void addScaledClamped(Target d, float x, Source a, float low,
                                                                             float high)
{
    updateDense(d, {a}, [=](auto i) { return std::min(std::max(x * a[i] + d[i], low), high); });
}

double dot(Source d, Source a)
{
    return sum(everyPosition(d), [=](auto i) { return double(d[i]) * a[i]; });
}

double dotIndexed(Source d, Source a, Positions list)
{
    return sum(list, [=](auto i) { return double(d[i]) * a[i]; });
}

double sumAbs(Source d)
{
    return sum(everyPosition(d), [=](auto i) { return std::abs(d[i]); });
}

double sumAbsIndexed(Source d, Positions list)
{
    return sum(list, [=](auto i) { return std::abs(d[i]); });
}

} // namespace FloatArray

void FloatArrayList::resizeZeroed(std::vector<std::vector<float>>& list, std::size_t count, std::size_t length)
{
    list.resize(std::max(list.size(), count));
    for (std::size_t i = 0; i < count; ++i)
        list[i].assign(length, 0.0f);
}
