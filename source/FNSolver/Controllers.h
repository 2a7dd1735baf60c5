#pragma once

#include "FNSolver/Graph.h"

namespace FNSolver {

/// A setting that follows a physical sensor, or without one the time. Without a curve it is constant.
struct ControlLaw {
    double output = 1;
    Curve curve;
    CurveHysteresis hysteresis;
    std::size_t physicalSensor = noIndex;

    void update(double time, std::span<const float> physicalSensors);
};

/// Raises the pressure along an edge, whose law it replaces. A pump that stands still is closed.
struct Pump {
    std::size_t edge = noIndex;
    Curve pressureRise; ///< Pa against m³/s at full speed; it continues beyond both ends
    ControlLaw speed;   ///< as a fraction of full speed

    /// Gives the edge the tangent of the curve at its present flow.
    void apply(Graph& graph) const;
};

/// Throttles an edge as if its area were this fraction of the full one.
struct ControlValve {
    std::size_t edge = noIndex;
    ControlLaw opening;

    void apply(Graph& graph) const;
};

struct HydraulicControllers {
    std::vector<Pump> pumps;
    std::vector<ControlValve> valves;

    void sense(double time, std::span<const float> physicalSensors);
    void apply(Graph& graph) const;
};

/// Sets the temperature of a node, as a chiller does at its outlet.
struct TemperatureController {
    std::size_t node = noIndex;
    ControlLaw temperature;
};

} // namespace FNSolver
