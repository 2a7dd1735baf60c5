#include "Ventrix/Attributes/Heat/ChillerHeat.h"

#include "Ventrix/Attributes/Heat/IndirectAirCoolingStages.h"
#include "Ventrix/Attributes/Heat/Water.h"

#include <algorithm>

namespace Ventrix {

using namespace Psychrometry;

float ChillerHeat::coefficientOfPerformance(float coilTemperature) const
{
    const auto fixed = static_cast<float>(cop);
    return maxPowerOption == Option::Curve ? curveValueOr(copTemperatureCurve, coilTemperature, fixed) : fixed;
}

float ChillerHeat::inletRelativeHumidity() const
{
    return humidityOfCurve(humidityCurve, 0);
}

float ChillerHeat::outletTemperature(const AirStream& air)
{
    airFlowRate = air.volumeFlow();
    if (simplified) {
        dissipate(air);
    } else {
        freeCool(air);
        chill(air);
    }
    airExhaustTemperature = outTemperature;
    wetBulbTemperatureOut = wetBulbTemperature(moistureOut, outTemperature, air.density);
    return outTemperature;
}

void ChillerHeat::dissipate(const AirStream& air)
{
    if (heatDissipationOption == Option::Curve)
        heatDissipation = curveValueOr(heatDissipationCurve, air.inletTemperature, heatDissipation);
    preCool(air);
    value = heatDissipation;
    outTemperature = air.heatedBy(heatDissipation + evaporativeHeat);
}

/// Sprays the inlet air, with no more water than the exhaust can hold.
void ChillerHeat::preCool(const AirStream& air)
{
    const double moisture = humidityFromRelative(inletRelativeHumidity(), air.inletTemperature, air.density);
    const double massFlow = air.density * airFlowRate;
    const auto uptakeAt = [&](double dryBulb) {
        return massFlow * adiabaticSaturationUptake(moisture, dryBulb, air.density);
    };
    double water = 0;
    if (evaporationEfficiency > 0)
        water =
            std::max(0.0, std::min({uptakeAt(air.inletTemperature) * evaporationEfficiency,
                                    uptakeAt(air.heatedBy(heatDissipation)), adiabaticMaxWaterFlow * Water::density}));
    moistureOut = water > 0 ? moisture + water / massFlow : moisture;
    waterEvaporated = static_cast<float>(water);
    evaporationRate = static_cast<float>(water / Water::density);
    evaporativeHeat =
        static_cast<float>(-water * Water::evaporationHeat(air.inletTemperature, adiabaticWaterTemperature));
}

void ChillerHeat::freeCool(const AirStream& air)
{
    const IndirectAirCoolingStages coil{.stageCount = wetStages,
                                        .effectiveness = static_cast<float>(freeCoolingEffectiveness),
                                        .internal = {.flow = static_cast<float>(coolantFlowRate),
                                                     .referenceFlow = static_cast<float>(referenceCoolantFlow),
                                                     .density = static_cast<float>(coolantDensity),
                                                     .specificHeat = static_cast<float>(coolantSpecificHeat),
                                                     .inletTemperature = static_cast<float>(coolantReturnTemperature)},
                                        .external = {.flow = air.volumeFlow(),
                                                     .referenceFlow = static_cast<float>(referenceAirFlow),
                                                     .density = air.density,
                                                     .specificHeat = air.specificHeat,
                                                     .inletTemperature = air.inletTemperature},
                                        .externalInletHumidity = inletRelativeHumidity(),
                                        .adiabaticFraction = 1,
                                        .evaporatorEfficiency = evaporationEfficiency,
                                        .waterFlow = adiabaticMaxWaterFlow,
                                        .waterTemperature = adiabaticWaterTemperature};
    const IndirectAirCoolingStages::Result result = coil.solve();
    freeCoolingPower = -result.heat;
    evaporativeHeat = result.evaporationHeat;
    waterEvaporated = result.waterEvaporated;
    // An older block has no coolant density: its rate is then 0, not the division by 0 it would be.
    evaporationRate = coolantDensity > 0 ? static_cast<float>(waterEvaporated / coolantDensity) : 0;
    moistureOut = result.specificHumidity;
    coilAirTemperature = result.externalOutletTemperature;
}

void ChillerHeat::chill(const AirStream& air)
{
    const double performance = coefficientOfPerformance(coilAirTemperature);
    auto nominal = static_cast<float>(nominalCoolingCapacity);
    if (maxPowerOption == Option::Curve)
        nominal = curveValueOr(maxCoolingCurve, coilAirTemperature, nominal);
    const double perCondenser = static_cast<double>(nominal) / std::max(condenserCount, 1);

    // With either stream still there is nothing to chill and no air to take the heat: the streams pass through, where
    // the formulas would give an infinite temperature.
    const bool running = air.heatCapacityFlow > 0 && coolantFlowRate > 0;
    coolingCapacity = running ? std::min(performance * maxInputPower, perCondenser) / std::max(wetStages, 1) : 0;
    compressorPower = performance > 0 ? coolingCapacity / performance : 0;

    // The evaporator takes the cooling capacity from the coolant, and the condenser gives it and the compressor's power
    // to the air. Taken as the compressor's power, the coolant's loss would not match what the air gains.
    const double coolantFlow = coolantDensity * coolantFlowRate * coolantSpecificHeat;
    coolantSupplyTemperature =
        coolantReturnTemperature - (coolantFlow > 0 ? (freeCoolingPower + coolingCapacity) / coolantFlow : 0);
    value = static_cast<float>(coolingCapacity + compressorPower);
    outTemperature = AirStream{air.heatCapacityFlow, coilAirTemperature}.heatedBy(value);
}

bool ChillerHeat::equals(const RegionAttribute& other) const
{
    using C = ChillerHeat;
    return sameModel(*this, other, &C::coolantReturnTemperature, &C::coolantFlowRate, &C::cop, &C::referenceAirFlow,
                     &C::nominalCoolingCapacity, &C::maxCoolingCurve, &C::copTemperatureCurve, &C::maxPowerOption,
                     &C::compressorPower, &C::maxInputPower, &C::referenceCoolantFlow, &C::freeCoolingEffectiveness,
                     &C::coolantSpecificHeat, &C::coolantDensity, &C::condenserCount);
}

void ChillerHeat::describeSettings(Record r)
{
    r.title("ChillerHeat");
    describeName(r);
    describeRegionId(r);
    r.named("Controller=", "Chiller controller number", controllerIndex);
    r.named("ControllerResponse=", "Chiller controller response curve", controllerResponseCurve);
    r.named("HumidityCurve=", "Chiller humidity curve", humidityCurve);
    r.named("MaxCoolingTempCurve=", "Chiller max cooling curve", maxCoolingCurve);
    r.named("ReferenceHotWaterT=", "Chiller reference coolant return temperature", coolantReturnTemperature);
    r.named("WetBulbOutT=", "Chiller wet bulb temperature out", wetBulbTemperatureOut);
    r.named("MoistureRatioOut=", "Chiller moisture ratio out", moistureOut);
    r.named("ReferenceColdWaterT=", "Chiller reference coolant temperature",
            coolantFlowRate); // a flow, for all its key
    r.named("COP=", "Chiller COP", cop);
    r.named("ReferenceAirFlow=", "Chiller reference air flow", referenceAirFlow);
    r.named("FreeCoolEffectiveness=", "Chiller free cool effectiveness", freeCoolingEffectiveness);
    r.named("MaximumMechanicalPower=", "Chiller nominal cooling capacity", nominalCoolingCapacity);
    r.named("MaximumPowerOption=", "Chiller Maximum Power option", maxPowerOption);
    r.named("InputPower=", "Chiller input power", compressorPower);
    r.named("MaxInputPower=", "Chiller maximum input power", maxInputPower);
    r.named("ReferenceCoolantFlow=", "Chiller reference coolant flow", referenceCoolantFlow);
    r.named("AirOutTemp=", "Chiller air exhaust temperature", airExhaustTemperature);
    r.named("MechCoilTemp=", "Chiller on mech coil temperature", coilAirTemperature);
    r.named("AdiabaticMaximumWaterFlow=", "Chiller adiabatic max water flow", adiabaticMaxWaterFlow);
    r.named("AdiabaticWaterTemperature=", "Chiller adiabatic water temperature", adiabaticWaterTemperature);
    // The key, for a relative humidity, is written as the files that hold it write it.
    r.named("ReferenceInflowTH=", "Chiller Reference inflow RH", referenceInflowHumidity);
    r.named("EvaporationEfficiency=", "Chiller evaporation efficiency", evaporationEfficiency);
    r.named("WaterEvaporated=", "Evaporated Water", waterEvaporated);
    r.named("EvaporationRate=", "Chiller evaporation rate", evaporationRate);
    r.indented(2).named("AirFlow=", "Chiller air flow rate", airFlowRate);
    r.since(30).named("CoolantCp=", "Chiller coolant specific heat", coolantSpecificHeat);
    r.since(30).named("CoolantRho=", "Chiller coolant density", coolantDensity);
    r.since(32).named("CondenserNo=", "Number of Condensers", condenserCount);
    r.since(36).named("COPTempCurve=", "COP temperature curve", copTemperatureCurve);
    r.since(39).named("WetHeatExchangerStages=", "Wet Heat Exchanger Stages", wetStages);
    describeSimplified(r.since(51));
}

void ChillerHeat::describeSimplified(Record r)
{
    r.named("Simplified=", "Simplified", zeroOrOne(simplified));
    r.named("HeatDissipation=", "Heat Dissipation", heatDissipation);
    r.named("HeatDissipationOption=", "Heat Dissipation Option", heatDissipationOption);
    r.named("ReferenceConditionsAsInput=", "Reference Conditions As Input", zeroOrOne(referenceConditionsAsInput));
    r.named("RefInletTemperature=", "Reference Inlet Temperature", referenceInletTemperature);
    r.named("RefHumidityIn=", "Reference Inlet Relative Humidity", referenceInletHumidity);
    r.named("RefOutletTemperature=", "Reference Outlet Temperature", referenceOutletTemperature);
    r.named("RefHumidityOut=", "Reference Outlet Relative Humidity", referenceOutletHumidity);
    r.named("HeatDissipationCurve=", "Heat Dissipation Curve", heatDissipationCurve);
}

void ChillerHeat::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    r.named("AirFlow=", "Chiller air flow rate", airFlowRate);
    r.named("AirOutTemp=", "Chiller air exhaust temperature", airExhaustTemperature);
    r.named("MechCoilTemp=", "Chiller on mech coil temperature", coilAirTemperature);
    r.named("ReturnCoolantT=", "Chiller coolant return temperature", coolantReturnTemperature);
    r.named("SupplyCoolantT=", "Chiller coolant supply temperature", coolantSupplyTemperature);
    r.named("WetBulbTemperatureOut=", "Chiller wet bulb temperature out", wetBulbTemperatureOut);
    r.named("CoolantFlow=", "Chiller coolant flow rate", coolantFlowRate);
    r.named("CoolingCapacity=", "Chiller cooling capacity", coolingCapacity);
    r.named("CompressorPower=", "Chiller compressor power", compressorPower);
    r.named("MaxCompressorPower=", "Chiller maximum compressor power", maxInputPower);
    r.named("FreeCoolEffectiveness=", "Chiller free cooling effectiveness", freeCoolingEffectiveness);
    r.named("FreeCoolPower=", "Chiller free cooling power", freeCoolingPower);
    r.named("WaterEvaporated=", "Evaporated Water", waterEvaporated);
    r.named("EvaporationRate=", "Evaporation Rate", evaporationRate);
    r.since(30).named("CoolantSpecificHeat=", "Chiller coolant specific heat", coolantSpecificHeat);
    r.since(30).named("CoolantDensity=", "Chiller coolant density", coolantDensity);
    r.since(32).named("NoOfCondensers=", "Number of Condensers", condenserCount);
    r.since(51).named("HeatDissipation=", "Heat Dissipation", heatDissipation);
}

} // namespace Ventrix
