#include "CFDGeometry/Vector.h"

#include <algorithm>

namespace CFDGeometry {

int largestComponentAxis(const Vector& v)
{
    const int axis = std::abs(v.y) >= std::abs(v.x) ? 1 : 0;
    return std::abs(v.z) >= std::abs(v[axis]) ? 2 : axis;
}

double angleBetweenVectorsDegrees(const Vector& a, const Vector& b)
{
    constexpr double shortest = 1e-6;
    // A hair under 180/pi, so a right angle compares below 90.
    constexpr double degreesPerRadian = 57.29577950560105;

    const double lengthA = vectorLength(a);
    const double lengthB = vectorLength(b);
    if (lengthA < shortest || lengthB < shortest)
        return 0;
    // Rounding can take the cosine of parallel vectors beyond 1, whose arc cosine is no number: it is clamped, so that
    // parallel vectors make an angle of 0 and opposite ones of 180.
    return std::acos(std::clamp(dot(a, b) / (lengthA * lengthB), -1.0, 1.0)) * degreesPerRadian;
}

} // namespace CFDGeometry
