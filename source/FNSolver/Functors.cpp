#include "FNSolver/Functors.h"

#include "FNSolver/Curve.h"
#include "Foundation/Streams/ElementText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace FNSolver {

namespace {

constexpr double closed = std::numeric_limits<double>::infinity();
constexpr double laminarLimit = 2300;
constexpr double turbulentLimit = 4000;

double reynoldsNumber(const FluidProperties& fluid, double flow, const HydraulicGeometry& geometry)
{
    return std::abs(flow) * geometry.hydraulicDiameter / (geometry.wettedArea * fluid.viscosity);
}

/// 0 in laminar flow, 1 in turbulent flow.
double turbulentShare(double reynolds)
{
    return std::clamp((reynolds - laminarLimit) / (turbulentLimit - laminarLimit), 0.0, 1.0);
}

double colebrook(double reynolds, double relativeRoughness)
{
    // Newton's method on x = 1/√f, in x + 2 log10(a + b x) = 0.
    const double a = relativeRoughness / 3.7;
    const double b = 2.51 / reynolds;
    double x = 7;
    for (int step = 0; step < 5; ++step)
        x -= (x + 2 * std::log10(a + b * x)) / (1 + 2 * b / (std::numbers::ln10 * (a + b * x)));
    return 1 / (x * x);
}

/// The resistance of Δp = K ρv²/2. It would vanish with the flow, so it is linear below a creeping speed; and at rest,
/// where any resistance gives the same drop, it is that of an ordinary speed, which makes a good first iteration.
double quadraticResistance(double lossCoefficient, double area, const FluidProperties& fluid, double flow)
{
    constexpr double creepingSpeed = 1e-4; // m/s
    constexpr double startingSpeed = 1;
    if (area == 0)
        return closed;
    const double speed = flow == 0 ? startingSpeed : std::max(std::abs(flow) / (fluid.density * area), creepingSpeed);
    return lossCoefficient * speed / (2 * area);
}

} // namespace

double frictionFactor(double reynolds, double relativeRoughness)
{
    if (reynolds <= laminarLimit)
        return 64 / reynolds;
    const double turbulent = colebrook(std::max(reynolds, turbulentLimit), relativeRoughness);
    return std::lerp(64 / laminarLimit, turbulent, turbulentShare(reynolds));
}

double kineticEnergyCorrectionFactor(const FluidProperties& fluid, double flow, const HydraulicGeometry& geometry)
{
    return std::lerp(2.0, 1.05, turbulentShare(reynoldsNumber(fluid, flow, geometry)));
}

double DarcyWeisbachFunctor::operator()(const FluidProperties& fluid, double flow) const
{
    const auto [area, diameter] = geometry;
    if (area == 0 || diameter == 0)
        return closed;
    const double reynolds = reynoldsNumber(fluid, flow, geometry);
    if (flow != 0 && reynolds <= laminarLimit)
        return 32 * fluid.viscosity * length / (fluid.density * area * diameter * diameter);
    // At rest the laminar law would let a wide pipe start with an enormous flow.
    const double reference = flow != 0 ? reynolds : fluid.density * diameter / fluid.viscosity;
    return quadraticResistance(frictionFactor(reference, roughness / diameter) * length / diameter, area, fluid, flow);
}

double LossCoefficientFunctor::operator()(const FluidProperties& fluid, double flow) const
{
    return quadraticResistance(lossCoefficient, referenceArea, fluid, flow);
}

double InertialViscousFunctor::operator()(const FluidProperties& fluid, double flow) const
{
    if (openAreaFraction <= 0)
        return closed;
    return viscousResistance / openAreaFraction +
           quadraticResistance(lossCoefficient, referenceArea * openAreaFraction, fluid, flow);
}

double OrificeFunctor::operator()(const FluidProperties& fluid, double flow) const
{
    if (openAreaFraction <= 0)
        return closed;
    // Idelchik, with the velocity in the pipe.
    const double open = std::min(openAreaFraction, 1.0);
    const double root = (1 + 0.707 * std::sqrt(1 - open) - open) / open;
    return quadraticResistance(root * root, pipeArea, fluid, flow);
}

double BendFunctor::operator()(const FluidProperties& fluid, double flow) const
{
    // Idelchik: a factor for the angle, times the loss of a right-angled bend of this radius.
    static const Curve angleFactor{{0, 0},    {20, 0.31},  {30, 0.45}, {45, 0.6},   {60, 0.78}, {75, 0.9},
                                   {90, 1.0}, {110, 1.13}, {130, 1.2}, {150, 1.28}, {180, 1.4}};
    const double rightAngleLoss = 0.21 / std::pow(std::max(radiusRatio, 0.5), radiusRatio < 1 ? 2.5 : 0.5);
    const double turn = angleFactor.evaluate(std::abs(angle)) * rightAngleLoss;
    return pipe(fluid, flow) + quadraticResistance(turn, pipe.geometry.wettedArea, fluid, flow);
}

double MitreBendFunctor::operator()(const FluidProperties& fluid, double flow) const
{
    // Weisbach
    const double s = std::pow(std::sin(angle * std::numbers::pi / 360), 2);
    return quadraticResistance(0.946 * s + 2.047 * s * s, area, fluid, flow);
}

double FlowCoefficientFunctor::operator()(const FluidProperties& fluid, double flow) const
{
    // The area at which the rated flow has a dynamic pressure of one bar.
    const double area = flowCoefficient / 3600 * std::sqrt(referenceDensity / 2e5);
    return quadraticResistance(1, area, fluid, flow);
}

template <class Functor, class Base>
void StoredFunctor<Functor, Base>::write(std::ostream& stream) const
{
    StreamUtilities::ElementWriter record(stream);
    record.group("Functor Data", [&] { Functor::describe(static_cast<const Functor&>(*this), record); });
}

template <class Functor, class Base>
void StoredFunctor<Functor, Base>::read(std::istream& stream)
{
    StreamUtilities::ElementReader record(stream);
    record.group("Functor Data", [&] { Functor::describe(static_cast<Functor&>(*this), record); });
}

template class StoredFunctor<ConstantModulator, ResistanceModulator>;
template class StoredFunctor<ScalingFunctor, ResistanceModulator>;
template class StoredFunctor<ConstantResistance, HydraulicFunctor>;
template class StoredFunctor<DarcyWeisbachFunctor, HydraulicFunctor>;
template class StoredFunctor<LossCoefficientFunctor, HydraulicFunctor>;
template class StoredFunctor<InertialViscousFunctor, HydraulicFunctor>;
template class StoredFunctor<OrificeFunctor, HydraulicFunctor>;
template class StoredFunctor<BendFunctor, HydraulicFunctor>;
template class StoredFunctor<MitreBendFunctor, HydraulicFunctor>;
template class StoredFunctor<FlowCoefficientFunctor, HydraulicFunctor>;

} // namespace FNSolver
