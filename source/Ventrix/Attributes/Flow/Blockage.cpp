#include "Ventrix/Attributes/Flow/Blockage.h"

namespace Ventrix {

Blockage::Blockage() : RegionAttribute(listType, "Blockage") {}

void Blockage::describeSettings(Record r)
{
    r.name(name, "Error reading blockage attribute name!\n");
    r.between(1, 1).heading("");
}

} // namespace Ventrix
