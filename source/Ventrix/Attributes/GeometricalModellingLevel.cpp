#include "Ventrix/Attributes/GeometricalModellingLevel.h"

namespace Ventrix {

bool GeometricalModellingLevel::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &GeometricalModellingLevel::levelType) && RegionAttribute::equals(other);
}

void GeometricalModellingLevel::describeSettings(Record r)
{
    r.name(name, "Error reading geometrical modelling level object name!\n");
    r.scanned("Type=", "Error reading geometrical modelling level type!\n", levelType);
}

} // namespace Ventrix
