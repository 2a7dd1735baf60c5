#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// A steady rotation about an axis that itself moves at a steady velocity.
struct RigidMotion {
    Point axisPosition;
    Vector axisDirection{0, 0, 1}; ///< a unit vector
    double rotationalSpeed = 0;    ///< rad/s, clockwise about the axis
    Vector velocity;               ///< m/s

    Vector velocityAt(const Point& point) const
    {
        return rotationalSpeed * cross(point - axisPosition, axisDirection) + velocity;
    }
    /// Where the point that starts at `start` is after `time` s.
    Point movedPoint(const Point& start, double time) const;

    bool operator==(const RigidMotion&) const = default;
};

/// The rigid motion of a region, and how it is modelled.
class Motion final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Motion;

    /// The values are stored in files.
    enum class AxisPositionType { NotGiven = 0, Given = 1 };

    RigidMotion motion;
    AxisPositionType axisPositionType = AxisPositionType::NotGiven;
    bool fixFlowPattern = false;
    bool useComputationalGeometry = false;
    bool useMRF = false; ///< a moving reference frame

    Motion() : RegionAttribute(listType, "Motion") {}
    int settingsVersion() const override { return 1; }
    bool equals(const RegionAttribute& other) const override;

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
