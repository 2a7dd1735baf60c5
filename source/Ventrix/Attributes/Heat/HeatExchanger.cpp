#include "Ventrix/Attributes/Heat/HeatExchanger.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Heat/CoolingNetwork.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

/// The film coefficient of each side goes with this power of its flow.
constexpr float filmExponent = 0.8f;

/// Any word that begins with "On" is on.
bool describeSwitch(Record r, std::string_view key, std::string_view error, bool& on)
{
    std::string word = on ? "On" : "Off";
    if (r.scanned(key, error, word) && r.reading())
        on = word.starts_with("On");
    return r.present();
}

} // namespace

float HeatExchanger::TransferLaw::at(float airSpeed) const
{
    if (coefficient_ == 0 || airSpeed <= 0)
        return 0;
    // Each side's resistance is 1 at its reference flow, where the rate is the coefficient.
    if (!curve_)
        return 2 * coefficient_ / (std::pow(referenceAirSpeed_ / airSpeed, filmExponent) + coolantResistance_);
    const float rateAtReferenceFlow = curve_->valueAt(sample_, airSpeed);
    if (rateAtReferenceFlow <= 0 || coefficient_ < 0)
        return 0;
    const float resistance = 2 * coefficient_ / rateAtReferenceFlow - 1 + coolantResistance_;
    return resistance > 0 ? 2 * coefficient_ / resistance : 0;
}

HeatExchanger::TransferLaw HeatExchanger::transferLaw() const
{
    if (!context())
        return {};
    TransferLaw law;
    if (!context()->isTransient() && coolingConfiguration != Configuration::NominalCapacity) {
        const float ratio = coolantMassFlow() / std::max(referenceCoolantFlowRate, 1e-10f);
        if (ratio <= 0)
            return {};
        law.coolantResistance_ = std::pow(ratio, -filmExponent);
    }
    if (airHtcOption != AirHtcOption::PowerLaw) {
        auto* curve = airHtcOption == AirHtcOption::Curve ? find<CurveControl>(conductanceCurve) : nullptr;
        if (!curve)
            return {};
        law.curve_ = curve;
        law.sample_ = curve->sample();
    }
    law.coefficient_ = heatExchangeCoefficient;
    law.referenceAirSpeed_ = referenceAirSpeed;
    return law;
}

Controller* HeatExchanger::controller() const
{
    return coolantFlowOption == FlowOption::Controlled ? find<Controller>(controllerIndex) : nullptr;
}

template <class Evaluate>
float HeatExchanger::flowFactor(Evaluate evaluate) const
{
    if (coolingConfiguration == Configuration::SecondaryAir)
        return 1;
    auto* schedule = find<CurveControl>(transientCurve);
    const float factor = schedule ? evaluate(*schedule, 0) : 1;
    const Controller* driver = controller();
    if (!driver)
        return factor;
    auto* response = find<CurveControl>(controllerResponseCurve);
    return factor * (response ? evaluate(*response, driver->currentOutput) : driver->currentOutput);
}

float HeatExchanger::coolantFlowFactor() const
{
    return flowFactor([](CurveControl& curve, float offset) { return curve.evaluate(offset); });
}

float HeatExchanger::storageRate() const
{
    return context() && context()->isTransient() ? static_cast<float>(totalHeatCapacity / context()->timeStep()) : 0;
}

float HeatExchanger::heatToCoolant() const
{
    return (coolantOutletTemperature - coolantInletTemperature) * coolantMassFlow() * coolantHeatCapacity;
}

void HeatExchanger::setDivisionCount(int count)
{
    coolantTemperatures.resize(count, referenceCoolantTemperature);
    divisionHeat.resize(count);
    divisionAirTemperatures.resize(count);
}

void HeatExchanger::updateOutletTemperature(bool transientForm)
{
    const float capacityFlow = coolantMassFlow() * coolantHeatCapacity;
    float outlet = coolantInletTemperature;
    // A coolant that carries no heat (no flow, or a heat capacity of 0) is taken as standing still: its outlet is
    // the hottest of its inlet and divisions, where a flow without capacity would divide by 0.
    if (capacityFlow <= 0) {
        for (float division : coolantTemperatures)
            outlet = std::max(outlet, division);
    } else if (transientForm) {
        for (float division : coolantTemperatures)
            outlet = 2 * division - outlet;
    } else {
        outlet -= coolingPower / capacityFlow;
    }
    coolantOutletTemperature = outlet;
}

void HeatExchanger::endTimeStep()
{
    // Implicit in each division: storage (T - T_old) = transport (T_in - T) - the heat to the air.
    const float transport = 2 * coolantHeatCapacity * coolantMassFlow();
    const float storage = storageRate() / static_cast<float>(std::max<std::size_t>(coolantTemperatures.size(), 1));
    float inlet = coolantInletTemperature;
    coilHeatAbsorptionRate = 0;
    for (std::size_t i = 0; i < coolantTemperatures.size(); ++i) {
        const float before = coolantTemperatures[i];
        const float heat = i < divisionHeat.size() ? divisionHeat[i] : 0;
        const float after =
            transport + storage > 0 ? (transport * inlet - heat + storage * before) / (transport + storage) : inlet;
        coolantTemperatures[i] = after;
        coilHeatAbsorptionRate += (after - before) * storage;
        inlet = 2 * after - inlet;
    }
    updateOutletTemperature(true);
}

float HeatExchanger::networkHeat(float temperature)
{
    // The heat falls linearly to 0 at the most extreme air temperature that the coil meets.
    const float heat = -coolingPower;
    if (divisionAirTemperatures.empty())
        return heat;
    const float air = heat <= 0 ? std::ranges::min(divisionAirTemperatures) : std::ranges::max(divisionAirTemperatures);
    const float drive = air - coolantInletTemperature;
    return heat * drive > 0 ? heat * (air - temperature) / drive : heat;
}

