#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// A thermal resistance on the faces of a region: a contact, a thin layer, or a resistor of a compact model.
class ThermalResistance final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::ThermalResistance;

    /// The values are stored in files.
    enum class Type {
        PerArea = 0,
        NonRadiating = 1, ///< its faces are no radiating surface
        Unplotted = 2,    ///< its faces are left out of an object's surface temperatures
        PerObject = 3,    ///< in K/W; spread over the object's area, and so made `PerArea`, before the solve
    };
    enum class Side { First, Second };

    Type resistanceType = Type::PerArea;
    float value = 0;           ///< m²K/W. Equations take `scaledValue`.
    float secondaryValue = -1; ///< m²K/W on the second side; when negative, `value` holds there too
    float thickness = 0;       ///< m
    bool anisotropicCorrection = false;
    bool converted = false; ///< was `PerObject`

    ThermalResistance();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 6; }

    bool hasSecondaryValue() const { return secondaryValue >= 0; }
    /// The resistance in m²s/kg, the unit of the energy equation, which is divided by the reference specific heat.
    float scaledValue(float referenceSpecificHeat, Side side = Side::First) const
    {
        return (side == Side::Second && hasSecondaryValue() ? secondaryValue : value) * referenceSpecificHeat;
    }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
