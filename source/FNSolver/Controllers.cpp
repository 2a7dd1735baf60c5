#include "FNSolver/Controllers.h"

#include "FNSolver/SensorMonitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FNSolver {

namespace {

constexpr double closed = std::numeric_limits<double>::infinity();

} // namespace

void ControlLaw::update(double time, std::span<const float> physicalSensors)
{
    if (curve.empty())
        return;
    const double input = physicalSensor == noIndex ? time : physicalSensorValue(physicalSensors, physicalSensor);
    output = hysteresis.evaluate(curve, input);
}

void Pump::apply(Graph& graph) const
{
    Edge& pump = graph.getEdge(graph.positionOf(edge));
    const double fraction = speed.output;
    if (fraction <= 0 || pressureRise.empty()) {
        pump.attribute.setLaw(ConstantResistance(closed));
        pump.attribute.pressureRise = 0;
        return;
    }

    // The affinity laws: the flow goes with the speed, the pressure with its square.
    const double massPerVolume = graph.fluidAt(pump.first).density * fraction;
    const auto riseAt = [&](double flow) {
        const CurveEnds ends{.extrapolateBelow = true, .extrapolateAbove = true};
        return fraction * fraction * pressureRise.evaluate(flow / massPerVolume, ends);
    };
    const double flow = pump.flow.isValid() ? pump.flow.value : 0;
    const double lowest = pressureRise.points().front().x * massPerVolume;
    const double range = pressureRise.points().back().x * massPerVolume - lowest;

    // Any line through the present point gives the same solution. Where the curve is flat or rises, one that falls a
    // little keeps the iteration stable.
    double resistance = 0;
    if (range > 0) {
        const double step = 1e-6 * range;
        const double meanSlope = std::abs(riseAt(lowest) - riseAt(lowest + range)) / range;
        resistance = std::max((riseAt(flow) - riseAt(flow + step)) / step, 0.1 * meanSlope);
    }
    pump.attribute.setLaw(ConstantResistance(resistance));
    pump.attribute.pressureRise = riseAt(flow) + resistance * flow;
}

void ControlValve::apply(Graph& graph) const
{
    const double open = std::min(opening.output, 1.0);
    const double factor = open <= 0 ? std::numeric_limits<double>::max() : 1 / (open * open);
    graph.getEdge(graph.positionOf(edge)).attribute.modulator = ResistanceModulators::make(ScalingFunctor(factor));
}

void HydraulicControllers::sense(double time, std::span<const float> physicalSensors)
{
    for (Pump& pump : pumps)
        pump.speed.update(time, physicalSensors);
    for (ControlValve& valve : valves)
        valve.opening.update(time, physicalSensors);
}

void HydraulicControllers::apply(Graph& graph) const
{
    for (const Pump& pump : pumps)
        pump.apply(graph);
    for (const ControlValve& valve : valves)
        valve.apply(graph);
}

} // namespace FNSolver
