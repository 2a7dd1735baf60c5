#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Carries a region's radiation type through the attributes file. The calculators do not read it.
class RaytracerRegionAttribute final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Raytracer;

    int radiationType = 0;

    RaytracerRegionAttribute() : RegionAttribute(listType, "Raytracer") {}

    int settingsVersion() const override { return 0; }
    bool equals(const RegionAttribute& other) const override
    {
        return sameMembers(*this, other, &RaytracerRegionAttribute::radiationType) && RegionAttribute::equals(other);
    }

protected:
    void describeSettings(Record r) override
    {
        r.name(name, "Error reading Raytracer Attribute object name!\n");
        r.named("RadiationType=", "RadiationType", radiationType);
    }
};

} // namespace Ventrix
