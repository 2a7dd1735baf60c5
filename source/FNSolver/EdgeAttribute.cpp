#include "FNSolver/EdgeAttribute.h"

#include <limits>

namespace FNSolver {

bool isClosed(double resistance)
{
    // A valve is shut by scaling its resistance with the largest double, which does not overflow a small resistance.
    return resistance >= 1e-30 * std::numeric_limits<double>::max();
}

std::optional<double> GenericEdgeAttribute::hydraulicResistance(const FluidProperties& fluid, double flow)
{
    if (!functor && resistanceCurve.empty())
        return std::nullopt;
    double resistance = functor ? functor->product()(fluid, flow) : hysteresis.evaluate(resistanceCurve, flow);
    if (modulator)
        resistance = modulator->product()(resistance);
    // Nor is a remembered closed resistance blended in, as well as a new one: a valve that opens again would keep a
    // share of the largest double in its resistance, and so stay shut for good.
    if (relaxation != 0 && rememberedResistance && !isClosed(resistance) && !isClosed(*rememberedResistance))
        resistance = (1 - relaxation) * resistance + relaxation * *rememberedResistance;
    rememberedResistance = resistance;
    return resistance;
}

double GenericEdgeAttribute::tangentResistance(const FluidProperties& fluid, double flow) const
{
    GenericEdgeAttribute law = *this;
    law.relaxation = 0;
    const double resistance = law.hydraulicResistance(fluid, flow).value_or(0);
    if (isClosed(resistance))
        return resistance;
    constexpr double step = 1e-6;
    const double beside = law.hydraulicResistance(fluid, flow * (1 + step)).value_or(0);
    return resistance + (beside - resistance) / step;
}

} // namespace FNSolver
