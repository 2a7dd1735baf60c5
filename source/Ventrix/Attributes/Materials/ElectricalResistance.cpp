#include "Ventrix/Attributes/Materials/ElectricalResistance.h"

namespace Ventrix {

ElectricalResistance::ElectricalResistance() : RegionAttribute(listType, "ElectricalResistance") {}

void ElectricalResistance::describeSettings(Record r)
{
    r.name(name, "Error reading electrical resistance object name!\n");
    r.scanned("Type=", "Error reading electrical resistance type!\n", resistanceType);
    r.scanned("Value=", "Error reading electrical resistance value!\n", value);
    r.scanned("Thickness=", "Error reading electrical resistance thickness!\n", thickness);
}

bool ElectricalResistance::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &ElectricalResistance::value, &ElectricalResistance::thickness,
                       &ElectricalResistance::resistanceType) &&
           RegionAttribute::equals(other);
}

} // namespace Ventrix
