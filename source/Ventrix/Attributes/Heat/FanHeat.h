#pragma once

#include "Ventrix/Attributes/Heat/FanPowerModel.h"
#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

/// Puts the power of a fan into the air that it moves.
class FanHeat final : public Heat {
public:
    FanPowerModel fan;

    FanHeat() : Heat("FanHeat") {}

    bool equals(const RegionAttribute& other) const override;
    float outletTemperature(const AirStream& air) override;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;
};

} // namespace Ventrix
