#pragma once

#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

/// The secondary air of an air-to-air heat exchanger, which may be sprayed with water. It is the coolant of a
/// `HeatExchanger`, whose region calls `beginExchange` and then `afterExchange` for each division.
/// Temperatures are in °C, humidities in %, moistures in kg per kg of moist air and water in kg/s.
class A2AHXHeat final : public Heat {
public:
    int humidityCurve = -1;          ///< curve control that gives `humidityIn`
    bool fixedWaterFlow = true;      ///< false: `totalWater` follows from the efficiency
    float evaporativeEfficiency = 0; ///< % of the water that would saturate the air
    float maximumWater = -1;         ///< no limit unless positive
    float totalWater = 0;
    float initialWaterTemperature = 0; ///< only carried along

    // The secondary air, as its region last handed it over and got it back
    float secondaryAirFlow = 0;         ///< m³/s
    float secondaryDensity = 1.19f;     ///< kg/m³
    float secondarySpecificHeat = 1005; ///< J/(kg K)
    float secondaryInletTemperature = 20;
    float secondaryOutletTemperature = 20;
    float humidityIn = 0;
    float humidityOut = 0;
    float moistureOut = 0;

    // The secondary air on its way through the exchanger
    float workingTemperature = 0;
    float workingHumidity = 0;
    float workingMoisture = 0;
    float remainingWater = 0;
    float adiabaticCooling = 0; ///< W, negative
    float exchangerHeat = 0;    ///< W; the exchanger's region sets it

    A2AHXHeat() : Heat("A2AHXHeat") {}

    bool equals(const RegionAttribute& other) const override;
    bool isAirToAirExchanger() const override { return true; }
    float outletTemperature(const AirStream& air) override;

    /// kg/s
    float secondaryMassFlow() const { return secondaryDensity * secondaryAirFlow; }
    /// Starts from the inlet state and sprays it. Returns the temperature at which the air enters the exchanger.
    float beginExchange();
    /// Sprays the water that is left into air that the exchanger has warmed. Returns its new temperature.
    float afterExchange(float temperature);
    /// The water that would saturate the air at its wet bulb.
    float evaporationCapacity() const;
    /// Evaporates as much of the remaining water as the air takes, and returns the heat: negative.
    float evaporativeHeat();

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    bool isSprayed() const { return evaporativeEfficiency > 0 || totalWater > 0; }
    float capacityFlow() const;
    float temperatureAfterEvaporating(float water) const;
    void resumeFromOutlet();
};

} // namespace Ventrix
