#include "FNSolver/SensorMonitor.h"

#include <cmath>
#include <limits>

namespace FNSolver {

namespace {

double valueOrNaN(const NetworkValue& record)
{
    return record.isValid() ? record.value : std::numeric_limits<double>::quiet_NaN();
}

class Combination {
public:
    void add(double value, double weight)
    {
        if (value < minimum_)
            minimum_ = value;
        if (value > maximum_)
            maximum_ = value;
        sum_ += weight * value;
        weights_ += weight;
        weightSizes_ += std::abs(weight);
    }

    double result(SensorMonitor::Mode mode) const
    {
        switch (mode) {
        case SensorMonitor::Mode::WeightedAverage:
            return weightSizes_ > 1e-10 && std::abs(weights_ / weightSizes_) > 1e-4 ? sum_ / weights_ : sum_;
        case SensorMonitor::Mode::Minimum: return minimum_;
        case SensorMonitor::Mode::Maximum: return maximum_;
        }
        return 0;
    }

private:
    double minimum_ = 1e10;
    double maximum_ = -1e10;
    double sum_ = 0;
    double weights_ = 0;
    double weightSizes_ = 0;
};

} // namespace

double physicalSensorValue(std::span<const float> physicalSensors, std::size_t sensor)
{
    if (sensor >= physicalSensors.size())
        throw std::runtime_error("Unable to find Network Sensor Index!");
    return physicalSensors[sensor];
}

double SensorMonitor::evaluate(const Graph& graph, std::span<const float> physicalSensors) const
{
    const auto valueAt = [&](std::size_t index) {
        const Node& node = graph.getNode(index);
        return valueOrNaN(quantity == Quantity::Temperature ? node.temperature : node.pressure);
    };
    const auto flowIn = [&](EdgePosition at) { return std::abs(valueOrNaN(graph.getEdge(at).flow)); };

    Combination all;
    for (const auto& [node, reference, weight] : nodes) {
        if (node == noIndex)
            all.add(physicalSensorValue(physicalSensors, reference), weight);
        else
            all.add(valueAt(node) - (reference == noIndex ? 0 : valueAt(reference)), weight);
    }
    for (const auto& [edge, reference, weight] : edges) {
        const double flow = flowIn(edge) - (reference.node == noIndex ? 0 : flowIn(reference));
        all.add(flow / graph.fluidAt(edge.node).density, weight);
    }
    return all.result(mode);
}

} // namespace FNSolver
