#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// An electrical resistance on the faces of a region.
class ElectricalResistance final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::ElectricalResistance;

    /// The values are stored in files. The resistance of a whole object is turned into one per area before the solve.
    enum class Type { PerArea = 0, PerObject = 2 };

    Type resistanceType = Type::PerArea;
    float value = 0;
    float thickness = 0;    ///< m
    bool converted = false; ///< was `PerObject`

    ElectricalResistance();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 0; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
