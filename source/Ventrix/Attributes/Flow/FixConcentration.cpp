#include "Ventrix/Attributes/Flow/FixConcentration.h"

#include "Foundation/Maths/NearlyEqual.h"
#include "Foundation/Maths/Psychrometry.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cmath>

namespace Ventrix {

namespace {

/// A guess at how far the full water supply moves a controller's process value.
constexpr float evaporationGainEstimate = 50;
/// Turbulent mass transfer goes with this power of the speed.
constexpr float speedExponent = 0.8f;

/// The name may be empty, and keeps its blanks.
void describeConcentrationName(Record r, std::string& name)
{
    const std::string key = "ConcentrationName= ";
    if (r.reading()) {
        const std::size_t start = 4 + key.size();
        if (const std::string line = CustomStreams::readLine(r.in()); line.size() > start)
            name = line.substr(start);
    } else {
        r.heading(key + name);
    }
}

} // namespace

FixConcentration::FixConcentration() : RegionAttribute(listType, "FixConcentration") {}

void FixConcentration::describeSettings(Record r)
{
    r.name(name, "Error reading fix-concentration name!\n");
    r.scanned("Option=", "Error reading fix-concentration option!\n", option);
    r.scanned("Type=", "Error reading fix-concentration type!\n", concentrationType);
    r.scanned("ConcentrationValue=", "Error reading flowrate value!\n", value);
    describeConcentrationName(r.since(2), concentrationName);
    r.since(1).scanned("DewPoint=", "Error reading dewpoint value!\n", dewPoint);
    if (option == Option::Coupled || option == Option::CoupledAlternative)
        r.scanned("Coupling=", "Error reading region coupling number!\n", couplingIndex);
    else if (option == Option::Controlled)
        r.scanned("Controller=", "Error reading controller number!\n", controllerIndex);
    else if (option == Option::Filter)
        r.scanned("FilterEfficiency=", "Error reading filtration efficiency!\n", filterEfficiency);
    else if (option == Option::Evaporation)
        describeEvaporation(r);
}

void FixConcentration::describeEvaporation(Record r)
{
    r.scanned("MassTransferCoefficient=", "Error reading mass transfer coefficient!\n", massTransferCoefficient);
    r.scanned("ReferenceFlowSpeed=", "Error reading mass transfer reference flow speed!\n", referenceFlowSpeed);
    r.since(5).scanned("WaterSupplyRate=", "Error reading water supply flow rate!\n", nominalWaterSupplyRate);
    r.since(7).scanned("WaterSupplyTemperature=", "Error reading water supply temperature!\n", waterSupplyTemperature);
    r.since(6).scanned("Controller=", "Error reading controller number!\n", controllerIndex);
    r.since(6).scanned("ControllerResponse=", "Error reading controller response curve number!\n", controllerResponseCurve);
}

void FixConcentration::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    r.since(3).scanned("FilteredMass=", "Error reading FixConcentration filtered mass!\n", filteredMass);
    r.since(4).scanned("EvaporatedMass=", "Error reading FixConcentration evaporated mass!\n", evaporatedMass);
}

bool FixConcentration::equals(const RegionAttribute& other) const
{
    using F = FixConcentration;
    return sameMembers(*this, other, &F::option, &F::dewPoint, &F::filterEfficiency, &F::massTransferCoefficient,
                       &F::referenceFlowSpeed, &F::nominalWaterSupplyRate, &F::waterSupplyTemperature) &&
           Utilities::nearlyEqual(value, static_cast<const F&>(other).value, 0.0f) && RegionAttribute::equals(other);
}

void FixConcentration::resolveReferences()
{
    const VariableCntrl* variables = context() ? context()->solvedVariables() : nullptr;
    if (concentrationType != Type::Humidity || !variables)
        return;
    temperature_ = variables->findVariable(VariableNames::temperature);
    humidity_ = variables->findVariable(VariableNames::humidity);
    density_ = &variables->density;
}

float FixConcentration::fixedValue(const Variable& variable) const
{
    switch (option) {
    case Option::FixedValue:
    case Option::AddedValue: return value;
    case Option::Coupled:
    case Option::CoupledAlternative: return coupledValue(variable);
    case Option::Controlled: {
        const auto* controller = find<Controller>(controllerIndex);
        return controller ? 100 * controller->currentOutput : 0;
    }
    default: return 0;
    }
}

float FixConcentration::coupledValue(const Variable& variable) const
{
    const auto* coupling = find<RegionCoupling>(couplingIndex);
    double sum = 0;
    for (std::size_t i = 0; coupling && i < coupling->coupledRegions.size(); ++i) {
        const ControlEntry mean{.regionIndex = coupling->coupledRegions[i], .variableName = variable.name};
        sum += coupling->weights[i] * context()->regionValue(mean, /*exact=*/false);
    }
    return static_cast<float>(sum);
}

float FixConcentration::moistureValue(int cell, float flowSpeed) const
{
    if (option != Option::Evaporation || !temperature_ || !humidity_)
        return 0;
    return evaporationRate(humidity_->value(cell), temperature_->value(cell), density_->value(cell), flowSpeed);
}

float FixConcentration::evaporationRate(double moisture, double temperature, double density, float flowSpeed) const
{
    using namespace Psychrometry;
    // The wet surface stands at the wet-bulb temperature, with saturated air on it.
    const double wetBulb = wetBulbTemperature(moisture, temperature, density);
    const double deficit = specificHumidity(saturationVapourPressure(wetBulb), airPressure(wetBulb, density)) - moisture;
    if (!(deficit > 0))
        return 0;
    const float speedFactor = referenceFlowSpeed > 0 ? std::pow(flowSpeed / referenceFlowSpeed, speedExponent) : 1;
    return static_cast<float>(speedFactor * massTransferCoefficient * deficit);
}

float FixConcentration::waterSupplyRate() const
{
    const auto* controller = option == Option::Evaporation ? find<Controller>(controllerIndex) : nullptr;
    if (!controller)
        return nominalWaterSupplyRate;
    // A response that names no curve leaves the supply at its nominal rate, as for a spray.
    return nominalWaterSupplyRate * (controllerResponseCurve < 0
                                         ? controller->currentOutput
                                         : curveFactor(controllerResponseCurve, controller->currentOutput));
}

void FixConcentration::registerWithController(float weight) const
{
    if (auto* controller = find<Controller>(controllerIndex))
        controller->setGainEstimate(*this, evaporationGainEstimate, std::abs(weight));
}

} // namespace Ventrix
