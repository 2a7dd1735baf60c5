#include "Ventrix/Attributes/Flow/VolumeResistance.h"

#include "Ventrix/Attributes/RecordLines.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ventrix {

namespace {

void describeCoefficient(Record r, const std::string& kind, float& value)
{
    if (r.writing() && std::isnan(value))
        throw std::runtime_error("Wrong value for " + kind +
                                 " part of volume resistance!\nPlease check your input data!\n");
    r.scanned("", "Error reading volume " + kind + " resistance value!\n", value);
}

/// Coefficients of different types are not compared.
bool sameAxis(const VolumeResistance::Axis& a, const VolumeResistance::Axis& b)
{
    return a.direction == b.direction &&
           (a.coefficientType != b.coefficientType || (a.viscous == b.viscous && a.inertial == b.inertial));
}

} // namespace

VolumeResistance::VolumeResistance() : RegionAttribute(listType, "VolumeResistance") {}

void VolumeResistance::describeSettings(Record r)
{
    constexpr std::string_view nameError = "Error reading volume resistance object name!\n";
    r.name(name, nameError);
    r.require(!name.empty(), nameError);
    for (std::size_t i = 0; i < axes.size(); ++i) {
        r.heading("Direction_" + std::to_string(i));
        describeTriple(r, axes[i].direction, "Error reading direction vector value!\n");
        describeCoefficient(r, "viscous", axes[i].viscous);
        describeCoefficient(r, "inertial", axes[i].inertial);
        r.since(3).named("CoefficientType=", "volume resistance coefficient type", axes[i].coefficientType);
    }
    r.since(1).named("TurbulenceGenerationStatus=", "volume resistance turbulence generation status",
                     zeroOrOne(turbulenceGeneration));
    r.since(2).named("SetFlowToLaminar=", "volume resistance laminar flow status", zeroOrOne(setFlowToLaminar));
}

bool VolumeResistance::equals(const RegionAttribute& other) const
{
    const auto* resistance = dynamic_cast<const VolumeResistance*>(&other);
    return resistance && std::ranges::equal(axes, resistance->axes, sameAxis) && RegionAttribute::equals(other);
}

VolumeResistance::MomentumSource VolumeResistance::momentumSource(float viscosity, float density,
                                                                  const Float3& velocity) const
{
    MomentumSource sum;
    for (const Axis& axis : axes) {
        const Float3& d = axis.direction;
        const float speed = velocity[0] * d[0] + velocity[1] * d[1] + velocity[2] * d[2];

        float viscousScale = viscosity;
        float inertialScale = 0.5f * density;
        if (axis.coefficientType == CoefficientType::LossCoefficient)
            viscousScale = inertialScale;
        else if (axis.coefficientType == CoefficientType::Dimensional)
            viscousScale = inertialScale = 1;

        const float resistance = axis.viscous * viscousScale + axis.inertial * inertialScale * std::abs(speed);
        for (int i = 0; i < 3; ++i) {
            sum.source[i] -= resistance * speed * d[i];
            sum.coefficient[i] += std::abs(resistance * d[i]);
        }
    }
    return sum;
}

} // namespace Ventrix
