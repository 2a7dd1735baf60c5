#pragma once

#include <cmath>

namespace Ventrix {

/// How far a diffuser turns its air outwards: an angle from the normal that grows linearly from the hub to the edge.
struct SpreadAngles {
    float inner = 0; ///< rad
    float outer = 0; ///< rad

    /// The outward over the normal velocity, at `fromHub` m into an open band of that width.
    double tangentAt(double fromHub, double bandWidth) const
    {
        return std::tan(inner + (bandWidth > 0 ? (outer - inner) * fromHub / bandWidth : 0));
    }

    bool operator==(const SpreadAngles&) const = default;
};

} // namespace Ventrix
