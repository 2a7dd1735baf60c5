#pragma once

#include "FNSolver/Graph.h"

#include <map>

namespace FNSolver {

/// The value at a node, less that at `reference` if there is one. Without a node, `reference` is the number of a
/// physical sensor.
struct NodeSensorIndex {
    std::size_t node = noIndex;
    std::size_t reference = noIndex;
    double weight = 1;
};

/// The size of the flow in an edge, less that in `reference` if there is one.
struct EdgeSensorIndices {
    EdgePosition edge;
    EdgePosition reference;
    double weight = 1;
};

/// One reading, made of the values at several places.
struct SensorMonitor {
    // The values of both are stored in files.
    enum class Quantity { Temperature = 0, Pressure = 1, VolumeFlow = 2 };
    enum class Mode { WeightedAverage = 0, Minimum = 1, Maximum = 2 };

    Quantity quantity = Quantity::Pressure;
    Mode mode = Mode::WeightedAverage;
    std::vector<NodeSensorIndex> nodes;   ///< of a temperature or a pressure
    std::vector<EdgeSensorIndices> edges; ///< of a volume flow, which is in m³/s
    std::size_t sensorIndex = noIndex;    ///< under which the reading is recorded

    /// A place without a valid value makes the average NaN, and does not count for the minimum and the maximum.
    /// Weights that cancel give their plain sum: a difference.
    double evaluate(const Graph& graph, std::span<const float> physicalSensors) const;
};

/// The readings by sensor index.
using SensorValues = std::map<std::size_t, std::vector<double>>;

/// Throws std::runtime_error when there is no such sensor.
double physicalSensorValue(std::span<const float> physicalSensors, std::size_t sensor);

} // namespace FNSolver
