#pragma once

#include "Ventrix/Attributes/Flow/FlowDevice.h"

namespace Ventrix {

/// The outlet of a centrifugal blower: the velocity rises linearly along normal x rotation axis, and is the mean one at
/// the centre.
class Blower final : public FlowDevice {
public:
    Float3 centre{};
    Float3 normal{};
    Float3 origin{}; ///< a point on the edge of the outlet, where the velocity is zero or twice the mean
    Float3 flowRotationAxis{};
    float supplyArea = 0; ///< m²

    Blower();

    bool equals(const RegionAttribute& other) const override;

    void prepareProfile(const Float3& uniformVelocity) override;
    Float3 velocityAt(const Float3& uniformVelocity, int face, const Point& point) const override;
    float flowArea() const override { return supplyArea; }

protected:
    void describeSettings(Record r) override;

private:
    Vector profileDirection_;
    double inverseLength_ = 0;
    double profileOffset_ = 0;
};

} // namespace Ventrix
