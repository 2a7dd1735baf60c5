#pragma once

#include <cstddef>
#include <span>
#include <vector>

/// Vector operations on float arrays. They run over the length of the first array, or over the listed positions in
/// list order; the other arrays must be long enough. Arrays may overlap. Sums accumulate in double.
namespace FloatArray {

using Target = std::span<float>;
using Source = std::span<const float>;
using Positions = std::span<const int>;

/// d = a
void assign(Target d, Source a);
/// d += a
void add(Target d, Source a);
/// d -= a
void subtract(Target d, Source a);
/// d *= x
void scale(Target d, float x);

/// d = a + x b
void assignSum(Target d, Source a, float x, Source b);
void assignSumIndexed(Target d, Source a, float x, Source b, Positions list);
/// d = a - b
void assignDifference(Target d, Source a, Source b);
void assignDifferenceIndexed(Target d, Source a, Source b, Positions list);
/// d += x a
void addScaled(Target d, float x, Source a);
void addScaledIndexed(Target d, float x, Source a, Positions list);
/// The same, kept between `low` and `high`. A NaN stays one.
void addScaledClamped(Target d, float x, Source a, float low, float high);

double dot(Source d, Source a);
double dotIndexed(Source d, Source a, Positions list);
double sumAbs(Source d);
double sumAbsIndexed(Source d, Positions list);

} // namespace FloatArray

namespace FloatArrayList {

/// Makes each of the first `count` arrays `length` zeros. The list grows as needed, and never shrinks.
void resizeZeroed(std::vector<std::vector<float>>& list, std::size_t count, std::size_t length);

} // namespace FloatArrayList
