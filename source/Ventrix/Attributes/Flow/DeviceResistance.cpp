#include "Ventrix/Attributes/Flow/DeviceResistance.h"

#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Variables/VariableNames.h"

#include <cmath>

namespace Ventrix {

namespace {

/// The positive root of a Q + b Q² = dp, in the form that keeps its digits when b is small. 0 without a resistance.
double flowAt(double pressureDrop, double a, double b)
{
    const double denominator = b > 0 ? a + std::sqrt(a * a + 4 * b * pressureDrop) : 2 * a;
    return denominator > 0 ? 2 * pressureDrop / denominator : 0;
}

} // namespace

DeviceResistance::DeviceResistance() : RegionAttribute(listType, "DeviceResistance") {}

void DeviceResistance::describeSettings(Record r)
{
    r.name(name, "Error reading device resistance object name!\n");
    r.since(3).scanned("ViscousResistance=", "Error reading viscous resistance coefficient value!\n",
                       viscousResistance);
    r.scanned("InertialResistance=", "Error reading inertial resistance coefficient value!\n", inertialResistance);
    r.since(1).scanned("OverrideSpecification=", "Error reading child override option!\n", overrideSpecification);
    r.between(4, 4).scanned("ResistanceCurveOption=", "Error reading resistance curve option!\n", 0);
    r.between(4, 4).scanned("FlowCurve=", "Error reading flow curve number!\n", 0);
    r.since(2).scanned("IsNonReturn=", "Error reading non return status!\n", nonReturn);
    r.scanned("CurrentDP=", "Error reading current dP value!\n", currentDP);
}

bool DeviceResistance::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &DeviceResistance::viscousResistance, &DeviceResistance::inertialResistance,
                       &DeviceResistance::currentDP) &&
           RegionAttribute::equals(other);
}

DeviceResistance::Buoyancy DeviceResistance::buoyancyOf(const Material& fluid) const
{
    Buoyancy buoyancy;
    if (context() && !fluid.isIdealGas() && context()->findVariable(VariableNames::temperature))
        buoyancy.expansivity = fluid.expansivity;
    if (context() && !fluid.hasUniformDensity())
        buoyancy.referenceDensity = fluid.densityAt(context()->GetGravity().referenceTemperature);
    return buoyancy;
}

float DeviceResistance::buoyancyPressure(const Side& a, const Side& b, const Buoyancy& fluid) const
{
    if (!context() || !context()->GetGravity().active)
        return 0;
    const Gravity& gravity = context()->GetGravity();
    const auto [expansivity, referenceDensity] = fluid;
    const double density = (a.density + b.density) / 2.0;
    const double temperature = (a.temperature + b.temperature) / 2.0;
    double excessDensity = density * expansivity * (gravity.referenceTemperature - temperature);
    if (referenceDensity != 0)
        excessDensity += density - referenceDensity;
    return static_cast<float>(excessDensity * vectorLength(toVector(gravity.vector())) * height);
}

void DeviceResistance::updateOperatingPoint(float pressureDifference)
{
    const float weight = updated ? relaxation : 1;
    currentDP = std::lerp(currentDP, pressureDifference, weight);
    auto flow = static_cast<float>(flowAt(std::abs(currentDP), viscousResistance, inertialResistance));
    if (currentDP > 0)
        flow = nonReturn ? 0 : -flow;
    currentFlow = std::lerp(currentFlow, flow, weight);
    updated = true;
}

} // namespace Ventrix
