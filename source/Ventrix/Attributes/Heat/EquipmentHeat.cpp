#include "Ventrix/Attributes/Heat/EquipmentHeat.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Heat/CoolingNetwork.h"

#include <algorithm>
#include <istream>

namespace Ventrix {

namespace {

/// Numbers that are each followed by a comma, up to the end of the line.
struct CommaList {
    std::vector<float>& values;
};

void readValue(std::istream& line, const CommaList& list)
{
    if (!line)
        return;
    list.values.clear();
    for (float value = 0; line >> value;) {
        list.values.push_back(value);
        if (line.peek() == ',')
            line.ignore();
    }
    line.clear();
}

void writeValue(std::ostream& out, const CommaList& list)
{
    for (float value : list.values) {
        RecordText::writeValue(out, value);
        out << ',';
    }
}

/// The coefficients are those of the squares, the variables, their products in pairs, and the constant.
float quadratic(std::span<const float> coefficients, std::span<const float> x)
{
    const std::size_t n = x.size();
    std::size_t product = 2 * n;
    float sum = coefficients.back();
    for (std::size_t i = 0; i < n; ++i) {
        sum += (coefficients[i] * x[i] + coefficients[n + i]) * x[i];
        for (std::size_t j = i + 1; j < n; ++j)
            sum += coefficients[product++] * x[i] * x[j];
    }
    return sum;
}

} // namespace

void EquipmentHeat::updateLiquidFraction(float airFlow)
{
    const std::size_t count = liquidCoolingParameters.size();
    if (count != 6 && count != 15)
        return;
    const float variables[] = {airFlow, liquidFlowRate, inTemperature, liquidTemperatureIn};
    const float percent = quadratic(liquidCoolingParameters, std::span(variables).first(count == 6 ? 2 : 4));
    liquidCoolingFraction = std::clamp(percent / 100, 0.0f, 1.0f);
}

bool EquipmentHeat::hasEffectiveTemperature() const
{
    return effectiveTemperature >= -Psychrometry::zeroCelsius;
}

float EquipmentHeat::outletTemperature(const AirStream& air)
{
    air_ = air;
    updateLiquidFraction(air.volumeFlow());
    // Until the air has set it, the effective temperature is the mark of none (-1e10): mixed into the air it would
    // give a supply far below absolute zero, so the heat warms the air as in a steady run meanwhile.
    if (context() && context()->isTransient() && heatCapacity > 0 && hasEffectiveTemperature())
        return outTemperature =
                   thermalEffectiveness * effectiveTemperature + (1 - thermalEffectiveness) * air.inletTemperature;
    return outTemperature = air.heatedBy(currentValue());
}

float EquipmentHeat::setMeasuredTemperatures(const MeasuredAir& air)
{
    air_ = {air.heatCapacityFlow, air.inletTemperature};
    if (!air.skipFollowUp || !hasEffectiveTemperature()) {
        const float rise = air.outletTemperature - air.inletTemperature;
        effectiveTemperature = air.inletTemperature + (thermalEffectiveness > 0 ? rise / thermalEffectiveness : 0);
    }
    return Heat::setMeasuredTemperatures(air);
}

void EquipmentHeat::endTimeStep()
{
    // An implicit step of H dT/dt = Q - e C (T - T_in).
    const double timeStep = context() ? context()->timeStep() : 1;
    const double exchange = thermalEffectiveness * air_.heatCapacityFlow * timeStep;
    if (!(exchange + heatCapacity > 0))
        return;
    // A mass whose temperature is not set yet starts from that of the air entering it: from the mark of none (-1e10)
    // the step would leave it far below absolute zero.
    const double before = hasEffectiveTemperature() ? effectiveTemperature : air_.inletTemperature;
    effectiveTemperature =
        static_cast<float>((currentValue() * timeStep + heatCapacity * before + exchange * air_.inletTemperature) /
                           (exchange + heatCapacity));
}

CoolingNetwork* EquipmentHeat::network() const
{
    return find<CoolingNetwork>(networkIndex);
}

bool EquipmentHeat::equals(const RegionAttribute& other) const
{
    using E = EquipmentHeat;
    return sameModel(*this, other, &E::value, &E::heatCapacity, &E::thermalEffectiveness, &E::liquidCoolingFraction,
                     &E::networkIndex);
}

void EquipmentHeat::describeSettings(Record r)
{
    r.title("EquipmentHeat");
    describeName(r);
    r.since(47).named("DataType=", "Heat data type", dataType);
    r.named("Value=", "heat flux value", value);
    r.named("HeatCapacity=", "heat capacity", heatCapacity);
    r.named("Effectiveness=", "thermal effectiveness", thermalEffectiveness);
    r.named("EffectiveTemperature=", "effective temperature", effectiveTemperature);
    r.since(27).named("LiquidCoolingFraction=", "liquid cooling fraction", liquidCoolingFraction);
    r.since(23).named("TransientMultiplier=", "transient multiplier", transientCurve);
    r.since(25).named("DLLMultiplier=", "dll multiplier", dllMultiplierIndex);
    r.since(28).named("CoolingNetwork=", "cooling network index", networkIndex);
    r.since(46).named("LiquidTemperatureIn=", "liquid temperature", liquidTemperatureIn);
    r.since(46).named("LiquidFlowRate=", "liquid flow rate", liquidFlowRate);
    r.since(46).named("LiquidDensity=", "liquid density", liquidDensity);
    r.since(46).named("LiquidCp=", "liquid Cp", liquidSpecificHeat);
    r.since(51).namedExactly("LiquidCoolingParams=", "liquid cooling parameters", CommaList{liquidCoolingParameters});
}

void EquipmentHeat::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    r.named("CurrentValue=", "heat value", value);
    r.named("EffectiveTemperature=", "effective temperature", effectiveTemperature);
    r.since(48).named("TemperatureIn=", "temperature in", inTemperature);
    r.since(48).named("TemperatureOut=", "temperature out", outTemperature);
    r.named("LiquidHeatDissipation=", "liquid heat dissipation", liquidHeatDissipation);
    r.named("LiquidTemperatureIn=", "liquid temperature in", liquidTemperatureIn);
    r.since(46).named("LiquidTemperatureOut=", "liquid temperature out", liquidTemperatureOut);
    r.named("LiquidFlowRate=", "liquid flow rate", liquidFlowRate);
}

} // namespace Ventrix
