#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"

#include "Ventrix/Regions/Region.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <stdexcept>

namespace Ventrix {

CompositeRegion* CompactColdPlateHeat::coolantRegion() const
{
    const auto* coupling = find<RegionCoupling>(coldPlateRegionIndex);
    if (!coupling)
        return nullptr;
    if (coupling->coupledRegions.empty())
        throw std::out_of_range("The coolant coupling of the cold plate " + name + " names no region!\n");
    Region* region = coupling->coupledRegion(0);
    return region ? region->asComposite() : nullptr;
}

float CompactColdPlateHeat::updateHeat(float flowRate, float inletTemperature)
{
    coolantFlowRate = flowRate;
    coolantInletTemperature = inletTemperature;
    coefficient = heatExchangeCoefficient();
    effectiveTemperature = curveValueOr(effectiveTemperatureCurve, 0, inletTemperature);
    value = flowRate > 0 ? (inletTemperature - effectiveTemperature) * coefficient : 0;

    const float capacityFlow = flowRate * coolantDensity * coolantSpecificHeat;
    coolantOutletTemperature = capacityFlow > 0 ? inletTemperature - value / capacityFlow : inletTemperature;
    return value;
}

bool CompactColdPlateHeat::equals(const RegionAttribute& other) const
{
    using C = CompactColdPlateHeat;
    return sameModel(*this, other, &C::value, &C::coefficientCurve, &C::coefficient, &C::coolantFlowRate,
                     &C::coolantInletTemperature, &C::coolantOutletTemperature, &C::effectiveTemperatureCurve,
                     &C::coldPlateRegionIndex);
}

void CompactColdPlateHeat::describeSettings(Record r)
{
    r.title("CompactColdPlateHeat");
    describeName(r);
    describeRegionId(r);
    r.named("HeatDissipated=", "Cold Plate dissipated heat", value);
    r.named("CoolantFlowRate=", "Cold Plate coolant flow rate", coolantFlowRate);
    r.named("CoolantTemperature=", "Cold Plate coolant temperature", coolantInletTemperature);
    // The key is spelt as the files that hold it spell it.
    r.named("HXCoeffieientCurve=", "Cold Plate Heat Exchanger Coefficient Curve", coefficientCurve);
    r.named("HXCoefficient=", "Cold Plate Heat Exchanger Coefficient", coefficient);
    r.named("EffectiveTemperature=", "Cold Plate Effective Temperature", effectiveTemperatureCurve);
    r.named("ColdPlateRegionIndex=", "Cold Plate Region Index", coldPlateRegionIndex);
    r.since(49).named("CoolantDensity=", "Cold Plate coolant density", coolantDensity);
    r.since(49).named("CoolantSpecificHeat=", "Cold Plate coolant specific heat", coolantSpecificHeat);
    r.since(49).named("CoolantTemperatureOut=", "Cold Plate coolant temperature out", coolantOutletTemperature);
}

void CompactColdPlateHeat::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    // The item keeps the spelling of the message that reports a bad checkpoint line.
    r.named("HeatDissipated=", "Cold Plate Dissipared heat", value);
    r.named("CoolantFlowRate=", "Cold Plate Coolant flow rate", coolantFlowRate);
    r.named("EffectiveTemperature=", "Cold Plate Effective Temperature Curve", effectiveTemperatureCurve);
    r.since(49).named("EffectiveTemperature=", "Cold Plate coolant temperature in", coolantInletTemperature);
    r.since(49).named("EffectiveTemperatureOut=", "Cold Plate coolant temperature out", coolantOutletTemperature);
}

} // namespace Ventrix
