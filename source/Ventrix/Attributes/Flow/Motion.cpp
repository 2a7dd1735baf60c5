#include "Ventrix/Attributes/Flow/Motion.h"

#include <fmt/core.h>

namespace Ventrix {
namespace {

/// The lines "Px=", "Py=" and "Pz=", for the letter P.
void describeComponents(Record r, char letter, Vector& vector, std::string_view item)
{
    for (int axis = 0; axis < 3; ++axis)
        r.keyed(fmt::format("{}{}=", letter, "xyz"[axis]), fmt::format("{} {}!", "xyz"[axis], item), vector[axis]);
}

} // namespace

Point RigidMotion::movedPoint(const Point& start, double time) const
{
    // Rodrigues' formula
    const double angle = -rotationalSpeed * time;
    const Vector arm = start - axisPosition;
    return axisPosition + time * velocity + std::cos(angle) * arm + std::sin(angle) * cross(axisDirection, arm) +
           (1 - std::cos(angle)) * dot(axisDirection, arm) * axisDirection;
}

bool Motion::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Motion::motion, &Motion::fixFlowPattern, &Motion::useComputationalGeometry,
                       &Motion::useMRF) &&
           RegionAttribute::equals(other);
}

void Motion::describeSettings(Record r)
{
    r.name(name, "Error reading Motion object name!\n");
    r.keyed("Rotational Speed=", "rotational speed!", motion.rotationalSpeed);
    r.heading("Axis Position:");
    r.keyed("Axis Position Type=", "axis position type!", axisPositionType);
    describeComponents(r.when(axisPositionType == AxisPositionType::Given), 'P', motion.axisPosition, "axis position");
    r.heading("Axis Direction:");
    describeComponents(r, 'D', motion.axisDirection, "axis direction");
    r.heading("Translation Velocity:");
    describeComponents(r, 'V', motion.velocity, "translation velocity");
    r.keyed("Fix Flow Pattern=", "fix flow pattern!", fixFlowPattern);
    r.keyed("Use Computational Geometry=", "use computational geometry!", useComputationalGeometry);
    r.keyed("Use MRF=", "use mrf!", useMRF);
}

} // namespace Ventrix
