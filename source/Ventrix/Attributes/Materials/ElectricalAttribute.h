#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// The electrical condition of a region, for the electric potential and Joule heating.
class ElectricalAttribute final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Electrical;

    /// The values are stored in files.
    enum class DataType { Current = 0, Potential = 1, CurrentDensity = 2, NoValue = 3 };

    DataType dataType = DataType::NoValue;
    float value = 0; ///< A, V or A/m²
    float geometricalFactor = 1;
    int transientCurve = -1; ///< curve control whose output replaces the value

    ElectricalAttribute();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 3; }
    void setTransientMultiplier(int curve) override { transientCurve = curve; }

    /// Until the solve has begun, the curve is read at the previous time step.
    float currentValue() const;
    /// The range of a potential's curve, the greatest magnitude of any other; `value` without a curve.
    float curveSpan() const;

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
