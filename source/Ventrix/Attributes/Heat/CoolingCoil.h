#pragma once

#include <span>
#include <vector>

namespace Ventrix {

/// The rated operating point of a coil.
struct CoilPerformance {
    double heat = 0;                  ///< W, positive when the air is cooled
    double temperatureDifference = 0; ///< K: the entering air less the entering coolant
    double airFlow = 0;               ///< W/K
    double coolantFlow = 0;           ///< W/K

    /// Returns the smaller of the two flows. Throws std::runtime_error when no coil can meet the point.
    double validate() const;
    bool isValid() const;
};

/// The two streams as they enter a coil.
struct CoilStreams {
    double airTemperature = 0;     ///< °C
    double coolantTemperature = 0; ///< °C
    double airFlow = 0;            ///< W/K
    double coolantFlow = 0;        ///< W/K
};

/// The heats of a time step, W: what the air gives is stored or goes to the coolant.
struct CoilHeats {
    double stored = 0;
    double toCoolant = 0;
    double fromAir = 0;
};

/// The heat of `sections` equal counter-flow sections with the conductance `ua` between them, from the temperature
/// difference at the end where the smaller of the two flows enters.
double sectionHeat(double ua, double startDifference, double flow1, double flow2, int sections);

/// A counter-flow coil that meets a rated point. There its resistance is half on the air side and half on the coolant
/// side, and each half falls with the 0.8th power of its flow. Flows are in W/K; failures are std::runtime_errors.
class CoolingCoil {
public:
    CoolingCoil(const CoilPerformance& rating, int sections);

    /// The conductance at the rated point, W/K.
    double GetUA() const { return ratedUA_; }
    double scaledUA(double airFlow, double coolantFlow) const;
    /// W, at a difference between the entering air and the entering coolant.
    double coilHeatAtFlows(double difference, double airFlow, double coolantFlow) const;
    /// The coolant flow at which the coil takes that heat.
    double GetOperatingC2(double heat, double difference, double airFlow) const;
    /// The temperature of each section, in the direction of the air, while the coil steadily takes that heat.
    std::vector<double> steadyCoilTemperatures(double heat, double airTemperature, double coolantTemperature,
                                               double airFlow) const;
    /// Advances the temperatures of the sections by one time step. `heatCapacity` is that of the whole coil, J/K.
    CoilHeats GetTransientQ(const CoilStreams& streams, double heatCapacity, double timeStep,
                            std::span<double> temperatures) const;

private:
    /// The part of the coil's resistance that lies on the air side.
    double airSideShare(double airFlow, double coolantFlow) const;

    CoilPerformance rating_;
    int sections_;
    double ratedUA_;
};

} // namespace Ventrix
