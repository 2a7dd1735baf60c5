#pragma once

#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

/// An air-cooled chiller. The air crosses a free-cooling coil, which may be sprayed, and then the condenser.
/// Heats are in W and temperatures in °C; the fields named "curve" are indices of curve controls.
class ChillerHeat final : public Heat {
public:
    /// The values are stored in files.
    enum class Option { Fixed = 0, Curve = 1 };

    int humidityCurve = -1; ///< the relative humidity of the inlet air, %

    // The mechanical chiller
    Option maxPowerOption = Option::Fixed; ///< of both the capacity and the COP
    double nominalCoolingCapacity = 0;
    int maxCoolingCurve = -1; ///< the capacity over the coil air temperature
    double cop = 0;
    int copTemperatureCurve = -1;
    double maxInputPower = 0;
    int condenserCount = 1;

    // The coolant
    double coolantReturnTemperature = 0;
    double coolantFlowRate = 0;     ///< m³/s
    double coolantDensity = 0;      ///< kg/m³
    double coolantSpecificHeat = 0; ///< J/(kg K)

    // The free-cooling coil and its spray
    double freeCoolingEffectiveness = 0; ///< at the reference flows
    double referenceAirFlow = 0;         ///< m³/s
    double referenceCoolantFlow = 0;     ///< m³/s
    int wetStages = 1;
    float evaporationEfficiency = 0; ///< 0: no spray
    float adiabaticMaxWaterFlow = 0; ///< m³/s
    float adiabaticWaterTemperature = 0;

    // The simplified chiller only sprays the air and dissipates a given heat into it.
    bool simplified = false;
    Option heatDissipationOption = Option::Fixed;
    float heatDissipation = 0;
    int heatDissipationCurve = -1; ///< over the inlet temperature

    // Only carried along
    bool referenceConditionsAsInput = false;
    float referenceInflowHumidity = 0;
    float referenceInletTemperature = 0;
    float referenceInletHumidity = 0;
    float referenceOutletTemperature = 0;
    float referenceOutletHumidity = 0;

    // Results
    double airFlowRate = 0; ///< m³/s
    float coilAirTemperature = 0;
    double airExhaustTemperature = 0;
    double wetBulbTemperatureOut = 0;
    double moistureOut = 0; ///< kg per kg of moist air
    double coolantSupplyTemperature = 0;
    double coolingCapacity = 0;
    double compressorPower = 0;
    float freeCoolingPower = 0;
    float evaporativeHeat = 0; ///< negative
    float waterEvaporated = 0; ///< kg/s
    float evaporationRate = 0; ///< m³/s

    ChillerHeat() : Heat("ChillerHeat") {}

    /// 0: the coolant's supply temperature.
    double resultValue(int result) const override { return result == 0 ? coolantSupplyTemperature : 0; }
    bool equals(const RegionAttribute& other) const override;
    float outletTemperature(const AirStream& air) override;

    float coefficientOfPerformance(float coilTemperature) const;
    /// %
    float inletRelativeHumidity() const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeSimplified(Record r);
    void dissipate(const AirStream& air);
    void preCool(const AirStream& air);
    void freeCool(const AirStream& air);
    void chill(const AirStream& air);
};

} // namespace Ventrix
