#include "Ventrix/Attributes/Flow/Blower.h"

#include "Ventrix/Attributes/RecordLines.h"

#include <cmath>

namespace Ventrix {

Blower::Blower() : FlowDevice("Blower") {}

void Blower::describeSettings(Record r)
{
    describeNameWords(r, name, "blower attribute name!");
    r.keyed("Centre:", "blower centre!", centre);
    r.keyed("Normal:", "blower normal!", normal);
    r.keyed("Origin:", "blower origin!", origin);
    r.keyed("FlowRotationAxis:", "flow rotation axis!", flowRotationAxis);
    r.keyed("Area:", "blower supply area!", supplyArea);
}

bool Blower::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Blower::centre, &Blower::normal, &Blower::origin, &Blower::flowRotationAxis,
                       &Blower::supplyArea) &&
           RegionAttribute::equals(other);
}

void Blower::prepareProfile(const Float3&)
{
    profileDirection_ = cross(toVector(normal), toVector(flowRotationAxis));
    const double halfWidth = dot(toVector(centre) - toVector(origin), profileDirection_);
    // An outlet with no width along the profile (its centre on the origin's plane, or its normal along the axis) blows
    // nothing. Both derived values are set anew on every call, 0 there, rather than kept from a call before, so that a
    // blower whose geometry changed gives no profile of its old geometry. The factor is kept in double precision up
    // to the velocity, which is rounded to float once.
    inverseLength_ = halfWidth != 0 ? 1 / std::abs(halfWidth) : 0;
    profileOffset_ = halfWidth < 0 ? 2 : 0;
}

Float3 Blower::velocityAt(const Float3& uniformVelocity, int, const Point& point) const
{
    const double factor = dot(point - toVector(origin), profileDirection_) * inverseLength_ + profileOffset_;
    return toFloat3(factor * toVector(uniformVelocity));
}

} // namespace Ventrix
