#include "Foundation/Maths/NearlyEqual.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Utilities {

bool nearlyEqual(double a, double b, double tolerance)
{
    using Limits = std::numeric_limits<double>;
    if (a == b)
        return true;
    const double sizeA = std::abs(a);
    const double sizeB = std::abs(b);
    if (a == 0 || b == 0)
        return sizeA + sizeB < tolerance;

    const double smallestForRatio = std::max(1.0, tolerance / Limits::epsilon()) * Limits::min();
    if (sizeB < smallestForRatio)
        return sizeA < smallestForRatio;
    const bool overflows = sizeB < 1 && sizeA > sizeB * Limits::max();
    const bool underflows = sizeB > 1 && sizeA < sizeB * Limits::min();
    if (sizeA <= smallestForRatio || overflows || underflows)
        return false;

    const double ratio = a / b;
    return 1 - tolerance < ratio && ratio < 1 + tolerance;
}

} // namespace Utilities
