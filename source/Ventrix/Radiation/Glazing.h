#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Makes a face region a window. The three shares of the sunlight need not sum to 1.
class Glazing final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Glazing;

    float transmittance = 0.5f;
    float reflectance = 0.3f;
    float absorptance = 0.2f;
    float area = 0;       ///< m² of glass
    bool external = true; ///< the sun shines in through it

    Glazing() : RegionAttribute(listType, "Glazing") {}

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 1; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
