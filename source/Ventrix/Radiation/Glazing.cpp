#include "Ventrix/Radiation/Glazing.h"

namespace Ventrix {

bool Glazing::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Glazing::transmittance, &Glazing::reflectance, &Glazing::absorptance,
                       &Glazing::area, &Glazing::external) &&
           RegionAttribute::equals(other);
}

void Glazing::describeSettings(Record r)
{
    // A name line of fewer than two characters is refused with a message of its own, where taking the text after
    // its first two characters would fail out of range without naming the attribute.
    r.name(name, "Error reading glazing name!\n");
    r.scanned("Transmittance=", "Error reading transmittance value!\n", transmittance);
    r.scanned("Reflectance=", "Error reading reflectance value!\n", reflectance);
    r.scanned("Absorptance=", "Error reading absorptance value!\n", absorptance);
    r.scanned("Area=", "Error reading glazing area value!\n", area);
    r.since(1).scanned("External=", "Error reading glazing external indicator value!\n", yesNo(external));
}

} // namespace Ventrix
