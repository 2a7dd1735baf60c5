#include "Ventrix/Matrix/Deflection.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Regions/FaceRegion.h"

#include <cmath>
#include <stdexcept>

namespace Ventrix {

Deflection::Deflection(const FaceRegion& region, Rules rules)
    : region_(region), rules_(rules), resistance_(*region.attribute<FaceResistance>()),
      device_(region.attribute<FlowDevice>()), direction_(toVector(resistance_.flowDirection())),
      normalPart_(dot(direction_, toVector(resistance_.faceDirection))),
      inPlane_(direction_ - normalPart_ * toVector(resistance_.faceDirection))
{
    if (const double length = vectorLength(inPlane_); length > 0)
        inPlane_ = (1 / length) * inPlane_;
    if (device_) {
        device_->prepareProfile(resistance_.faceDirection);
        device_->updateForRegion(region.attribute<FixFlow>(), region.attribute<Environment>());
    }
}

bool Deflection::actsOn(int axis) const
{
    const int chosen = resistance_.straighteningDirection;
    return chosen == FaceResistance::everyAxis || chosen == axis;
}

float Deflection::slopeOfBlades(int axis) const
{
    if (std::abs(normalPart_) < 1e-23)
        throw std::runtime_error("Unable calculate face resistance convection field.\nPlease check setting for " +
                                 region_.name);
    return static_cast<float>(direction_[axis] / normalPart_);
}

float Deflection::slope(const Passage& passage, int axis, const Point& point, float width) const
{
    using Action = FaceResistance::Action;
    if (passage.sign * resistance_.faceDirection[passage.axis] <= 0)
        return 0; // air that passes backwards is only straightened

    const bool straightened = passage.reversed && rules_.straightensReversedFlow;
    if (resistance_.action == Action::SpreadFromCentre && inPlane_ != Vector{}) {
        constexpr double onCentreLine = 0.01; // of the cell's width
        const double offset = dot(point - toVector(resistance_.centre), inPlane_);
        if (straightened || std::abs(offset) <= onCentreLine * width)
            return 0;
        return offset > 0 ? slopeOfBlades(axis) : -slopeOfBlades(axis);
    }
    const bool hasBlades =
        resistance_.action == Action::Deflect || (!rules_.needsDeflectingAction && !device_ && direction_ != Vector{});
    const float ofBlades = hasBlades ? slopeOfBlades(axis) : 0;
    if (!device_)
        return ofBlades;
    return straightened ? 0 : device_->velocityAt(resistance_.faceDirection, passage.face, point)[axis];
}

} // namespace Ventrix
