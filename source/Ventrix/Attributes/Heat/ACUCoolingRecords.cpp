#include "Ventrix/Attributes/Heat/ACUCooling.h"

#include <sstream>

namespace Ventrix {

namespace {

/// A line "<key> Yes" or "<key> No" ahead of a group of lines. Returns whether the group follows.
bool describeGroupSwitch(Record r, std::string_view key, std::string_view item, bool on)
{
    return r.keyed(key, item, yesNo(on)) && on;
}

} // namespace

void ACUCooling::describeSettings(Record r)
{
    r.since(17).title("ACUCooling");
    describeName(r);
    describeRegionId(r.since(19));
    r.named("DataType=", "heat data type", dataType);
    r.named("Value=", "heat flux value", value);
    r.since(4).named("Controller=", "ACU controller number", controllerIndex);
    r.since(5).named("ControllerResponse=", "ACU controller response curve", controllerResponseCurve);
    r.before(4).named("ControlTemperature=", "ACU control Temperature", 0.0f);
    r.since(3).named("MinimumTemperature=", "ACU Minimum Temperature", minimumTemperature);
    describeCoil(r);
    r.before(4).named("Deadband=", "ACU Deadband", 0.0f);
    describeCapacity(r);
    r.since(8).named("OffsetMultiplier=", "ACU Power Offset transient multiplier", offsetMultiplierCurve);
    r.since(1).named("TransientMultiplier=", "ACU Cooling transient multiplier", transientCurve);
    r.since(2).named("ChilledWater=", "ACU Chilled Water System number", chilledWaterIndex);
    describeIndirectCooling(r.since(13));
    describeAdiabaticCooling(r.since(13));
    describeRegionId(r.between(18, 18));
    r.since(31).named("DLLCoolantInletTemperatureOffSet=", "DLLCoolantInletTemperatureOffSet", coolantOffsetControl);
    // The key and its item are spelt as the files that hold them spell them.
    r.since(31).named("DLLCoolantFlowrateMutilplier=", "DLLCoolantFlowrateMutilplier", coolantFlowControl);
    r.since(32).named("DLLFanPowerMultiplier=", "DLLFanPowerMultiplier", fanPowerControl);
    r.since(38).named("WetHeatExchangerStages=", "WetHeatExchangerStages", wetStages);
    if (describeGroupSwitch(r.since(41), "LogicalInternalCircuit=", "ACU logical internal cooling setting!",
                            usesLogicalHeatLoad()))
        describeLogicalCircuit(r);
    r.since(43).keyed("HeatToCoolant=", "ACU Heat to Coolant", heatToCoolantValue);
    r.since(59).keyed("CoilAirOnTemperature=", "ACU coil air on temperature", coilAirOnTemperature);
    r.since(58).keyed("MechanicalCooling=", "ACU Mechanical Cooling", mechanicalCooling);
    r.since(58).keyed("IndirectAirToAirCooling=", "ACU Indirect Cooling", indirectCoolingHeat);
    r.since(58).keyed("DXHeatRejection=", "ACU DX Heat Rejection", dxHeatRejection);
    // The item keeps the misspelling of the message that reports a bad curve line.
    r.since(47).named("TransientAdiabaticCurve=", "ACU Transient Adibatic Curve number", transientAdiabaticCurve);
    r.since(47).named("TransientExternalFlowCurve=", "ACU Transient External Flow Curve number",
                      transientExternalFlowCurve);
}

void ACUCooling::describeCoil(Record r)
{
    r.since(9).named("CoilTemperature=", "ACU Coil Temperature", coilTemperature);
    describeCoilTemperatures(r.since(42));
    r.between(12, 13).named("CoolantTemperature=", "ACU Coolant Temperature", 0.0f);
    r.since(9).named("ReferenceCoolantTemperature=", "ACU Reference Coolant Temperature", referenceCoolantTemperature);
    r.since(12).named("MaximumCoolantFlow=", "ACU Coolant Flow", maxCoolantFlow);
    r.since(9).named("HeatCapacity=", "ACU Heat Capacity", coilHeatCapacity);
    r.since(40).namedExactly("CoolantDensity=", "Coolant Density", coolantDensity);
    r.since(40).namedExactly("CoolantCp=", "Coolant Cp", coolantCp);
    if (r.reading()) {
        previousCoilTemperatures = coilTemperatures;
        networkCoolantTemperature = referenceCoolantTemperature;
        coolantFlow = maxCoolantFlow;
    }
}

/// The count, and all the temperatures on one line.
void ACUCooling::describeCoilTemperatures(Record r)
{
    std::size_t count = coilTemperatures.size();
    r.named("NCoilDivisions=", "ACU coil divisions", count);
    if (r.reading()) {
        std::istringstream line(count > 0 ? r.readWholeLine() : "");
        line.imbue(std::locale::classic());
        r.items(coilTemperatures, count, [&](double& temperature) {
            r.require(static_cast<bool>(line >> temperature), "Error reading ACU coil temperatures");
        });
    } else if (r.writing() && count > 0) {
        for (double temperature : coilTemperatures)
            RecordText::writeValue(r.out() << ' ', temperature);
        r.out() << '\n';
    }
}

void ACUCooling::describeCapacity(Record r)
{
    r.named("MaximumPowerOption=", "ACU Maximum Power option", maxPowerOption);
    if (maxPowerOption == MaxPowerOption::Curve)
        r.named("MaximumPowerCurve=", "ACU Maximum Power Curve number", maxPowerCurve);
    r.named("MaximumMechanicalPower=", "ACU Maximum Power value", maxPower);
    if (r.since(6).named("FlowVariationOption=", "ACU Flow Dependence option", flowOption)) {
        r.since(flowOption == FlowOption::None ? 42 : 0).named("ReferenceFlow=", "ACU Reference Flow", referenceFlow);
        if (flowOption == FlowOption::Curve)
            r.named("FlowVariationCurve=", "ACU Flow Dependence Curve number", flowCurve);
    }
    r.since(24).named("NetCoolingSpecification=", "ACU Net Cooling Specification", zeroOrOne(netCoolingSpec));
    unitFan.describe(r.since(7));
    if (r.between(7, 23).reading())
        netCoolingSpec = unitFan.ratedPower == 0;
}

void ACUCooling::describeIndirectCooling(Record r)
{
    if (!describeGroupSwitch(r, "IndirectAirCooling=", "ACU indirect air cooling setting!", hasIndirectCooling()))
        return;
    r.named("AirAirEffectiveness=", "ACU indirect air cooling effectiveness", airAirEffectiveness);
    r.named("AirAirInternalReferenceFlow=", "ACU indirect air cooling reference flow", internalReferenceFlow);
    r.named("AirAirExternalReferenceFlow=", "ACU indirect air cooling external reference flow", externalReferenceFlow);
    r.named("AirAirExternalMaximumFlow=", "ACU indirect air cooling maximum flow", externalMaximumFlow);
    r.named("AirAirExternalTemperature=", "ACU indirect air cooling temperature", externalTemperature);
    r.named("AirAirExternalHumidity=", "ACU indirect air cooling humidity", externalHumidity);
    r.named("AirAirControllerThreshold=", "ACU indirect air cooling controller threshold", airAirThreshold);
    if (r.reading())
        adiabaticThreshold = airAirThreshold;
    r.since(16).named("AirAirExternalTemperatureCV=", "ACU indirect air cooling temperature control value",
                      externalTemperatureCurve);
    r.since(16).named("AirAirExternalHumidityCV=", "ACU indirect air cooling humidity control value",
                      externalHumidityCurve);
    r.since(16).named("AirAirExternalHeatCoupling=", "ACU indirect air cooling heat coupling", externalHeatCoupling);
    r.since(52).named("AdditionalExternalMiscellaneousHeatAddition=",
                      "Additional miscellaneous heat addition into external airstream", externalHeatAddition);
    r.since(52).keyed("HasDXHeatRejectionToExternal=", "DX Heat Rejection To External setting!",
                      yesNo(hasDxHeatRejection));
    if (hasDxHeatRejection)
        r.since(52).named("DXCOP=", "ACU DX coefficient of performance", dxCop);
    externalFan.describe(r.since(53));
}

void ACUCooling::describeAdiabaticCooling(Record r)
{
    // The item keeps the double blank of the message that reports a bad switch line.
    if (!describeGroupSwitch(r, "AdiabaticCooling=", "ACU  adiabatic cooling setting!",
                             adiabaticEfficiency > 0 || wetStages > 1))
        return;
    r.named("AdiabaticWaterTemperature=", "ACU adiabatic water temperature", adiabaticWaterTemperature);
    r.named("AdiabaticMaximumWaterFlow=", "ACU adiabatic water flow rate", adiabaticMaxWaterFlow);
    r.named("AdiabaticEvaporatorEfficiency=", "ACU adiabatic evaporator efficiency", adiabaticEfficiency);
    r.named("AdiabaticControllerThreshold=", "ACU indirect adiabatic controller threshold", adiabaticThreshold);
}

void ACUCooling::describeLogicalCircuit(Record r)
{
    r.named("LogicalFlowRate=", "LogicalFlowRate", logicalFlowRate);
    r.named("LogicalHeatLoad=", "LogicalHeatLoad", logicalHeatLoad);
    r.named("LogicalSupplyTemperature=", "LogicalSupplyTemperature", logicalSupplyTemperature);
    r.named("LogicalReturnTemperature=", "LogicalReturnTemperature", logicalReturnTemperature);
}

void ACUCooling::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    r.since(12).named("CurrentValue=", "ACU cooling value", value);
    r.named("CoilTemperature=", "ACU coil temperature", coilTemperature);
    describeCoilTemperatures(r.since(42));
    r.since(15).named("AirFlowRate=", "ACU air flow rate", airFlowRate);
    r.since(15).named("AirInTemperature=", "ACU air in temperature", airInTemperature);
    r.since(15).named("CoilAirOnTemperature=", "ACU coil air on temperature", coilAirOnTemperature);
    r.since(15).named("AirOutTemperature=", "ACU air out temperature", airOutTemperature);
    r.since(15).named("IndirectCooling=", "ACU indirect cooling", indirectCoolingHeat);
    r.since(15).named("MechanicalCooling=", "ACU mechanical cooling", mechanicalCooling);
    r.since(42).named("HeatToCoolant=", "ACU heat to coolant", heatToCoolantValue);
    r.since(15).named("NetCooling=", "ACU net cooling", netCooling);
    describeExternalState(r.since(15).when(hasIndirectCooling()));
    r.since(24).named("FanPower=", "ACU fan power", fanPower);
    r.since(24).named("HeatDissipation=", "ACU heat dissipation", heatDissipation);

