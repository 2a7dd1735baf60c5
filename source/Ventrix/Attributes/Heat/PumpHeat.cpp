#include "Ventrix/Attributes/Heat/PumpHeat.h"

#include <cmath>

namespace Ventrix {

bool PumpHeat::equals(const RegionAttribute& other) const
{
    return sameModel(*this, other, &PumpHeat::referenceTemperature, &PumpHeat::heatRemoval, &PumpHeat::value);
}

float PumpHeat::outletTemperature(const AirStream& air)
{
    if (dataType != HeatDataType::HeatRemoval)
        return Heat::outletTemperature(air);
    if (heatRemoval == 0 || std::abs(heatRemoval) > air.heatCapacityFlow)
        return outTemperature = referenceTemperature;
    return outTemperature = air.heatedBy(heatRemoval * (referenceTemperature - air.inletTemperature));
}

void PumpHeat::describeSettings(Record r)
{
    r.since(17).title("PumpHeat");
    describeName(r);
    r.named("DataType=", "Heat data type", dataType);
    r.named("Value=", "Heat flux value", value);
    r.named("ReferenceTemperature=", "Pump Reference Temperature", referenceTemperature);
    r.named("HeatRemoval=", "Pump Heat Removal", heatRemoval);
}

} // namespace Ventrix
