#include "Ventrix/Attributes/Heat/A2AHXHeat.h"

#include "Foundation/Maths/Psychrometry.h"

#include <algorithm>

namespace Ventrix {

using namespace Psychrometry;

float A2AHXHeat::outletTemperature(const AirStream& air)
{
    secondaryInletTemperature = air.inletTemperature;
    secondarySpecificHeat = air.specificHeat;
    secondaryDensity = air.density;
    secondaryAirFlow = air.volumeFlow();
    humidityOut = static_cast<float>(
        relativeHumidity(workingMoisture, workingTemperature, airPressure(air.inletTemperature, air.density)));
    moistureOut = workingMoisture;
    workingHumidity = humidityIn = humidityOfCurve(humidityCurve, humidityIn);
    value = exchangerHeat;
    return outTemperature = secondaryOutletTemperature = workingTemperature;
}

float A2AHXHeat::beginExchange()
{
    exchangerHeat = adiabaticCooling = 0;
    workingHumidity = humidityIn;
    workingTemperature = secondaryInletTemperature;
    workingMoisture = static_cast<float>(humidityFromRelative(humidityIn, workingTemperature, secondaryDensity));
    if (isSprayed() && !fixedWaterFlow) {
        totalWater = evaporationCapacity() * evaporativeEfficiency / 100;
        if (maximumWater > 0)
            totalWater = std::min(totalWater, maximumWater);
    }
    remainingWater = totalWater;
    return afterExchange(workingTemperature);
}

float A2AHXHeat::afterExchange(float temperature)
{
    workingTemperature = temperature;
    if (isSprayed()) {
        workingTemperature += evaporativeHeat() / capacityFlow();
        workingHumidity = static_cast<float>(
            relativeHumidity(workingMoisture, workingTemperature, airPressure(temperature, secondaryDensity)));
    }
    return workingTemperature;
}

/// Never quite 0.
float A2AHXHeat::capacityFlow() const
{
    return secondaryMassFlow() * secondarySpecificHeat + 1e-20f;
}

float A2AHXHeat::evaporationCapacity() const
{
    return static_cast<float>(adiabaticSaturationUptake(workingMoisture, workingTemperature, secondaryDensity)) *
           secondaryMassFlow();
}

/// At constant enthalpy, for less water than saturates the air.
float A2AHXHeat::temperatureAfterEvaporating(float water) const
{
    constexpr double enthalpyOfWater = 30; // J/kg that the balance takes off for the water
    // The moisture and the temperature are held to what air can hold, so that a stray value of an early outer
    // iteration gives the next one a finite temperature in place of one that no later iteration could bring back.
    const double before = humidityRatio(std::clamp(workingMoisture, 0.0f, 1.0f));
    const double after = humidityRatio(workingMoisture + water / secondaryMassFlow());
    const double temperature = std::clamp(workingTemperature, -100.0f, 100.0f);
    return static_cast<float>(temperatureOfEnthalpy(enthalpy(temperature, before) - enthalpyOfWater * after, after));
}

float A2AHXHeat::evaporativeHeat()
{
    if (!isSprayed() || remainingWater <= 0 || secondaryMassFlow() == 0)
        return 0;
    const float capacity = evaporationCapacity();
    const bool saturates = remainingWater > capacity;
    const float water = saturates ? capacity : remainingWater;
    const float cooled =
        saturates
            ? static_cast<float>(humidifiedAirTemperature(workingMoisture, workingTemperature, secondaryDensity, 100))
            : temperatureAfterEvaporating(water);
    const float heat = (cooled - workingTemperature) * capacityFlow() - water;

    remainingWater -= water;
    workingMoisture += water / secondaryMassFlow();
    adiabaticCooling += heat;
    return heat;
}

/// Until the exchanger has run, the air leaves as it last did.
void A2AHXHeat::resumeFromOutlet()
{
    workingTemperature = secondaryOutletTemperature;
    workingMoisture = moistureOut;
}

bool A2AHXHeat::equals(const RegionAttribute& other) const
{
    return sameModel(*this, other, &A2AHXHeat::evaporativeEfficiency, &A2AHXHeat::maximumWater,
                     &A2AHXHeat::initialWaterTemperature, &A2AHXHeat::humidityCurve);
}

void A2AHXHeat::describeSettings(Record r)
{
    r.since(17).title("A2AHXHeat");
    describeName(r);
    describeRegionId(r);
    r.named("Value=", "Heat flux value", value);
    r.named("EvapEfficiency=", "Evaporative efficiency", evaporativeEfficiency);
    r.named("MaximumWater=", "Maximum water", maximumWater);
    r.named("WaterTemp=", "Initial Water Temperature", initialWaterTemperature);
    r.named("HumidityCurve=", "Humidity Curve", humidityCurve);
    r.named("CoolantTempIn=", "Coolant Temperature In", secondaryInletTemperature);
    r.named("CoolantTempOut=", "Coolant Temperature Out", secondaryOutletTemperature);
    r.named("AirFlow=", "Cooling Airflow", secondaryAirFlow);
    r.named("HumidityIn=", "Humidity In", humidityIn);
    r.named("HumidityOut=", "Humidity Out", humidityOut);
    r.named("MoistureOut=", "Moisture Out", moistureOut);
    r.named("CoolantCp=", "Coolant Cp", secondarySpecificHeat);
    r.named("CoolantRho=", "Coolant Rho", secondaryDensity);
    r.named("IsFixedWaterFlow=", "Is Fixed Water Flow", zeroOrOne(fixedWaterFlow));
    r.named("TotalWater=", "Total Water", totalWater);
    if (r.reading())
        resumeFromOutlet();
}

void A2AHXHeat::describeState(Record r)
{
    float usedWater = totalWater - remainingWater;
    r.title(name);
    r.named("CoolantFlow=", "Coolant Flow Rate", secondaryAirFlow);
    r.named("AdiabaticCooling=", "Adiabatic Cooling", adiabaticCooling);
    r.named("CoolantHumidityIn=", "Coolant Humidity In", humidityIn);
    r.named("CoolantHumidityOut=", "Coolant Humidity Out", humidityOut);
    r.named("CoolantTempIn=", "Coolant Temperature In", secondaryInletTemperature);
    r.named("CoolantTempOut=", "Coolant Temperature Out", secondaryOutletTemperature);
    r.named("MoistureOut=", "Moisture Out", moistureOut);
    r.named("CoolantCp=", "Coolant Cp", secondarySpecificHeat);
    r.named("CoolantRho=", "Coolant Rho", secondaryDensity);
    r.named("TotalWater=", "Total Water", usedWater);
    if (r.reading()) {
        if (!fixedWaterFlow) // a fixed supply is a setting, and outlasts a restart
            totalWater = usedWater;
        remainingWater = totalWater - usedWater;
        resumeFromOutlet();
    }
}

} // namespace Ventrix
