#include "Ventrix/Attributes/Flow/Blockage.h"

namespace Ventrix {

Blockage::Blockage() : RegionAttribute(listType, "Blockage") {}

void Blockage::describeSettings(Record r)
{
    // A name line too short for its indent is refused with a message of its own, as that of a friction is.
    r.name(name, "Error reading blockage attribute name!\n");
    r.between(1, 1).heading("");
}

} // namespace Ventrix
