#pragma once

#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

/// An evaporative counter-flow cooling tower, rated at one operating point. Temperatures are in °C and flows in m³/s.
class CoolingTowerHeat final : public Heat {
public:
    // The rated point
    double referenceHotWaterTemperature = 0;
    double referenceColdWaterTemperature = 0;
    double referenceWetBulbTemperature = 0;
    double referenceAirFlow = 0;
    double referenceWaterFlow = 0;
    double referenceDensity = 0; ///< of the air, kg/m³
    double flowExponent = -0.6;  ///< the Merkel number goes with this power of the ratio of water to air

    double hotWaterTemperature = 0;
    double waterFlow = 0;
    /// Curve control: the relative humidity of the inlet air, %. Without one the air has the reference wet bulb.
    int humidityCurve = -1;
    int towerController = -1; ///< only carried along

    // Results
    double coldWaterTemperature = 0;
    double airTemperatureIn = 0;
    double airTemperatureOut = 0;
    double wetBulbTemperatureIn = 0;
    double wetBulbTemperatureOut = 0;
    double airFlowRate = 0;
    double evaporatedMass = 0; ///< kg/s

    CoolingTowerHeat() : Heat("CoolingTowerHeat") {}

    /// 0: the cold water temperature.
    double resultValue(int result) const override { return result == 0 ? coldWaterTemperature : 0; }
    bool equals(const RegionAttribute& other) const override;
    float outletTemperature(const AirStream& air) override;
    float setMeasuredTemperatures(const MeasuredAir& air) override;

    /// The Merkel number of the rated point times its water flow, kg/s; 0 when that point is not physical.
    double towerCoefficient() const;
    /// kg per kg of moist air
    double inletMoistureContent(double inletTemperature) const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    double airDensity() const;
    double coefficientAt(double airFlow) const;
    /// Sets the cold water and the state of the outlet air. Returns the moisture of that air.
    double operate(double airMassFlow, double inletTemperature, double inletMoisture);
};

} // namespace Ventrix
