#pragma once

namespace Ventrix {

/// Cools an internal stream by outside air through a heat exchanger. Water may be sprayed into the outside air ahead of
/// each of one or more stages. Temperatures are in °C and humidities in %.
struct IndirectAirCoolingStages {
    struct Stream {
        float flow = 0;          ///< m³/s
        float referenceFlow = 0; ///< at which the effectiveness holds; unless positive, it holds at any flow
        float density = 0;       ///< kg/m³
        float specificHeat = 0;  ///< J/(kg K)
        float inletTemperature = 0;

        float massFlow() const { return density * flow; }
        float capacityFlow() const { return massFlow() * specificHeat; }
    };

    struct Result {
        float heat = 0; ///< W gained by the internal stream; never positive
        float internalOutletTemperature = 0;
        float externalOutletTemperature = 0;
        float externalOutletHumidity = 0;
        float externalOutletWetBulb = 0;
        float specificHumidity = 0; ///< of the outside air after the last spray, kg/kg
        /// Of the outside air where it meets the exchanger, over the stages.
        float meanExternalTemperature = 0;
        float meanExternalHumidity = 0;
        float waterEvaporated = 0; ///< kg/s
        float evaporationHeat = 0; ///< W, negative
    };

    int stageCount = 1;
    float effectiveness = 0;
    Stream internal;
    Stream external;
    float externalInletHumidity = 0;

    float adiabaticFraction = 0;    ///< the demand for the spray, 0 to 1
    float evaporatorEfficiency = 0; ///< the part of the way to saturation that the full spray goes
    float waterFlow = 0;            ///< the most that is supplied, m³/s
    float waterTemperature = 0;

    /// With either stream at rest, both leave as they came.
    Result solve() const;
    /// One pass through the stages, each of which evaporates that fraction of what its air could take.
    Result runStages(float evaporationFraction) const;

    bool isSprayed() const { return adiabaticFraction * waterFlow * evaporatorEfficiency > 0; }
    float effectivenessAtFlows() const;
    float externalInletWetBulb() const;
};

} // namespace Ventrix
