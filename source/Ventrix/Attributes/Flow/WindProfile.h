#pragma once

#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"

namespace Ventrix {

/// Scales the inflow with the height y: by the logarithmic law of a rough ground, or by a curve of the height.
class WindProfile final : public FlowDevice {
public:
    float area = 0;            ///< m²
    float referenceHeight = 0; ///< m, where the logarithmic law gives the region's own velocity
    float roughnessLength = 0; ///< m; 0 leaves the inflow uniform
    int profileCurve = -1;

    WindProfile() : FlowDevice("WindProfile") {}
    void prepareProfile(const Float3& uniformVelocity) override;
    Float3 velocityAt(const Float3& uniformVelocity, int face, const Point& point) const override;
    float flowArea() const override { return area; }
    std::optional<LogarithmicProfile> logarithmicProfile() const override;
    bool equals(const RegionAttribute& other) const override { return sameSettings(*this, other); }

protected:
    void describeSettings(Record r) override;

private:
    float factorAt(float height) const;

    CurveControl::Sample curveInput_; ///< measured once for all faces
};

} // namespace Ventrix
