#pragma once

#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

/// The heat of a pump: a load, a supply temperature, or a removal towards a reference temperature.
class PumpHeat final : public Heat {
public:
    float referenceTemperature = 20; ///< °C
    float heatRemoval = 0;           ///< W/K; 0 holds the outlet at the reference temperature

    PumpHeat() : Heat("PumpHeat") {}

    bool equals(const RegionAttribute& other) const override;
    float outletTemperature(const AirStream& air) override;

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