    const Record logical = r.since(41).when(usesLogicalHeatLoad());
    logical.named("LogicalFlowRate=", "ACU Logical Flow Rate", logicalFlowRate);
    logical.named("LogicalHeatLoad=", "ACU Logical Heat Load", logicalHeatLoad);
    logical.named("LogicalSupplyTemperature=", "ACU Logical Supply Temperature", logicalSupplyTemperature);
    logical.named("LogicalReturnTemperature=", "ACU Logical Return Temperature", logicalReturnTemperature);
}

void ACUCooling::describeExternalState(Record r)
{
    r.named("ExternalAirFlowRate=", "ACU external air flow rate", externalAirFlow);
    r.named("ExternalAirInTemperature=", "ACU external air in temperature", externalAirInTemperature);
    r.named("ExternalCoilAirOnTemperature=", "ACU external coil air on temperature", externalCoilAirOnTemperature);
    r.named("ExternalAirOutTemperature=", "ACU external air out temperature", externalAirOutTemperature);
    r.named("ExternalAirInHumidity=", "ACU external air in humidity", externalAirInHumidity);
    r.named("ExternalCoilAirOnHumidity=", "ACU external coil air on humidity", externalCoilAirOnHumidity);
    r.named("ExternalAirOutHumidity=", "ACU external air out humidity", externalAirOutHumidity);
    r.named("WaterEvaporated=", "ACU external water evaporated", waterEvaporated);
    r.named("ExternalAirInWetBulb=", "ACU external air in wet bulb", externalAirInWetBulb);
    r.named("ExternalAirOutWetBulb=", "ACU external air out wet bulb", externalAirOutWetBulb);
    r.since(54).named("ExternalFanpower=", "ACU external airflow fan power", externalFanPower);
    r.since(55).named("RejectedDXHeat=", "ACU rejected DX heat", dxHeatRejection);
    r.since(56).named("ExternalFanPercentage=", "ACU external fan percentage of max airflow", externalFanPercentage);
}

} // namespace Ventrix