CoolingNetwork* HeatExchanger::network() const
{
    return find<CoolingNetwork>(networkIndex);
}

double HeatExchanger::resultValue(int result) const
{
    return result == 0 ? coolantInletTemperature : result == 1 ? coolantOutletTemperature : 0;
}

bool HeatExchanger::equals(const RegionAttribute& other) const
{
    using H = HeatExchanger;
    return sameMembers(*this, other, &H::heatExchangeCoefficient, &H::referenceAirSpeed, &H::conductanceCurve,
                       &H::coolantInletTemperature, &H::coolantHeatCapacity, &H::coolantFlowRate,
                       &H::nominalCoolingCapacity, &H::networkIndex) &&
           RegionAttribute::equals(other);
}

void HeatExchanger::describeSettings(Record r)
{
    r.name(name, "Error reading HeatExchanger object name!\n");
    describeRegionId(r.since(16));
    describeSwitch(r.since(1), "Status=", "Error reading HeatExchanger status!\n", active);
    describeAirSide(r);
    describeCoolant(r);
    if (describeSwitch(r.since(12), "ExternalWetting=", "Error reading HeatExchanger wetting status!\n",
                       externalWetting))
        r.since(externalWetting ? 12 : 13)
            .named("MassTransferScaling=", "mass transfer scaling value", massTransferScaling);
    r.since(2).named("CoolantFlowOption=", "coolant flow option", coolantFlowOption);
    if (coolantFlowOption == FlowOption::Controlled) {
        r.named("Controller=", "coolant flow controller number", controllerIndex);
        r.since(7).named("ControllerResponse=", "coolant flow controller response curve", controllerResponseCurve);
    }
    r.since(9).named("TransientMultiplier=", "transient multiplier curve number", transientCurve);
    r.since(10).named("ChilledWater=", "chilled water system number", chilledWaterIndex);
    r.since(10).named("TotalHeatCapacity=", "Total Heat Capacity value", totalHeatCapacity);
    describeCoolantTemperatures(r.since(14), "number of heat exchanger coil temperatures");
    r.since(17).named("CoolingNetwork=", "HeatExchanger Cooling Network index", networkIndex);
    describeRegionId(r.between(15, 15));
}

void HeatExchanger::describeAirSide(Record r)
{
    r.since(5).named("AirHTCFlowOption=", "air HTC flow option", airHtcOption);
    const Record reference = r.since(airHtcOption == AirHtcOption::PowerLaw ? 0 : 8);
    reference.named("HeatExchangeCoefficient=", "HeatExchangeCoefficient value", heatExchangeCoefficient);
    reference.since(4).named("ReferenceAirSpeed=", "ReferenceAirSpeed value", referenceAirSpeed);
    if (airHtcOption == AirHtcOption::Curve)
        r.named("ConductanceCurve=", "conductance curve number", conductanceCurve);
}

void HeatExchanger::describeCoolant(Record r)
{
    r.named("CoolantTemperature=", "CoolantTemperature value", coolantInletTemperature);
    r.since(10).named("ReferenceCoolantTemperature=", "Reference CoolantTemperature value",
                      referenceCoolantTemperature);
    r.since(19).named("CoolantTemperatureOut=", "Coolant Temperature Out value", coolantOutletTemperature);
    r.since(6).named("CoolingConfiguration=", "cooling configuration option", coolingConfiguration);

    const Record flow = r.when(coolingConfiguration == Configuration::CoolantFlow ||
                               (coolingConfiguration == Configuration::SecondaryAir && r.version() >= 20));
    flow.since(18).named("CoolantDensity=", "CoolantDensity value", coolantDensity);
    flow.named("CoolantSpecificHeatCapacity=", "CoolantHeatCapacity value", coolantHeatCapacity);
    flow.named("CoolantFlowRate=", "CoolantFlowRate value", coolantFlowRate);
    flow.since(4).named("ReferenceCoolantFlowRate=", "ReferenceCoolantFlowRate value", referenceCoolantFlowRate);
    if (coolingConfiguration == Configuration::NominalCapacity)
        r.named("NominalCoolingCapacity=", "Nominal Cooling Capacity value", nominalCoolingCapacity);
}

void HeatExchanger::describeCoolantTemperatures(Record r, std::string_view item)
{
    std::size_t count = coolantTemperatures.size();
    r.named("CoolantTemperatures=", item, count);
    r.items(coolantTemperatures, count, [&](float& temperature) {
        r.indented(6).scanned("", "Error reading heat exchanger coil temperature!\n", temperature);
    });
}

void HeatExchanger::describeState(Record record)
{
    const auto lastValue = [](CurveControl& curve, float offset) { return curve.valueWithoutMeasuring(offset); };
    const Record r = record.indented(2);
    r.title(name);
    r.since(11).named("CoolingPower=", "heat exchanger cooling power", coolingPower);
    r.named("CoolantMassFlow=", "heat exchanger coolant flow rate",
            r.writing() ? flowFactor(lastValue) * coolantFlowRate : 0.0f);
    r.since(18).named("CoolantInTemperature=", "heat exchanger coolant inlet temperature", coolantInletTemperature);
    r.since(10).named("CoolantOutTemperature=", "heat exchanger coolant outlet temperature", coolantOutletTemperature);
    r.since(12).named("ExternalCondensation=", "heat exchanger condensation mass", condensation);
    if (r.between(12, 12).reading())
        condensation = -condensation;
    r.since(19).named("CoilHeatAbsorptionRate=", "heat exchanger coil heat absorption rate", coilHeatAbsorptionRate);
    describeCoolantTemperatures(r.since(14), "heat exchanger number of coil temperatures");
}

} // namespace Ventrix
