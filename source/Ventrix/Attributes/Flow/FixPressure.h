#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Makes a region an opening to the pressure of its environment.
class FixPressure final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::FixPressure;

    /// Which components of the momentum the entering air brings. The values are stored in files.
    enum class InflowType { AllComponents = 0, NormalOnly = 1 };

    float boundaryCoefficient = 1000; ///< flow per area and pressure difference; not stored
    InflowType inflowType = InflowType::AllComponents;

    FixPressure();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 1; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
