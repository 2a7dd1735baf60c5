#include "Foundation/Maths/NearlyEqual.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Utilities {

namespace {

template <class Real>
bool ratioIsNearOne(Real a, Real b, Real tolerance)
{
    using Limits = std::numeric_limits<Real>;
    if (a == b)
        return true;
    const Real sizeA = std::abs(a);
    const Real sizeB = std::abs(b);
    if (a == 0 || b == 0)
        return sizeA + sizeB < tolerance;

    const Real smallestForRatio = std::max(Real(1), tolerance / Limits::epsilon()) * Limits::min();
    if (sizeB < smallestForRatio)
        return sizeA < smallestForRatio;
    const bool overflows = sizeB < 1 && sizeA > sizeB * Limits::max();
    const bool underflows = sizeB > 1 && sizeA < sizeB * Limits::min();
    if (sizeA <= smallestForRatio || overflows || underflows)
        return false;

    const Real ratio = a / b;
    return 1 - tolerance < ratio && ratio < 1 + tolerance;
}

} // namespace

bool nearlyEqual(double a, double b, double tolerance)
{
    return ratioIsNearOne(a, b, tolerance);
}

template <std::same_as<float> Real>
bool nearlyEqual(Real a, Real b, Real tolerance)
{
    return ratioIsNearOne(a, b, tolerance);
}

template bool nearlyEqual<float>(float, float, float);

} // namespace Utilities
