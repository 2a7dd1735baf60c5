#include "Ventrix/Attributes/Flow/WindProfile.h"

#include <algorithm>

namespace Ventrix {

void WindProfile::describeSettings(Record record)
{
    record.name(name, "Error reading wind profile attribute name!\n");
    const Record r = record.indented(2);
    r.named("FlowArea=", "Wind Profile flow area", area);
    r.named("ReferenceHeight=", "Wind Profile reference height", referenceHeight);
    r.named("RoughnessLength=", "Wind Profile roughness length", roughnessLength);
    r.since(2).named("ProfileCurve=", "Wind Profile curve number", profileCurve);
    // At a reference height on the ground or below it the logarithm's scale is 0 or undefined, and so would be every
    // velocity of the profile.
    r.require(!logarithmicProfile() || referenceHeight > 0, "Error reading Wind Profile reference height\n");
}

std::optional<FlowDevice::LogarithmicProfile> WindProfile::logarithmicProfile() const
{
    if (profileCurve < 0 && roughnessLength > 0)
        return LogarithmicProfile{referenceHeight, roughnessLength};
    return std::nullopt;
}

void WindProfile::prepareProfile(const Float3&)
{
    if (auto* curve = find<CurveControl>(profileCurve))
        curveInput_ = curve->sample();
}

float WindProfile::factorAt(float height) const
{
    if (logarithmicProfile()) // there is no wind below the ground
        return std::log1p(std::max(height, 0.0f) / roughnessLength) / std::log1p(referenceHeight / roughnessLength);
    if (profileCurve < 0)
        return 1;
    const auto* curve = find<CurveControl>(profileCurve);
    return curve ? curve->valueAt(curveInput_, height) : 0;
}

Float3 WindProfile::velocityAt(const Float3& uniformVelocity, int, const Point& point) const
{
    return toFloat3(factorAt(static_cast<float>(point.y)) * toVector(uniformVelocity));
}

} // namespace Ventrix
