#include "Ventrix/Attributes/Flow/RoundDevices.h"

#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/RecordLines.h"

#include <algorithm>

namespace Ventrix {

void CircularDiffuser::describeSettings(Record r)
{
    describeNameWords(r, name, "circular diffuser attribute name!");
    r.keyed("Centre:", "circular diffuser centre!", face.centre);
    r.keyed("Normal:", "circular diffuser normal!", face.normal);
    r.keyed("Diameter=", "circular diffuser diameter!", face.diameter);
    r.keyed("HubDiameter=", "circular diffuser hub diameter!", face.hubDiameter);
    r.keyed("InnerSpreadAngle=", "circular diffuser inner spread angle!", spread.inner);
    r.keyed("OuterSpreadAngle=", "circular diffuser outer spread angle!", spread.outer);
    r.keyed("SwirlAngle=", "circular diffuser swirl angle!", swirlAngle);
}

Float3 CircularDiffuser::velocityAt(const Float3& uniformVelocity, int, const Point& point) const
{
    const Vector velocity = toVector(uniformVelocity);
    const Vector axis = toVector(face.normal);
    const Vector radius = face.radiusTo(point);
    const Vector outwards = normalized(radius);
    const double spreading =
        spread.tangentAt(vectorLength(radius) - face.hubDiameter / 2, (face.diameter - face.hubDiameter) / 2);
    return toFloat3(velocity + std::abs(dot(velocity, axis)) *
                                   (std::tan(swirlAngle) * cross(axis, outwards) + spreading * outwards));
}

bool SwirlingFan::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &SwirlingFan::face, &SwirlingFan::swirlNumber, &SwirlingFan::efficiencyCurve) &&
           RegionAttribute::equals(other);
}

void SwirlingFan::describeSettings(Record r)
{
    r.name(name, "Error reading swirling fan attribute name!\n");
    describeKeyedTriple(r, "Centre:", face.centre, "Error reading swirling fan centre!\n");
    describeKeyedTriple(r, "Normal:", face.normal, "Error reading swirling fan normal!\n");
    r.scanned("Diameter=", "Error reading swirling fan diameter!\n", face.diameter);
    r.scanned("HubDiameter=", "Error reading hub diameter!\n", face.hubDiameter);
    r.scanned("SwirlNumber=", "Error reading swirl number value!\n", swirlNumber);
    r.since(3).named("EfficiencyCurve=", "swirling fan efficiency curve number", efficiencyCurve);
    r.since(4).named("Clockwise=", "swirling fan rotation direction", clockwise);
    // A hub that fills the disc leaves the air no ring to pass, and the swirl of a fixed swirl number no finite value.
    r.require(face.hubDiameter >= 0 && face.hubDiameter < face.diameter, "Error reading hub diameter!\n");
}

void SwirlingFan::prepareProfile(const Float3& uniformVelocity)
{
    if (efficiencyCurve >= 0)
        return;
    const double axialSpeed = std::abs(dot(toVector(uniformVelocity), toVector(face.normal)));
    const double d = face.hubDiameter / face.diameter;
    swirlRate_ = static_cast<float>(axialSpeed * 3 * swirlNumber / face.diameter * (1 - d * d * d) / (1 - d * d));
}

Float3 SwirlingFan::velocityAt(const Float3& uniformVelocity, int, const Point& point) const
{
    if (face.isOutside(point))
        return {};
    return toFloat3(toVector(uniformVelocity) + swirlRate_ * cross(toVector(face.normal), face.radiusTo(point)));
}

Float3 SwirlingFan::velocityAtSpeed(float normalSpeed, int faceIndex, const Point& point) const
{
    return velocityAt(toFloat3(normalSpeed * toVector(face.normal)), faceIndex, point);
}

bool SwirlingFan::hasFixedProfile() const
{
    return !find<CurveControl>(efficiencyCurve);
}

// Euler's equation of the turbomachine at the ring's root-mean-square radius r: total pressure = eta rho omega Omega
// r².
void SwirlingFan::updateForRegion(const FixFlow* flow, const Environment* environment)
{
    const auto* efficiency = find<CurveControl>(efficiencyCurve);
    const FanControl* fan = flow ? flow->fanControl() : nullptr;
    if (!efficiency || !fan || !environment)
        return;

    const float density = environment->ambientDensity();
    const float speed = flowArea() > 0 ? flow->flow / flowArea() : 0;
    const float radiusSquared = (face.diameter * face.diameter + face.hubDiameter * face.hubDiameter) / 8;
    const float pressurePerRate = efficiency->curveValue(flow->flow) * density * radiusSquared * fan->fanSpeed;
    const float needed = pressurePerRate > 0 ? (0.5f * density * speed * speed + fan->deltaP) / pressurePerRate : 0;
    const float target = std::min(fan->fanSpeed, needed) * (clockwise ? -1.0f : 1.0f);
    swirlRate_ = std::lerp(swirlRate_, target, std::exchange(followsEfficiency_, true) ? flow->relaxation : 1.0f);
}

void RadialFan::describeSettings(Record r)
{
    r.name(name, "Error reading radial fan attribute name!\n");
    if (r.reading() && name == "PlugFan")
        name = "RadialFan";
    r.scanned("Centre:", "Error reading radial fan centre!\n", centre);
    r.scanned("Normal:", "Error reading radial fan normal!\n", normal);
    r.named("Diameter=", "radial fan diameter", diameter);
    r.named("Height=", "radial fan height", height);
    r.since(1).named("Unused=", "radial fan offset", 0.0f);
    r.named("SwirlAngle=", "radial fan swirl angle", swirlAngle);
    r.since(5).named("AxialAngle=", "radial fan axial flow angle", axialAngle);
}

// The three speeds are worked out at each face from the first component of the region's uniform velocity, the one
// that the profile is prepared with, in place of being kept between the calls: the same figures, and none to fall out
// of step with the velocity. On the axis the radial direction is no direction, and only the axial part is left.
Float3 RadialFan::velocityAt(const Float3& uniformVelocity, int, const Point& point) const
{
    const Vector axis = toVector(normal);
    const Vector outwards = normalized(Annulus{centre, normal}.radiusTo(point));
    return toFloat3(uniformVelocity[0] *
                    (outwards + std::tan(swirlAngle) * cross(axis, outwards) + std::tan(axialAngle) * axis));
}

bool RadialFan::isInFlowArea(const Point& point) const
{
    return std::abs(dot(point - toVector(centre), toVector(normal))) <= height;
}

} // namespace Ventrix
