#include "Ventrix/Attributes/Flow/FieldPattern.h"

#include <cmath>
#include <numbers>

namespace Ventrix {

namespace {

/// Keeps the radius of a point on the axis above zero, m.
constexpr double tinyRadius = 1e-23;

struct AxisOffset {
    Vector axis;   ///< unit vector
    Vector radial; ///< unit vector; zero on the axis
    double radius;
};

AxisOffset offsetFromAxis(const FieldPattern& pattern, const Point& point)
{
    const Vector axis = normalized(pattern.direction);
    const Vector offset = point - pattern.position;
    const Vector outwards = offset - dot(offset, axis) * axis;
    const double radius = vectorLength(outwards) + tinyRadius;
    return {axis, outwards / radius, radius};
}

/// The angle is turned into radians with pi in double, not with the float below pi widened to double: for angles well
/// short of a right angle the tangent moves in its eighth digit only, below the single precision of the velocities.
double tanOfDegrees(double angle)
{
    return std::tan(angle * std::numbers::pi / 180);
}

} // namespace

double FieldPattern::componentValue(double uniformValue, int axis, const Point& point) const
{
    switch (patternType) {
    case Type::Swirl: return swirlComponent(axis, point);
    case Type::FixedDirection: return directionComponent(axis);
    default: return uniformValue * scaleFactor;
    }
}

double FieldPattern::swirlComponent(int axis, const Point& point) const
{
    const AxisOffset at = offsetFromAxis(*this, point);
    const Vector flow =
        at.radial + tanOfDegrees(swirlAngle) * cross(at.axis, at.radial) + tanOfDegrees(axialAngle) * at.axis;
    return flow[axis] / at.radius * scaleFactor;
}

double FieldPattern::radialComponent(int axis, const Point& point) const
{
    return patternType == Type::Swirl ? std::abs(offsetFromAxis(*this, point).radial[axis]) : 1;
}

void FieldPattern::describe(Record record)
{
    const Record r = record.indented(6);
    const Record inner = record.indented(8);
    r.named("PatternType=", "Flow pattern type", patternType);
    if (patternType == Type::FixedDirection || patternType == Type::Swirl) {
        r.heading("Direction: ");
        inner.named("Dx=", "Flow pattern x direction", direction.x);
        inner.named("Dy=", "Flow pattern y direction", direction.y);
        inner.named("Dz=", "Flow pattern z direction", direction.z);
    }
    if (patternType == Type::Swirl) {
        r.heading("Position: ");
        inner.named("Px=", "Flow pattern x position", position.x);
        inner.named("Py=", "Flow pattern y position", position.y);
        inner.named("Pz=", "Flow pattern z position", position.z);
        r.named("SwirlAngle", "Flow pattern swirl angle", swirlAngle);
        r.since(17).named("AxialAngle", "Flow pattern axial angle", axialAngle);
    }
}

} // namespace Ventrix
