#include "Ventrix/Attributes/Flow/FaceResistance.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/RecordLines.h"

#include <cmath>
#include <stdexcept>

namespace Ventrix {

namespace {

/// A flow direction with a smaller component along the normal lies in the face.
constexpr double leastNormalComponent = 1e-6;

float blend(double low, double high, double output)
{
    return static_cast<float>((1 - output) * low + output * high);
}

void describeCoefficient(Record r, std::string_view key, const std::string& kind, float& value)
{
    if (r.writing() && std::isnan(value))
        throw std::runtime_error("Wrong value for " + kind + " resistance!\nPlease check your input data!\n");
    r.named(key, kind + " resistance value", value);
}

} // namespace

FaceResistance::FaceResistance() : RegionAttribute(listType, "FaceResistance") {}

void FaceResistance::describeSettings(Record r)
{
    r.name(name, "Error reading face resistance object name!\n");
    describeAction(r);
    r.since(6).named("UseOpenArea=", "face resistance open area usage flag", zeroOrOne(useOpenArea));
    r.since(1).named("OpenArea=", "face resistance open area value", openArea);
    describeCoefficient(r, "ViscousResistance=", "viscous", viscousResistance);
    describeCoefficient(r, "InertialResistance=", "inertial", inertialResistance);
    r.since(2).named("TurbulenceGenerationStatus=", "face resistance turbulence generation status",
                     zeroOrOne(turbulenceGeneration));
    r.since(4).named("SetFlowToLaminar=", "face resistance laminar flow status", zeroOrOne(laminarFlow));
    r.since(3).named("Controller=", "face resistance controller number", controllerIndex);
    r.since(7).named("ControllerResponse=", "face resistance controller response curve", responseCurveIndex);
    describeExactly(r.since(5), "Straightening Direction=", "Error reading Straightening Direction!\n",
                    straighteningDirection);
    describeMethod(r.since(6));
}

void FaceResistance::describeAction(Record r)
{
    if (!r.optionalScanned("Action=", "Error reading face resistance action value!\n", action))
        return;
    if (action < Action::None || action > Action::SpreadFromCentre || (action == Action::None && r.version() < 8))
        return;

    constexpr std::string_view flowError = "Error reading face resistance flow direction!\n";
    describeTriple(r, faceDirection, "Error reading face resistance direction!\n");
    describeTriple(r, flowDirectionLow, flowError);
    if (action == Action::SpreadFromCentre)
        describeTriple(r, centre, "Error reading face resistance centre!\n");
    else if (r.version() >= 3)
        describeTriple(r, flowDirectionHigh, flowError);
    else
        flowDirectionHigh = flowDirectionLow;
}

void FaceResistance::describeMethod(Record r)
{
    if (!r.optionalScanned("CalculationMethod=", "Error reading face resistance coefficient calculation method!\n",
                           calculationMethod)) {
        r.heading("");
        return;
    }
    if (!usesHydraulicDiameter())
        return;
    r.named("HydraulicDiameter=", "face resistance hydraulic diameter", hydraulicDiameter);
    if (calculationMethod == LossMethod::WireScreen)
        return;
    r.named("OpenAreaLow=", "face resistance low open area", openAreaLow);
    r.named("OpenAreaHigh=", "face resistance high open area", openAreaHigh);
    r.named("FlowAngleLow=", "face resistance low flow angle", flowAngleLow);
    r.named("FlowAngleHigh=", "face resistance high flow angle", flowAngleHigh);
    r.named("CoefficientScaling=", "face resistance calculated coefficient scaling", coefficientScaling);
    r.named("AddToBaseCoefficients=", "face resistance add to base coefficient flag", zeroOrOne(addToBaseCoefficients));
}

void FaceResistance::describeState(Record r)
{
    r.title(name);
    // The state is written by one process alone, so a response curve is read without measuring its input again.
    float fraction = 0;
    if (r.writing()) {
        const auto* response = controller() ? find<CurveControl>(responseCurveIndex) : nullptr;
        fraction = response ? response->valueWithoutMeasuring(controller()->currentOutput) : controlledOpenAreaFraction();
    }
    r.indented(2).named("OperatingOpenArea=", "face resistance operating open area",
                        r.writing() ? fraction : operatingOpenArea);
}

bool FaceResistance::equals(const RegionAttribute& other) const
{
    using F = FaceResistance;
    return sameMembers(*this, other, &F::viscousResistance, &F::inertialResistance, &F::faceDirection,
                       &F::flowDirectionLow, &F::centre, &F::hydraulicDiameter, &F::openAreaLow, &F::openAreaHigh,
                       &F::flowAngleLow, &F::flowAngleHigh, &F::coefficientScaling, &F::addToBaseCoefficients) &&
           (!useOpenArea || sameMembers(*this, other, &F::openArea)) && RegionAttribute::equals(other);
}

bool FaceResistance::checkMessage(std::string& text) const
{
    const bool given = calculationMethod == LossMethod::Coefficients;
    const bool turnsFlow = action == Action::Deflect || action == Action::SpreadFromCentre;
    if (given && inertialResistance < 0)
        text = " (negative coefficient) ";
    else if (given && std::isnan(inertialResistance))
        text = " (not a number) ";
    else if (given && std::isinf(inertialResistance))
        text = " (infinite number) ";
    // Only the methods with holes or wires read and use a diameter; dimensional coefficients and a permeability have
    // none, so a zero diameter is no fault of theirs and would otherwise refuse every such face.
    else if (usesHydraulicDiameter() && hydraulicDiameter == 0)
        text = " (zero hydraulic diameter) ";
    else if (turnsFlow && std::abs(dot(toVector(faceDirection), toVector(flowDirectionLow))) < leastNormalComponent)
        text = " (inconsistent flow direction) ";
    else
        return true;
    return false;
}

bool FaceResistance::usesHydraulicDiameter() const
{
    return calculationMethod == LossMethod::SharpEdgedPlate || calculationMethod == LossMethod::ThickPlate ||
           calculationMethod == LossMethod::WireScreen || calculationMethod == LossMethod::PlateByReynoldsNumber;
}

bool FaceResistance::isNeutral() const
{
    return viscousResistance == 0 && inertialResistance == 0 && openArea == 1 && action == Action::None &&
           calculationMethod == LossMethod::Coefficients;
}

Controller* FaceResistance::controller() const
{
    return find<Controller>(controllerIndex);
}

bool FaceResistance::controllerNarrowsFaces() const
{
    return useOpenArea && !addToBaseCoefficients && controller();
}

float FaceResistance::controlledOpenAreaFraction() const
{
    const Controller* driver = controller();
    if (!driver)
        return openArea;
    if (auto* response = find<CurveControl>(responseCurveIndex))
        return response->evaluate(driver->currentOutput);
    return blend(openAreaLow, openAreaHigh, driver->currentOutput);
}

float FaceResistance::controlledFlowAngle() const
{
    const Controller* driver = controller();
    return blend(flowAngleLow, flowAngleHigh, driver ? driver->currentOutput : 0);
}

Float3 FaceResistance::flowDirection() const
{
    const Controller* driver = controller();
    if (!driver)
        return flowDirectionLow;
    const Vector blended = pointBetween(toVector(flowDirectionLow), toVector(flowDirectionHigh), driver->currentOutput);
    return vectorLength(blended) > 0 ? toFloat3(normalized(blended)) : flowDirectionLow;
}

LossCoefficients FaceResistance::computeResistance(float density, float viscosity, float velocity) const
{
    return law(false).coefficients(density, viscosity, velocity);
}

float FaceResistance::pressureDrop(float velocity, float density, float viscosity, bool referToOpenArea) const
{
    return law(referToOpenArea).loss(velocity, density, viscosity).drop;
}

float FaceResistance::pressureDropSlope(float velocity, float density, float viscosity, bool referToOpenArea) const
{
    return law(referToOpenArea).loss(velocity, density, viscosity).slope;
}

} // namespace Ventrix
