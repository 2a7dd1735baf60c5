#include "Ventrix/Attributes/Flow/FixPressure.h"

namespace Ventrix {

FixPressure::FixPressure() : RegionAttribute(listType, "FixPressure") {}

void FixPressure::describeSettings(Record r)
{
    r.name(name, "Error reading fix pressure attribute name!\n");
    r.since(1).indented(2).named("InflowType=", "Inflow Type", inflowType);
}

bool FixPressure::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &FixPressure::boundaryCoefficient, &FixPressure::inflowType) &&
           RegionAttribute::equals(other);
}

} // namespace Ventrix
