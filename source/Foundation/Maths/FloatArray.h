#pragma once

#include <cstddef>
#include <span>
#include <vector>

/// Vector operations on float arrays. They run over the length of the first array, or over the listed positions in
/// list order; the other arrays must be long enough. Arrays may overlap. Sums accumulate in double, as every sum over
/// cells of the solver does: a float accumulator loses the terms of a field of millions of cells.
///
/// The solver itself calls only `assign` and `addScaledClamped` (the false-time-step coefficients and the relaxed
/// update of a field). Its linear solvers do not build their iterations of these one-pass kernels: they are written
/// once for float and double, and join the passes of a step (the product with the dot product that follows it, the
/// update of the direction with the preconditioning that reads it), so each step reads its vectors once; those joined
/// loops are the kernels of Ventrix/LinearSolvers/VectorKernels.h, and the radiosity and the zones of influence
/// solve through the same linear solvers. So the other operations here have no caller in the programs.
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
