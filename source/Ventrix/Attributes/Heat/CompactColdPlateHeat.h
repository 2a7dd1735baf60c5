#pragma once

#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

class CompositeRegion;

/// A liquid-cooled plate on a solid. Its `value` is the heat that it gives the solid, W: negative when it cools.
class CompactColdPlateHeat final : public Heat {
public:
    float coefficient = 0;              ///< W/K between the coolant inlet and the plate
    int coefficientCurve = -1;          ///< curve control: the same over the coolant flow
    int effectiveTemperatureCurve = -1; ///< curve control that measures the plate's temperature
    int coldPlateRegionIndex = -1;      ///< region coupling that names the object through which the coolant flows

    float coolantFlowRate = 0;         ///< m³/s
    float coolantInletTemperature = 0; ///< °C
    float coolantDensity = 0;          ///< kg/m³
    float coolantSpecificHeat = 0;     ///< J/(kg K)

    // Results, °C
    float coolantOutletTemperature = 0;
    float effectiveTemperature = 0;

    CompactColdPlateHeat() : Heat("CompactColdPlateHeat") {}

    bool equals(const RegionAttribute& other) const override;
    bool isColdPlate() const override { return true; }
    bool isTemperatureDependent() const override { return true; }
    float currentValue() override { return value; }
    float heatExchangeCoefficient() override { return curveValueOr(coefficientCurve, coolantFlowRate, coefficient); }

    /// Null when the coolant is not part of the model.
    CompositeRegion* coolantRegion() const;
    /// Keeps and returns the heat at that coolant flow and inlet temperature. Collective.
    float updateHeat(float flowRate, float inletTemperature);

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;
};

} // namespace Ventrix
