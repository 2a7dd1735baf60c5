#include "Ventrix/Attributes/Heat/CoolingTowerHeat.h"

#include "Ventrix/Attributes/Heat/CoolingTower.h"
#include "Ventrix/Attributes/Heat/Water.h"

#include <cmath>

namespace Ventrix {

using namespace Psychrometry;

double CoolingTowerHeat::towerCoefficient() const
{
    // Worked out from the reference point each time it is asked for, not once as the block is read: nothing changes
    // that point during a run, and a point set after reading is not left with a stale coefficient.
    const double water = Water::density * referenceWaterFlow;
    const double air = referenceDensity * referenceAirFlow;
    if (!(water > 0 && air > 0))
        return 0;
    return water * merkelNumber(referenceHotWaterTemperature, referenceColdWaterTemperature,
                                referenceWetBulbTemperature, water / air, referenceDensity);
}

double CoolingTowerHeat::coefficientAt(double airFlow) const
{
    const double rated = towerCoefficient();
    if (!(rated > 0 && waterFlow > 0 && airFlow > 0))
        return 0;
    return rated * std::pow(waterFlow / referenceWaterFlow, flowExponent + 1) *
           std::pow(airFlow / referenceAirFlow, -flowExponent);
}

double CoolingTowerHeat::airDensity() const
{
    return projectFluid().density;
}

double CoolingTowerHeat::inletMoistureContent(double inletTemperature) const
{
    if (humidityCurve < 0)
        return specificHumidityFromWetBulb(inletTemperature, referenceWetBulbTemperature, airDensity());
    return humidityFromRelative(humidityOfCurve(humidityCurve, 0), inletTemperature, airDensity());
}

double CoolingTowerHeat::operate(double airMassFlow, double inletTemperature, double inletMoisture)
{
    const double density = airDensity();
    const TowerInlets inlets{.hotWater = hotWaterTemperature,
                             .waterFlow = Water::density * waterFlow,
                             .airTemperature = inletTemperature,
                             .airMoisture = inletMoisture,
                             .airFlow = airMassFlow,
                             .airDensity = density};
    const TowerOutlets outlets = solveCoolingTower(inlets, density > 0 ? coefficientAt(airMassFlow / density) : 0);
    coldWaterTemperature = outlets.coldWater;
    airTemperatureOut = outlets.airTemperature;
    wetBulbTemperatureOut = wetBulbTemperature(outlets.airMoisture, airTemperatureOut, density);
    return outlets.airMoisture;
}

float CoolingTowerHeat::outletTemperature(const AirStream& air)
{
    const double density = airDensity();
    const double massFlow = air.heatCapacityFlow / specificHeatOfAir;
    const double moisture = inletMoistureContent(air.inletTemperature);
    airTemperatureIn = air.inletTemperature;
    wetBulbTemperatureIn = wetBulbTemperature(moisture, airTemperatureIn, density);
    airFlowRate = density > 0 ? massFlow / density : 0;
    evaporatedMass = (operate(massFlow, airTemperatureIn, moisture) - moisture) * massFlow;

    outTemperature = static_cast<float>(airTemperatureOut);
    value = (outTemperature - air.inletTemperature) * air.heatCapacityFlow;
    return outTemperature;
}

float CoolingTowerHeat::setMeasuredTemperatures(const MeasuredAir& air)
{
    value = air.heatGain;
    operate(air.heatCapacityFlow / specificHeatOfAir, air.inletTemperature, inletMoistureContent(air.inletTemperature));
    return Heat::setMeasuredTemperatures(air);
}

bool CoolingTowerHeat::equals(const RegionAttribute& other) const
{
    using T = CoolingTowerHeat;
    return sameModel(*this, other, &T::referenceHotWaterTemperature, &T::referenceColdWaterTemperature,
                     &T::referenceWetBulbTemperature, &T::referenceAirFlow, &T::referenceWaterFlow,
                     &T::referenceDensity, &T::flowExponent, &T::hotWaterTemperature, &T::waterFlow);
}

void CoolingTowerHeat::describeSettings(Record r)
{
    r.title("CoolingTowerHeat");
    describeName(r);
    describeRegionId(r);
    r.named("Controller=", "Cooling Tower controller number", towerController);
    r.named("ControllerResponse=", "Cooling Tower controller response curve", controllerResponseCurve);
    r.named("HumidityCV=", "Cooling Tower humidity control value", humidityCurve);
    r.named("ReferenceHotWaterT=", "Cooling Tower reference hot water temperature", referenceHotWaterTemperature);
    r.named("ReferenceColdWaterT=", "Cooling Tower reference cold water temperature", referenceColdWaterTemperature);
    r.named("ReferenceWetBulbT=", "Cooling Tower reference wet bulb temperature", referenceWetBulbTemperature);
    r.named("ReferenceAirFlow=", "Cooling Tower reference air flow", referenceAirFlow);
    r.named("ReferenceWaterFlow=", "Cooling Tower reference water flow", referenceWaterFlow);
    r.named("ReferenceDensity=", "Cooling Tower reference density", referenceDensity);
    r.named("TowerExponent=", "Cooling Tower L/G exponent", flowExponent);
    r.named("HotWaterT=", "Cooling Tower hot water temperature", hotWaterTemperature);
    r.named("WaterFlow=", "Cooling Tower water flow", waterFlow);
}

void CoolingTowerHeat::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    r.named("HotWaterT=", "Cooling Tower hot water temperature", hotWaterTemperature);
    r.named("ColdWaterT=", "Cooling Tower cold water temperature", coldWaterTemperature);
    r.named("WaterFlow=", "Cooling Tower water flow rate", waterFlow);
    r.named("AirTemperatureIn=", "Cooling Tower air temperature in", airTemperatureIn);
    r.named("AirTemperatureOut=", "Cooling Tower air temperature out", airTemperatureOut);
    r.named("WetBulbTemperatureIn=", "Cooling Tower wet bulb temperature in", wetBulbTemperatureIn);
    r.named("WetBulbTemperatureOut=", "Cooling Tower wet bulb temperature out", wetBulbTemperatureOut);
    r.named("AirFlow=", "Cooling Tower air flow rate", airFlowRate);
    r.named("WaterEvaporated=", "Cooling Tower evaporated mass", evaporatedMass);
}

} // namespace Ventrix
