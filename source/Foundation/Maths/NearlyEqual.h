#pragma once

#include <concepts>

namespace Utilities {

/// Whether a / b lies strictly within `tolerance` of 1. Against an exact zero the tolerance is absolute. This form
/// works in double precision and its range, for values that are kept in double, such as the times of a run's steps:
/// a tolerance of 1e-12 has no meaning in floats, whose times of a long run would round into each other.
bool nearlyEqual(double a, double b, double tolerance);

/// The same within the range and the precision of a float, when all three are floats, as the attributes compare.
template <std::same_as<float> Real>
bool nearlyEqual(Real a, Real b, Real tolerance);

} // namespace Utilities
