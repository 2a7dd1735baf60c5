#pragma once

#include "CFDGeometry/Vector.h"

#include <array>

namespace Ventrix {

using CFDGeometry::Point;
using CFDGeometry::Vector;

/// A vector in single precision, as the settings and the velocity fields hold it.
using Float3 = std::array<float, 3>;

constexpr Vector toVector(const Float3& v)
{
    return {v[0], v[1], v[2]};
}

constexpr Float3 toFloat3(const Vector& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

} // namespace Ventrix
