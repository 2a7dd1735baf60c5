#include "Ventrix/Attributes/Flow/Jet.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

Jet::Jet(const Point& nozzle, const Vector& axis)
{
    const double length = vectorLength(axis);
    position = nozzle;
    direction = length > 0 ? (1 / length) * axis : axis;
}

double Jet::radialDistance(const Point& point) const
{
    const Vector offset = point - position;
    return vectorLength(offset - dot(offset, direction) * direction);
}

double Jet::profile(const Point& point) const
{
    const double growth = 2 * std::max(dot(point - position, direction), 0.0) * std::tan(spreadAngle);
    const double coreLength = 2.5 * nozzleDiameter;
    const double radius = radialDistance(point) / (nozzleDiameter + growth);
    return std::exp(-8 * radius * radius) * coreLength / (coreLength + growth);
}

double Jet::profileGradient(int axis, const Point& point) const
{
    // The step goes with the radius, but must not vanish on the axis.
    Vector step;
    step[axis] = stepFactor * std::max(radialDistance(point), stepFactor * nozzleDiameter);
    return (profile(point + step) - profile(point - step)) / (2 * step[axis]);
}

double Jet::scalarGradient(int axis, const Point& point) const
{
    return profileGradient(axis, point) * (coreValue - ambientValue);
}

double Jet::velocityGradient(int component, int axis, const Point& point) const
{
    return profileGradient(axis, point) * speed * direction[component];
}

} // namespace Ventrix
