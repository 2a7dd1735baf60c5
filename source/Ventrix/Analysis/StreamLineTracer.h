#pragma once

#include "CFDGeometry/Vector.h"

#include <functional>
#include <optional>
#include <vector>

namespace Ventrix {

/// Which way a stream line runs from its seed. The values are written in files.
enum class StreamLineType { Forward = 0, Backward = 1 };

/// The velocity at a point, m/s; none in a solid or outside the domain.
using VelocityField = std::function<std::optional<CFDGeometry::Vector>(const CFDGeometry::Point&)>;

struct StreamLineSettings {
    double maxTotalTime = 15; ///< s, the life span of a particle
    double stepLength = 0.01; ///< m, the distance of one step; a quarter of a cell is fine
    int maxSteps = 100000;
    double stagnantSpeed = 1e-9; ///< m/s, below which the particle stops
};

/// A point of a stream line, with the time since its seed, s.
struct StreamLinePoint {
    double time = 0;
    CFDGeometry::Point position;
};

/// Follows a massless particle from the seed by fourth-order Runge-Kutta steps of fixed length, until it meets a solid
/// or the domain's edge, stops, or its life span ends. A backward line runs against the flow. Empty when the seed has
/// no velocity; else the seed is the first point.
std::vector<StreamLinePoint> traceStreamLine(const VelocityField& velocity, const CFDGeometry::Point& seed,
                                             StreamLineType type, const StreamLineSettings& settings);

} // namespace Ventrix
