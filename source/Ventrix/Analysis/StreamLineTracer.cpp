#include "Ventrix/Analysis/StreamLineTracer.h"

#include <cmath>

namespace Ventrix {

using CFDGeometry::Point;
using CFDGeometry::Vector;

std::vector<StreamLinePoint> traceStreamLine(const VelocityField& velocity, const Point& seed, StreamLineType type,
                                             const StreamLineSettings& settings)
{
    const double sense = type == StreamLineType::Backward ? -1 : 1;
    const auto flow = [&](const Point& p) -> std::optional<Vector> {
        const std::optional<Vector> v = velocity(p);
        return v ? std::optional<Vector>(sense * *v) : std::nullopt;
    };
    std::vector<StreamLinePoint> line;
    const std::optional<Vector> start = flow(seed);
    if (!start)
        return line;
    line.push_back({0, seed});
    Point p = seed;
    double time = 0;
    for (int step = 0; step < settings.maxSteps && time < settings.maxTotalTime; ++step) {
        const std::optional<Vector> k1 = flow(p);
        if (!k1 || vectorLength(*k1) < settings.stagnantSpeed)
            break;
        // The time step that moves the particle by one step length, shortened at the end of its life.
        const double dt = std::min(settings.stepLength / vectorLength(*k1), settings.maxTotalTime - time);
        const std::optional<Vector> k2 = flow(p + 0.5 * dt * *k1);
        const std::optional<Vector> k3 = k2 ? flow(p + 0.5 * dt * *k2) : std::nullopt;
        const std::optional<Vector> k4 = k3 ? flow(p + dt * *k3) : std::nullopt;
        if (!k4)
            break; // the next step would leave the fluid
        p = p + (dt / 6) * (*k1 + 2 * *k2 + 2 * *k3 + *k4);
        time += dt;
        line.push_back({time, p});
    }
    return line;
}

} // namespace Ventrix
