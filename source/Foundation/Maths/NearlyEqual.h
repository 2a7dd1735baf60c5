#pragma once

#include <concepts>

namespace Utilities {

/// Whether a / b lies strictly within `tolerance` of 1. Against an exact zero the tolerance is absolute.
bool nearlyEqual(double a, double b, double tolerance);

/// The same within the range and the precision of a float, when all three are floats.
template <std::same_as<float> Real>
bool nearlyEqual(Real a, Real b, Real tolerance);

} // namespace Utilities
