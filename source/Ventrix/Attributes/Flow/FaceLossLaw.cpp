// Loss coefficients of perforated plates and wire screens, from the correlations in Idelchik's handbook.

#include "Ventrix/Attributes/Flow/FaceResistance.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

/// The coefficient of a face without openings.
constexpr double closedFace = 1e10;

// The laminar loss coefficient is these over the Reynolds number of a hole, for the velocity in the hole.
constexpr double laminarPlateConstant = 33;
constexpr double laminarScreenConstant = 22;

// The ranges of a hole's Reynolds number
constexpr double creepingLimit = 10;
constexpr double laminarLimit = 30;
constexpr double turbulentLimit = 1e5;

double square(double x)
{
    return x * x;
}

/// K for the approach velocity, at a high Reynolds number and in normal flow.
double turbulentLoss(LossMethod method, double openArea)
{
    if (!(openArea > 0))
        return closedFace;
    const double solid = std::max(0.0, 1 - openArea);
    switch (method) {
    case LossMethod::ThickPlate: return (0.5 * std::pow(solid, 0.75) + square(solid) + 0.1) / square(openArea);
    case LossMethod::WireScreen: return square(solid / openArea) + 1.3 * solid;
    default: return square(0.707 * std::pow(solid, 0.375) + solid) / square(openArea);
    }
}

/// The share of the turbulent loss that arises at a Reynolds number of 10^logRe.
double turbulentShare(double logRe)
{
    constexpr double fit[] = {-0.001058041, 0.01325519, -0.06602521, 0.2030479, -0.2648592, 0.461465};
    double share = 0;
    for (double coefficient : fit)
        share = share * logRe + coefficient;
    return share;
}

/// The viscous loss in the holes between the laminar and the turbulent range, for the velocity in the hole.
double transitionalLoss(double logRe, double openArea)
{
    const double exponent = -1.0521001467989548 - 0.3866523292599637 * openArea + 2.361152818019417 * square(openArea);
    const double level = 7.662095465629604 + 0.004195131891227629 / openArea + 4.463146446639394e-06 / square(openArea);
    return std::clamp(std::exp(exponent * logRe) * level, 0.0, 2.0);
}

} // namespace

FaceLossLaw FaceResistance::law(bool referToOpenArea) const
{
    FaceLossLaw result;
    const float fraction = controlledOpenAreaFraction();
    result.method_ = calculationMethod;
    result.given_ = {viscousResistance, inertialResistance};
    result.openArea_ = fraction;
    result.diameter_ = hydraulicDiameter;
    result.scaling_ = coefficientScaling;
    result.addGiven_ = addToBaseCoefficients;
    if (usesHydraulicDiameter()) {
        result.turbulentLoss_ = turbulentLoss(calculationMethod, fraction);
        result.angleFactor_ = std::pow(std::cos(double{controlledFlowAngle()}), -(3.0 * fraction + 0.25));
    }
    if (referToOpenArea && useOpenArea)
        result.velocityRatio_ = controllerNarrowsFaces() ? fraction : openArea;
    return result;
}

double FaceLossLaw::poreFriction(double constant, double density, double viscosity) const
{
    const double denominator = diameter_ * density * openArea_;
    return denominator > 0 ? constant * viscosity / denominator : closedFace;
}

LossCoefficients FaceLossLaw::byReynoldsNumber(double density, double viscosity, double speed) const
{
    const double laminar = poreFriction(laminarPlateConstant, density, viscosity);
    const double reynolds = openArea_ > 0 ? speed / openArea_ * density * diameter_ / viscosity : 0;
    // A Reynolds number that is not positive, at rest or without holes, diameter, density or viscosity, lies outside
    // every range of the correlation: the face takes the sharp-edged plate's coefficients, as it does at rest, where
    // the logarithm below would give no number.
    if (!(reynolds > 0))
        return {laminar, turbulentLoss_};
    if (reynolds < creepingLimit)
        return {laminar, 0};
    if (reynolds >= turbulentLimit)
        return {0, turbulentLoss_};

    const double logRe = std::log10(reynolds);
    const double turbulent = turbulentLoss_ * turbulentShare(logRe);
    if (reynolds < laminarLimit)
        return {laminar, turbulent};
    return {0, turbulent + transitionalLoss(logRe, openArea_) / square(openArea_)};
}

LossCoefficients FaceLossLaw::coefficients(float density, float viscosity, float velocity) const
{
    LossCoefficients found;
    switch (method_) {
    case LossMethod::SharpEdgedPlate:
    case LossMethod::ThickPlate:
        found = {poreFriction(laminarPlateConstant, density, viscosity), turbulentLoss_ * angleFactor_};
        break;
    case LossMethod::PlateByReynoldsNumber:
        found = byReynoldsNumber(density, viscosity, std::abs(velocity));
        found.inertial *= angleFactor_;
        break;
    case LossMethod::WireScreen: found = {poreFriction(laminarScreenConstant, density, viscosity), turbulentLoss_}; break;
    case LossMethod::DimensionalCoefficients:
        found = {2 * given_.viscous / density, 2 * given_.inertial / density};
        break;
    case LossMethod::Permeability: found = {2 * given_.viscous * viscosity / density, given_.inertial}; break;
    default: return given_;
    }
    const LossCoefficients base = addGiven_ ? given_ : LossCoefficients{};
    return {scaling_ * found.viscous + base.viscous, scaling_ * found.inertial + base.inertial};
}

PressureLoss FaceLossLaw::loss(float velocity, float density, float viscosity) const
{
    const LossCoefficients found = coefficients(density, viscosity, velocity);
    const float linear = static_cast<float>(found.viscous) * velocityRatio_;
    const float quadratic = static_cast<float>(found.inertial) * velocityRatio_ * velocityRatio_ * std::abs(velocity);
    return {0.5f * density * (linear + quadratic) * velocity, density * (0.5f * linear + quadratic)};
}

} // namespace Ventrix
