#include "Ventrix/Attributes/Flow/Friction.h"

namespace Ventrix {

Friction::Friction() : RegionAttribute(listType, "Friction") {}

void Friction::describeSettings(Record record)
{
    const Record r = record.indented(2);
    // A name line too short for its indent is refused with a message of its own, not by the string library's bare
    // out-of-range error.
    r.name(name, "Error reading friction attribute name!\n");
    r.since(1).named("RoughnessType=", "Roughness Type", roughnessType);
    r.since(1).named("RoughnessLength=", "Surface Roughness Height", roughnessLength);
    r.since(1).named("RoughnessConstant=", "Surface Roughness Constant", roughnessConstant);
    r.since(2).named("WallFunctionType=", "Wall Function Type", wallFunctionType);
}

bool Friction::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Friction::roughnessType, &Friction::roughnessLength, &Friction::roughnessConstant,
                       &Friction::wallFunctionType) &&
           RegionAttribute::equals(other);
}

} // namespace Ventrix
