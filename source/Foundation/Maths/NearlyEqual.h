#pragma once

namespace Utilities {

/// Whether a / b lies strictly within `tolerance` of 1. Against an exact zero the tolerance is absolute.
bool nearlyEqual(double a, double b, double tolerance);

} // namespace Utilities
