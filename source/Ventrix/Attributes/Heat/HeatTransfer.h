#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Heat transfer coefficients that replace the solver's wall treatment on the fluid or the solid side of a surface.
class HeatTransfer final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::HeatTransfer;

    /// The values are stored in files.
    enum class Option { Calculated = 0, Specified = 1 };

    Option fluidOption = Option::Calculated;
    Option solidOption = Option::Calculated;
    float fluidCoefficient = 0; ///< W/(m² K)
    float solidCoefficient = 0; ///< W/(m² K)

    HeatTransfer();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 1; }

    bool hasFluidCoefficient() const { return fluidOption == Option::Specified; }
    bool hasSolidCoefficient() const { return solidOption == Option::Specified; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
