#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Makes a region a wall with friction, and gives its roughness.
class Friction final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Friction;

    // The values of both are stored in files.
    enum class RoughnessType { RoughnessFunction = 0, FullyRough = 1 };
    enum class WallFunction { Standard = 0, WithoutSublayer = 1 };

    RoughnessType roughnessType = RoughnessType::RoughnessFunction;
    float roughnessLength = 0; ///< m
    float roughnessConstant = 0.5f;
    WallFunction wallFunctionType = WallFunction::Standard;

    Friction();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 2; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
