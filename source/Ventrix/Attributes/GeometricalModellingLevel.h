#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// The level of detail at which the regions that carry it are modelled.
class GeometricalModellingLevel : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::GeometricalModellingLevel;

    GeometricalModellingLevel() : RegionAttribute(listType, "GeometricalModellingLevel") {}

    int settingsVersion() const override { return 0; }
    bool equals(const RegionAttribute& other) const override;

    int levelType = 0;

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
