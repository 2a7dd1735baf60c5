#include "Ventrix/Attributes/Heat/FanHeat.h"

namespace Ventrix {

bool FanHeat::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &FanHeat::fan);
}

float FanHeat::outletTemperature(const AirStream& air)
{
    appliedValue = fan.power(air.heatCapacityFlow, context());
    return outTemperature = air.heatedBy(appliedValue);
}

void FanHeat::describeSettings(Record r)
{
    r.title("FanHeat");
    r.name(name, "Error reading FanHeat object name!\n");
    r.named("DataType=", "Heat data type", dataType);
    r.named("Value=", "Heat flux value", value);
    fan.describe(r);
}

void FanHeat::describeState(Record r)
{
    r.title(name);
    r.indented(2).named("CurrentValue=", "FanHeat current value", appliedValue);
}

} // namespace Ventrix
